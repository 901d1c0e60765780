/*
 * Builds and runs the buddy list window of one connection: a three-column tree store whose two
 * fixed top rows, friends and favourite chats, hold one child per entry in the account, with a
 * placeholder child while either list is empty. Changes go to the account first and to the tree
 * second; friend changes then reach the server as WATCH lines. Most handlers take the protect lock
 * before touching shared state, and any that wait on a nested dialog check a WidgetWatch
 * afterwards, because the window can be destroyed with its connection meanwhile. A hidden "Raw
 * recv" window keeps received lines in raw_pending and lays them out only while it is shown. The
 * window's destroy handler unlinks the list from its connection and from app_state, then frees it.
 */
#include "buddylist/buddy_list.h"

#include "accounts/account.h"
#include "accounts/prefs_file.h"
#include "buddylist/room_name_row.h"
#include "buddylist/tray.h"
#include "conversation/chat_cont.h"
#include "conversation/chat_log.h"
#include "conversation/commands.h"
#include "conversation/display.h"
#include "dialogs/dialogs.h"
#include "dialogs/window_icons.h"
#include "irc/connection.h"
#include "logging/log_writer.h"
#include "login/login_window.h"
#include "markup/irc_html.h"
#include "qw_config.h"
#include "qwhtml/gtkqwhtml.h"
#include "runtime/app_state.h"
#include "runtime/session_control.h"
#include "runtime/theme_images.h"

#include <map>

namespace
{

// Indices into the tree store. The order matches the three column types passed to
// gtk_tree_store_new in buddy_list_new.
enum Column { COL_ICON, COL_NAME, COL_STATUS };

// The row icons, loaded once and shared by every row.
GdkPixbuf *icon(const char *relative)
{
    // The cache is keyed by relative path and kept for the whole run. A failed load leaves a null
    // slot, so the next call for that path tries the load again.
    static std::map<std::string, GdkPixbuf *> loaded;
    // operator[] inserts a null entry on the first lookup, and the reference lets the assignment
    // below fill the cache in place.
    GdkPixbuf *&slot = loaded[relative];
    if (!slot)
        slot = load_theme_image(relative);
    return slot;
}

// These are the labels of the two top rows and the two placeholders. Clicks and row menus skip any
// row that carries one of them.
bool is_fixed_name(const std::string &name)
{
    return name == BUDDY_FRIENDS || name == BUDDY_CHATS || name == BUDDY_NO_FRIENDS ||
           name == BUDDY_NO_CHATS;
}

// gtk_tree_model_get hands back a newly allocated copy, which is freed once it has been copied
// into the std::string. A null cell gives "".
std::string row_name(GtkTreeModel *model, GtkTreeIter *it)
{
    gchar *name = nullptr;
    gtk_tree_model_get(model, it, COL_NAME, &name, -1);
    std::string out = name ? name : "";
    g_free(name);
    return out;
}

// Only the nick of each ignore entry is compared, using ascii_equal.
bool friend_ignored(const Account &acc, const std::string &nick)
{
    for (const IgnoreEntry &e : acc.ignores)
        if (ascii_equal(e.nick, nick))
            return true;
    return false;
}

void set_row(GtkTreeStore *store, GtkTreeIter *it, GdkPixbuf *pixbuf, const std::string &name,
             const char *status)
{
    gtk_tree_store_set(store, it, COL_ICON, pixbuf, COL_NAME, name.c_str(), COL_STATUS, status, -1);
}

// A friend's row as it looks when added or updated one at a time.
void set_friend_row(BuddyList *bl, GtkTreeIter *it, const Friend &f)
{
    // The order of the tests sets priority: Ignored comes before any presence, and Away counts
    // only while the friend is online. A friend with away set who is offline shows Off.
    if (friend_ignored(*bl->conn->account, f.name))
        set_row(bl->store, it, icon("imgs/offmessage.ico"), f.name, "Ignored");
    else if (f.online && f.away)
        set_row(bl->store, it, icon("imgs/message.ico"), f.name, "Away");
    else if (f.online)
        set_row(bl->store, it, icon("imgs/message.ico"), f.name, "Online");
    else
        set_row(bl->store, it, icon("imgs/offmessage.ico"), f.name, "Off");
}

// Scans only the direct children of parent and stops at the first match, leaving out on it. When
// nothing matches, out is not a usable row.
bool find_child(BuddyList *bl, GtkTreeIter *parent, const std::string &name, GtkTreeIter *out)
{
    GtkTreeModel *model = GTK_TREE_MODEL(bl->store);
    for (gboolean ok = gtk_tree_model_iter_children(model, out, parent); ok;
         ok = gtk_tree_model_iter_next(model, out))
        if (ascii_equal(row_name(model, out), name))
            return true;
    return false;
}

// FALSE opens only this level, not the children's own children.
void expand(BuddyList *bl, GtkTreeIter *row)
{
    GtkTreePath *path = gtk_tree_model_get_path(GTK_TREE_MODEL(bl->store), row);
    gtk_tree_view_expand_row(GTK_TREE_VIEW(bl->tree_view), path, FALSE);
    gtk_tree_path_free(path);
}

// The iterator is kept in the slot so the placeholder can be removed later without searching for
// it by name. present says whether that iterator is valid.
void add_placeholder(BuddyList *bl, GtkTreeIter *parent, OptionalRow *slot, const char *name,
                     GdkPixbuf *pixbuf)
{
    gtk_tree_store_append(bl->store, &slot->iter, parent);
    set_row(bl->store, &slot->iter, pixbuf, name, "");
    slot->present = true;
}

// Does nothing when no placeholder is present, so the row adders can call it every time.
void drop_placeholder(BuddyList *bl, OptionalRow *slot)
{
    if (!slot->present)
        return;
    gtk_tree_store_remove(bl->store, &slot->iter);
    slot->present = false;
}

// Removes the first child called name. If that leaves the parent empty, a placeholder is added
// again. Suppose the flag still says present while the parent has no children, as when the removed
// row was the placeholder itself. Then the tree and the flag disagree, and this is reported before
// the placeholder is rebuilt.
void remove_child_row(BuddyList *bl, GtkTreeIter *parent, OptionalRow *placeholder,
                      const std::string &name, const char *placeholder_name, GdkPixbuf *pixbuf,
                      const char *sync_error)
{
    GtkTreeIter it;
    // An unknown name leaves the tree as it was and shows nothing.
    if (!find_child(bl, parent, name, &it))
        return;
    gtk_tree_store_remove(bl->store, &it);
    if (!gtk_tree_model_iter_has_child(GTK_TREE_MODEL(bl->store), parent)) {
        if (placeholder->present)
            error_dialog("Sync error", sync_error, nullptr);
        add_placeholder(bl, parent, placeholder, placeholder_name, pixbuf);
    }
    expand(bl, parent);
}

// The selected row's name and its parent's name; false when nothing is selected.
bool selected_row(BuddyList *bl, std::string *name, std::string *parent, bool *has_parent)
{
    GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(bl->tree_view));
    GtkTreeModel *model = nullptr;
    GtkTreeIter it, up;
    // Without a selected row nothing is read, and the caller gets false.
    if (!gtk_tree_selection_get_selected(sel, &model, &it))
        return false;
    *name = row_name(model, &it);
    *has_parent = gtk_tree_model_iter_parent(model, &up, &it);
    *parent = *has_parent ? row_name(model, &up) : std::string();
    return true;
}

