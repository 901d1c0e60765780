/*
 * Registers a GObject subclass once, on first use, and builds instances that carry a Connection
 * pointer. Class setup keeps the parent class and installs a constructor that only forwards to it;
 * irc_ref_new sets conn after construction.
 */
#include "irc/irc_ref.h"

namespace
{

GObjectClass *parent_class = nullptr;

GObject *irc_ref_constructor(GType type, guint n_props, GObjectConstructParam *props)
{
    return parent_class->constructor(type, n_props, props);
}

void irc_ref_class_init(gpointer klass, gpointer)
{
    parent_class = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
    G_OBJECT_CLASS(klass)->constructor = irc_ref_constructor;
}

} // namespace

GType irc_ref_get_type()
{
    static gsize type_id = 0;
    // g_once_init_enter lets exactly one thread register the type, while any others wait and then
    // read the stored id.
    if (g_once_init_enter(&type_id)) {
        GType type = g_type_register_static_simple(
            G_TYPE_OBJECT, g_intern_static_string("IrcRefType"), sizeof(IrcRefClass),
            irc_ref_class_init, sizeof(IrcRef), nullptr, GTypeFlags(0));
        g_once_init_leave(&type_id, type);
    }
    return type_id;
}

IrcRef *irc_ref_new(Connection *conn)
{
    IrcRef *ref = IRC_REF(g_object_new(irc_ref_get_type(), nullptr));
    ref->conn = conn;
    return ref;
}
