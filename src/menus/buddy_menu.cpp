/*
 * Builds the buddy list window's menu bar from tables of MenuEntry. Each entry becomes a menu item
 * whose activation goes through on_menu_item with a heap ItemData, freed by GObject when the
 * handler is disconnected. Items are also registered in the BuddyList: connection-only ones in
 * online_controls, no-connection ones in offline_controls (these start insensitive), and
 * "Reconnect now" in reconnect_now_item. At activation, on_menu_item checks the entry's Needs
 * again against bl->conn before running the action.
 */
#include "menus/buddy_menu.h"

#include "accounts/account.h"
#include "buddylist/buddy_list.h"
#include "conversation/commands.h"
#include "dialogs/dialogs.h"
#include "irc/connection.h"
#include "login/login_window.h"
#include "logviewer/log_viewer.h"
#include "menus/fixed_dialogs.h"
#include "qw_config.h"
#include "qwhtml/gtkqwhtml.h"
#include "runtime/locks.h"
#include "runtime/session_control.h"
#include "settings/control_panel.h"

#include <initializer_list>

namespace
{

using Action = void (*)(BuddyList *);

// When a command works: with a connection, without one (while reconnecting), or always.
enum class Needs { Connection, NoConnection, Nothing };

// Entries that leave needs out default to needing a connection.
struct MenuEntry {
    const char *label; // nullptr: a separator
    Action action;     // nullptr: not available (insensitive)
    Needs needs = Needs::Connection;
};

// acc is read before the disconnect, so nothing reads conn afterwards. The new connection then
// starts with the same account.
void act_reconnect(BuddyList *bl)
{
    Connection *conn = bl->conn;
    Account *acc = conn->account;
    // Set before the disconnect call, so the disconnect is seen as the user's own.
    conn->user_quit = 1;
    session().disconnect_with_quit(conn, acc->quitmsg);
    session().start_connection(acc);
}

void act_reconnect_now(BuddyList *)
{
    session().reconnect_now();
}

void act_stop_reconnecting(BuddyList *)
{
    session().reconnect_stop();
    login_window_show();
}

// Ends the connection as the user's choice and returns to the login window.
void act_disconnect(BuddyList *bl)
{
    Connection *conn = bl->conn;
    conn->user_quit = 1;
    session().disconnect_with_quit(conn, conn->account->quitmsg);
    login_window_show();
}

void act_open_logs(BuddyList *bl)
{
    log_viewer_open(bl->conn, GTK_WINDOW(bl->window));
}

void act_add_window(BuddyList *bl)
{
    buddy_list_open_add_window(bl);
}

void act_remove_help(BuddyList *bl)
{
    message_dialog("Removing a friend/chat",
                   "Select a friend/chat in the list, and right click.\r\nClick 'Delete' to delete "
                   "that friend/chat.",
                   GTK_WINDOW(bl->window));
}

void act_list(BuddyList *bl)
{
    irc_send_line(bl->conn, "LIST");
}

void act_quit(BuddyList *bl)
{
    buddy_list_quit(bl);
}

void act_control_panel(BuddyList *bl)
{
    control_panel_open(bl->conn);
}

void act_server_info(BuddyList *bl)
{
    server_information_dialog(bl->conn, GTK_WINDOW(bl->window));
}

// Looks up the user's own current nickname.
void act_whois_self(BuddyList *bl)
{
    look_up_nick(bl->conn, bl->conn->nick);
}

void act_display_raw(BuddyList *bl)
{
    buddy_list_show_raw(bl);
}

void act_edit_account(BuddyList *bl)
{
    edit_account_request(bl->conn);
}

void act_lookup_user(BuddyList *bl)
{
    lookup_user_dialog(GTK_WINDOW(bl->window), bl->conn);
}

void act_send_raw(BuddyList *bl)
{
    raw_command_dialog(GTK_WINDOW(bl->window), bl->conn);
}

void act_banned_help(BuddyList *bl)
{
    banned_help_dialog(GTK_WINDOW(bl->window));
}

void act_about(BuddyList *bl)
{
    about_dialog(GTK_WINDOW(bl->window));
}

void act_help_chat(BuddyList *bl)
{
    irc_send_line(bl->conn, "JOIN #helpdesk");
}

void act_website(BuddyList *)
{
    qwhtml_open_url(QW_NETWORK_SITE);
}

// The per-item state of an activation handler, owned by its signal connection.
struct ItemData {
    BuddyList *bl;
    Action action;
    Needs needs;
};

// Connection entries run only while bl->conn is set, NoConnection entries only while it is null,
// and Nothing entries always. The ProtectLock is held for as long as the action runs.
void on_menu_item(GtkMenuItem *, gpointer data)
{
    auto *d = static_cast<ItemData *>(data);
    ProtectLock protect;
    const bool works =
        d->needs == Needs::Nothing || (d->needs == Needs::Connection) == (d->bl->conn != nullptr);
    if (works)
        d->action(d->bl);
}

// Returns the top-level item, so the caller can adjust it, as with the right-justified Help menu.
GtkWidget *add_menu(BuddyList *bl, GtkWidget *bar, const char *title,
                    std::initializer_list<MenuEntry> entries)
{
    GtkWidget *top = gtk_menu_item_new_with_label(title);
    GtkWidget *menu = gtk_menu_new();
    for (const MenuEntry &e : entries) {
        GtkWidget *item =
            e.label ? gtk_menu_item_new_with_label(e.label) : gtk_separator_menu_item_new();
        if (e.label && e.action) {
            // Deleted by the destroy notifier passed to g_signal_connect_data, so each item frees
            // its own ItemData.
            auto *d = new ItemData{bl, e.action, e.needs};
            if (e.needs == Needs::Connection)
                bl->online_controls.push_back(item);
            else if (e.needs == Needs::NoConnection) {
                bl->offline_controls.push_back(item);
                gtk_widget_set_sensitive(item, FALSE);
            }
            // The item is found by its action pointer, so only the entry using act_reconnect_now
            // is recorded.
            if (e.action == act_reconnect_now)
                bl->reconnect_now_item = item;
            g_signal_connect_data(
                item, "activate", G_CALLBACK(on_menu_item), d,
                [](gpointer p, GClosure *) { delete static_cast<ItemData *>(p); },
                GConnectFlags(0));
        } else if (e.label) {
            // Its window does not exist in this version.
            gtk_widget_set_sensitive(item, FALSE);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    return top;
}

} // namespace

// Four menus in order: File, Edit/Tools, Misc and Help. "Quit" works with or without a connection.
// "Reconnect now" and "Stop reconnecting" work only without one, and "Guide" has no action, so it
// stays insensitive.
GtkWidget *buddy_menu_bar_new(BuddyList *bl)
{
    GtkWidget *bar = gtk_menu_bar_new();
    add_menu(bl, bar, "File",
             {{"(Re)connect", act_reconnect},
              {"Disconnect", act_disconnect},
              {"Reconnect now", act_reconnect_now, Needs::NoConnection},
              {"Stop reconnecting", act_stop_reconnecting, Needs::NoConnection},
              {nullptr, nullptr},
              {"Open logs", act_open_logs},
              {"Add buddy/chat", act_add_window},
              {"Remove buddy/chat", act_remove_help},
              {"Join/find a chat", act_list},
              {nullptr, nullptr},
              {"Quit", act_quit, Needs::Nothing}});
    add_menu(bl, bar, "Edit/Tools",
             {{"Control panel", act_control_panel},
              {nullptr, nullptr},
              {"Edit account...", act_edit_account},
              {nullptr, nullptr},
              {"Server information", act_server_info},
              {nullptr, nullptr},
              {"Your information", act_whois_self},
              {"Lookup user", act_lookup_user}});
    add_menu(bl, bar, "Misc",
             {{"Send RAW Command", act_send_raw}, {"Display RAW", act_display_raw}});
    GtkWidget *help = add_menu(bl, bar, "Help",
                               {{"Guide", nullptr},
                                {"I've been banned!", act_banned_help},
                                {nullptr, nullptr},
                                {"Join help chat", act_help_chat},
                                {"Visit the website", act_website},
                                {nullptr, nullptr},
                                {"About Quillwave Beta", act_about}});
    gtk_menu_item_set_right_justified(GTK_MENU_ITEM(help), TRUE);
    return bar;
}