// The key under which the tree view keeps the latest row menu as object data.
const char ROW_MENU_KEY[] = "qw-row-menu";

const char TOPLEVEL_TEXT[] = "You selected a toplevel part of the buddy list.\r\nThis shouldn't "
                             "be happening. er..report this bug to\r\nthe administrators.";

// --- tree ----------------------------------------------------------------------------

void on_row_activated(GtkTreeView *, GtkTreePath *, GtkTreeViewColumn *, gpointer data)
{
    auto *bl = static_cast<BuddyList *>(data);
    ProtectLock protect;
    std::string name, parent;
    bool has_parent = false;
    // Fixed names cover the headers and the placeholders, so any other top-level row that gets
    // here is reported as a fault.
    if (!selected_row(bl, &name, &parent, &has_parent) || is_fixed_name(name))
        return;
    if (!has_parent) {
        error_dialog("dclick popup error", std::string(TOPLEVEL_TEXT) + " #2",
                     GTK_WINDOW(bl->window));
        return;
    }
    // Any row under a parent other than Friends is taken as a chat. The stored chat name carries
    // no '#': "music" sends "JOIN #music".
    if (parent == BUDDY_FRIENDS)
        chat_cont_present(chat_cont_open_private(name, bl->conn));
    else
        irc_send_line(bl->conn, "JOIN #" + name);
}

// The selected entry a row-menu item acts on; a top-level row is explained as a fault.
bool menu_selection(BuddyList *bl, std::string *name, std::string *parent)
{
    // The return value is has_parent, so a top-level selection is explained in a dialog and the
    // menu action does nothing.
    bool has_parent = false;
    if (!selected_row(bl, name, parent, &has_parent))
        return false;
    if (!has_parent)
        error_dialog("Popup delete error", std::string(TOPLEVEL_TEXT) + "#4",
                     GTK_WINDOW(bl->window));
    return has_parent;
}

void on_menu_join_or_message(GtkMenuItem *, gpointer data)
{
    auto *bl = static_cast<BuddyList *>(data);
    ProtectLock protect;
    std::string name, parent;
    if (!menu_selection(bl, &name, &parent))
        return;
    // The test here is the opposite of the double-click one: anything not under Chats opens a
    // private conversation.
    if (parent == BUDDY_CHATS)
        irc_send_line(bl->conn, "JOIN #" + name);
    else
        chat_cont_present(chat_cont_open_private(name, bl->conn));
}

void on_menu_delete(GtkMenuItem *, gpointer data)
{
    auto *bl = static_cast<BuddyList *>(data);
    ProtectLock protect;
    std::string name, parent;
    if (!menu_selection(bl, &name, &parent))
        return;
    Connection *conn = bl->conn;
    // The buddy list goes with its connection, which may end while the question waits.
    WidgetWatch window(bl->window);
    if (parent == BUDDY_CHATS) {
        // yes_no_dialog waits in a loop of its own. Because of short-circuit evaluation,
        // window.alive() is checked only after a yes, and it guards the use of bl.
        if (yes_no_dialog("Do you want to delete " + name + " from your favourite chats list?",
                          conn, "Delete chat?", GTK_WINDOW(bl->window)) &&
            window.alive())
            buddy_list_remove_favourite_chat(bl, name);
    } else if (yes_no_dialog("Do you want to delete " + name + " from your friends list?", conn,
                             "Delete friend?", GTK_WINDOW(bl->window)) &&
               window.alive()) {
        remove_friend(name, bl);
    }
}

