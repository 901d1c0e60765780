#pragma once

#include <gtk/gtk.h>

// The login window with its account dialogs; one per process.
GtkWidget *login_window_build();
// Appends every account's nick in list order and selects the first.
void login_window_fill_accounts();
// Shows the login window again, e.g. after a connection has ended.
void login_window_show();
GtkWindow *login_window_parent();
