/*
 * Builds the menu bars of conversation windows from fixed tables of MenuItem rows. Each labelled
 * row that has a handler gets an "activate" signal whose data is a heap MenuAction holding the
 * window record and a copy of the row. The MenuAction is freed with the signal's closure. When a
 * row is chosen, on_menu_item takes the ProtectLock and resolves the conversation through
 * menu_target: the window's own conversation, or the current tab's in the tabs window. If the row
 * needs a connection, it checks that next, and only then calls the handler. The Conversation menu
 * also gets an "Invite to" submenu, which is rebuilt from app_state.conversations each time that
 * menu is selected.
 */
#include "menus/conversation_menu.h"

#include "accounts/account.h"
#include "buddylist/buddy_list.h"
#include "conversation/chat_cont.h"
#include "conversation/chat_log.h"
#include "conversation/display.h"
#include "conversation/find_bar.h"
#include "conversation/windows.h"
#include "dialogs/dialogs.h"
#include "irc/connection.h"
#include "irc/numerics.h"
#include "management/panel.h"
#include "markup/irc_html.h"
#include "menus/fixed_dialogs.h"
#include "qw_config.h"
#include "qwhtml/gtkqwhtml.h"
#include "runtime/app_state.h"
#include "settings/control_panel.h"
#include "settings/ignores.h"

#include <gdk/gdkkeysyms.h>
#include <optional>
#include <vector>