void show_row_menu(BuddyList *bl, guint button, guint32 time)
{
    std::string name, parent;
    bool has_parent = false;
    if (!selected_row(bl, &name, &parent, &has_parent))
        return;
    if (!has_parent) {
        error_dialog("Popup error",
                     "You selected a toplevel popup.\r\nThis shouldn't be happening. "
                     "er..report this bug to\r\nthe administrators.",
                     GTK_WINDOW(bl->window));
        return;
    }
    // The labels depend only on the parent row. Both items read the selection again when
    // activated, so they act on whatever is selected at that moment.
    const bool chat = parent == BUDDY_CHATS;
    GtkWidget *menu = gtk_menu_new();
    GtkWidget *first =
        gtk_menu_item_new_with_label(chat ? "-> Join chat..." : "-> Message user...");
    GtkWidget *second =
        gtk_menu_item_new_with_label(chat ? "-> Delete from list" : "-> Delete user from list");
    g_signal_connect(first, "activate", G_CALLBACK(on_menu_join_or_message), bl);
    g_signal_connect(second, "activate", G_CALLBACK(on_menu_delete), bl);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), first);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), second);
    gtk_widget_show_all(menu);
    // Built anew each time; the tree keeps the latest, so that none outlives the window.
    g_object_set_data_full(G_OBJECT(bl->tree_view), ROW_MENU_KEY, menu,
                           [](gpointer m) { gtk_widget_destroy(GTK_WIDGET(m)); });
    // With no positioning function the menu opens at the pointer. The keyboard path passes button
    // 0 and the current event time.
    gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, nullptr, nullptr, button, time);
}

gboolean on_button_press(GtkWidget *view, GdkEventButton *event, gpointer data)
{
    auto *bl = static_cast<BuddyList *>(data);
    // Only a single right-button press is handled. Double-click press types and other buttons go
    // to the tree's default handler.
    if (event->type != GDK_BUTTON_PRESS || event->button != 3)
        return FALSE;
    ProtectLock protect;
    GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
    // The selection is moved only when exactly one row is selected already. Any other count leaves
    // the press to the tree view.
    if (gtk_tree_selection_count_selected_rows(sel) != 1)
        return FALSE;
    GtkTreePath *path = nullptr;
    if (!gtk_tree_view_get_path_at_pos(GTK_TREE_VIEW(view), gint(event->x), gint(event->y), &path,
                                       nullptr, nullptr, nullptr))
        return FALSE;
    // The selection is moved to the row under the pointer before the menu is built, because
    // show_row_menu works from the selection and not from the click position.
    gtk_tree_selection_unselect_all(sel);
    gtk_tree_selection_select_path(sel, path);
    GtkTreeIter it;
    std::string name;
    if (gtk_tree_model_get_iter(GTK_TREE_MODEL(bl->store), &it, path))
        name = row_name(GTK_TREE_MODEL(bl->store), &it);
    gtk_tree_path_free(path);
    if (is_fixed_name(name))
        return FALSE;
    // show_row_menu runs without the protect lock. on_popup_menu likewise calls it only after its
    // lock scope has closed.
    protect.unlock();
    show_row_menu(bl, event->button, event->time);
    // TRUE stops the default handler, which would otherwise change the selection again.
    return TRUE;
}

gboolean on_popup_menu(GtkWidget *, gpointer data)
{
    auto *bl = static_cast<BuddyList *>(data);
    std::string name, parent;
    bool has_parent = false;
    {
        ProtectLock protect;
        // Fixed rows also return TRUE: the keyboard menu request counts as handled, and no menu
        // appears.
        if (!selected_row(bl, &name, &parent, &has_parent) || is_fixed_name(name))
            return TRUE;
    }
    show_row_menu(bl, 0, gtk_get_current_event_time());
    return TRUE;
}

// --- adding --------------------------------------------------------------------------

const char NICK_RULES[] = "The first character may NOT be a digit nor -,\r\nand may only "
                          "contain a to z, A to Z, and []{}^`-_1234567890.";

// Owned by its window: the window's destroy handler deletes it.
struct AddWindow {
    BuddyList *bl;
    GtkWidget *window;
    GtkWidget *entry;
};

void on_add_window_buddy(GtkButton *, gpointer data)
{
    auto *w = static_cast<AddWindow *>(data);
    ProtectLock protect;
    // The entry owns the text it returns, so the text is copied before the window is destroyed.
    const std::string name = gtk_entry_get_text(GTK_ENTRY(w->entry));
    if (!nick_is_valid(name)) {
        error_dialog("Invalid nickname",
                     std::string("That nickname has invalid characters.\r\n") + NICK_RULES,
                     GTK_WINDOW(w->window));
        return;
    }
    add_friend(name, w->bl);
    // Destroying the window runs its destroy handler, which deletes w, so w must not be used after
    // this line.
    gtk_widget_destroy(w->window);
}

void on_add_window_chat(GtkButton *, gpointer data)
{
    auto *w = static_cast<AddWindow *>(data);
    ProtectLock protect;
    const std::string name = gtk_entry_get_text(GTK_ENTRY(w->entry));
    // The only check on a chat name is for a space character.
    if (name.find(' ') != std::string::npos) {
        error_dialog("Chat name error", "Chat names may not contain spaces.",
                     GTK_WINDOW(w->window));
        return;
    }
    buddy_list_add_favourite_chat(w->bl, name);
    gtk_widget_destroy(w->window);
}

