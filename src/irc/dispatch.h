#pragma once

#include "irc/connection.h"

#include <string>

// One server command's handler. Runs on the connection thread with m_protect held; it
// never calls GTK and hands everything the user sees to the GUI thread as an event.
// prefix, target and rest arrive without one leading ":" each, never missing.
using ServerLineHandler = void (*)(const std::string &prefix, const std::string &target,
                                   const std::string &rest, Connection *conn, IrcRef *ref);

struct ServerCommand {
    const char *name; // nullptr ends the table
    ServerLineHandler handler;
};

extern const ServerCommand server_commands[];

// Routes a server line to the handler of its command word or numeric (ASCII case
// ignored); lines of other commands are left to the raw view.
void dispatch_server_line(const std::string &line, Connection *conn, IrcRef *ref);

// The event function of a server line: Body runs only while the connection may act
// (registered, or the event forced); the event is finished either way.
template <void (*Body)(ServerEvent *)> void gated_server_event(void *payload)
{
    auto *ev = static_cast<ServerEvent *>(payload);
    if (server_event_may_act(ev))
        Body(ev);
    finish_server_event(ev);
}

// A new event of the connection, holding its own reference on ref.
ServerEvent *server_event_for(Connection *conn, IrcRef *ref);

// Posts a server line's event for Body with the fields Body reads.
template <void (*Body)(ServerEvent *)>
void post_server_event(Connection *conn, IrcRef *ref, std::optional<std::string> nick,
                       std::optional<std::string> channel = std::nullopt,
                       std::optional<std::string> text = std::nullopt,
                       std::optional<std::string> extra = std::nullopt,
                       std::optional<std::string> host = std::nullopt)
{
    ServerEvent *ev = server_event_for(conn, ref);
    ev->nick = std::move(nick);
    ev->channel = std::move(channel);
    ev->text = std::move(text);
    ev->extra = std::move(extra);
    ev->host = std::move(host);
    post_event(gated_server_event<Body>, ev);
}
