/*
 * Implements the fixed-purpose dialogs used by the menus. Single-entry prompts are built by
 * prompt_new and run by run_prompt, which binds the dialog to its connection and releases the lock
 * while it waits. It returns the typed text only on OK with the dialog still alive, so each caller
 * sends its IRC line only when that text is non-empty. Editing the account takes two steps. First,
 * edit_account_request checks the connection's state and asks NickServ for the account's record.
 * Then edit_account_dialog sends the new settings once the reported address is known. The help and
 * about texts are shown as markup by text_dialog.
 */
#include "menus/fixed_dialogs.h"
#include "conversation/commands.h"

#include "accounts/account.h"
#include "buddylist/buddy_list.h"
#include "desktop/sound.h"
#include "dialogs/dialogs.h"
#include "dialogs/window_icons.h"
#include "irc/connection.h"
#include "irc/numerics.h"
#include "qw_config.h"

namespace
{

// A one-entry prompt: the entry, the hint below it, OK and Cancel.
struct Prompt {
    GtkWidget *dialog;
    GtkWidget *entry;
};

Prompt prompt_new(const char *title, const char *hint, GtkWindow *parent)
{
    // The dialog is modal and dies with its parent. Pressing Enter in the entry triggers OK,
    // through the entry's activates-default flag together with the default response set below.
    GtkWidget *dialog = gtk_dialog_new_with_buttons(
        title, parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_STOCK_OK, GTK_RESPONSE_OK, GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, nullptr);
    GtkWidget *entry = gtk_entry_new();
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    GtkWidget *vbox = GTK_DIALOG(dialog)->vbox;
    gtk_box_pack_start(GTK_BOX(vbox), entry, FALSE, FALSE, 4);
    gtk_box_pack_start(GTK_BOX(vbox), gtk_label_new(hint), FALSE, FALSE, 4);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    return {dialog, entry};
}

// What the user typed when the prompt was confirmed; empty when it was cancelled or
// ended with its parent or its connection, so that nothing is sent then.
std::string run_prompt(const Prompt &p, Connection *conn)
{
    bind_dialog_to_connection(p.dialog, conn);
    register_dialog(p.dialog);
    DialogHold hold(p.dialog);
    // While this waits, the binding can end the dialog when the connection goes, and its parent
    // can destroy it.
    const gint response = run_without_protect(p.dialog);
    // The entry is read only while the DialogHold reports the dialog alive, because a destroyed
    // dialog's entry can no longer be read.
    if (response != GTK_RESPONSE_OK || !hold.alive())
        return std::string();
    return gtk_entry_get_text(GTK_ENTRY(p.entry));
}

// A fixed markup text with one OK button.
void text_dialog(const char *title, const std::string &markup, GtkWindow *parent)
{
    // The single OK button answers GTK_RESPONSE_CANCEL, the same as closing the window, so the
    // response can be ignored.
    GtkWidget *dialog = gtk_dialog_new_with_buttons(
        title, parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_STOCK_OK, GTK_RESPONSE_CANCEL, nullptr);
    GtkWidget *label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), markup.c_str());
    gtk_misc_set_padding(GTK_MISC(label), 8, 8);
    gtk_box_pack_start(GTK_BOX(GTK_DIALOG(dialog)->vbox), label, TRUE, TRUE, 0);
    register_dialog(dialog);
    DialogHold hold(dialog);
    run_without_protect(dialog);
}

GtkWidget *labelled_row(const char *label, GtkWidget *entry)
{
    // The label keeps its natural width, and the entry takes the rest of the row.
    GtkWidget *row = gtk_hbox_new(FALSE, 4);
    gtk_box_pack_start(GTK_BOX(row), gtk_label_new(label), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), entry, TRUE, TRUE, 0);
    return row;
}

} // namespace

// Shown through gtk_label_set_markup, so any '<' or '&' added here must be escaped as Pango
// markup.
const char BANNED_HELP_MARKUP[] =
    "<big><b>Banned?</b></big>\n\n"
    "<b><i>I was banned from a chat room.</i></b>\n"
    "Only the operators of that room can lift its ban: ask one of them, politely.\n"
    "The network's administrators do not take part in the affairs of chat rooms\n"
    "and cannot help you there.\n\n"
    "<b><i>I was banned from the whole network.</i></b>\n"
    "Ask for help on the support forums of the network's web site; you can reach\n"
    "them from another connection.\n\n"
    "<b><i>An administrator removed or killed me from the network.</i></b>\n"
    "Talk it over in the \"HelpDesk\" chat room: choose Help, then Join help chat.\n\n"
    "<b><i>Something else happened.</i></b>\n"
    "Join the HelpDesk chat room (Help, Join help chat) and ask there.\n\n"
    "Thank you for using Quillwave!";

// Appended after the version heading in about_dialog, and begins with two line breaks to separate
// them.
const char ABOUT_CREDITS_MARKUP[] =
    "\n\n    A chat client for the Quillwave network and its services.\n\n"
    "    Made by the Quillwave developers, with everyone who tested it.\n\n"
    "    Distributed under the MIT license (see the file LICENSE),\n"
    "    without any warranty.";

void lookup_user_dialog(GtkWindow *parent, Connection *conn)
{
    g_return_if_fail(conn != nullptr);
    const std::string nick =
        run_prompt(prompt_new("Lookup user", "Type in a user to lookup", parent), conn);
    // The nick is used as typed, without the trimming that invite_user_dialog applies.
    if (!nick.empty())
        look_up_nick(conn, nick);
}