GtkWidget *picture_button(const char *label, const char *image)
{
    GtkWidget *button = gtk_button_new_with_label(label);
    gtk_button_set_image(GTK_BUTTON(button), program_image(image));
    return button;
}

void open_add_window(BuddyList *bl)
{
    // Allocated with new and freed by the window's destroy signal. The swapped connection passes w
    // as the handler's first argument, and the unary + turns the captureless lambda into a plain
    // function pointer for G_CALLBACK.
    auto *w = new AddWindow{bl, gtk_window_new(GTK_WINDOW_TOPLEVEL), gtk_entry_new()};
    gtk_window_set_title(GTK_WINDOW(w->window), "Add a buddy/chat");
    gtk_window_set_transient_for(GTK_WINDOW(w->window), GTK_WINDOW(bl->window));
    // The window closes with the buddy list, and its destroy handler frees w then.
    gtk_window_set_destroy_with_parent(GTK_WINDOW(w->window), TRUE);
    window_set_icons(w->window);
    g_signal_connect_swapped(w->window, "destroy", G_CALLBACK(+[](AddWindow *p) { delete p; }), w);
    GtkWidget *box = gtk_vbox_new(FALSE, 6);
    gtk_container_set_border_width(GTK_CONTAINER(box), 8);
    GtkWidget *row = gtk_hbox_new(FALSE, 4);
    GtkWidget *label = gtk_label_new("Name:");
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), w->entry);
    gtk_box_pack_start(GTK_BOX(row), label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), w->entry, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
    GtkWidget *hint = gtk_label_new(
        "Type in the buddy/chat's name, and then click Add Buddy or Add Chat, accordingly.");
    gtk_label_set_line_wrap(GTK_LABEL(hint), TRUE);
    gtk_box_pack_start(GTK_BOX(box), hint, FALSE, FALSE, 0);
    GtkWidget *buttons = gtk_hbox_new(FALSE, 4);
    GtkWidget *buddy = picture_button("Add buddy", "imgs/useradd.png");
    GtkWidget *chat = picture_button("Add chat", "imgs/chatadd.png");
    GtkWidget *cancel = picture_button("Cancel", "imgs/cross.png");
    g_signal_connect(buddy, "clicked", G_CALLBACK(on_add_window_buddy), w);
    g_signal_connect(chat, "clicked", G_CALLBACK(on_add_window_chat), w);
    // The swapped connection gives w->window to gtk_widget_destroy, which also frees w.
    g_signal_connect_swapped(cancel, "clicked", G_CALLBACK(gtk_widget_destroy), w->window);
    gtk_box_pack_start(GTK_BOX(buttons), buddy, FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(buttons), cancel, FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(buttons), chat, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(w->window), box);
    gtk_widget_show_all(w->window);
}

void open_add_dialog(BuddyList *bl)
{
    // Unlike the add window, this dialog is modal and waits for its answer in a nested loop with
    // the protect lock released.
    GtkWidget *dialog = gtk_dialog_new_with_buttons(
        "Add friend or favourite chat", GTK_WINDOW(bl->window),
        GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_STOCK_OK,
        GTK_RESPONSE_OK, GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, nullptr);
    GtkWidget *vbox = GTK_DIALOG(dialog)->vbox;
    gtk_box_pack_start(GTK_BOX(vbox),
                       gtk_label_new("Add a friend or favourite chat.\r\nType in the name, and "
                                     "select what you're adding:\r\neither a friend, or a "
                                     "chat.\r\n"),
                       FALSE, FALSE, 4);
    GtkWidget *row = gtk_hbox_new(FALSE, 6);
    GtkWidget *entry = gtk_entry_new();
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_box_pack_start(GTK_BOX(row), entry, TRUE, TRUE, 0);
    GtkWidget *frame = gtk_frame_new("Type");
    GtkWidget *radios = gtk_vbox_new(FALSE, 2);
    GtkWidget *as_friend = gtk_radio_button_new_with_label(nullptr, "Friend");
    GtkWidget *as_chat =
        gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(as_friend), "Chat");
    gtk_box_pack_start(GTK_BOX(radios), as_friend, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(radios), as_chat, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(frame), radios);
    gtk_box_pack_start(GTK_BOX(row), frame, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(vbox), row, FALSE, FALSE, 4);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    register_dialog(dialog);
    WidgetWatch window(bl->window);
    // The dialog is destroyed with its parent. If the buddy list died during the loop, the entry
    // and the radio buttons are gone too, so none of them is read.
    const bool ok = run_without_protect(dialog) == GTK_RESPONSE_OK;
    if (!window.alive())
        return; // destroyed with the buddy list
    // Both values come from the dialog's own widgets, so they are read before the dialog is
    // destroyed.
    const std::string name = gtk_entry_get_text(GTK_ENTRY(entry));
    const bool friend_chosen = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(as_friend));
    gtk_widget_destroy(dialog);
    if (!ok)
        return;
    // Friend is the first button in the radio group and is active unless Chat was picked.
    if (friend_chosen) {
        if (nick_is_valid(name))
            add_friend(name, bl);
        else
            error_dialog("Invalid friend name",
                         std::string("That friend name has invalid characters.\r\n") + NICK_RULES,
                         nullptr);
    } else if (name.find(' ') != std::string::npos) {
        error_dialog("Chat name error", "Chat names may not contain spaces.", nullptr);
    } else {
        buddy_list_add_favourite_chat(bl, name);
    }
}

