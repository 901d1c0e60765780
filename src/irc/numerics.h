#pragma once

#include "irc/irc_ref.h"

#include <string>

struct Connection;

// Numeric replies that are neither conversation traffic nor registration: what the
// server says about itself, friends' presence, and refusals explained to the user.
// Dispatch-table handlers; connection thread, m_protect held.
void numeric_server_host(const std::string &prefix, const std::string &target,
                         const std::string &rest, Connection *conn, IrcRef *ref);
void numeric_server_created(const std::string &prefix, const std::string &target,
                            const std::string &rest, Connection *conn, IrcRef *ref);
void numeric_server_users(const std::string &prefix, const std::string &target,
                          const std::string &rest, Connection *conn, IrcRef *ref);
void numeric_watch_online(const std::string &prefix, const std::string &target,
                          const std::string &rest, Connection *conn, IrcRef *ref);
void numeric_watch_offline(const std::string &prefix, const std::string &target,
                           const std::string &rest, Connection *conn, IrcRef *ref);
void numeric_no_such_nick(const std::string &prefix, const std::string &target,
                          const std::string &rest, Connection *conn, IrcRef *ref);
void numeric_cannot_send(const std::string &prefix, const std::string &target,
                         const std::string &rest, Connection *conn, IrcRef *ref);
void numeric_nick_change_refused(const std::string &prefix, const std::string &target,
                                 const std::string &rest, Connection *conn, IrcRef *ref);
void numeric_watch_full(const std::string &prefix, const std::string &target,
                        const std::string &rest, Connection *conn, IrcRef *ref);
void numeric_room_full(const std::string &prefix, const std::string &target,
                       const std::string &rest, Connection *conn, IrcRef *ref);
void numeric_invite_only(const std::string &prefix, const std::string &target,
                         const std::string &rest, Connection *conn, IrcRef *ref);
void numeric_banned(const std::string &prefix, const std::string &target, const std::string &rest,
                    Connection *conn, IrcRef *ref);
void numeric_password_needed(const std::string &prefix, const std::string &target,
                             const std::string &rest, Connection *conn, IrcRef *ref);
void numeric_too_many_rooms(const std::string &prefix, const std::string &target,
                            const std::string &rest, Connection *conn, IrcRef *ref);
void numeric_server_only(const std::string &prefix, const std::string &target,
                         const std::string &rest, Connection *conn, IrcRef *ref);
void numeric_not_operator(const std::string &prefix, const std::string &target,
                          const std::string &rest, Connection *conn, IrcRef *ref);
void numeric_access_too_low(const std::string &prefix, const std::string &target,
                            const std::string &rest, Connection *conn, IrcRef *ref);
void numeric_cannot_kick(const std::string &prefix, const std::string &target,
                         const std::string &rest, Connection *conn, IrcRef *ref);

// Sends "INVITE <nick> #<room>" (room with or without "#") and remembers the invitation,
// so that the server's answers (341, 443, and a 482 for that room) are read as its own.
// Any thread, m_protect held.
void irc_send_invite(Connection *conn, const std::string &nick, const std::string &room);
void numeric_inviting(const std::string &prefix, const std::string &target, const std::string &rest,
                      Connection *conn, IrcRef *ref);
void numeric_user_on_channel(const std::string &prefix, const std::string &target,
                             const std::string &rest, Connection *conn, IrcRef *ref);
// 482: an invitation's refusal when one to that room waits, a too-low rank otherwise.
void numeric_not_channel_operator(const std::string &prefix, const std::string &target,
                                  const std::string &rest, Connection *conn, IrcRef *ref);
