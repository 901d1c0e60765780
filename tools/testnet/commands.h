// The command table and the handlers it routes to, one file per concern:
// registration.cpp, rooms.cpp, messages.cpp, modes.cpp, presence.cpp, services.cpp.
#pragma once

#include "irc_message.h"
#include "network.h"

namespace testnet
{

// Runs one line from a user (socket or scripted) with Network::mu held.
void dispatch_line(Network &net, User &u, const std::string &line);

// Registration and connection.
void cmd_nick(Network &net, User &u, const Message &m);
void cmd_user(Network &net, User &u, const Message &m);
void cmd_pass(Network &net, User &u, const Message &m);
void cmd_cap(Network &net, User &u, const Message &m);
void cmd_authenticate(Network &net, User &u, const Message &m);
void cmd_ping(Network &net, User &u, const Message &m);
void cmd_pong(Network &net, User &u, const Message &m);
void cmd_quit(Network &net, User &u, const Message &m);
void cmd_motd(Network &net, User &u, const Message &m);

// Rooms.
void cmd_join(Network &net, User &u, const Message &m);
void cmd_part(Network &net, User &u, const Message &m);
void cmd_kick(Network &net, User &u, const Message &m);
void cmd_topic(Network &net, User &u, const Message &m);
void cmd_names(Network &net, User &u, const Message &m);
void cmd_list(Network &net, User &u, const Message &m);
void cmd_invite(Network &net, User &u, const Message &m);
void send_names(Network &net, User &u, Room &room);

// Messages.
void cmd_privmsg(Network &net, User &u, const Message &m);
void cmd_notice(Network &net, User &u, const Message &m);

// Modes.
void cmd_mode(Network &net, User &u, const Message &m);
// Applies a mode string to a room as a service (no rank checks) and announces it.
void apply_room_modes_as(Network &net, const std::string &setter_prefix, Room &room,
                         const std::vector<std::string> &args);

// Presence.
void cmd_away(Network &net, User &u, const Message &m);
void cmd_whois(Network &net, User &u, const Message &m);
void cmd_ison(Network &net, User &u, const Message &m);
void cmd_watch(Network &net, User &u, const Message &m);
void cmd_who(Network &net, User &u, const Message &m);
void cmd_userhost(Network &net, User &u, const Message &m);

// Services: "NS ..." and "CS ..." and messages to NickServ and ChanServ.
void services_set_online(Network &net, bool online);
void services_system_notice(Network &net, User &to, const std::string &text);
void cmd_nickserv(Network &net, User &u, const Message &m);
void cmd_chanserv(Network &net, User &u, const Message &m);
void nickserv_command(Network &net, User &u, const std::string &text);
void chanserv_command(Network &net, User &u, const std::string &text);
void nickserv_greet(Network &net, User &u); // the registered-nick notice, when due
void chanserv_on_join(Network &net, User &u, Room &room);
void chanserv_on_identify(Network &net, User &u);
void chanserv_expire_bans(Network &net);

// QuillBot (quillbot.cpp), when Options::quillbot: online and in its room from the start,
// then told of each join and of each message to it or its room (after delivery).
void quillbot_start(Network &net);
void quillbot_on_join(Network &net, User &u, Room &room);
void quillbot_on_message(Network &net, User &from, const std::string &target,
                         const std::string &text);

// The welcome burst (001 to MOTD end) once NICK and USER are both known.
void send_welcome(Network &net, User &u);

// Capabilities (capabilities.cpp). The line to every user sharing a room with u who has
// cap on; u's account to those with account-notify; a capability offered (add) or
// withdrawn, told to every client that asked for cap-notify.
void cap_broadcast(Network &net, User &u, const std::string &cap, const std::string &line);
void cap_account_changed(Network &net, User &u);
void cap_offer(Network &net, const std::string &offer, bool add);

} // namespace testnet