// --- menus ---------------------------------------------------------------------------

BuddyListMenuBarFactory menu_bar_factory = nullptr;

// --- window --------------------------------------------------------------------------

gboolean on_delete(GtkWidget *, GdkEvent *, gpointer data)
{
    // Closing the window asks whether to quit. TRUE keeps the window; a confirmed quit ends the
    // main loop instead of destroying the window.
    ProtectLock protect;
    buddy_list_quit(static_cast<BuddyList *>(data));
    return TRUE;
}

// Runs however the window comes to be destroyed. The raw window is a separate top-level window and
// must be destroyed here. The reconnect logic forgets bl first. The connection and app_state drop
// their pointers only if they still point at this list. The store's own reference from
// gtk_tree_store_new is released before bl is deleted.
void on_destroy(GtkWidget *, gpointer data)
{
    auto *bl = static_cast<BuddyList *>(data);
    gtk_widget_destroy(bl->raw);
    session().reconnect_forget_buddy_list(bl);
    if (bl->conn && bl->conn->buddy_list == bl)
        bl->conn->buddy_list = nullptr;
    if (app_state.current_buddy_list == bl)
        app_state.current_buddy_list = nullptr;
    g_object_unref(bl->store);
    delete bl;
}

void on_find_chat(GtkButton *, gpointer data)
{
    ProtectLock protect;
    auto *bl = static_cast<BuddyList *>(data);
    // As "Join/find a chat" in the File menu: the server's list of rooms.
    if (bl->conn)
        irc_send_line(bl->conn, "LIST");
}

void on_add(GtkButton *, gpointer data)
{
    ProtectLock protect;
    auto *bl = static_cast<BuddyList *>(data);
    if (bl->conn)
        open_add_dialog(bl);
}

// Moves every buffered line into the view in one append: each line is escaped, then ended with
// "\r\n".
void show_pending_raw(BuddyList *bl)
{
    if (bl->raw_pending.empty())
        return;
    std::string markup;
    for (const std::string &line : bl->raw_pending)
        markup += irc_markup_escape(line) + "\r\n";
    bl->raw_pending.clear();
    // With N for RAW_LINES_KEPT, the buffer is cut back to N + 1 lines (N text lines plus the
    // empty last one) only once it passes N + N/10. Were N 500, trimming would start above 550
    // lines and leave 501.
    GtkQWHtml *view = GTK_QWHTML(bl->raw_view);
    gtk_qwhtml_append_markup(view, markup.c_str(), 1032);
    // Trimmed in steps of a tenth, so that a flood does not delete a line per line.
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    // Every line ends in a line break, so the buffer's last line is the empty one after it.
    if (size_t(gtk_text_buffer_get_line_count(buffer)) > RAW_LINES_KEPT + RAW_LINES_KEPT / 10)
        gtk_qwhtml_keep_last_lines(view, RAW_LINES_KEPT + 1);
}

// The map signal fires each time the window is shown. It flushes whatever arrived while the window
// was hidden.
void on_raw_window_map(GtkWidget *, gpointer data)
{
    show_pending_raw(static_cast<BuddyList *>(data));
}

gboolean hide_raw(GtkWidget *raw, GdkEvent *, gpointer)
{
    // Hiding instead of destroying keeps raw and raw_view valid for buddy_list_append_raw and
    // buddy_list_raw_text. TRUE stops the default destroy.
    gtk_widget_hide(raw);
    return TRUE;
}

void build_raw_window(BuddyList *bl)
{
    bl->raw = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(bl->raw), "Raw recv");
    window_set_icons(bl->raw);
    GtkWidget *box = gtk_vbox_new(FALSE, 4);
    gtk_widget_set_size_request(box, 500, 300);
    bl->raw_view = gtk_qwhtml_new();
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(bl->raw_view), GTK_WRAP_NONE);
    GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_ALWAYS);
    gtk_container_add(GTK_CONTAINER(scroll), bl->raw_view);
    gtk_box_pack_start(GTK_BOX(box), scroll, TRUE, TRUE, 0);
    GtkWidget *row = gtk_hbox_new(FALSE, 0);
    GtkWidget *close = gtk_button_new_with_label("Close");
    g_signal_connect_swapped(close, "clicked", G_CALLBACK(gtk_widget_hide), bl->raw);
    gtk_box_pack_end(GTK_BOX(row), close, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(bl->raw), box);
    // Only the box is shown, so the window stays hidden until buddy_list_show_raw presents it.
    gtk_widget_show_all(box);
    g_signal_connect(bl->raw, "delete_event", G_CALLBACK(hide_raw), nullptr);
    // The window's own map: hiding a top-level window leaves its children mapped.
    g_signal_connect(bl->raw, "map", G_CALLBACK(on_raw_window_map), bl);
}

// Binds the renderer's given attribute to the store column col.
GtkTreeViewColumn *column(const char *title, GtkCellRenderer *renderer, const char *attribute,
                          int col)
{
    return gtk_tree_view_column_new_with_attributes(title, renderer, attribute, col, nullptr);
}

} // namespace

// The factory is set once at start-up, before any buddy list is built. While it is null,
// buddy_list_new uses an empty menu bar.
void buddy_list_set_menu_bar(BuddyListMenuBarFactory factory)
{
    menu_bar_factory = factory;
}

