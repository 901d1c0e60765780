/*
 * Decides where conversations appear: as pages of one notebook in the shared tabs window, or each
 * in a ConversationWindow of its own. It also moves conversations between the two layouts. Tab
 * labels and window titles follow each conversation's activity level and unread count, tabs that
 * want attention blink, and the conversation keys work in both layouts. A tab is matched to its
 * conversation by comparing the notebook page with the conversation's root widget. Window records
 * stay in app_state.conversation_windows until their destroy signal removes and frees them.
 */
#include "conversation/windows.h"
#include "conversation/listeners.h"

#include "accounts/account.h"
#include "conversation/chat_cont.h"
#include "conversation/display.h"
#include "conversation/find_bar.h"
#include "desktop/flash.h"
#include "dialogs/dialogs.h"
#include "dialogs/window_icons.h"
#include "irc/connection.h"
#include "irc/numerics.h"
#include "markup/irc_html.h"
#include "qw_config.h"
#include "qwhtml/gtkqwhtml.h"
#include "runtime/app_state.h"

#include <algorithm>
#include <gdk/gdkkeysyms.h>
#include <optional>
#include <vector>

namespace
{

// Room for a day's talk at a glance; the widgets alone would ask for a cramped window.
const int CONVERSATION_WIDTH = 600;
const int CONVERSATION_HEIGHT = 460;

// A blinking label switches its underline on or off at every tick of this interval.
const guint TAB_BLINK_MS = 1500;

// Set by conversation_windows_set_menu_bar; while it is null, windows get an empty menu bar.
ConversationMenuBarFactory menu_bar_factory = nullptr;

// The window's menu bar, or an empty one when none was handed in.
GtkWidget *menu_bar_of(ConversationWindow *record, GtkWidget *window)
{
    return menu_bar_factory ? menu_bar_factory(record, window) : gtk_menu_bar_new();
}

// A linear search of all conversations by root widget; returns nullptr when the widget belongs to
// none of them.
ChatCont *cont_of_root(GtkWidget *root)
{
    for (ChatCont *cont : app_state.conversations)
        if (cont->root == root)
            return cont;
    return nullptr;
}

// The theme's colour for a state, as "#rrggbb": the text colour of insensitive widgets
// (muted) or the background of selected rows (the theme's highlight colour).
std::string theme_colour(GtkStateType state, bool selection)
{
    // Colours come from the notebook's style, with fixed fallbacks when it has none. The 16-bit
    // GDK channels are shifted down to 8 bits, so red 0xffff becomes "ff".
    GtkStyle *style = gtk_widget_get_style(app_state.tabs_notebook);
    if (!style)
        return selection ? "#cc8000" : "#808080";
    const GdkColor c = selection ? style->bg[state] : style->fg[state];
    char buf[8];
    g_snprintf(buf, sizeof buf, "#%02x%02x%02x", c.red >> 8, c.green >> 8, c.blue >> 8);
    return buf;
}

// The label inside a tab label box of tab_label_new.
GtkWidget *label_of_tab(GtkWidget *tab)
{
    // Returns the first child only when it is a label, since tab_label_new packs the label first
    // and the close button last.
    if (!tab || !GTK_IS_BOX(tab))
        return nullptr;
    GList *children = gtk_container_get_children(GTK_CONTAINER(tab));
    GtkWidget *label =
        children && GTK_IS_LABEL(children->data) ? GTK_WIDGET(children->data) : nullptr;
    g_list_free(children);
    return label;
}

bool is_current_tab(const ChatCont *cont)
{
    GtkNotebook *nb = GTK_NOTEBOOK(app_state.tabs_notebook);
    const int current = gtk_notebook_get_current_page(nb);
    return current >= 0 && gtk_notebook_get_nth_page(nb, current) == cont->root;
}

ChatCont *current_tab_cont()
{
    GtkNotebook *nb = GTK_NOTEBOOK(app_state.tabs_notebook);
    const int current = gtk_notebook_get_current_page(nb);
    return current < 0 ? nullptr : cont_of_root(gtk_notebook_get_nth_page(nb, current));
}

// Shows the conversation's activity on its tab label and in its window's title.
void show_activity(ChatCont *cont)
{
    // There is no toplevel until the conversation has been placed in a window or a tab.
    GtkWindow *window = chat_cont_toplevel(cont);
    if (!window)
        return;
    // A window of its own shows activity only in its title. The tabs window's title belongs to
    // whichever page is current, so a tab in the background updates only its label.
    if (GTK_WIDGET(window) != app_state.tabs_window) {
        gtk_window_set_title(window, conversation_title(cont).c_str());
        return;
    }
    GtkWidget *tab = gtk_notebook_get_tab_label(GTK_NOTEBOOK(app_state.tabs_notebook), cont->root);
    if (GtkWidget *label = label_of_tab(tab)) {
        // Keeps the bold-italic marking of a blinking label; the blink timer adds the underline on
        // its next tick.
        const bool blinking = g_object_get_data(G_OBJECT(label), "qw-blinking") != nullptr;
        gtk_label_set_markup(GTK_LABEL(label), tab_markup(cont, blinking, false).c_str());
    }
    if (is_current_tab(cont))
        gtk_window_set_title(window, conversation_title(cont).c_str());
}

// Shared by the blink timer and the label's destroy handler; label becomes null once the label has
// been destroyed.
struct TabBlink {
    GtkWidget *label;
    ChatCont *cont;
    int underline = 1;
};

gboolean tab_blink_tick(gpointer data)
{
    auto *blink = static_cast<TabBlink *>(data);
    GdkLock gdk;
    // The timer is the only owner that frees the record, and it does so on the first tick after
    // the label has gone.
    if (!blink->label) {
        delete blink;
        return FALSE;
    }
    gtk_label_set_markup(GTK_LABEL(blink->label),
                         tab_markup(blink->cont, true, blink->underline).c_str());
    // Alternates, so the label is underlined for one 1.5 s tick and plain for the next.
    blink->underline = !blink->underline;
    return TRUE;
}

void on_blink_label_destroy(GtkWidget *, gpointer data)
{
    // Only clears the pointer; the timer still holds the record and frees it on its next tick.
    static_cast<TabBlink *>(data)->label = nullptr;
}

void on_tab_close(GtkButton *, gpointer data)
{
    ProtectLock protect;
    gtk_widget_destroy(static_cast<ChatCont *>(data)->root);
}

void set_tab_label(ChatCont *cont, bool active)
{
    // Each call makes a new label box. The old box is unparented and, with no other reference,
    // destroyed, which ends any blink through its destroy handler.
    gtk_notebook_set_tab_label(GTK_NOTEBOOK(app_state.tabs_notebook), cont->root,
                               tab_label_new(cont, active));
}

void on_switch_page(GtkNotebook *nb, gpointer, guint index, gpointer)
{
    ProtectLock protect;
    GtkWidget *page = gtk_notebook_get_nth_page(nb, int(index));
    if (!page) {
        error_dialog("Gtk tab sync error", "er, tab doesn't exist? report this.",
                     GTK_WINDOW(app_state.tabs_window));
        return;
    }
    ChatCont *cont = cont_of_root(page);
    if (!cont) {
        error_dialog("Cont tab sync error",
                     "cont doesn't exist in this tab.. report bug to admin immediately.",
                     GTK_WINDOW(app_state.tabs_window));
        return;
    }
    // Choosing a tab is looking at it.
    cont->activity = ACTIVITY_NONE;
    cont->unread = 0;
    gtk_window_set_title(GTK_WINDOW(app_state.tabs_window), conversation_title(cont).c_str());
    // With several pages a fresh label without a blink replaces the old one; with a single page
    // only the activity display is refreshed.
    if (gtk_notebook_get_n_pages(nb) > 1)
        set_tab_label(cont, false);
    else
        show_activity(cont);
}

gboolean on_tabs_delete(GtkWidget *, GdkEvent *, gpointer)
{
    ProtectLock protect;
    // Answering yes removes every page. Returning TRUE either way keeps the tabs window itself
    // from being destroyed by the close request.
    if (yes_no_dialog("You have one or more tabs open; are you sure you want to close them all?",
                      nullptr, "Close all tabs?", GTK_WINDOW(app_state.tabs_window))) {
        GtkNotebook *nb = GTK_NOTEBOOK(app_state.tabs_notebook);
        // Removes from the last page down, so the indices of the pages still to remove stay valid.
        for (int i = gtk_notebook_get_n_pages(nb) - 1; i >= 0; --i)
            gtk_notebook_remove_page(nb, i);
    }
    return TRUE;
}

// A window coming back to the front gives the keyboard to the input box, unless the user
// left it in the find bar.
void give_input_focus(ChatCont *cont)
{
    if (!gtk_widget_is_focus(cont->find_entry))
        gtk_widget_grab_focus(cont->input_view);
}

gboolean on_tabs_focus(GtkWidget *, GdkEventFocus *, gpointer)
{
    GtkNotebook *nb = GTK_NOTEBOOK(app_state.tabs_notebook);
    const int page = gtk_notebook_get_current_page(nb);
    // A page of -1 means the notebook is empty, and there is nothing to focus.
    if (page < 0)
        return FALSE;
    if (ChatCont *cont = cont_of_root(gtk_notebook_get_nth_page(nb, page))) {
        give_input_focus(cont);
        chat_cont_mark_seen(cont);
    }
    return FALSE;
}

void on_tabs_show(GtkWidget *window, gpointer)
{
    // Only the first show maximizes the window; later shows keep whatever size the user left.
    static bool shown_before = false;
    if (!shown_before)
        gtk_window_maximize(GTK_WINDOW(window));
    shown_before = true;
}

gboolean on_window_focus(GtkWidget *, GdkEventFocus *, gpointer data)
{
    auto *record = static_cast<ConversationWindow *>(data);
    // A null cont means the record has already been detached by windows_to_tabs or
    // conversation_window_destroy_for.
    if (record->cont) {
        give_input_focus(record->cont);
        chat_cont_mark_seen(record->cont);
    }
    return FALSE;
}

gboolean on_window_delete(GtkWidget *window, GdkEvent *, gpointer data)
{
    auto *record = static_cast<ConversationWindow *>(data);
    ProtectLock protect;
    // Requires the record to still have its conversation. The result returned is TRUE (keep the
    // window) when the user answers no.
    const ChatCont *cont = record->cont;
    const std::string text = std::string("Close ") +
                             (cont->kind == CHAT_CONT_PRIVATE ? "Private message" : "Chatroom") +
                             " window of " + cont->name + "?";
    return !yes_no_dialog(text, nullptr, "Close window?", GTK_WINDOW(window));
}

void on_window_destroy(GtkWidget *, gpointer data)
{
    auto *record = static_cast<ConversationWindow *>(data);
    ProtectLock protect;
    // The record is freed only here, after leaving the list; the signal handlers connected with it
    // must not run after this.
    app_state.conversation_windows.remove(record);
    delete record;
}

// The conversation keys, from anywhere in the window (the input box included): the window
// hears them before the widget with the keyboard, whose own bindings (Ctrl+PgUp in a text
// view, Ctrl+Tab leaving it) would take them otherwise.
gboolean on_conversation_keys(GtkWidget *window, GdkEventKey *event, gpointer data)
{
    auto *record = static_cast<ConversationWindow *>(data);
    // The default modifier mask drops Caps Lock and Num Lock, so they do not stop a key from
    // matching.
    const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
    const ConversationKey key = conversation_key(event->keyval, mods);
    if (key.action == ConversationKey::NONE)
        return FALSE;
    ProtectLock protect;
    // The record is null for the tabs window, so cont becomes the current tab's conversation, or
    // nullptr when there are no pages.
    ChatCont *cont = record ? record->cont : current_tab_cont();
    switch (key.action) {
    case ConversationKey::SELECT:
        // Tabs only: a window of its own has no place among them.
        if (record)
            return FALSE;
        conversation_select(key.index);
        return TRUE;
    case ConversationKey::NEXT:
        conversation_cycle(cont, 1);
        return TRUE;
    case ConversationKey::PREVIOUS:
        conversation_cycle(cont, -1);
        return TRUE;
    case ConversationKey::CLOSE:
        if (!cont)
            return TRUE;
        // As the window's close button, with its question; a tab as its own close button.
        if (record && on_window_delete(window, nullptr, record))
            return TRUE;
        // A tab closes without a question, just as its close button does.
        chat_cont_close(cont, "");
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

// Example: room "lobby" with a highlight and 3 unread gives a span in the theme's selection colour
// around "<b>#lobby (3)</b>". active wraps the result in bold italics, and underline goes
// outermost.
std::string tab_markup(const ChatCont *cont, bool active, bool underline)
{
    std::string name = (cont->kind == CHAT_CONT_ROOM ? "#" : "") + irc_markup_escape(cont->name);
    switch (cont->activity) {
    case ACTIVITY_EVENT:
        name = "<span foreground=\"" + theme_colour(GTK_STATE_INSENSITIVE, false) + "\">" + name +
               "</span>";
        break;
    case ACTIVITY_MESSAGE:
        name = "<b>" + name + "</b>";
        break;
    case ACTIVITY_HIGHLIGHT:
        name = "<span foreground=\"" + theme_colour(GTK_STATE_SELECTED, true) + "\"><b>" + name +
               " (" + std::to_string(cont->unread) + ")</b></span>";
        break;
    default:
        break;
    }
    return (underline ? "<u>" : "") + std::string(active ? "<b><i>" : "") + name +
           (active ? "</i></b>" : "") + (underline ? "</u>" : "");
}

// The name and kind come first, then the program name and version, then the activity mark, such as
// " (3)" for three unread highlights.
std::string conversation_title(const ChatCont *cont)
{
    // A title has no colours: the level shows as a mark after it, where the start of the
    // title (by which people and scripts find the window) stays as it was.
    std::string mark;
    if (cont->activity == ACTIVITY_HIGHLIGHT)
        mark = " (" + std::to_string(cont->unread) + ")";
    else if (cont->activity == ACTIVITY_MESSAGE)
        mark = " (messages)";
    else if (cont->activity == ACTIVITY_EVENT)
        mark = " (events)";
    return cont->name + " - " + (cont->kind == CHAT_CONT_PRIVATE ? "Private message" : "Chatroom") +
           " :: Quillwave Beta, " + QW_VERSION + mark;
}

void tabs_window_build()
{
    // Builds the one tabs window and its scrollable notebook; its menu bar comes from the factory
    // with a null record.
    app_state.tabs_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(app_state.tabs_window), CONVERSATION_WIDTH,
                                CONVERSATION_HEIGHT);
    GtkWidget *box = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(app_state.tabs_window), box);
    app_state.tabs_notebook = gtk_notebook_new();
    gtk_notebook_set_scrollable(GTK_NOTEBOOK(app_state.tabs_notebook), TRUE);
    gtk_box_pack_start(GTK_BOX(box), menu_bar_of(nullptr, app_state.tabs_window), FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(box), app_state.tabs_notebook, TRUE, TRUE, 0);
    gtk_widget_show_all(box);
    window_set_icons(app_state.tabs_window);
    g_signal_connect(app_state.tabs_notebook, "switch-page", G_CALLBACK(on_switch_page), nullptr);
    g_signal_connect(app_state.tabs_window, "delete_event", G_CALLBACK(on_tabs_delete), nullptr);
    g_signal_connect(app_state.tabs_window, "focus-in-event", G_CALLBACK(on_tabs_focus), nullptr);
    g_signal_connect(app_state.tabs_window, "show", G_CALLBACK(on_tabs_show), nullptr);
    g_signal_connect(app_state.tabs_window, "key-press-event", G_CALLBACK(on_conversation_keys),
                     nullptr);
}

// Requires cont->root to have no parent, because it is packed straight into the new box. The
// record is heap-owned, added to conversation_windows, and freed by on_window_destroy.
ConversationWindow *conversation_window_new(ChatCont *cont)
{
    auto *record = new ConversationWindow();
    record->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(record->window), CONVERSATION_WIDTH,
                                CONVERSATION_HEIGHT);
    gtk_window_set_title(GTK_WINDOW(record->window), conversation_title(cont).c_str());
    window_set_icons(record->window);
    record->box = gtk_vbox_new(FALSE, 0);
    gtk_box_pack_start(GTK_BOX(record->box), menu_bar_of(record, record->window), FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(record->box), cont->root, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(record->window), record->box);
    record->cont = cont;
    g_signal_connect(record->window, "focus-in-event", G_CALLBACK(on_window_focus), record);
    g_signal_connect(record->window, "delete_event", G_CALLBACK(on_window_delete), record);
    g_signal_connect(record->window, "destroy", G_CALLBACK(on_window_destroy), record);
    g_signal_connect(record->window, "key-press-event", G_CALLBACK(on_conversation_keys), record);
    app_state.conversation_windows.push_back(record);
    gtk_window_maximize(GTK_WINDOW(record->window));
    gtk_widget_show_all(record->window);
    return record;
}

