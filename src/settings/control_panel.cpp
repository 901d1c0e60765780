// The control panel edits copies. Every control is filled from the account when the
// dialog opens; the values that no single control holds (the blink type chosen with the
// radios, the ignore, auto-join and highlight rows) live in the ControlPanel record and
// its list stores. Nothing reaches the account before OK or Apply, which write the
// controls back in one fixed order, so that what shows at once (theme, tabs, logs) is
// changed before the file is saved and the buddy list rebuilt from the new values.
#include "settings/control_panel.h"
#include "settings/control_panel_pages.h"

#include "accounts/account.h"
#include "accounts/prefs_file.h"
#include "buddylist/buddy_list.h"
#include "conversation/chat_log.h"
#include "conversation/windows.h"
#include "dialogs/dialogs.h"
#include "dialogs/window_icons.h"
#include "irc/connection.h"
#include "logging/log_writer.h"
#include "logviewer/log_viewer.h"
#include "runtime/app_state.h"
#include "runtime/theme_images.h"
#include "settings/ignores.h"

#include <cstdlib>
#include <glib.h>
#include <memory>
#include <vector>

using namespace control_panel_pages;

namespace
{

// Data key under which the dialog carries its ControlPanel; control_panel_of reads it back.
const char *const PANEL_KEY = "qw-control-panel";

Account &account_of(ControlPanel *cp)
{
    return *cp->conn->account;
}

bool is_active(GtkWidget *toggle)
{
    return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle));
}

// Empty text becomes an absent value, so a highlight with no sound or message stores none rather
// than an empty string.
std::optional<std::string> none_if_empty(const std::string &s)
{
    if (s.empty())
        return std::nullopt;
    return s;
}

// The one selected row of a single-selection list view.

void delete_panel(gpointer data)
{
    // Called by the dialog's data key when the dialog goes away, so the record never outlives it.
    delete static_cast<ControlPanel *>(data);
}

} // namespace

ControlPanel *control_panel_new(Connection *conn)
{
    // Returns null without a connection or account; control_panel_open relies on that to open
    // nothing.
    g_return_val_if_fail(conn && conn->account, nullptr);
    auto *cp = new ControlPanel;
    cp->conn = conn;
    const Account &acc = *conn->account;
    GtkWindow *parent = connection_window(conn);
    cp->dialog = gtk_dialog_new_with_buttons(
        CONTROL_PANEL_TITLE, parent,
        GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_STOCK_OK,
        GTK_RESPONSE_OK, GTK_STOCK_APPLY, CONTROL_PANEL_APPLY, GTK_STOCK_CANCEL,
        GTK_RESPONSE_CANCEL, nullptr);
    // From here on the dialog owns cp: destroying the dialog deletes the record, so callers must
    // not delete it themselves.
    g_object_set_data_full(G_OBJECT(cp->dialog), PANEL_KEY, cp, delete_panel);
    cp->notebook = gtk_notebook_new();
    gtk_notebook_set_tab_pos(GTK_NOTEBOOK(cp->notebook), GTK_POS_LEFT);
    // Pages are built from acc in this order and appended as notebook tabs in the same order.
    const std::pair<const char *, GtkWidget *> pages[] = {
        {"General", general_page(cp, acc)},
        {"Messages", messages_page(cp, acc)},
        {"Misc options", misc_page(cp, acc)},
        {"Advanced", advanced_page(cp, acc)},
    };
    for (const auto &[title, page] : pages)
        gtk_notebook_append_page(GTK_NOTEBOOK(cp->notebook), page, gtk_label_new(title));
    gtk_box_pack_start(GTK_BOX(GTK_DIALOG(cp->dialog)->vbox), cp->notebook, TRUE, TRUE, 0);
    register_dialog(cp->dialog);
    // A connection that ends under the open panel takes its account along: the panel
    // closes without committing.
    bind_dialog_to_connection(cp->dialog, conn);
    window_set_icons(cp->dialog);
    return cp;
}

ControlPanel *control_panel_of(GtkWidget *dialog)
{
    return static_cast<ControlPanel *>(g_object_get_data(G_OBJECT(dialog), PANEL_KEY));
}

