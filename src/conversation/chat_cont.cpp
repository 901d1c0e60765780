/*
 * Creates, finds, presents and tears down conversation containers for rooms and private chats.
 * Each ChatCont lives as long as its root widget: destroying the root sends PART, tells listeners,
 * unlinks the container from app_state.conversations and deletes it. New containers go into the
 * shared tabs notebook or their own window, depending on the account. The code also records recent
 * typing or scrolling to decide whether an unrequested private chat opens in the background, and
 * it keeps formatting, logging, room settings and the offline state in step with the connection.
 */
#include "conversation/chat_cont.h"
#include "conversation/nick_list.h"

#include "accounts/account.h"
#include "conversation/chat_log.h"
#include "conversation/compose.h"
#include "conversation/display.h"
#include "conversation/find_bar.h"
#include "conversation/listeners.h"
#include "conversation/windows.h"
#include "dialogs/dialogs.h"
#include "dialogs/window_icons.h"
#include "irc/connection.h"
#include "markup/irc_html.h"
#include "qwhtml/gtkqwhtml.h"
#include "qwhtml/smiley_table.h"
#include "runtime/app_state.h"

#include <algorithm>

namespace
{

// False when the container has no connection or account, so such a container gets its own window.
bool uses_tabs(const ChatCont *cont)
{
    return cont->conn && cont->conn->account && cont->conn->account->use_tabs;
}

GtkWidget *scrolled(GtkWidget *child, GtkPolicyType horizontal)
{
    GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
    // The vertical bar always shows; only the horizontal policy comes from the caller.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), horizontal, GTK_POLICY_ALWAYS);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(sw), GTK_SHADOW_IN);
    gtk_container_add(GTK_CONTAINER(sw), child);
    return sw;
}

GtkWidget *image_button(const char *relative, const char *tip)
{
    GtkWidget *button = gtk_button_new();
    gtk_button_set_image(GTK_BUTTON(button), program_image(relative, 16));
    if (tip)
        gtk_widget_set_tooltip_text(button, tip);
    return button;
}

gboolean on_topic_focus_out(GtkWidget *entry, GdkEventFocus *, gpointer data)
{
    auto *cont = static_cast<ChatCont *>(data);
    // The typed text is stashed in topic_pending and the entry shows the real topic again, so a
    // later Change sends the stashed text while the entry keeps showing what is in effect.
    cont->topic_pending = gtk_entry_get_text(GTK_ENTRY(entry));
    gtk_entry_set_text(GTK_ENTRY(entry), cont->topic.c_str());
    return FALSE;
}

void on_topic_change(GtkButton *, gpointer data)
{
    auto *cont = static_cast<ChatCont *>(data);
    ProtectLock protect;
    // Only a registered connection may send TOPIC; chat_cont_change_topic then also checks that
    // the entry is editable.
    if (chat_cont_require_connection(cont))
        chat_cont_change_topic(cont, cont->topic_pending);
}

void on_root_destroy(GtkWidget *, gpointer data)
{
    auto *cont = static_cast<ChatCont *>(data);
    ProtectLock protect;
    // Private chats have nothing to part, and a container without a connection sends nothing.
    if (cont->conn && cont->kind == CHAT_CONT_ROOM)
        irc_send_line(cont->conn, "PART #" + cont->name +
                                      (cont->part_reason.empty() ? "" : " :" + cont->part_reason));
    chat_cont_clear_settings(cont);
    chat_cont_tell_closing(cont);
    // With tabs the root is a notebook page, and no per-conversation window is destroyed here.
    if (!uses_tabs(cont))
        conversation_window_destroy_for(cont);
    app_state.conversations.remove(cont);
    // Once the last conversation closes, the tabs window is hidden, not destroyed, so it can be
    // shown again later.
    if (app_state.conversations.empty() && app_state.tabs_window)
        gtk_widget_hide(app_state.tabs_window);
    // A container without a nick store skips this; otherwise the store is cleared, then its sorted
    // model and the store itself are released.
    if (cont->nick_store) {
        gtk_list_store_clear(cont->nick_store);
        if (cont->nick_sorted)
            g_object_unref(cont->nick_sorted);
        g_object_unref(cont->nick_store);
    }
    // Last, because every step above still reads cont.
    delete cont;
}

// Typing or scrolling there: the user is reading or writing in this conversation.
gboolean on_user_input(GtkWidget *, GdkEvent *, gpointer data)
{
    chat_cont_note_user_input(static_cast<ChatCont *>(data));
    return FALSE;
}

// Whether a conversation the user did not ask for would take the tabs window away from
// one the user is busy in. Typing or scrolling, not the focus, tells: a focused window
// may have been left alone for hours, and then the new conversation may as well show.
bool busy_in_another_tab(Connection *conn)
{
    // A new conversation can hide a tab only for a tabbed account with a visible tabs window; in
    // every other case the answer is false.
    if (!conn || !conn->account || !conn->account->use_tabs ||
        !gtk_widget_get_visible(app_state.tabs_window))
        return false;
    GtkNotebook *nb = GTK_NOTEBOOK(app_state.tabs_notebook);
    const int current = gtk_notebook_get_current_page(nb);
    if (current < 0)
        return false;
    GtkWidget *page = gtk_notebook_get_nth_page(nb, current);
    for (ChatCont *other : app_state.conversations)
        if (other->root == page)
            return chat_cont_user_busy(other, g_get_monotonic_time());
    return false;
}

void build_widgets(ChatCont *cont)
{
    const bool room = cont->kind == CHAT_CONT_ROOM;
    cont->root = gtk_vbox_new(FALSE, 0);
    g_signal_connect(cont->root, "destroy", G_CALLBACK(on_root_destroy), cont);
    GtkWidget *inner = gtk_vbox_new(FALSE, 2);
    gtk_box_pack_start(GTK_BOX(cont->root), inner, TRUE, TRUE, 0);

    GtkWidget *topic_row = gtk_hbox_new(FALSE, 2);
    cont->topic_entry = gtk_entry_new();
    gtk_editable_set_editable(GTK_EDITABLE(cont->topic_entry), FALSE);
    g_signal_connect(cont->topic_entry, "focus-out-event", G_CALLBACK(on_topic_focus_out), cont);
    gtk_box_pack_start(GTK_BOX(topic_row), cont->topic_entry, TRUE, TRUE, 0);
    if (room) {
        GtkWidget *change = gtk_button_new_with_label("Change");
        g_signal_connect(change, "clicked", G_CALLBACK(on_topic_change), cont);
        gtk_box_pack_end(GTK_BOX(topic_row), change, FALSE, FALSE, 0);
    } else {
        // Private chats keep the topic entry hidden, because show_all skips it.
        gtk_widget_set_no_show_all(cont->topic_entry, TRUE);
    }
    gtk_box_pack_start(GTK_BOX(inner), topic_row, FALSE, FALSE, 0);

    GtkWidget *vpane = gtk_vpaned_new();
    gtk_box_pack_start(GTK_BOX(inner), vpane, TRUE, TRUE, 0);
    // The find bar goes below the display and the names, above the compose box: showing
    // it takes its room from what was said, not from the box being typed in.
    GtkWidget *upper = gtk_vbox_new(FALSE, 0);
    // The upper half is packed with resize TRUE and shrink FALSE, and the compose box with the
    // opposite flags, so extra height goes to the conversation, not the input.
    gtk_paned_pack1(GTK_PANED(vpane), upper, TRUE, FALSE);
    GtkWidget *hpane = gtk_hpaned_new();
    gtk_box_pack_start(GTK_BOX(upper), hpane, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(upper), find_bar_new(cont), FALSE, FALSE, 0);

    cont->output_view = gtk_qwhtml_new();
    // A busy room sends more than anyone reads: the display holds a window of it.
    gtk_qwhtml_set_windowed(GTK_QWHTML(cont->output_view), TRUE);
    gtk_paned_pack1(GTK_PANED(hpane), scrolled(cont->output_view, GTK_POLICY_AUTOMATIC), TRUE,
                    FALSE);

    // When nick_list_new returns null, the display has the horizontal pane to itself.
    if (GtkWidget *nick_column = nick_list_new(cont))
        gtk_paned_pack2(GTK_PANED(hpane), nick_column, FALSE, TRUE);

    GtkWidget *compose = gtk_vbox_new(FALSE, 0);
    // The toolbar and input together ask for at least 300 by 85 pixels.
    gtk_widget_set_size_request(compose, 300, 85);
    cont->toolbar = gtk_toolbar_new();
    gtk_box_pack_start(GTK_BOX(compose), cont->toolbar, FALSE, FALSE, 0);
    GtkWidget *input_row = gtk_hbox_new(FALSE, 2);
    cont->input_view = gtk_qwhtml_new();
    gtk_qwhtml_set_editable(GTK_QWHTML(cont->input_view), TRUE);
    gtk_box_pack_start(GTK_BOX(input_row), scrolled(cont->input_view, GTK_POLICY_AUTOMATIC), TRUE,
                       TRUE, 0);
    cont->send_button = image_button("imgs/writemsg.ico", nullptr);
    gtk_box_pack_end(GTK_BOX(input_row), cont->send_button, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(compose), input_row, TRUE, TRUE, 0);
    gtk_paned_pack2(GTK_PANED(vpane), compose, FALSE, TRUE);
    // Both views know every smiley, the display first.
    gtk_qwhtml_add_smileys(GTK_QWHTML(cont->output_view), app_state.smileys);
    gtk_qwhtml_add_smileys(GTK_QWHTML(cont->input_view), app_state.smileys);
    // Typing in the input, and scrolling or pressing keys in the display, all stamp user_active_at
    // through on_user_input.
    g_signal_connect(cont->input_view, "key-press-event", G_CALLBACK(on_user_input), cont);
    g_signal_connect(cont->output_view, "scroll-event", G_CALLBACK(on_user_input), cont);
    g_signal_connect(cont->output_view, "key-press-event", G_CALLBACK(on_user_input), cont);
    // Done last, after both views and the toolbar exist.
    compose_setup(cont);
}

} // namespace

