/*
 * Keeps the front end installed at start-up in a file-local copy, and routes each core request to
 * its hook. A hook left empty falls back to a fixed default.
 */
#include "irc/front_end.h"

namespace
{

IrcFrontEnd front_end;

} // namespace

void irc_set_front_end(const IrcFrontEnd &fe)
{
    front_end = fe;
}

void irc_post_event(ServerEvent *ev)
{
    // Without a post hook the event is finished at once, not queued.
    if (front_end.post)
        front_end.post(ev);
    else
        finish_server_event(ev);
}

void irc_run_event_now(ServerEvent *ev)
{
    if (front_end.run_now)
        front_end.run_now(ev);
    else
        finish_server_event(ev);
}

bool irc_event_queue_has_room(bool *held)
{
    return front_end.has_room ? front_end.has_room(held) : true;
}

void irc_set_room_notifier(void (*notify)())
{
    if (front_end.set_room_notifier)
        front_end.set_room_notifier(notify);
}

LoginDetails irc_login_details(const Connection *conn)
{
    return front_end.login ? front_end.login(conn) : LoginDetails{};
}

bool irc_is_ignored(Connection *conn, const std::string &nick, const std::string &host)
{
    return front_end.is_ignored && front_end.is_ignored(conn, nick, host);
}