// Clears cont before destroying the window, so the window's handlers find no conversation. Returns
// at once because the destroy handler removes the record from the list being walked.
void conversation_window_destroy_for(ChatCont *cont)
{
    for (ConversationWindow *record : app_state.conversation_windows)
        if (record->cont == cont) {
            record->cont = nullptr;
            gtk_widget_destroy(record->window);
            return;
        }
}

// An active label gets the "qw-blinking" mark and a TabBlink record with its timer; the label's
// destroy handler and the timer share that record.
GtkWidget *tab_label_new(ChatCont *cont, bool active)
{
    GtkWidget *box = gtk_hbox_new(FALSE, 2);
    GtkWidget *label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), tab_markup(cont, active, false).c_str());
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    GtkWidget *close = gtk_button_new();
    gtk_container_set_border_width(GTK_CONTAINER(close), 2);
    gtk_container_add(GTK_CONTAINER(close), program_image("imgs/xclose.ico", 12));
    g_signal_connect(close, "clicked", G_CALLBACK(on_tab_close), cont);
    gtk_box_pack_end(GTK_BOX(box), close, FALSE, FALSE, 0);
    if (active) {
        g_object_set_data(G_OBJECT(label), "qw-blinking", GINT_TO_POINTER(1));
        auto *blink = new TabBlink{label, cont};
        g_signal_connect(label, "destroy", G_CALLBACK(on_blink_label_destroy), blink);
        g_timeout_add(TAB_BLINK_MS, tab_blink_tick, blink);
    }
    gtk_widget_show_all(box);
    return box;
}