ChatCont *chat_cont_new(const std::string &name, Connection *conn, int kind, bool to_front)
{
    auto *cont = new ChatCont();
    cont->name = name;
    cont->name_markup = irc_markup_escape(name);
    cont->conn = conn;
    cont->kind = kind;
    build_widgets(cont);
    // show_all skips a private chat's topic entry, which is marked no-show-all.
    gtk_widget_show_all(cont->root);
    chat_cont_tell_opened(cont);

    // Emitted before the account's formatting is applied, so the input starts from a cleared
    // format.
    g_signal_emit_by_name(cont->input_view, "format_function_clear");
    gtk_widget_grab_focus(cont->input_view);
    // Without a connection there is no account to apply.
    if (conn)
        chat_cont_apply_account(cont);

    app_state.conversations.push_back(cont);
    // A new tab comes forward only with to_front; otherwise it waits behind the current page.
    // Without tabs, conversation_window_new gives it a window of its own.
    if (uses_tabs(cont)) {
        gtk_notebook_append_page(GTK_NOTEBOOK(app_state.tabs_notebook), cont->root,
                                 tab_label_new(cont, false));
        if (to_front)
            chat_cont_present(cont);
    } else {
        conversation_window_new(cont);
    }
    if (kind == CHAT_CONT_PRIVATE)
        chat_cont_write(cont, "<br><b>Private message to " + cont->name_markup + " opened</b>",
                        false);
    // Its opening line is nothing the user missed.
    chat_cont_mark_seen(cont);
    return cont;
}

