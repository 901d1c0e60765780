// PRIVMSG and NOTICE to rooms and users; CTCP passes through untouched.
#include "commands.h"

namespace testnet
{

namespace
{

// Services always speak. A non-member is stopped by +n. Under +m only voiced members and above
// (level 1 or more) speak. Voiced and above also pass over bans, while others are stopped when
// net_is_banned matches them.
bool may_speak(Network &net, User &u, Room &room)
{
    if (u.kind == UserKind::Service)
        return true;
    bool member = room.members.count(irc_fold(u.nick)) > 0;
    int level = member_level(room, u);
    if (!member && room.flags.find('n') != std::string::npos)
        return false;
    if (room.flags.find('m') != std::string::npos && level < 1)
        return false;
    return level >= 1 || !net_is_banned(net, room, u);
}

void relay(Network &net, User &u, const Message &m, bool notice)
{
    const char *verb = notice ? "NOTICE" : "PRIVMSG";
    // Error numerics go only to PRIVMSG. A NOTICE with no target or no text is dropped silently.
    if (m.params.empty()) {
        if (!notice)
            net_numeric(net, u, "411", std::string(":No recipient given (") + verb + ")");
        return;
    }
    if (m.params.size() < 2 || m.arg(1).empty()) {
        if (!notice)
            net_numeric(net, u, "412", ":No text to send");
        return;
    }
    const std::string &text = m.arg(1);
    // split_commas stops at 50 targets, so any further targets in one line are ignored.
    for (const std::string &target : split_commas(m.arg(0))) {
        if (target[0] == '#') {
            Room *room = net_find_room(net, target);
            if (!room) {
                if (!notice)
                    net_numeric(net, u, "401", target + " :No such nick/channel");
            } else if (!may_speak(net, u, *room)) {
                if (!notice)
                    net_numeric(net, u, "404", room->name + " :Cannot send to channel");
            } else {
                // The sender is left out of the room's copy of the line.
                net_room_broadcast(
                    net, *room, ":" + user_prefix(u) + " " + verb + " " + room->name + " :" + text,
                    &u);
                if (!notice)
                    quillbot_on_message(net, u, room->name, text);
            }
            continue;
        }
        User *to = net_find_user(net, target);
        // A user who has not finished registering is answered as if absent.
        if (!to || !to->registered) {
            if (!notice)
                net_numeric(net, u, "401", target + " :No such nick/channel");
            continue;
        }
        // Notices to services are dropped. A PRIVMSG runs a command only for NickServ or ChanServ,
        // and any other service ignores it.
        if (to->kind == UserKind::Service) {
            if (notice)
                continue;
            if (irc_equal(to->nick, NICKSERV))
                nickserv_command(net, u, text);
            else if (irc_equal(to->nick, CHANSERV))
                chanserv_command(net, u, text);
            continue;
        }
        net_send(net, *to, ":" + user_prefix(u) + " " + verb + " " + to->nick + " :" + text);
        // The away reply goes back to the sender after delivery, and only for PRIVMSG.
        if (!notice && !to->away.empty())
            net_numeric(net, u, "301", to->nick + " :" + to->away);
        if (!notice)
            quillbot_on_message(net, u, to->nick, text);
    }
}

} // namespace

void cmd_privmsg(Network &net, User &u, const Message &m)
{
    relay(net, u, m, false);
}

void cmd_notice(Network &net, User &u, const Message &m)
{
    relay(net, u, m, true);
}

} // namespace testnet