void tabs_to_windows()
{
    GtkNotebook *nb = GTK_NOTEBOOK(app_state.tabs_notebook);
    int i = 0;
    // i advances only on a sync error: removing page i moves the next page into index i. The extra
    // reference keeps the page alive while it is out of any container.
    while (i < gtk_notebook_get_n_pages(nb)) {
        GtkWidget *page = gtk_notebook_get_nth_page(nb, i);
        ChatCont *cont = cont_of_root(page);
        if (!cont) {
            error_dialog("#6", "ChatCont/Tab sync error, report bug immediately.",
                         GTK_WINDOW(app_state.tabs_window));
            ++i;
            continue;
        }
        g_object_ref(page);
        gtk_container_remove(GTK_CONTAINER(nb), page);
        conversation_window_new(cont);
        g_object_unref(page);
    }
    gtk_widget_hide(app_state.tabs_window);
}

void windows_to_tabs()
{
    // Walks a copy, because destroying each window removes its record from conversation_windows.
    const std::list<ConversationWindow *> records = app_state.conversation_windows;
    for (ConversationWindow *record : records) {
        ChatCont *cont = record->cont;
        // The reference keeps the root alive between removal from the window and appending to the
        // notebook. cont is cleared so the dying window's handlers leave the conversation alone.
        g_object_ref(cont->root);
        gtk_container_remove(GTK_CONTAINER(record->box), cont->root);
        record->cont = nullptr;
        gtk_widget_destroy(record->window);
        gtk_notebook_append_page(GTK_NOTEBOOK(app_state.tabs_notebook), cont->root,
                                 tab_label_new(cont, false));
        chat_cont_present(cont);
        g_object_unref(cont->root);
    }
}

