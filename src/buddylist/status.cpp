/*
 * Builds the buddy list's status combo box and turns each picked index into an away state, a
 * custom-message dialog, or a sign-off. The handler's cases follow the order of the texts appended
 * in status_selector_new, so the two lists must change together.
 */
#include "buddylist/status.h"

#include "accounts/account.h"
#include "buddylist/buddy_list.h"
#include "conversation/away.h"
#include "conversation/chat_cont.h"
#include "dialogs/dialogs.h"
#include "irc/connection.h"
#include "runtime/app_state.h"
#include "runtime/session_control.h"

#include <ctime>

namespace
{

void on_status_changed(GtkComboBox *combo, gpointer data)
{
    auto *bl = static_cast<BuddyList *>(data);
    ProtectLock protect;
    Connection *conn = bl->conn;
    // With no connection, picking an entry changes only the combo's shown text.
    if (!conn)
        return;
    switch (gtk_combo_box_get_active(combo)) {
    case 0:
        // nullopt means coming back, and set_away sends a bare AWAY.
        set_away(conn, std::nullopt);
        break;
    case 1:
        set_away(conn, std::string("No reason"));
        break;
    case 2: {
        GtkWidget *dialog = gtk_dialog_new_with_buttons(
            "Set custom away message", GTK_WINDOW(bl->window),
            GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_STOCK_OK,
            GTK_RESPONSE_OK, GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, nullptr);
        GtkWidget *row = gtk_hbox_new(FALSE, 4);
        GtkWidget *entry = gtk_entry_new();
        GtkWidget *label = gtk_label_new("Message:");
        gtk_label_set_mnemonic_widget(GTK_LABEL(label), entry);
        gtk_box_pack_start(GTK_BOX(row), label, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(row), entry, TRUE, TRUE, 0);
        gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        gtk_box_pack_start(GTK_BOX(GTK_DIALOG(dialog)->vbox), row, FALSE, FALSE, 4);
        register_dialog(dialog);
        // The connection, and the buddy list with it, may end while the dialog waits.
        WidgetWatch window(bl->window);
        // Kept when the dialog is cancelled or closed, so dismissing it still sets away with this
        // text; OK with an empty entry gives "No reason" instead.
        std::string reason = "No reason specified.";
        const gint response = run_without_protect(dialog);
        // If the buddy list window was destroyed during the wait, bl may be gone, so it is not
        // touched and nothing is set.
        if (!window.alive())
            break;
        if (response == GTK_RESPONSE_OK) {
            reason = gtk_entry_get_text(GTK_ENTRY(entry));
            if (reason.empty())
                reason = "No reason";
        }
        gtk_widget_destroy(dialog);
        // Read again after the wait rather than using conn, which was taken before the dialog ran.
        set_away(bl->conn, reason);
        break;
    }
    case 3:
        set_away(conn, std::string("Be back later"));
        break;
    case 4:
        set_away(conn, std::string("School"));
        break;
    case 5:
        set_away(conn, std::string("Work"));
        break;
    case 6:
        // Signs off with the account's own quit message.
        session().sign_off(conn, conn->account->quitmsg);
        break;
    // Reached for any index outside 0..6, such as -1 when the combo has no active entry.
    default:
        error_dialog("Status error", "Unknown error: Couldn't select status type",
                     GTK_WINDOW(bl->window));
    }
}

} // namespace

GtkWidget *status_selector_new(BuddyList *bl)
{
    GtkWidget *combo = gtk_combo_box_new_text();
    for (const char *text : {"Available", "Away", "Away (custom msg)", "Away: Be back later",
                             "Away: School", "Away: Work", "Offline/log out"})
        gtk_combo_box_append_text(GTK_COMBO_BOX(combo), text);
    // Set before the handler is connected, so showing "Available" at start sends no AWAY.
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 0);
    g_signal_connect(combo, "changed", G_CALLBACK(on_status_changed), bl);
    return combo;
}
