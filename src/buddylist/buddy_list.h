#pragma once

#include <deque>
#include <gtk/gtk.h>
#include <string>
#include <vector>

struct Connection;

// A row of the buddy list's store that may be absent.
struct OptionalRow {
    bool present = false;
    GtkTreeIter iter;
};

// The main window of a registered connection: friends and favourite chats, every global
// command, the status selector, and the hidden "Raw recv" window of received lines.
struct BuddyList {
    GtkWidget *menu_bar = nullptr;
    GtkWidget *status_selector = nullptr;
    GtkWidget *tree_view = nullptr;
    GtkTreeStore *store = nullptr; // 0 icon, 1 name, 2 status
    GtkTreeIter friends_row;
    GtkTreeIter chats_row;
    OptionalRow no_friends_row;
    OptionalRow no_chats_row;
    Connection *conn = nullptr;
    int in_tray = 0;
    GtkWidget *raw = nullptr;      // the "Raw recv" window
    GtkWidget *raw_view = nullptr; // its view
    // Lines received while the window is hidden, shown when it opens.
    std::deque<std::string> raw_pending;
    GtkWidget *window = nullptr;
    // "Reconnecting in N s..." while the connection is being tried again; hidden otherwise.
    GtkWidget *reconnect_label = nullptr;
    // What the login had to settle for ("alice is in use; you are alice_."); hidden when
    // nothing.
    GtkWidget *note_label = nullptr;
    // How the connection is carried: a lock mark and "Encrypted (...)", or "not encrypted".
    GtkWidget *security_row = nullptr;
    GtkWidget *security_lock = nullptr;
    GtkWidget *security_label = nullptr;
    // The controls that need a connection, and those that only make sense without one.
    std::vector<GtkWidget *> online_controls;
    std::vector<GtkWidget *> offline_controls;
    GtkWidget *reconnect_now_item = nullptr;
};

// The fixed names of the top-level rows and the placeholders.
constexpr const char BUDDY_FRIENDS[] = "Friends list";
constexpr const char BUDDY_CHATS[] = "Chats (favourites)";
constexpr const char BUDDY_NO_FRIENDS[] = "No friends added.";
constexpr const char BUDDY_NO_CHATS[] = "No chats added.";

// Makes the status selector of a new buddy list window (status_selector_new).
using StatusSelectorFactory = GtkWidget *(*)(BuddyList *bl);
// Builds a buddy list window's menu bar; the menus reach windows built above the buddy
// list, so they are handed in at start-up, before the first buddy list.
using BuddyListMenuBarFactory = GtkWidget *(*)(BuddyList *bl);
void buddy_list_set_menu_bar(BuddyListMenuBarFactory factory);
// The "Add buddy/chat" window.
void buddy_list_open_add_window(BuddyList *bl);
// Builds the window, hidden; the caller sets conn, the title, rebuilds and shows it.
BuddyList *buddy_list_new(StatusSelectorFactory make_status_selector);
// Refills the tree from the account: friends (or the placeholder), then chats.
void buddy_list_rebuild(BuddyList *bl);
// Friends, kept in step between the account, the tree and the server's WATCH list.
void add_friend(const std::string &nick, BuddyList *bl);
void remove_friend(const std::string &nick, BuddyList *bl);
// A watched friend came or went: its row, and its private conversation if open.
void friend_presence(Connection *conn, const std::string &nick, const std::string &online);
void buddy_list_add_friend_row(BuddyList *bl, const std::string &nick);
void buddy_list_set_friend_online(BuddyList *bl, const std::string &nick, bool online);
// A friend went away (or came back) while online: its row says "Away" (or "Online").
void buddy_list_set_friend_away(BuddyList *bl, const std::string &nick, bool away);
void buddy_list_remove_friend_row(BuddyList *bl, const std::string &nick);
void buddy_list_add_chat_row(BuddyList *bl, const std::string &name);
void buddy_list_remove_chat_row(BuddyList *bl, const std::string &name);
// The "Raw recv" window keeps this many of the most recent lines: a busy or hostile
// server would otherwise grow it without end.
constexpr size_t RAW_LINES_KEPT = 5000;
// One received line, shown as text in the "Raw recv" window.
void buddy_list_append_raw(BuddyList *bl, const std::string &line);
// What the "Raw recv" window holds or will show when opened, oldest line first.
std::string buddy_list_raw_text(BuddyList *bl);

// The account's favourite chats, kept in step with the tree.
void buddy_list_add_favourite_chat(BuddyList *bl, const std::string &name);
void buddy_list_remove_favourite_chat(BuddyList *bl, const std::string &name);

// Presents the "Raw recv" window, centred on the screen.
void buddy_list_show_raw(BuddyList *bl);
// The buddy list's window: dialogs about its connection are parented to it (dialogs'
// connection_window, which app's wiring points here).
GtkWindow *buddy_list_window_of(const BuddyList *bl);

// The connection is lost and tried again (text: "Reconnecting in N s..." or the attempt
// under way), or back (online): only what works without a connection stays sensitive.
// can_hurry: "Reconnect now" works (a wait, not an attempt, is under way).
void buddy_list_show_reconnecting(BuddyList *bl, const std::string &text, bool can_hurry);
void buddy_list_show_online(BuddyList *bl);
// A line about the login under the status selector; empty hides it.
void buddy_list_show_note(BuddyList *bl, const std::string &text);
// The connection's security as the status line shows it (connection_security_text).
void buddy_list_show_security(BuddyList *bl, const std::string &text);

// Asks "Quit?" and, on yes, leaves the network, saves and ends the main loop.
void buddy_list_quit(BuddyList *bl);