void invite_user_dialog(GtkWindow *parent, Connection *conn, const std::string &room)
{
    g_return_if_fail(conn != nullptr);
    const std::string hint = "Type in a user to invite to #" + room;
    // Empty also when the connection went during the wait.
    std::string nick = run_prompt(prompt_new("Invite", hint.c_str(), parent), conn);
    // Leading and trailing spaces are trimmed, so "  bob " becomes "bob". An all-space entry
    // becomes empty, because find_first_not_of returns npos and erases everything; the second
    // erase then starts at npos + 1, which is 0.
    nick.erase(0, nick.find_first_not_of(' '));
    nick.erase(nick.find_last_not_of(' ') + 1);
    if (!nick.empty())
        irc_send_invite(conn, nick, room);
}

void raw_command_dialog(GtkWindow *parent, Connection *conn)
{
    g_return_if_fail(conn != nullptr);
    const std::string line =
        run_prompt(prompt_new("Raw command", "Type in a raw command", parent), conn);
    // The line is sent exactly as typed, spaces included.
    if (!line.empty())
        send_raw_line(conn, line);
}

void edit_account_request(Connection *conn)
{
    g_return_if_fail(conn != nullptr);
    GtkWindow *parent = connection_window(conn);
    // Both conditions are required: identified with services, and services reported online.
    if (!conn->identified || !conn->services_online) {
        error_dialog("Cannot edit account",
                     "You cannot edit your account at this moment.\r\n\r\nOur account service "
                     "may be offline, or you might\r\nnot be completely connected yet. Try "
                     "again later.",
                     parent);
        return;
    }
    // Compared with ascii_equal against the nick in use now, so editing is refused while on any
    // other nick.
    if (!ascii_equal(conn->account->nick, conn->nick)) {
        error_dialog("Wrong nickname",
                     "You may only edit your account while\r\nyou are using your account's "
                     "main nickname.",
                     parent);
        return;
    }
    // The flag is set before the request goes out, so the reply can be recognised as the answer
    // meant to open edit_account_dialog.
    conn->awaiting_info = 1;
    irc_send_line(conn, "NS INFO " + conn->account->nick + " ALL");
}

void edit_account_dialog(BuddyList *bl, const std::string &email)
{
    g_return_if_fail(bl != nullptr && bl->conn != nullptr);
    Connection *conn = bl->conn;
    GtkWidget *dialog = gtk_dialog_new_with_buttons(
        "Edit account", GTK_WINDOW(bl->window),
        GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_STOCK_OK,
        GTK_RESPONSE_OK, GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, nullptr);
    GtkWidget *vbox = GTK_DIALOG(dialog)->vbox;
    gtk_box_pack_start(GTK_BOX(vbox), gtk_label_new("Leave password empty for no change."), FALSE,
                       FALSE, 4);
    GtkWidget *email_entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(email_entry), email.c_str());
    GtkWidget *password_entry = gtk_entry_new();
    gtk_entry_set_visibility(GTK_ENTRY(password_entry), FALSE);
    // The entry itself refuses characters beyond EDIT_ACCOUNT_PASSWORD_MAX.
    gtk_entry_set_max_length(GTK_ENTRY(password_entry), EDIT_ACCOUNT_PASSWORD_MAX);
    gtk_box_pack_start(GTK_BOX(vbox), labelled_row("Email: ", email_entry), FALSE, FALSE, 2);
    gtk_box_pack_start(GTK_BOX(vbox), labelled_row("Password: ", password_entry), FALSE, FALSE, 2);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    // Not in the keep-on-top registry; it goes with the buddy list, which goes with the
    // connection, and the binding ends the wait even before the window is destroyed.
    window_set_icons(dialog);
    bind_dialog_to_connection(dialog, conn);
    DialogHold hold(dialog);
    // As in run_prompt, a dialog ended by its connection or destroyed during the wait sends
    // nothing.
    const gint response = run_without_protect(dialog);
    if (response != GTK_RESPONSE_OK || !hold.alive())
        return;
    const std::string new_email = gtk_entry_get_text(GTK_ENTRY(email_entry));
    const std::string password = gtk_entry_get_text(GTK_ENTRY(password_entry));
    Account &acc = *conn->account;
    // NS SET EMAIL is sent on every OK, even when the address is unchanged. The local account copy
    // is updated right after sending.
    irc_send_line(conn, "NS SET EMAIL " + new_email);
    acc.email = new_email;
    // An empty password entry sends nothing for the password and leaves the stored one as it was.
    if (!password.empty()) {
        acc.password = password;
        irc_send_line(conn, "NS SET PASSWORD " + password);
    }
}

void server_information_dialog(Connection *conn, GtkWindow *parent)
{
    g_return_if_fail(conn != nullptr);
    const char *none = "No information available";
    // Each of the three values falls back on its own. For example, if only the host is known, the
    // dialog shows the host and then "No information available" twice.
    message_dialog("Server information",
                   "Server information:\r\n" + conn->server_info_host.value_or(none) + "\r\n" +
                       conn->server_info_created.value_or(none) + "\r\n" +
                       conn->server_info_users.value_or(none),
                   parent);
}

void banned_help_dialog(GtkWindow *parent)
{
    text_dialog("Banned?", BANNED_HELP_MARKUP, parent);
}

void about_dialog(GtkWindow *parent)
{
    // The formatted text is copied into a std::string so the g_strdup_printf buffer can be freed
    // before the dialog runs.
    gchar *markup = g_strdup_printf("    <big><b>Quillwave Beta chat, version %s</b></big>%s",
                                    QW_VERSION, ABOUT_CREDITS_MARKUP);
    const std::string text = markup;
    g_free(markup);
    text_dialog("About Quillwave", text, parent);
}