void tabs_apply_side(int side)
{
    static const GtkPositionType SIDES[] = {GTK_POS_TOP, GTK_POS_LEFT, GTK_POS_BOTTOM,
                                            GTK_POS_RIGHT};
    // Side 0 is top, 1 left, 2 bottom and 3 right; any other value gives the bottom.
    gtk_notebook_set_tab_pos(GTK_NOTEBOOK(app_state.tabs_notebook),
                             side >= 0 && side <= 3 ? SIDES[side] : GTK_POS_BOTTOM);
}

// A window of its own just flashes. In the tabs window, the window flashes and the tab label also
// blinks, unless its tab is the current one.
void chat_cont_flash(ChatCont *cont)
{
    GtkWindow *window = chat_cont_toplevel(cont);
    if (!window)
        return;
    if (GTK_WIDGET(window) != app_state.tabs_window) {
        flash_window(GTK_WIDGET(window));
        return;
    }
    GtkNotebook *nb = GTK_NOTEBOOK(app_state.tabs_notebook);
    const int current = gtk_notebook_get_current_page(nb);
    if (current < 0) {
        error_dialog("Sync error, flash", "Flash sync error, report this.", window);
        return;
    }
    flash_window(GTK_WIDGET(window));
    if (gtk_notebook_get_nth_page(nb, current) != cont->root)
        set_tab_label(cont, true);
}