void buddy_list_open_add_window(BuddyList *bl)
{
    open_add_window(bl);
}

// make_status_selector is called unconditionally, after the tree and the buttons exist. The new
// list becomes app_state.current_buddy_list.
BuddyList *buddy_list_new(StatusSelectorFactory make_status_selector)
{
    auto *bl = new BuddyList();
    bl->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_size_request(bl->window, 220, 400);
    window_set_icons(bl->window);
    GtkWidget *box = gtk_vbox_new(FALSE, 2);
    // The factory is called before the store and the tree view exist.
    bl->menu_bar = menu_bar_factory ? menu_bar_factory(bl) : gtk_menu_bar_new();
    gtk_box_pack_start(GTK_BOX(box), bl->menu_bar, FALSE, FALSE, 0);

    // bl owns the store; the tree view takes a reference of its own.
    bl->store = gtk_tree_store_new(3, GDK_TYPE_PIXBUF, G_TYPE_STRING, G_TYPE_STRING);
    bl->tree_view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(bl->store));
    gtk_tree_view_set_rules_hint(GTK_TREE_VIEW(bl->tree_view), TRUE);
    GtkTreeView *tv = GTK_TREE_VIEW(bl->tree_view);
    gtk_tree_view_append_column(tv,
                                column("Type", gtk_cell_renderer_pixbuf_new(), "pixbuf", COL_ICON));
    gtk_tree_view_append_column(
        tv, column("Friends & Chats", gtk_cell_renderer_text_new(), "text", COL_NAME));
    gtk_tree_view_append_column(tv,
                                column("Status", gtk_cell_renderer_text_new(), "text", COL_STATUS));
    g_signal_connect(bl->tree_view, "row-activated", G_CALLBACK(on_row_activated), bl);
    g_signal_connect(bl->tree_view, "button-press-event", G_CALLBACK(on_button_press), bl);
    g_signal_connect(bl->tree_view, "popup-menu", G_CALLBACK(on_popup_menu), bl);
    GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_ALWAYS);
    gtk_container_add(GTK_CONTAINER(scroll), bl->tree_view);
    gtk_box_pack_start(GTK_BOX(box), scroll, TRUE, TRUE, 0);

    // The buddy list outlives reconnections: the row asks for the connection of the moment.
    GtkWidget *join_row = room_name_row_new([bl] { return bl->conn; });
    gtk_box_pack_start(GTK_BOX(box), join_row, FALSE, FALSE, 0);

    GtkWidget *buttons = gtk_hbox_new(FALSE, 2);
    GtkWidget *find = gtk_button_new_with_label("Find chat");
    GtkWidget *add = gtk_button_new_with_label("+ Add ...");
    g_signal_connect(find, "clicked", G_CALLBACK(on_find_chat), bl);
    g_signal_connect(add, "clicked", G_CALLBACK(on_add), bl);
    gtk_box_pack_start(GTK_BOX(buttons), find, FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(buttons), add, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 0);

    bl->status_selector = make_status_selector(bl);
    gtk_box_pack_start(GTK_BOX(box), bl->status_selector, FALSE, FALSE, 0);
    // The reconnect, note and security widgets are hidden again after show_all, so each appears
    // only when it is given text or state.
    bl->reconnect_label = gtk_label_new("");
    gtk_box_pack_start(GTK_BOX(box), bl->reconnect_label, FALSE, FALSE, 0);
    bl->note_label = gtk_label_new("");
    gtk_label_set_line_wrap(GTK_LABEL(bl->note_label), TRUE);
    gtk_box_pack_start(GTK_BOX(box), bl->note_label, FALSE, FALSE, 0);
    bl->security_row = gtk_hbox_new(FALSE, 4);
    bl->security_lock =
        gtk_image_new_from_stock(GTK_STOCK_DIALOG_AUTHENTICATION, GTK_ICON_SIZE_MENU);
    bl->security_label = gtk_label_new("");
    gtk_label_set_line_wrap(GTK_LABEL(bl->security_label), TRUE);
    gtk_box_pack_start(GTK_BOX(bl->security_row), bl->security_lock, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bl->security_row), bl->security_label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), bl->security_row, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(bl->window), box);
    gtk_widget_show_all(box);
    gtk_widget_hide(bl->reconnect_label);
    gtk_widget_hide(bl->note_label);
    gtk_widget_hide(bl->security_row);
    // These controls are disabled while a reconnection is pending. offline_controls is not filled
    // here.
    for (GtkWidget *w : {bl->tree_view, join_row, find, add, bl->status_selector})
        bl->online_controls.push_back(w);

    g_signal_connect(bl->window, "delete_event", G_CALLBACK(on_delete), bl);
    g_signal_connect(bl->window, "destroy", G_CALLBACK(on_destroy), bl);
    g_signal_connect(bl->window, "window-state-event", G_CALLBACK(tray_on_buddy_list_state), bl);
    build_raw_window(bl);
    // The newest list becomes current. on_destroy clears this only while it still points at this
    // list.
    app_state.current_buddy_list = bl;
    return bl;
}