namespace
{

// A menu item; a row without a handler is shown but not offered.
struct MenuItem {
    const char *label; // nullptr: a separator
    void (*activate)(ChatCont *cont);
    // When true, on_menu_item calls chat_cont_require_connection first and drops the activation if
    // that fails, so the handler can rely on a live connection.
    bool needs_connection;
};

// Dialogs opened from a menu are parented on the top-level window of the conversation, which is
// either its own window or the tabs window.
GtkWindow *parent_of(ChatCont *cont)
{
    return chat_cont_toplevel(cont);
}

bool is_private(const ChatCont *cont)
{
    return cont->kind == CHAT_CONT_PRIVATE;
}

void rejoin_chat(ChatCont *cont)
{
    if (is_private(cont)) {
        error_dialog("Must be chatroom", "You can only rejoin a chatroom.", parent_of(cont));
        return;
    }
    // The PART must not end the conversation: its own JOIN follows in the same write.
    cont->rejoin_pending = 1;
    // Both lines go out in one call, and rejoin_pending is set before they are sent. For a room
    // named "lobby" the lines are "PART #lobby" and "JOIN #lobby".
    irc_send_lines(cont->conn, {"PART #" + cont->name, "JOIN #" + cont->name});
}

void add_to_buddy_list(ChatCont *cont)
{
    BuddyList *bl = cont->conn->buddy_list;
    // Without a buddy list nothing is added and no message is shown.
    if (!bl)
        return;
    if (is_private(cont)) {
        add_friend(cont->name, bl);
        message_dialog("Added friend", "Added friend to friends list.", parent_of(cont));
    } else {
        // An existing favourite stays as it is; the user hears the same either way.
        buddy_list_add_favourite_chat(bl, cont->name);
        message_dialog("Added chat", "Added chat to favourites.", parent_of(cont));
    }
}

void remove_from_buddy_list(ChatCont *cont)
{
    BuddyList *bl = cont->conn->buddy_list;
    // As in add_to_buddy_list, a connection without a buddy list makes this a silent no-op.
    if (!bl)
        return;
    if (is_private(cont)) {
        remove_friend(cont->name, bl);
        message_dialog("Removed friend", "Removed friend from friends list.", parent_of(cont));
    } else {
        buddy_list_remove_favourite_chat(bl, cont->name);
        message_dialog("Removed chat", "Removed chat from favourites.", parent_of(cont));
    }
}

void close_chat(ChatCont *cont)
{
    chat_cont_close(cont, "");
}

// A private conversation ignores its other party, a room the nick selected in its list.
void ignore_user(ChatCont *cont)
{
    // Filled from the conversation's name when it is private, otherwise from the nick list's
    // selection, which is empty when no row is selected.
    std::optional<std::string> nick;
    if (cont->kind == CHAT_CONT_PRIVATE)
        nick = cont->name;
    else
        nick = get_selected_nick_chat_cont(cont);
    if (!nick) {
        error_dialog("Select a nick", "Please select a nickname from the nicklist to ignore.",
                     parent_of(cont));
        return;
    }
    // A true result means the nick was newly added. A false result means it was already on the
    // list, and the user is told so instead.
    if (ignore_nick(cont->conn, *nick))
        message_dialog("Added to ignore", "Added " + *nick + " to ignore list.", parent_of(cont));
    else
        message_dialog("Ignore already exists", "Ignore on user " + *nick + " already exists",
                       parent_of(cont));
}

// Asks whom to invite to the room; private conversations have "Invite to" instead.
void invite_someone(ChatCont *cont)
{
    // Only CHAT_CONT_ROOM passes. A private conversation, and any other kind, gets the error
    // dialog.
    if (cont->kind != CHAT_CONT_ROOM) {
        error_dialog("Not a chat room", "You can only invite people to chat rooms.",
                     parent_of(cont));
        return;
    }
    invite_user_dialog(parent_of(cont), cont->conn, cont->name);
}

// The control panel of the conversation's connection.
void open_panel(ChatCont *cont)
{
    control_panel_open(cont->conn);
}

// Flips one of the account's display options and says which way it went.
void flip_option(ChatCont *cont, int Account::*option, const char *title, const char *enabled,
                 const char *disabled)
{
    Account &acc = *cont->conn->account;
    // Applying ! to the int makes the result always 0 or 1, so any nonzero value becomes 0. For
    // example, 2 becomes 0 and 0 becomes 1. The dialog then reports the new value: nonzero means
    // "enabled".
    acc.*option = !(acc.*option);
    message_dialog(title, acc.*option ? enabled : disabled, parent_of(cont));
}

void strip_fonts(ChatCont *cont)
{
    flip_option(cont, &Account::opt_enable_fonts, "Strip fonts/colors",
                "Fonts/colors are now enabled.", "Disabled fonts/colors.");
}

void strip_ibu(ChatCont *cont)
{
    flip_option(cont, &Account::opt_enable_ibu, "Strip bold/italic/underline",
                "Bold, italic, and underlined formatting is now enabled.",
                "Disabled bold, italic, and underlined formatting.");
}

void flip_smilies(ChatCont *cont)
{
    flip_option(cont, &Account::opt_enable_smiles, "Smiley settings", "Smilies are now enabled.",
                "Smilies are now disabled.");
}

void find_in_chat(ChatCont *cont)
{
    find_bar_open(cont);
}

void clear_chat_text(ChatCont *cont)
{
    chat_cont_clear_display(cont);
}

void edit_account(ChatCont *cont)
{
    edit_account_request(cont->conn);
}

void display_raw(ChatCont *cont)
{
    // Does nothing when the connection has no buddy list.
    if (cont->conn->buddy_list)
        buddy_list_show_raw(cont->conn->buddy_list);
}

void send_raw(ChatCont *cont)
{
    raw_command_dialog(parent_of(cont), cont->conn);
}

void server_information(ChatCont *cont)
{
    server_information_dialog(cont->conn, parent_of(cont));
}

void your_information(ChatCont *cont)
{
    // Looks up the nick the connection is using now, which may differ from the account's own nick.
    look_up_nick(cont->conn, cont->conn->nick);
}

void look_up_user(ChatCont *cont)
{
    // In a private conversation the other party is looked up directly, with no nick-list selection
    // needed.
    if (is_private(cont)) {
        look_up_nick(cont->conn, cont->name);
        return;
    }
    const std::optional<std::string> nick = get_selected_nick_chat_cont(cont);
    if (!nick) {
        error_dialog("Select a nick", "Please select a nickname from the nicklist to lookup.",
                     parent_of(cont));
        return;
    }
    look_up_nick(cont->conn, *nick);
}

void banned_help(ChatCont *cont)
{
    banned_help_dialog(parent_of(cont));
}

void join_help_chat(ChatCont *cont)
{
    irc_send_line(cont->conn, "JOIN #helpdesk");
}

void keyboard_shortcuts(ChatCont *cont)
{
    // Lines are joined with CRLF. Each KeyHelp entry appears after its own line break as "keys:
    // does".
    std::string text = "Keyboard shortcuts\r\n";
    for (const KeyHelp &k : conversation_keys_help())
        text += std::string("\r\n") + k.keys + ": " + k.does;
    message_dialog("Keyboard shortcuts", text, parent_of(cont));
}

void visit_website(ChatCont *)
{
    qwhtml_open_url(QW_NETWORK_SITE);
}

void about(ChatCont *cont)
{
    about_dialog(parent_of(cont));
}

void chat_management(ChatCont *cont)
{
    if (cont->kind != CHAT_CONT_ROOM) {
        error_dialog("Not a chat room", "You can only manage chat rooms.", parent_of(cont));
        return;
    }
    panel_open(cont);
}

void toggle_logging(ChatCont *cont)
{
    // The message reads auto_logging after the toggle, so it reports the state log_toggle_all left
    // behind.
    log_toggle_all(cont->conn);
    message_dialog("Automatic logging",
                   cont->conn->account->auto_logging ? "Automatic logging has been enabled."
                                                     : "Automatic logging has been disabled.",
                   parent_of(cont));
}

// A null label makes add_menu build a separator, and such a row is never connected.
const MenuItem SEPARATOR = {nullptr, nullptr, false};

// Only "Close/Leave chat" skips the connection check, so an offline conversation can still be
// closed from this menu.
const MenuItem FILE_MENU[] = {
    {"Re-join chatroom", rejoin_chat, true},
    SEPARATOR,
    {"Add to Friends & Chat", add_to_buddy_list, true},
    {"Remove from Friends & Chat", remove_from_buddy_list, true},
    SEPARATOR,
    {"Automatic logging", toggle_logging, true},
    SEPARATOR,
    {"Close/Leave chat", close_chat, false},
};
// The labels "Invite..." and "Find..." are also looked up by text in add_invite_to and
// conversation_menu_bar_new. Renaming either one here silently drops "Invite to" or the Control+F
// shortcut.
const MenuItem CONVERSATION_MENU[] = {
    {"Strip fonts/colors", strip_fonts, true},
    {"Strip bold/italic/underline", strip_ibu, true},
    {"Disable/enable smilies", flip_smilies, true},
    SEPARATOR,
    {"Ignore user", ignore_user, true},
    SEPARATOR,
    {"Invite...", invite_someone, true},
    // "Invite to" follows here (add_invite_to).
    SEPARATOR,
    {"Chat management", chat_management, true},
    SEPARATOR,
    {"Add to Friends & Chat", add_to_buddy_list, true},
    {"Remove from Friends & Chat", remove_from_buddy_list, true},
    SEPARATOR,
    {"Find...", find_in_chat, false},
    {"Clear chat text", clear_chat_text, false},
};
// "Guide" has no handler, so add_menu shows it greyed out.
const MenuItem HELP_MENU[] = {
    {"Guide", nullptr, false},
    {"Keyboard shortcuts", keyboard_shortcuts, false},
    {"I've been banned!", banned_help, false},
    SEPARATOR,
    {"Join help chat", join_help_chat, true},
    SEPARATOR,
    {"Visit the website", visit_website, false},
    SEPARATOR,
    {"About Quillwave Beta", about, false},
};

// Which conversation a menu acts on: the window's own, or the current tab's.
ChatCont *menu_target(ConversationWindow *record)
{
    if (record) {
        // A window record without a conversation is reported but still returned. on_menu_item then
        // sees nullptr and does nothing.
        if (!record->cont)
            error_dialog("Window sync error",
                         "Window sync error - report bug to admin immediately.",
                         GTK_WINDOW(record->window));
        return record->cont;
    }
    GtkNotebook *nb = GTK_NOTEBOOK(app_state.tabs_notebook);
    const int page = gtk_notebook_get_current_page(nb);
    // gtk_notebook_get_current_page gives -1 when the notebook has no pages.
    if (page < 0) {
        error_dialog("No tabs open", "You must have atleast one tab open to do this",
                     GTK_WINDOW(app_state.tabs_window));
        return nullptr;
    }
    GtkWidget *root = gtk_notebook_get_nth_page(nb, page);
    if (!root) {
        error_dialog("Gtk sync error", "Gtk sync error - report bug to admin immediately.",
                     GTK_WINDOW(app_state.tabs_window));
        return nullptr;
    }
    // Tabs are matched to conversations by their root widget, in a linear scan of
    // app_state.conversations.
    for (ChatCont *cont : app_state.conversations)
        if (cont->root == root)
            return cont;
    error_dialog("Tab sync error", "Tab sync error - report bug to admin immediately.",
                 GTK_WINDOW(app_state.tabs_window));
    return nullptr;
}

// Pairs the window record (nullptr for the tabs window) with a copy of its row. Because the row is
// copied, the stack array of Tools rows in conversation_menu_bar_new may end before any item is
// chosen; its labels are string literals.
struct MenuAction {
    ConversationWindow *record;
    MenuItem item;
};

void on_menu_item(GtkMenuItem *, gpointer data)
{
    auto *action = static_cast<MenuAction *>(data);
    // The lock is held from resolving the target through the handler's return. The dialogs in
    // fixed_dialogs give it up while they wait.
    ProtectLock protect;
    ChatCont *cont = menu_target(action->record);
    if (!cont)
        return;
    // The target is resolved first because the connection check needs the conversation.
    if (action->item.needs_connection && !chat_cont_require_connection(cont))
        return;
    action->item.activate(cont);
}

void free_menu_action(gpointer data, GClosure *)
{
    // Runs when the "activate" closure is destroyed, that is, when the item goes away, so each
    // MenuAction lives exactly as long as its item.
    delete static_cast<MenuAction *>(data);
}

// N lets the loop walk the whole table without a separate count.
template <size_t N>
GtkWidget *add_menu(GtkWidget *bar, const char *title, const MenuItem (&items)[N],
                    ConversationWindow *record)
{
    GtkWidget *menu = gtk_menu_new();
    for (const MenuItem &item : items) {
        GtkWidget *w =
            item.label ? gtk_menu_item_new_with_label(item.label) : gtk_separator_menu_item_new();
        // Three cases: labelled rows with a handler are connected, labelled rows without one are
        // made insensitive, and separators get neither.
        if (item.label && item.activate)
            g_signal_connect_data(w, "activate", G_CALLBACK(on_menu_item),
                                  new MenuAction{record, item}, free_menu_action, GConnectFlags(0));
        else if (item.label)
            gtk_widget_set_sensitive(w, FALSE);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
    }
    // The top-level item is returned so callers can find rows inside its submenu, as add_invite_to
    // and the Control+F setup do.
    GtkWidget *top = gtk_menu_item_new_with_label(title);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    return top;
}

// The conversation a menu bar shows now, without a word when there is none.
ChatCont *shown_conversation(ConversationWindow *record)
{
    // Unlike menu_target, this shows no dialogs. It is called while a menu is being drawn or
    // activated, where an error box would get in the way; record->cont may be nullptr.
    if (record)
        return record->cont;
    GtkNotebook *nb = GTK_NOTEBOOK(app_state.tabs_notebook);
    const int page = gtk_notebook_get_current_page(nb);
    // With no page the root stays null, and the loop then matches nothing.
    GtkWidget *root = page < 0 ? nullptr : gtk_notebook_get_nth_page(nb, page);
    for (ChatCont *cont : app_state.conversations)
        if (root && cont->root == root)
            return cont;
    return nullptr;
}

// The rooms a connection is in, as their conversations name them.
std::vector<std::string> rooms_of(const Connection *conn)
{
    // Names are kept as the conversations hold them, without "#", in the order of
    // app_state.conversations.
    std::vector<std::string> rooms;
    for (const ChatCont *cont : app_state.conversations)
        if (cont->kind == CHAT_CONT_ROOM && cont->conn == conn)
            rooms.push_back(cont->name);
    return rooms;
}

// The invitation items of one menu bar; the tabs window's bar serves every tab, so they
// are brought up to date each time the menu is opened.
struct InviteItems {
    // nullptr for the tabs window, where shown_conversation falls back to the current tab.
    ConversationWindow *record;
    GtkWidget *invite;
    GtkWidget *invite_to;
};

// Each room item keeps its own g_strdup copy of the room name under this key, freed with the item
// by g_free.
const char ROOM_KEY[] = "qw-room";

void on_invite_to_room(GtkMenuItem *item, gpointer data)
{
    auto *items = static_cast<InviteItems *>(data);
    ProtectLock protect;
    // The conversation is resolved again on activation, because the tab may have changed since the
    // menu was filled.
    ChatCont *cont = shown_conversation(items->record);
    // The menu was filled for this conversation; it may have gone offline since.
    if (!cont || !is_private(cont) || !chat_cont_require_connection(cont))
        return;
    const char *room = static_cast<const char *>(g_object_get_data(G_OBJECT(item), ROOM_KEY));
    // Invites the private conversation's other party, cont->name, to the chosen room.
    irc_send_invite(cont->conn, cont->name, room);
}

// Connected to the Conversation item's "select" signal, so it runs whenever that menu is
// highlighted or opened. Each run builds a fresh submenu and sets it in place of the previous one.
void refresh_invite_items(GtkMenuItem *, gpointer data)
{
    auto *items = static_cast<InviteItems *>(data);
    ProtectLock protect;
    ChatCont *cont = shown_conversation(items->record);
    // With no conversation "Invite..." stays on, to say so as every other item does.
    gtk_widget_set_sensitive(items->invite, !cont || !is_private(cont));
    GtkWidget *rooms_menu = gtk_menu_new();
    std::vector<std::string> rooms;
    if (cont && is_private(cont) && cont->conn)
        rooms = rooms_of(cont->conn);
    for (const std::string &room : rooms) {
        GtkWidget *item = gtk_menu_item_new_with_label(("#" + room).c_str());
        g_object_set_data_full(G_OBJECT(item), ROOM_KEY, g_strdup(room.c_str()), g_free);
        g_signal_connect(item, "activate", G_CALLBACK(on_invite_to_room), items);
        gtk_menu_shell_append(GTK_MENU_SHELL(rooms_menu), item);
    }
    gtk_widget_show_all(rooms_menu);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(items->invite_to), rooms_menu);
    // With no rooms, as in a room conversation or a private one without a connection, "Invite to"
    // is greyed out with an empty submenu.
    gtk_widget_set_sensitive(items->invite_to, !rooms.empty());
}