bool chat_cont_looked_at(ChatCont *cont)
{
    GtkWindow *window = chat_cont_toplevel(cont);
    if (!window || !gtk_window_is_active(window))
        return false;
    // Counts as looked at only when its window is active and it is either alone in that window or
    // the current tab.
    return GTK_WIDGET(window) != app_state.tabs_window || is_current_tab(cont);
}

void chat_cont_note_activity(ChatCont *cont, int level, bool counted)
{
    if (chat_cont_looked_at(cont))
        return;
    // The level only rises. Example: MESSAGE followed by EVENT stays MESSAGE. The display is
    // redrawn when the level changed, or when a highlight's unread count changed.
    const int before = cont->activity, unread_before = cont->unread;
    cont->activity = std::max(cont->activity, level);
    if (counted)
        ++cont->unread;
    if (cont->activity != before ||
        (cont->activity == ACTIVITY_HIGHLIGHT && cont->unread != unread_before))
        show_activity(cont);
}

void chat_cont_mark_seen(ChatCont *cont)
{
    // Returns early when there is nothing to clear, so labels and titles are not redrawn
    // needlessly.
    if (cont->activity == ACTIVITY_NONE && cont->unread == 0)
        return;
    cont->activity = ACTIVITY_NONE;
    cont->unread = 0;
    show_activity(cont);
}

