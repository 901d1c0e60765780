#pragma once

#include "irc/irc_ref.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Connection;

// A WHOIS that never ends collects no more than this of each growing text (other lines,
// rooms); a real reply is far below it.
constexpr size_t WHOIS_TEXT_MAX = 16 * 1024;

// What the replies of one WHOIS said, collected from its 311 until its 318. A 311 that
// arrives while one is being collected is ignored, so overlapping queries merge into the
// first report. Owned by the Connection (conn->whois) until its 318 hands it to the
// report's event.
struct WhoisReply {
    std::string nick;
    std::string host;
    std::string comment; // the real-name field
    // One line per additional reply (378, 379, 310, 313, 320), each ended by "\n".
    std::string other_lines;
    bool registered_nick = false;
    // The rooms in bold, each behind the smiley code of the user's rank there.
    std::optional<std::string> channels;
    std::optional<std::string> server;
    std::optional<std::string> server_info;
    std::optional<std::string> away;
    // The services account, as the rooms' chatter records know it.
    std::optional<std::string> account;
    std::int64_t idle_seconds = 0;
    std::int64_t signon_time = 0; // seconds since 1970
};

// Dispatch-table handlers; connection thread, m_protect held. The parts of a WHOIS that
// come without a 311 first are dropped.
void whois_user(const std::string &prefix, const std::string &target, const std::string &rest,
                Connection *conn, IrcRef *ref);
void whois_server(const std::string &prefix, const std::string &target, const std::string &rest,
                  Connection *conn, IrcRef *ref);
void whois_registered(const std::string &prefix, const std::string &target, const std::string &rest,
                      Connection *conn, IrcRef *ref);
// 378, 379, 310, 313 and 320: lines shown under "Other information".
void whois_other_line(const std::string &prefix, const std::string &target, const std::string &rest,
                      Connection *conn, IrcRef *ref);
void whois_idle(const std::string &prefix, const std::string &target, const std::string &rest,
                Connection *conn, IrcRef *ref);
void whois_channels(const std::string &prefix, const std::string &target, const std::string &rest,
                    Connection *conn, IrcRef *ref);
// Inside a WHOIS the away text of its user; otherwise the answer to a private message.
void whois_away(const std::string &prefix, const std::string &target, const std::string &rest,
                Connection *conn, IrcRef *ref);
void whois_end(const std::string &prefix, const std::string &target, const std::string &rest,
               Connection *conn, IrcRef *ref);

// The report of a finished WHOIS as HTML pieces, in the order they are appended to the
// viewer; none gives the "No such user" line.
std::vector<std::string> whois_report(const WhoisReply *reply);

// The accumulator's end with its connection.
void whois_free(WhoisReply *reply);
