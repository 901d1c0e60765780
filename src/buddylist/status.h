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
// Friends, kept in step between the account, the tree and the server's WATCH list.
void add_friend(const std::string &nick, BuddyList *bl);
void remove_friend(const std::string &nick, BuddyList *bl);
// A watched friend came or went: its row, and its private conversation if open.
void friend_presence(Connection *conn, const std::string &nick, const std::string &online);

// The seven entries of the status selector, "Available" first.
GtkWidget *status_selector_new(BuddyList *bl);