void free_invite_items(gpointer data, GClosure *)
{
    delete static_cast<InviteItems *>(data);
}

// The menu item with that label in a top-level menu, and its position there.
GtkWidget *menu_item_labelled(GtkWidget *top, const char *label, int *position = nullptr)
{
    GtkWidget *menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(top));
    GList *children = gtk_container_get_children(GTK_CONTAINER(menu));
    GtkWidget *found = nullptr;
    int at = 0;
    // The loop stops once found is set, but ++at still runs one more time. The position written is
    // therefore one past the match, or the child count when nothing matches. For "Invite..." at
    // index 6 of the Conversation menu, position becomes 7.
    for (GList *l = children; l && !found; l = l->next, ++at)
        if (GTK_IS_MENU_ITEM(l->data) &&
            g_strcmp0(gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)), label) == 0)
            found = GTK_WIDGET(l->data);
    // gtk_container_get_children returns a new list, but the widgets in it are not owned by it, so
    // only the list is freed.
    g_list_free(children);
    if (position)
        *position = at;
    return found;
}

// "Invite to": the other party of a private conversation, to one of the rooms its
// connection is in. Placed after "Invite..." in the Conversation menu.
void add_invite_to(GtkWidget *conversation_top, ConversationWindow *record)
{
    int position = 0;
    GtkWidget *invite = menu_item_labelled(conversation_top, "Invite...", &position);
    // If "Invite..." is missing, GLib logs it and the menu is left without "Invite to".
    g_return_if_fail(invite != nullptr);
    GtkWidget *menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(conversation_top));
    GtkWidget *invite_to = gtk_menu_item_new_with_label("Invite to");
    // It starts with an empty submenu and greyed out. refresh_invite_items fills it and sets its
    // state on the first select.
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(invite_to), gtk_menu_new());
    gtk_widget_set_sensitive(invite_to, FALSE);
    // Inserting at the position one past "Invite..." puts the new item directly after it, before
    // the following separator.
    gtk_menu_shell_insert(GTK_MENU_SHELL(menu), invite_to, position);
    // The InviteItems is owned by this closure and freed with it. The room items built later share
    // the same pointer as their data.
    g_signal_connect_data(conversation_top, "select", G_CALLBACK(refresh_invite_items),
                          new InviteItems{record, invite, invite_to}, free_invite_items,
                          GConnectFlags(0));
}

} // namespace