ChatCont *chat_cont_find(int kind, const std::string &name)
{
    for (ChatCont *cont : app_state.conversations)
        if (cont->kind == kind && ascii_equal(cont->name, name))
            return cont;
    return nullptr;
}

ChatCont *chat_cont_open_room(const std::string &name, Connection *conn)
{
    ChatCont *cont = chat_cont_find(CHAT_CONT_ROOM, name);
    if (cont) {
        // A reopened room may be on another connection than before, so that account's formatting
        // and log are applied again.
        cont->conn = conn;
        chat_cont_apply_account(cont);
    } else
        cont = chat_cont_new(name, conn, CHAT_CONT_ROOM);
    chat_cont_write(cont, "<br><b>Joined chatroom</b> " + irc_markup_escape(name), false);
    chat_cont_present(cont);
    // Joining ends any pending rejoin.
    cont->rejoin_pending = 0;
    return cont;
}

ChatCont *chat_cont_open_private(const std::string &nick, Connection *conn, bool by_user)
{
    if (ChatCont *cont = chat_cont_find(CHAT_CONT_PRIVATE, nick)) {
        // Every message of the other person comes here: only a conversation taken over
        // by another connection gets that account's format and log; applying it again
        // would end and restart the log and restyle the user's input each time.
        if (cont->conn != conn) {
            cont->conn = conn;
            chat_cont_apply_account(cont);
        }
        return cont;
    }
    // A chat the user opens always comes forward; one opened by an incoming message stays back and
    // flashes only while the user is busy in another tab.
    const bool background = !by_user && busy_in_another_tab(conn);
    ChatCont *cont = chat_cont_new(nick, conn, CHAT_CONT_PRIVATE, !background);
    if (background)
        chat_cont_flash(cont);
    else
        chat_cont_present(cont);
    return cont;
}