void control_panel_commit(ControlPanel *cp)
{
    // Does nothing when the connection or its account is gone.
    g_return_if_fail(cp && cp->conn && cp->conn->account);
    Account &acc = account_of(cp);

    acc.timestamp = entry_text(cp->timestamp_format);
    acc.timestamps = is_active(cp->timestamps);
    acc.alwaysdisplaysender = is_active(cp->always_sender);
    {
        gchar *text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(cp->after_x_sends));
        // No active entry and text that atoi cannot read both give 0.
        acc.afterxsends = text ? std::atoi(text) : 0;
        g_free(text);
    }

    acc.quitmsg = entry_text(cp->quit_message);

    GtkTreeIter it;
    // The theme is taken only when a theme list exists and a row is selected; otherwise
    // acc.theme_name keeps its value. Setting the GTK property restyles the running program at
    // once.
    if (cp->theme_view && selected_row(cp->theme_view, &it)) {
        acc.theme_name = column_text(GTK_TREE_MODEL(cp->theme_store), &it, 0);
        gtk_settings_set_string_property(gtk_settings_get_default(), "gtk-theme-name",
                                         acc.theme_name.c_str(), "GDM");
    }

    acc.blinktype = cp->blink_type;
    // The check box reads the other way round: checked stores 0, unchecked 1.
    acc.blinkevent = is_active(cp->blink_only_if_message) ? 0 : 1;

    log_set_all(cp->conn, is_active(cp->log_all));

    // Stored as the combo's active index, which is -1 when nothing is active.
    acc.side_tabs = gtk_combo_box_get_active(GTK_COMBO_BOX(cp->tab_side));
    tabs_apply_side(acc.side_tabs);

    acc.use_tabs = is_active(cp->use_tabs);
    // Moves conversations on every commit, whether or not the choice changed.
    if (acc.use_tabs)
        windows_to_tabs();
    else
        tabs_to_windows();

    acc.opt_enable_fonts = is_active(cp->enable_fonts);
    acc.opt_enable_smiles = is_active(cp->enable_smiles);
    acc.opt_enable_ibu = is_active(cp->enable_ibu);
    acc.std_codes = is_active(cp->std_codes);
    acc.auto_scroll = is_active(cp->auto_scroll);
    acc.sys_notify = is_active(cp->sys_notify);
    acc.tray_opt = is_active(cp->tray);
    acc.notify_away = is_active(cp->notify_away);
    acc.highlighting = is_active(cp->highlighting);
    acc.notify = is_active(cp->desktop_notify);
    acc.reconnect = is_active(cp->reconnect);

    // Ignores are replaced wholesale from the rows.
    acc.ignores = ignores_from_rows(ignore_rows(cp));

    GtkTreeModel *m = GTK_TREE_MODEL(cp->autojoin_store);
    // Autojoin rows only update chats already in acc.chats: a row with no matching chat changes
    // nothing, and the icon pointer itself is the flag.
    for (gboolean ok = gtk_tree_model_get_iter_first(m, &it); ok;
         ok = gtk_tree_model_iter_next(m, &it)) {
        GdkPixbuf *icon = nullptr;
        gtk_tree_model_get(m, &it, AUTOJOIN_ICON, &icon, -1);
        const std::string name = column_text(m, &it, AUTOJOIN_NAME);
        for (FavouriteChat &c : acc.chats)
            if (ascii_equal(c.name, name))
                c.autojoin = icon != no_autojoin_icon();
        // gtk_tree_model_get hands out a new reference for an object column, dropped here after
        // the comparison.
        if (icon)
            g_object_unref(icon);
    }

    // Unlike autojoin, highlights are rebuilt from scratch, so deleted rows vanish from the
    // account.
    acc.highlights.clear();
    m = GTK_TREE_MODEL(cp->highlight_store);
    for (gboolean ok = gtk_tree_model_get_iter_first(m, &it); ok;
         ok = gtk_tree_model_iter_next(m, &it)) {
        const std::string text = column_text(m, &it, HIGHLIGHT_TEXT);
        gboolean own = FALSE;
        gtk_tree_model_get(m, &it, HIGHLIGHT_OWN, &own, -1);
        // Empty rows are dropped unless marked own; an own row stores acc.nick as it is now in
        // place of its text.
        if (!text.empty() || own) {
            acc.highlights.push_back(Highlight{
                own ? acc.nick : text, none_if_empty(column_text(m, &it, HIGHLIGHT_SOUND)),
                none_if_empty(column_text(m, &it, HIGHLIGHT_MESSAGE))});
            acc.highlights.back().own_nick = own;
        }
    }

    // Saved only after every field above is set; the rebuild comes last so the buddy list reads
    // the final values.
    write_preferences();
    if (cp->conn->buddy_list)
        buddy_list_rebuild(cp->conn->buddy_list);
}

static void on_response_before_run(GtkDialog *, gint response, gpointer ended)
{
    // Only GTK_RESPONSE_NONE marks the panel ended; ended points at a local of control_panel_open
    // that outlives this watch.
    if (response == GTK_RESPONSE_NONE)
        *static_cast<bool *>(ended) = true;
}