namespace
{

// Each shown line may flash the conversation and may raise its activity level.
void on_shown(ChatCont *cont, const ShownLine &line)
{
    if (line.flash)
        chat_cont_flash(cont);
    if (line.activity != ACTIVITY_NONE)
        chat_cont_note_activity(cont, line.activity, line.counted);
}

} // namespace

void conversation_windows_set_menu_bar(ConversationMenuBarFactory factory)
{
    menu_bar_factory = factory;
}

// Registers on_shown as the listener for every line a conversation shows.
void conversation_windows_listen()
{
    ChatContListener listener;
    listener.shown = on_shown;
    chat_cont_listen(listener);
}

ConversationKey conversation_key(guint keyval, guint mods)
{
    ConversationKey key;
    const guint ctrl = GDK_CONTROL_MASK, shift = GDK_SHIFT_MASK;
    // Modifiers must match exactly. Alt+1 gives index 0, Alt+9 gives 8, and Alt+0 gives 9.
    if (mods == GDK_MOD1_MASK && keyval >= GDK_0 && keyval <= GDK_9) {
        key.action = ConversationKey::SELECT;
        key.index = keyval == GDK_0 ? 9 : static_cast<int>(keyval - GDK_1);
    } else if ((mods == ctrl && (keyval == GDK_Page_Down || keyval == GDK_KP_Page_Down ||
                                 keyval == GDK_Tab || keyval == GDK_KP_Tab))) {
        key.action = ConversationKey::NEXT;
    } else if ((mods == ctrl && (keyval == GDK_Page_Up || keyval == GDK_KP_Page_Up)) ||
               (mods == (ctrl | shift) && (keyval == GDK_ISO_Left_Tab || keyval == GDK_Tab))) {
        key.action = ConversationKey::PREVIOUS;
    } else if (mods == ctrl && (keyval == GDK_w || keyval == GDK_W)) {
        key.action = ConversationKey::CLOSE;
    }
    return key;
}

