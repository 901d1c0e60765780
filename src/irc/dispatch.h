#pragma once

#include "irc/connection.h"

#include <string>

// One server command's handler. Runs on the connection thread with m_protect held; it
// never calls the front end directly and hands everything the user sees to it as an
// event. prefix, target and rest arrive without one leading ":" each, never missing.
using ServerLineHandler = void (*)(const std::string &prefix, const std::string &target,
                                   const std::string &rest, Connection *conn, IrcRef *ref);

struct ServerCommand {
    const char *name; // nullptr ends the table
    ServerLineHandler handler;
};

extern const ServerCommand server_commands[];

// Routes a server line to the handler of its command word or numeric (ASCII case
// ignored); lines of other commands are left to the raw view. A line without a prefix is
// the server's own: its handler gets conn->server_name as the prefix.
void dispatch_server_line(const std::string &line, Connection *conn, IrcRef *ref);

// A new event of the connection, holding its own reference on ref.
ServerEvent *server_event_for(EventKind kind, Connection *conn, IrcRef *ref);

// Posts a server line's event of kind with the fields its reaction reads.
void post_server_event(EventKind kind, Connection *conn, IrcRef *ref,
                       std::optional<std::string> nick,
                       std::optional<std::string> channel = std::nullopt,
                       std::optional<std::string> text = std::nullopt,
                       std::optional<std::string> extra = std::nullopt,
                       std::optional<std::string> host = std::nullopt);
