#include "irc/server_event.h"

#include "irc/connection.h"
#include "irc/irc_ref.h"

IrcRef *irc_ref_take(IrcRef *ref)
{
    return IRC_REF(g_object_ref(ref));
}

ServerEvent *new_server_event(EventKind kind, Connection *conn, IrcRef *ref)
{
    ServerEvent *ev = new ServerEvent();
    ev->kind = kind;
    ev->conn = conn;
    ev->ref = ref;
    return ev;
}

void free_server_event(ServerEvent *ev)
{
    delete ev;
}

void finish_server_event(ServerEvent *ev)
{
    if (ev->ref)
        g_object_unref(ev->ref);
    free_server_event(ev);
}

bool server_event_may_act(const ServerEvent *ev)
{
    return ev->conn->registered || ev->force;
}
