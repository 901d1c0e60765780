#pragma once

#include "irc/irc_ref.h"

#include <string>
#include <vector>

struct Connection;

// The nickname the services watch; its presence tells whether they are online.
constexpr const char SERVICES_WATCH_NICK[] = "Ra^Ruzodi";

// Registration with the network and NickServ: nickname collisions, the end of the
// message of the day that completes the login, and NickServ's replies. Dispatch-table
// handlers; connection thread, m_protect held.
void registration_nick_in_use(const std::string &prefix, const std::string &target,
                              const std::string &rest, Connection *conn, IrcRef *ref);
// 005: what the server supports; the client reads NICKLEN.
void registration_isupport(const std::string &prefix, const std::string &target,
                           const std::string &rest, Connection *conn, IrcRef *ref);
void registration_bad_nick(const std::string &prefix, const std::string &target,
                           const std::string &rest, Connection *conn, IrcRef *ref);
void registration_end_of_motd(const std::string &prefix, const std::string &target,
                              const std::string &rest, Connection *conn, IrcRef *ref);
void registration_ison(const std::string &prefix, const std::string &target,
                       const std::string &rest, Connection *conn, IrcRef *ref);
// 001: the server took the registration.
void registration_welcome(const std::string &prefix, const std::string &target,
                          const std::string &rest, Connection *conn, IrcRef *ref);
// 431, 461, 464, 465 before the welcome: the server will not take the registration.
void registration_refused(const std::string &prefix, const std::string &target,
                          const std::string &rest, Connection *conn, IrcRef *ref);
// An ERROR line before the welcome, with the server's text.
void registration_error(const std::string &text, Connection *conn, IrcRef *ref);
// Ends a login that the server has not greeted within REGISTRATION_TIMEOUT_S seconds.
// Connection thread, m_protect held, once the connection is listed.
void registration_start_timer(Connection *conn);
// The connection goes: its timer with it. GUI thread, m_protect held.
void registration_stop_timer(Connection *conn);
constexpr unsigned REGISTRATION_TIMEOUT_S = 60;
// Tests wait less than a minute.
void registration_set_timeout(unsigned seconds);
// The rows of NickServ's INFO reply the client reads while it waits for it: the address
// row ("E-mail address:", or Anope's "Email address:"), and the row that ends the reply.
bool info_is_email_line(const std::string &first_word, const std::string &second_word);
bool info_reply_ended(const std::string &text);
// A notice from NickServ, its text already trimmed.
void nickserv_notice(const std::string &text, Connection *conn, IrcRef *ref);

// The nickname to try after tried was found in use at login: wanted with one more "_"
// while it fits nick_len; empty when no such nickname is left (a random one follows).
std::string next_free_nick(const std::string &wanted, const std::string &tried, size_t nick_len);

// Six letters a..y / A..Y, lower case at the first and third place.
std::string random_nick();

// The lines that carry many names at once, each kept under 500 characters:
// "WATCH +a +b ..." and "JOIN #a,#b,...".
std::vector<std::string> watch_lines(const std::vector<std::string> &nicks);
std::vector<std::string> join_lines(const std::vector<std::string> &rooms);