void conversation_select(int index)
{
    GtkNotebook *nb = GTK_NOTEBOOK(app_state.tabs_notebook);
    // An index past the last tab does nothing, for example Alt+0 with four tabs.
    if (index < 0 || index >= gtk_notebook_get_n_pages(nb))
        return;
    gtk_notebook_set_current_page(nb, index);
    if (ChatCont *cont = cont_of_root(gtk_notebook_get_nth_page(nb, index)))
        gtk_widget_grab_focus(cont->input_view);
}

void conversation_cycle(ChatCont *from, int step)
{
    if (!from)
        return;
    GtkWindow *window = chat_cont_toplevel(from);
    if (window && GTK_WIDGET(window) == app_state.tabs_window) {
        GtkNotebook *nb = GTK_NOTEBOOK(app_state.tabs_notebook);
        const int n = gtk_notebook_get_n_pages(nb);
        const int at = gtk_notebook_page_num(nb, from->root);
        // Wraps around in both directions. Example: at 0, step -1 and n 4 give ((-1) % 4 + 4) % 4
        // = 3, the last tab.
        if (n > 1 && at >= 0)
            conversation_select(((at + step) % n + n) % n);
        return;
    }
    // Conversations in windows of their own: the next window, in the order they opened.
    std::vector<ConversationWindow *> windows(app_state.conversation_windows.begin(),
                                              app_state.conversation_windows.end());
    const int n = static_cast<int>(windows.size());
    // The order is that of conversation_windows; a next window with no conversation is skipped and
    // nothing is presented.
    for (int i = 0; i < n; ++i)
        if (windows[i]->cont == from && n > 1) {
            ConversationWindow *next = windows[((i + step) % n + n) % n];
            if (next->cont) {
                gtk_window_present(GTK_WINDOW(next->window));
                gtk_widget_grab_focus(next->cont->input_view);
            }
            return;
        }
}

// Describes the keys for users; Ctrl+F and Escape appear here even though conversation_key does
// not match them.
std::vector<KeyHelp> conversation_keys_help()
{
    return {
        {"Alt+1 ... Alt+9, Alt+0", "the first to the ninth tab, the tenth tab"},
        {"Ctrl+Page Down, Ctrl+Tab", "the next conversation"},
        {"Ctrl+Page Up, Ctrl+Shift+Tab", "the previous conversation"},
        {"Ctrl+W", "closes the conversation"},
        {"Ctrl+F", "finds in the conversation"},
        {"Escape (in the find bar)", "closes it and goes back to the input box"},
    };
}