GtkWidget *conversation_menu_bar_new(ConversationWindow *record, GtkWidget *window)
{
    // Kept local because its "Lookup user" label depends on whether this bar belongs to a window
    // of its own.
    const MenuItem tools[] = {
        {"Control panel", open_panel, true},
        SEPARATOR,
        {"Edit account...", edit_account, true},
        SEPARATOR,
        {"Display RAW", display_raw, true},
        {"Send RAW", send_raw, true},
        {"Server information", server_information, true},
        SEPARATOR,
        {"Your information", your_information, true},
        {record ? "Lookup user" : "Look up user", look_up_user, true},
    };
    GtkWidget *bar = gtk_menu_bar_new();
    add_menu(bar, "File", FILE_MENU, record);
    GtkWidget *conversation = add_menu(bar, "Conversation", CONVERSATION_MENU, record);
    add_invite_to(conversation, record);
    GtkAccelGroup *accel = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(window), accel);
    // The shortcut is attached through the window's accel group, so Control+F opens the find bar
    // from anywhere in the window.
    if (GtkWidget *find = menu_item_labelled(conversation, "Find..."))
        gtk_widget_add_accelerator(find, "activate", accel, GDK_f, GDK_CONTROL_MASK,
                                   GTK_ACCEL_VISIBLE);
    // The window holds its own reference to the group after gtk_window_add_accel_group, so this
    // one is dropped.
    g_object_unref(accel);
    add_menu(bar, "Tools", tools, record);
    add_menu(bar, "Help", HELP_MENU, record);
    return bar;
}