void control_panel_open(Connection *conn)
{
    // A null panel means the connection had no account; nothing opens.
    ControlPanel *cp = control_panel_new(conn);
    if (!cp)
        return;
    // hold.alive() is checked after each wait before cp is touched again, since a destroyed dialog
    // has already deleted cp.
    DialogHold hold(cp->dialog);
    if (!cp->theme_view) {
        // Reported only now that the panel is built and bound to its connection: a
        // connection that ends during the wait answers the panel with no action, which
        // is noted here since the panel is not running yet.
        bool ended = false;
        const gulong watch =
            g_signal_connect(cp->dialog, "response", G_CALLBACK(on_response_before_run), &ended);
        message_dialog("Unable to locate themes",
                       "Couldn't find any themes. Try reinstalling Quillwave Beta",
                       connection_window(conn));
        if (!hold.alive())
            return;
        // The watch must go before the block ends, since ended goes out of scope there.
        g_signal_handler_disconnect(cp->dialog, watch);
        if (ended)
            return;
    }
    // Apply commits and runs the dialog again; OK commits and leaves, Cancel or any other response
    // just leaves.
    for (;;) {
        const gint response = run_without_protect(cp->dialog);
        // Closed by its parent or its connection meanwhile: nothing left to commit.
        if (!hold.alive() || response == GTK_RESPONSE_NONE)
            return;
        if (response == GTK_RESPONSE_OK || response == CONTROL_PANEL_APPLY)
            control_panel_commit(cp);
        if (response != CONTROL_PANEL_APPLY)
            return;
    }
}

bool control_panel_add_ignore(ControlPanel *cp, const std::string &nick)
{
    // Duplicate nicks are refused before validity is checked, each with its own error dialog; an
    // accepted nick is appended with "*" beside it.
    for (const IgnoreRow &row : ignore_rows(cp))
        if (ascii_equal(row.nick, nick)) {
            error_dialog("Ignore already exists", "There is already an ignore on that user!",
                         nullptr);
            return false;
        }
    if (!nick_is_valid(nick)) {
        error_dialog("Invalid nickname", "You cannot ignore that nick: It's an invalid one.",
                     nullptr);
        return false;
    }
    append_ignore_row(cp, nick, "*");
    return true;
}

bool control_panel_delete_ignore(ControlPanel *cp)
{
    GtkTreeIter it;
    if (!selected_row(cp->ignore_view, &it))
        return false;
    GtkTreeModel *m = GTK_TREE_MODEL(cp->ignore_store);
    const std::string nick = column_text(m, &it, IGNORE_NICK);
    // Every row with the same nick goes, not only the selected one; gtk_list_store_remove moves
    // the iter to the next row, so only misses advance.
    gboolean ok = gtk_tree_model_get_iter_first(m, &it);
    while (ok) {
        if (ascii_equal(column_text(m, &it, IGNORE_NICK), nick))
            ok = gtk_list_store_remove(cp->ignore_store, &it);
        else
            ok = gtk_tree_model_iter_next(m, &it);
    }
    return true;
}

bool control_panel_toggle_autojoin(ControlPanel *cp)
{
    GtkTreeIter it;
    if (!selected_row(cp->autojoin_view, &it))
        return false;
    GdkPixbuf *icon = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(cp->autojoin_store), &it, AUTOJOIN_ICON, &icon, -1);
    // Flips between the two shared icons by pointer; a row holding any other icon becomes
    // autojoin.
    gtk_list_store_set(cp->autojoin_store, &it, AUTOJOIN_ICON,
                       icon == autojoin_icon() ? no_autojoin_icon() : autojoin_icon(), -1);
    if (icon)
        g_object_unref(icon);
    return true;
}

bool control_panel_add_highlight(ControlPanel *cp, const std::string &text,
                                 const std::string &sound, const std::string &message)
{
    // Empty text is refused silently; any field that has_dollar flags is refused through
    // refuse_dollar.
    if (text.empty())
        return false;
    if (has_dollar(text) || has_dollar(sound) || has_dollar(message)) {
        refuse_dollar();
        return false;
    }
    append_highlight_row(cp, text, sound, message);
    return true;
}

bool control_panel_edit_highlight(ControlPanel *cp, const std::string &sound,
                                  const std::string &message)
{
    GtkTreeIter it;
    // Only the sound and message of the selected row change; its text stays as entered.
    if (!selected_row(cp->highlight_view, &it))
        return false;
    if (has_dollar(sound) || has_dollar(message)) {
        refuse_dollar();
        return false;
    }
    gtk_list_store_set(cp->highlight_store, &it, HIGHLIGHT_SOUND, sound.c_str(), HIGHLIGHT_MESSAGE,
                       message.c_str(), -1);
    return true;
}

bool control_panel_delete_highlight(ControlPanel *cp)
{
    GtkTreeIter it;
    if (!selected_row(cp->highlight_view, &it))
        return false;
    // Clears the selection first, then removes the row through the iter read before.
    gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(GTK_TREE_VIEW(cp->highlight_view)));
    gtk_list_store_remove(cp->highlight_store, &it);
    return true;
}
