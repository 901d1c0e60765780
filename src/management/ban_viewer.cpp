/*
 * Builds and shows the ban viewer for one room's self-check. ban_viewer_take_rows turns the
 * connection's pending ChanServ ban entries and mask-only matches for that room into seven-column
 * rows. show_ban_viewer lays those rows out in a modal dialog's list. The rows are taken only
 * after the one-viewer-per-room check passes, so a repeated check leaves the connection's lists as
 * they were. Pressing "Attempt to unban" sends a SMARTBAN CLEARME line for the room; any other
 * answer sends nothing.
 */
#include "management/ban_viewer.h"

#include "accounts/account.h"
#include "irc/connection.h"
#include "dialogs/dialogs.h"

#include <gtk/gtk.h>

namespace
{

// Titles in BanViewerRow order; title index c is also store column c and row field c.
const char *const COLUMNS[] = {"Ban for",  "Expires in", "Set by",  "Reason",
                               "Set date", "Hostmask",   "Chatroom"};
// Both loops below index COLUMNS and each row up to this count, so it must equal both their sizes.
const int ROW_COLUMNS = 7;

GtkWidget *rows_view(const std::vector<BanViewerRow> &rows)
{
    GtkListStore *store =
        gtk_list_store_new(ROW_COLUMNS, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING,
                           G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
    for (const BanViewerRow &row : rows) {
        GtkTreeIter it;
        gtk_list_store_append(store, &it);
        // Each of the seven row fields goes into the store column of the same index.
        for (int c = 0; c < ROW_COLUMNS; ++c)
            gtk_list_store_set(store, &it, c, row[static_cast<size_t>(c)].c_str(), -1);
    }
    GtkWidget *view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    // The view holds its own reference to the model, so dropping this one keeps the store alive
    // exactly as long as the view.
    g_object_unref(store);
    for (int c = 0; c < ROW_COLUMNS; ++c) {
        GtkTreeViewColumn *column = gtk_tree_view_column_new_with_attributes(
            COLUMNS[c], gtk_cell_renderer_text_new(), "text", c, nullptr);
        gtk_tree_view_column_set_resizable(column, TRUE);
        gtk_tree_view_append_column(GTK_TREE_VIEW(view), column);
    }
    return view;
}

} // namespace

// Bans come before matches because the two lists are walked in turn. Entries for other rooms are
// lost too, since both lists are cleared whole after the scan. Example: bans for rooms "a" and
// "b", room "a" → only the "a" rows are returned, and the "b" entry is gone.
std::vector<BanViewerRow> ban_viewer_take_rows(const std::string &room, Connection *conn)
{
    std::vector<BanViewerRow> rows;
    for (const BanEntry &b : conn->checkme_bans)
        if (ascii_equal(b.room, room))
            rows.push_back(
                {b.ban_for, b.expires_in, b.set_by, b.reason, b.set_date, b.hostmask, b.room});
    // A match carries only its hostmask and room, so the five other columns read "Unknown".
    for (const MatchEntry &m : conn->checkme_matches)
        if (ascii_equal(m.room, room))
            rows.push_back(
                {"Unknown", "Unknown", "Unknown", "Unknown", "Unknown", m.hostmask, m.room});
    conn->checkme_bans.clear();
    conn->checkme_matches.clear();
    return rows;
}

void show_ban_viewer(const std::string &room, Connection *conn)
{
    // One viewer per room: a self-check repeated while it is open shows nothing new.
    const std::string title = "Viewing your bans from chatroom " + room;
    // The title includes the room and is the key registered below. Returning here, as also when
    // event_dialog_folded() is true, leaves the pending lists untouched.
    if (dialog_cause_open(title, "") || event_dialog_folded())
        return;
    const std::vector<BanViewerRow> rows = ban_viewer_take_rows(room, conn);
    GtkWindow *parent = connection_window(conn);
    GtkWidget *dialog = gtk_dialog_new_with_buttons(
        title.c_str(), parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        "Attempt to unban", GTK_RESPONSE_OK, GTK_STOCK_CLOSE, GTK_RESPONSE_CLOSE, nullptr);
    // The dialog's content box; the size request keeps the list area at least 500 by 300 pixels.
    GtkWidget *content = GTK_DIALOG(dialog)->vbox;
    gtk_widget_set_size_request(content, 500, 300);
    gtk_box_pack_start(GTK_BOX(content), gtk_label_new(title.c_str()), FALSE, FALSE, 4);
    GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
    // The vertical scrollbar always shows; the horizontal one shows only when the columns
    // overflow.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_ALWAYS);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(sw), GTK_SHADOW_IN);
    gtk_container_add(GTK_CONTAINER(sw), rows_view(rows));
    gtk_box_pack_start(GTK_BOX(content), sw, TRUE, TRUE, 0);
    // Registered under the same title that dialog_cause_open looks up above, which is what limits
    // the viewer to one per room.
    register_dialog(dialog, title, "");
    // The answer needs the connection: its end answers the dialog with nothing to send.
    bind_dialog_to_connection(dialog, conn);
    DialogHold hold(dialog);
    // Only the "Attempt to unban" button returns OK. Close, the window's close box and a
    // connection end all give other responses and send nothing.
    if (run_without_protect(dialog) == GTK_RESPONSE_OK)
        irc_send_line(conn, "CS SMARTBAN CLEARME #" + room);
}
