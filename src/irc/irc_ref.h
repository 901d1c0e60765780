#pragma once

#include <glib-object.h>

struct Connection;

// A counted handle on a Connection: every queued event of the connection holds one
// reference, so the record outlives them all. Registered as "IrcRefType".
struct _IrcRef {
    GObject parent;
    Connection *conn;
};
typedef struct _IrcRef IrcRef;

struct IrcRefClass {
    GObjectClass parent_class;
};

GType irc_ref_get_type();
#define IRC_TYPE_REF (irc_ref_get_type())
#define IRC_REF(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), IRC_TYPE_REF, IrcRef))
#define IRC_IS_REF(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), IRC_TYPE_REF))

IrcRef *irc_ref_new(Connection *conn);
