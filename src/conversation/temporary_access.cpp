/*
 * Asks for and sends the IRC MODE line that gives or removes a temporary rank in a chat room. The
 * dialog fills its combo from TEMPORARY_LEVEL_NAMES, which is in the same order as
 * TEMPORARY_LEVEL_LETTERS. The combo's active index therefore selects the mode letter directly
 * when temporary_access_line builds the line.
 */
#include "conversation/temporary_access.h"

#include "accounts/account.h"
#include "conversation/chat_cont.h"
#include "dialogs/dialogs.h"
#include "irc/connection.h"

#include <gtk/gtk.h>

const char *const TEMPORARY_LEVEL_NAMES[TEMPORARY_LEVELS] = {"Citizen", "Half-operator", "Operator",
                                                             "Great-operator"};
const char TEMPORARY_LEVEL_LETTERS[TEMPORARY_LEVELS] = {'v', 'h', 'o', 'a'};

std::string temporary_access_line(const std::string &room, bool give, int level,
                                  const std::string &nick)
{
    // An index outside 0..3, including the -1 the combo gives when nothing is selected, falls back
    // to 'v'. Example: room "lobby", give, level 2 and nick "ann" give "MODE #lobby +o ann".
    const char letter =
        level >= 0 && level < TEMPORARY_LEVELS ? TEMPORARY_LEVEL_LETTERS[level] : 'v';
    return "MODE #" + room + " " + (give ? "+" : "-") + letter + " " + nick;
}

void temporary_access_dialog(ChatCont *cont, const std::string &nick, bool give)
{
    GtkWidget *dialog = gtk_dialog_new_with_buttons(
        give ? "Give temporary access" : "Remove temporary access", chat_cont_toplevel(cont),
        GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_STOCK_OK,
        GTK_RESPONSE_OK, GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, nullptr);
    GtkWidget *content = GTK_DIALOG(dialog)->vbox;
    const std::string text = std::string(give ? "Giving" : "Removing") + " temporary access " +
                             (give ? "to" : "from") + " " + nick + " on chatroom " + cont->name;
    gtk_box_pack_start(GTK_BOX(content), gtk_label_new(text.c_str()), FALSE, FALSE, 4);
    GtkWidget *combo = gtk_combo_box_text_new();
    for (const char *name : TEMPORARY_LEVEL_NAMES)
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), name);
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 0);
    gtk_box_pack_start(GTK_BOX(content), combo, FALSE, FALSE, 4);
    register_dialog(dialog);
    if (cont->conn)
        bind_dialog_to_connection(dialog, cont->conn);
    // Tied even without a connection: closing the conversation must end the wait before
    // anything reads the conversation again.
    tie_dialog_to_conversation(dialog, cont->root);
    // The hold tells whether the dialog still exists once the wait ends. The combo is read only
    // when the dialog is alive. The connection is checked again because the lock was given up
    // during the wait.
    DialogHold hold(dialog);
    if (run_without_protect(dialog) != GTK_RESPONSE_OK || !hold.alive() || !cont->conn)
        return;
    const int level = gtk_combo_box_get_active(GTK_COMBO_BOX(combo));
    irc_send_line(cont->conn, temporary_access_line(cont->name, give, level, nick));
}
