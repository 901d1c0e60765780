#pragma once

#include <optional>
#include <string>

#include <gtk/gtk.h>

struct BuddyList;
struct Connection;

// Goes away with a reason, or comes back without one; the user's open rooms hear about
// it when the account says so.
void set_away(Connection *conn, const std::optional<std::string> &reason);
// Leaves the network with the quit message and shows the login window again.
void sign_off(Connection *conn, const std::string &quit_message);
// The seven entries of the status selector, "Available" first; given to buddy_list_new.
GtkWidget *status_selector_new(BuddyList *bl);