// Disables the online controls and enables the offline ones. can_hurry decides whether the
// reconnect-now item can be used.
void buddy_list_show_reconnecting(BuddyList *bl, const std::string &text, bool can_hurry)
{
    for (GtkWidget *w : bl->online_controls)
        gtk_widget_set_sensitive(w, FALSE);
    for (GtkWidget *w : bl->offline_controls)
        gtk_widget_set_sensitive(w, TRUE);
    gtk_widget_set_sensitive(bl->reconnect_now_item, can_hurry);
    gtk_label_set_text(GTK_LABEL(bl->reconnect_label), text.c_str());
    gtk_widget_show(bl->reconnect_label);
}

void buddy_list_show_online(BuddyList *bl)
{
    for (GtkWidget *w : bl->online_controls)
        gtk_widget_set_sensitive(w, TRUE);
    for (GtkWidget *w : bl->offline_controls)
        gtk_widget_set_sensitive(w, FALSE);
    gtk_widget_hide(bl->reconnect_label);
}

namespace
{
// An empty text hides the label, and any other text shows it.
void show_label(GtkWidget *label, const std::string &text)
{
    gtk_label_set_text(GTK_LABEL(label), text.c_str());
    gtk_widget_set_visible(label, !text.empty());
}
} // namespace

void buddy_list_show_note(BuddyList *bl, const std::string &text)
{
    show_label(bl->note_label, text);
}

// The row is visible only when there is text. The lock shows only when the first nine characters
// are "Encrypted": "Encrypted link" shows it, while "Not encrypted" does not. The lock's
// accessible name follows its visibility.
void buddy_list_show_security(BuddyList *bl, const std::string &text)
{
    show_label(bl->security_label, text);
    gtk_widget_set_visible(bl->security_row, !text.empty());
    // The lock only where the link is encrypted.
    gtk_widget_set_visible(bl->security_lock, text.compare(0, 9, "Encrypted") == 0);
    atk_object_set_name(gtk_widget_get_accessible(bl->security_lock),
                        gtk_widget_get_visible(bl->security_lock) ? "Encrypted" : "");
}

// Clears the store and rebuilds it from the account. The clear invalidates friends_row, chats_row
// and the placeholder iterators, so the top rows are appended afresh and both flags are reset
// first. bl->conn must be set.
void buddy_list_rebuild(BuddyList *bl)
{
    const Account &acc = *bl->conn->account;
    gtk_tree_store_clear(bl->store);
    bl->no_friends_row.present = bl->no_chats_row.present = false;

    gtk_tree_store_append(bl->store, &bl->friends_row, nullptr);
    set_row(bl->store, &bl->friends_row, icon("imgs/friend.ico"), BUDDY_FRIENDS, "");
    for (const Friend &f : acc.friends) {
        GtkTreeIter it;
        gtk_tree_store_append(bl->store, &it, &bl->friends_row);
        // After a full rebuild an ignored friend keeps the icon of its presence.
        set_row(bl->store, &it, icon(f.online ? "imgs/message.ico" : "imgs/offmessage.ico"), f.name,
                friend_ignored(acc, f.name) ? "Ignored"
                : f.online                  ? "Online"
                                            : "Off");
    }
    // A placeholder is added only when the list has no entries.
    if (acc.friends.empty())
        add_placeholder(bl, &bl->friends_row, &bl->no_friends_row, BUDDY_NO_FRIENDS,
                        icon("imgs/friend.ico"));

    gtk_tree_store_append(bl->store, &bl->chats_row, nullptr);
    set_row(bl->store, &bl->chats_row, icon("imgs/chat.ico"), BUDDY_CHATS, "");
    for (const FavouriteChat &c : acc.chats) {
        GtkTreeIter it;
        gtk_tree_store_append(bl->store, &it, &bl->chats_row);
        set_row(bl->store, &it, icon("imgs/im.ico"), c.name, "");
    }
    if (acc.chats.empty())
        add_placeholder(bl, &bl->chats_row, &bl->no_chats_row, BUDDY_NO_CHATS, icon("imgs/im.ico"));
    expand(bl, &bl->friends_row);
    expand(bl, &bl->chats_row);
}

// A nick unknown to the account gets a default Friend. A known one keeps the presence stored in
// the account; with several matches, the last one wins.
void buddy_list_add_friend_row(BuddyList *bl, const std::string &nick)
{
    drop_placeholder(bl, &bl->no_friends_row);
    GtkTreeIter it;
    gtk_tree_store_append(bl->store, &it, &bl->friends_row);
    Friend f{0, nick};
    for (const Friend &known : bl->conn->account->friends)
        if (ascii_equal(known.name, nick))
            f = known;
    set_friend_row(bl, &it, f);
    expand(bl, &bl->friends_row);
}

// Updates the first matching friend in the account even when no row is found, so a later rebuild
// shows the new state.
void buddy_list_set_friend_online(BuddyList *bl, const std::string &nick, bool online)
{
    for (Friend &f : bl->conn->account->friends)
        if (ascii_equal(f.name, nick)) {
            f.online = online;
            f.away = 0; // news of the friend's away comes after each arrival
            GtkTreeIter it;
            if (find_child(bl, &bl->friends_row, nick, &it))
                set_friend_row(bl, &it, f);
            return;
        }
}

void buddy_list_set_friend_away(BuddyList *bl, const std::string &nick, bool away)
{
    for (Friend &f : bl->conn->account->friends)
        if (ascii_equal(f.name, nick)) {
            f.away = away;
            GtkTreeIter it;
            if (find_child(bl, &bl->friends_row, nick, &it))
                set_friend_row(bl, &it, f);
            return;
        }
}

