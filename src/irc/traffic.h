#pragma once

#include "irc/irc_ref.h"

#include <string>

struct Connection;

// The server lines that change what conversations show: joins and departures, kicks,
// quits, nickname changes, topics, the names list, messages, notices and CTCP.
// Dispatch-table handlers; connection thread, m_protect held.
void traffic_join(const std::string &prefix, const std::string &target, const std::string &rest,
                  Connection *conn, IrcRef *ref);
// With extended-join the line carries the joiner's account ("*" for none) and real name.
// AWAY (away-notify) and ACCOUNT (account-notify) tell of others' changes.
void traffic_away(const std::string &prefix, const std::string &target, const std::string &rest,
                  Connection *conn, IrcRef *ref);
void traffic_account(const std::string &prefix, const std::string &target,
                     const std::string &rest, Connection *conn, IrcRef *ref);
// INVITE to the user: who asked, and to which room (ignored users' invitations are dropped).
void traffic_invite(const std::string &prefix, const std::string &target, const std::string &rest,
                    Connection *conn, IrcRef *ref);
void traffic_part(const std::string &prefix, const std::string &target, const std::string &rest,
                  Connection *conn, IrcRef *ref);
void traffic_kick(const std::string &prefix, const std::string &target, const std::string &rest,
                  Connection *conn, IrcRef *ref);
void traffic_quit(const std::string &prefix, const std::string &target, const std::string &rest,
                  Connection *conn, IrcRef *ref);
void traffic_nick(const std::string &prefix, const std::string &target, const std::string &rest,
                  Connection *conn, IrcRef *ref);
void traffic_topic(const std::string &prefix, const std::string &target, const std::string &rest,
                   Connection *conn, IrcRef *ref);
void traffic_topic_reply(const std::string &prefix, const std::string &target,
                         const std::string &rest, Connection *conn, IrcRef *ref);
void traffic_topic_info(const std::string &prefix, const std::string &target,
                        const std::string &rest, Connection *conn, IrcRef *ref);
void traffic_names(const std::string &prefix, const std::string &target, const std::string &rest,
                   Connection *conn, IrcRef *ref);
void traffic_names_end(const std::string &prefix, const std::string &target,
                       const std::string &rest, Connection *conn, IrcRef *ref);
void traffic_privmsg(const std::string &prefix, const std::string &target, const std::string &rest,
                     Connection *conn, IrcRef *ref);
// Whether a notice's sender is the network's services: the services host, or any host while
// the watched services nick is online (the services then hold their nicks).
bool from_services(const std::string &prefix, const Connection *conn);
void traffic_notice(const std::string &prefix, const std::string &target, const std::string &rest,
                    Connection *conn, IrcRef *ref);

// A QUIT message's class digit "0".."5" and the text shown after it.
struct QuitClass {
    char cls;
    std::string text;
};
// first_word is the message's first word (one more ":" is removed), remainder the rest.
QuitClass classify_quit(const std::string &first_word, const std::string &remainder);

// The HTML line and plain reason a conversation shows for a quit of class cls; an
// empty reason shows nothing after the line.
struct QuitDisplay {
    std::string html;
    std::string reason;
};
QuitDisplay quit_display(const std::string &nick, char cls, const std::string &text);

// What a kick shows: the kicker ("The server" for services and servers), whether it
// was automatic, and the reason.
struct KickDisplay {
    std::string kicker;
    bool automatic = false;
    std::string reason;
};
KickDisplay kick_display(const std::string &kicker, const std::string &reason);

// The version text sent in answer to CTCP VERSION.
std::string ctcp_version_text();