void chat_cont_note_user_input(ChatCont *cont)
{
    cont->user_active_at = g_get_monotonic_time();
}

bool chat_cont_user_busy(const ChatCont *cont, gint64 now)
{
    // Zero means no input yet. Otherwise the user is busy while less than USER_BUSY_US
    // microseconds have passed; for example, with a 5 s limit, input 3 s ago counts as busy and 6
    // s ago does not.
    return cont->user_active_at != 0 && now - cont->user_active_at < USER_BUSY_US;
}

void chat_cont_apply_account(ChatCont *cont)
{
    // Returns without effect if the container has no connection or account.
    g_return_if_fail(cont->conn && cont->conn->account);
    const Account &acc = *cont->conn->account;
    // Copies: each setter writes the account field it reads from.
    const std::string fore = acc.forecolor, back = acc.backcolor, face = acc.fontface,
                      size = acc.fontsize;
    compose_set_forecolor(fore, cont);
    compose_set_backcolor(back, cont);
    compose_set_fontface(face, cont);
    compose_set_fontsize(size, cont);
    log_open_or_close(cont, acc);
}

GtkWindow *chat_cont_toplevel(ChatCont *cont)
{
    GtkWidget *top = gtk_widget_get_toplevel(cont->root);
    // Before the root is packed, its toplevel is the root itself, and under a parent that is not a
    // window it is no GtkWindow; both cases give null.
    return top != cont->root && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

void chat_cont_present(ChatCont *cont)
{
    GtkWindow *window = chat_cont_toplevel(cont);
    if (!window)
        return;
    gtk_window_present(window);
    // Brought to the front, it is in view: what it held before is seen.
    chat_cont_mark_seen(cont);
    if (GTK_WIDGET(window) != app_state.tabs_window)
        return;
    // Whenever the toplevel is the tabs window, the root must be a notebook page; -1 means the two
    // disagree, which is reported and left as it is.
    const int page = gtk_notebook_page_num(GTK_NOTEBOOK(app_state.tabs_notebook), cont->root);
    if (page < 0) {
        error_dialog("#3", "#3 out of sync", window);
        return;
    }
    gtk_notebook_set_current_page(GTK_NOTEBOOK(app_state.tabs_notebook), page);
}

void chat_cont_close(ChatCont *cont, const std::string &reason)
{
    // Stored for on_root_destroy, which appends it to the PART line; an empty reason sends PART
    // without trailing text.
    cont->part_reason = reason;
    gtk_widget_destroy(cont->root);
}

void chat_cont_change_topic(ChatCont *cont, const std::string &topic)
{
    // The entry's editability stands for the user's right to change the topic; without it nothing
    // is sent.
    if (gtk_editable_get_editable(GTK_EDITABLE(cont->topic_entry)))
        irc_send_line(cont->conn, "TOPIC #" + cont->name + " :" + topic);
    else
        error_dialog("Your access level is too low.",
                     "Your access level is too low for topic modification.",
                     chat_cont_toplevel(cont));
}

bool chat_cont_require_connection(ChatCont *cont)
{
    // A connection that is present but not registered counts as not connected.
    if (cont->conn && cont->conn->registered)
        return true;
    if (cont->kind == CHAT_CONT_PRIVATE)
        error_dialog("You must be connected", "You must be connected to do this.",
                     chat_cont_toplevel(cont));
    else
        error_dialog("You must be connected and joined",
                     "You must be connected and inside this chatroom to do that.",
                     chat_cont_toplevel(cont));
    return false;
}

Chatter *get_ircr_of_nick_chat_cont(ChatCont *cont, const std::string &nick)
{
    // The key is the nick in ASCII lowercase, so "Bob" and "bob" find the same chatter.
    auto found = cont->chatter_index.find(chatter_key(nick));
    return found == cont->chatter_index.end() ? nullptr : &*found->second;
}

std::string chatter_key(const std::string &nick)
{
    std::string key = nick;
    // Only ASCII letters are folded; other bytes, including those of UTF-8 characters, stay as
    // they are.
    for (char &c : key)
        c = g_ascii_tolower(c);
    return key;
}

void chat_cont_set_setting(ChatCont *cont, char letter, const std::optional<std::string> &param)
{
    // Each letter appears at most once: setting it again replaces its parameter, and listeners are
    // told either way.
    for (RoomSetting &s : cont->settings)
        if (s.letter == letter) {
            s.param = param;
            chat_cont_tell_setting(cont, letter, true, param);
            return;
        }
    cont->settings.push_back(RoomSetting{letter, param});
    chat_cont_tell_setting(cont, letter, true, param);
}

void chat_cont_unset_setting(ChatCont *cont, char letter)
{
    // Listeners hear of the unset even when the letter was not set.
    cont->settings.remove_if([&](const RoomSetting &s) { return s.letter == letter; });
    chat_cont_tell_setting(cont, letter, false, std::nullopt);
}

void chat_cont_clear_settings(ChatCont *cont)
{
    // Listeners are not told of each setting removed here.
    cont->settings.clear();
}

std::string lost_connection_text(const Connection *conn)
{
    // A lost_at of zero means no loss time was recorded, so the current time is shown instead.
    const std::int64_t at = conn->lost_at ? conn->lost_at : g_get_real_time() / G_USEC_PER_SEC;
    GDateTime *local = g_date_time_new_from_unix_local(at);
    // If the local time cannot be built, the time shows as "?"; an empty reason shows as "closed",
    // giving for example "Lost connection at 14:05 (closed)".
    gchar *hhmm = local ? g_date_time_format(local, "%H:%M") : g_strdup("?");
    std::string text = std::string("Lost connection at ") + hhmm + " (" +
                       (conn->lost_reason.empty() ? "closed" : conn->lost_reason) + ")";
    g_free(hhmm);
    if (local)
        g_date_time_unref(local);
    return text;
}

void mark_conversation_offline(ChatCont *cont, Connection *conn)
{
    // No notice when the user quit on purpose.
    if (!conn->user_quit)
        chat_cont_write(cont, "<br><b>" + irc_markup_escape(lost_connection_text(conn)) + "</b>",
                        false);
    cont->rejoin_pending = 0;
    // A room key (a 'k' setting with a parameter) is copied to rejoin_key before
    // chat_cont_leave_room_state clears the settings.
    for (const RoomSetting &s : cont->settings)
        if (s.letter == 'k' && s.param)
            cont->rejoin_key = *s.param;
    chat_cont_clear_chatters(cont);
    chat_cont_leave_room_state(cont);
    // The entry is emptied and made read-only, so chat_cont_change_topic refuses while offline.
    gtk_entry_set_text(GTK_ENTRY(cont->topic_entry), "");
    cont->topic.clear();
    cont->topic_pending.clear();
    gtk_editable_set_editable(GTK_EDITABLE(cont->topic_entry), FALSE);
    // Last, because the steps above read conn; a null conn is what on_root_destroy and
    // chat_cont_require_connection treat as offline.
    cont->conn = nullptr;
}

void chat_cont_leave_room_state(ChatCont *cont)
{
    // A room without a management button skips this.
    if (cont->manage_button)
        gtk_widget_set_sensitive(cont->manage_button, FALSE);
    // Forgotten first, so that the listeners (the management panel's hidden controls)
    // find no setting of the room left.
    chat_cont_clear_settings(cont);
    chat_cont_tell_left(cont);
}