// Unlike the chat removal below, the sync message here carries no number suffix.
void buddy_list_remove_friend_row(BuddyList *bl, const std::string &nick)
{
    remove_child_row(bl, &bl->friends_row, &bl->no_friends_row, nick, BUDDY_NO_FRIENDS,
                     icon("imgs/friend.ico"), "BuddyList is out of sync, report this bug.");
}

// No duplicate check here; buddy_list_add_favourite_chat does that before calling.
void buddy_list_add_chat_row(BuddyList *bl, const std::string &name)
{
    drop_placeholder(bl, &bl->no_chats_row);
    GtkTreeIter it;
    gtk_tree_store_append(bl->store, &it, &bl->chats_row);
    set_row(bl->store, &it, icon("imgs/im.ico"), name, "");
    expand(bl, &bl->chats_row);
}

void buddy_list_remove_chat_row(BuddyList *bl, const std::string &name)
{
    remove_child_row(bl, &bl->chats_row, &bl->no_chats_row, name, BUDDY_NO_CHATS,
                     icon("imgs/chat.ico"), "BuddyList is out of sync, report this bug.#2");
}

// Every received line passes here, so a hidden window (as it nearly always is) only
// keeps the text; the view parses and lays it out when somebody looks.
void buddy_list_append_raw(BuddyList *bl, const std::string &line)
{
    // raw_pending never holds more than RAW_LINES_KEPT lines: the oldest is dropped first, so a
    // window that stays hidden keeps only the newest lines.
    bl->raw_pending.push_back(line);
    if (bl->raw_pending.size() > RAW_LINES_KEPT)
        bl->raw_pending.pop_front();
    // While the view is shown, each line is laid out at once.
    if (gtk_qwhtml_is_shown(GTK_QWHTML(bl->raw_view)))
        show_pending_raw(bl);
}

// Buffered lines are newer than the shown text, so adding them after it keeps the lines in the
// order they arrived.
std::string buddy_list_raw_text(BuddyList *bl)
{
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(bl->raw_view));
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar *shown = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::string text = shown;
    g_free(shown);
    for (const std::string &line : bl->raw_pending)
        text += line + "\r\n";
    return text;
}

// A name already present under ascii_equal is silently ignored. Otherwise the account is changed
// first, then the row is added.
void buddy_list_add_favourite_chat(BuddyList *bl, const std::string &name)
{
    Account &acc = *bl->conn->account;
    for (const FavouriteChat &c : acc.chats)
        if (ascii_equal(c.name, name))
            return;
    account_add_chat(acc, name, false);
    buddy_list_add_chat_row(bl, name);
}

// The row is removed only when the account really held the chat.
void buddy_list_remove_favourite_chat(BuddyList *bl, const std::string &name)
{
    if (account_remove_chat(*bl->conn->account, name))
        buddy_list_remove_chat_row(bl, name);
}

// The window is centred every time it is presented.
void buddy_list_show_raw(BuddyList *bl)
{
    gtk_window_set_position(GTK_WINDOW(bl->raw), GTK_WIN_POS_CENTER);
    gtk_window_present(GTK_WINDOW(bl->raw));
}

// user_quit is set before disconnect_with_quit, which then writes the quit notice into every
// conversation. After that the logs are closed, the preferences are written, and the main loop
// ends.
void buddy_list_quit(BuddyList *bl)
{
    WidgetWatch window(bl->window);
    if (!yes_no_dialog("Are you sure you want to quit Quillwave?", nullptr, "Quit?",
                       GTK_WINDOW(bl->window)) ||
        !window.alive())
        return;
    session().reconnect_cancel();
    if (bl->conn) {
        bl->conn->user_quit = 1;
        session().disconnect_with_quit(bl->conn, bl->conn->account->quitmsg);
    }
    log_close_all();
    write_preferences();
    gtk_main_quit();
}

// A nick already listed changes nothing and sends nothing. Otherwise the account, the row and the
// server's WATCH list are updated in that order.
void add_friend(const std::string &nick, BuddyList *bl)
{
    Account &acc = *bl->conn->account;
    for (const Friend &f : acc.friends)
        if (ascii_equal(f.name, nick))
            return;
    account_add_friend(acc, nick);
    buddy_list_add_friend_row(bl, nick);
    irc_send_line(bl->conn, "WATCH +" + nick);
}

// A nick the account does not hold leaves the row alone and sends nothing.
void remove_friend(const std::string &nick, BuddyList *bl)
{
    if (!account_remove_friend(*bl->conn->account, nick))
        return;
    buddy_list_remove_friend_row(bl, nick);
    irc_send_line(bl->conn, "WATCH -" + nick);
}

// Only the exact string "1" means online; any other value counts as offline. The private
// conversation is looked up by nick alone, whatever its connection.
void friend_presence(Connection *conn, const std::string &nick, const std::string &online)
{
    const bool on = ascii_equal(online, "1");
    if (conn->buddy_list)
        buddy_list_set_friend_online(conn->buddy_list, nick, on);
    if (ChatCont *cont = chat_cont_find(CHAT_CONT_PRIVATE, nick))
        chat_cont_write(cont,
                        std::string("<br><b>Friend is now <i>") + (on ? "online" : "offline") +
                            "</i></b>",
                        false);
}

// A list without a window gives nullptr, so dialogs parented through it open without a parent.
GtkWindow *buddy_list_window_of(const BuddyList *bl)
{
    return bl->window ? GTK_WINDOW(bl->window) : nullptr;
}
