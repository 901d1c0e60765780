#pragma once

#include <gtk/gtk.h>
#include <list>

struct Connection;

// A dialog that acts on a connection; answered without action when the connection ends.
struct DialogBinding {
    GtkWidget *dialog = nullptr;
    Connection *conn = nullptr;
    bool connection_gone = false;
};

struct Connection {
    // Open dialogs acting on this connection (kick, ban, questions).
    std::list<DialogBinding *> pending_dialogs;
};
