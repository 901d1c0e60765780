/*
 * Reacts to server events that refuse an action or report on other users. Each handler either
 * writes a line into the matching room or private conversation, or opens a dialog over the
 * connection's or the room's window. All handlers are gathered in one table from event kind to
 * function, which numeric_events_register hands to reactions_add, and none keeps state between
 * calls. Two handlers wait on the user and then may send a line on the connection: on_banned asks
 * whether to list bans, and on_password_needed prompts for a password.
 */
#include "conversation/numeric_events.h"

#include "conversation/chat_cont.h"
#include "conversation/display.h"
#include "dialogs/dialogs.h"
#include "events/reactions.h"
#include "irc/connection.h"
#include "markup/irc_html.h"
#include "runtime/app_state.h"

// The numerics that refuse something or tell about someone: mostly dialogs over the
// buddy list or the room's window, and friends' presence.

namespace
{

// The window of the room's conversation when it has one of its own (or the tabs).
GtkWindow *room_window(const ServerEvent *ev)
{
    // Events without a room have no room window, so their dialogs get no parent.
    if (!ev->channel)
        return nullptr;
    ChatCont *cont = chat_cont_find(CHAT_CONT_ROOM, *ev->channel);
    if (!cont)
        return nullptr;
    GtkWidget *top = gtk_widget_get_toplevel(cont->root);
    // A root with no ancestor is its own toplevel; that case, and a toplevel that is not a
    // GtkWindow, give nullptr.
    return top && top != cont->root && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

void on_no_such_nick(ServerEvent *ev)
{
    // The missing nick arrives in the event's text. Only an open private conversation with that
    // nick gets the line; otherwise nothing is shown.
    if (ChatCont *cont = chat_cont_find(CHAT_CONT_PRIVATE, ev->text.value_or("")))
        chat_cont_write(
            cont, "<br><b>Unable to send message(s): " + cont->name_markup + "</b> is offline",
            false);
}

void on_cannot_send(ServerEvent *ev)
{
    // Shown only when the room's conversation is open; otherwise the refusal passes silently.
    if (ChatCont *cont = chat_cont_find(CHAT_CONT_ROOM, ev->channel.value_or("")))
        chat_cont_write(cont,
                        "<br><b><i>-- Cannot send:</i></b> This chatroom could be muted, among "
                        "other things. Try again later.",
                        false);
}

void on_nick_change_refused(ServerEvent *ev)
{
    error_dialog("Cannot change nickname",
                 "You cannot change your nickname.\r\n\r\nThis could be because you're in a "
                 "chatroom with nick-changing disabled,\r\nOr you're in a chatroom you're banned "
                 "from.",
                 connection_window(ev->conn));
}

void on_watch_full(ServerEvent *ev)
{
    error_dialog("Too many friends added",
                 "Too many friends added.\r\n\r\nFriend " + ev->nick.value_or("") +
                     " will not be shown as online, until you\r\nremove some friends and "
                     "reconnect.",
                 connection_window(ev->conn));
}

void on_room_full(ServerEvent *ev)
{
    const std::string room = ev->channel.value_or("");
    error_dialog("Chatroom is full.",
                 "Chatroom " + room +
                     " is full.\r\n\r\nThe chatroom admins set a limit to how many "
                     "people may be in " +
                     room + " at once.\r\n\r\nCannot join.",
                 connection_window(ev->conn));
}

void on_invite_only(ServerEvent *ev)
{
    error_dialog("Chatroom is invite only.",
                 "Chatroom " + ev->channel.value_or("") + " is invite only.\r\n\r\nCannot join.",
                 connection_window(ev->conn));
}

// Bans are asked for only after a yes, and only while the connection's services are online. The
// request names the room with "#" added in front.
void on_banned(ServerEvent *ev)
{
    Connection *conn = ev->conn;
    const std::string room = ev->channel.value_or("");
    if (!yes_no_dialog("You're banned from chatroom " + room +
                           "\r\n\r\nWould you like to list the bans matching you?",
                       conn, "You're banned.", connection_window(ev->conn)))
        return;
    if (conn->services_online)
        irc_send_line(conn, "CS SMARTBAN CHECKME #" + room);
    else
        error_dialog("Cannot list bans",
                     "Cannot list bans in chatroom " + room +
                         "\r\n - the management server is offline.",
                     connection_window(ev->conn));
}

void on_password_needed(ServerEvent *ev)
{
    Connection *conn = ev->conn;
    const std::string room = ev->channel.value_or("");
    const std::string text = "Chatroom " + room +
                             " has a password set.\r\n\r\nPlease enter the CORRECT password "
                             "for chatroom " +
                             room + " to join.";
    // A prompt with the same title and text that is already open takes this event, so no second
    // dialog is stacked on it.
    if (dialog_cause_open("Enter chatroom password", text))
        return;
    GtkWidget *dialog = gtk_dialog_new_with_buttons(
        "Enter chatroom password", connection_window(ev->conn), GTK_DIALOG_MODAL, GTK_STOCK_OK,
        GTK_RESPONSE_OK, GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, nullptr);
    GtkWidget *vbox = GTK_DIALOG(dialog)->vbox;
    gtk_box_pack_start(GTK_BOX(vbox), gtk_label_new(text.c_str()), FALSE, FALSE, 4);
    GtkWidget *entry = gtk_entry_new();
    // Typed characters are hidden, and Enter answers OK through the default response.
    gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    gtk_box_pack_start(GTK_BOX(vbox), entry, FALSE, FALSE, 4);
    register_dialog(dialog, "Enter chatroom password", text);
    // A connection that ends meanwhile answers the prompt without a JOIN.
    bind_dialog_to_connection(dialog, conn);
    // The hold tells whether the dialog outlived the wait. The entry is read only then, because
    // its text lives in the dialog's widgets.
    DialogHold hold(dialog);
    if (run_without_protect(dialog) == GTK_RESPONSE_OK && hold.alive())
        irc_send_line(conn, "JOIN #" + room + " " + gtk_entry_get_text(GTK_ENTRY(entry)));
}

void on_too_many_rooms(ServerEvent *ev)
{
    error_dialog("Too many chatrooms",
                 "You're on too many chatrooms; cannot join " + ev->channel.value_or("") +
                     "\r\n\r\nTry leaving some.",
                 connection_window(ev->conn));
}

// No room or connection is read, so this dialog has no parent window.
void on_cannot_kick(ServerEvent *)
{
    error_dialog("Couldn't kick",
                 "Couldn't kick that chatter - he/she has a\r\nhigher access level than you.",
                 nullptr);
}

void on_access_too_low(ServerEvent *ev)
{
    // With channel "lobby" the sentence reads "chatroom lobby's setting(s)"; with no channel it
    // reads "chatroom's setting(s)".
    const std::string where = ev->channel ? " " + *ev->channel : std::string();
    error_dialog("Your access is too low.",
                 "Your temporary access level is too low!\r\n\r\nYour current level does not "
                 "permit you to change some or all of the\r\nchatroom" +
                     where + "'s setting(s), kick, or ban chatters.",
                 room_window(ev));
}

void on_server_only(ServerEvent *ev)
{
    error_dialog("Only 'The Server' may change that setting.",
                 "Only 'The server' may change that setting.", room_window(ev));
}

// The server passed the invitation on: the room reads whom the user invited.
void on_inviting(ServerEvent *ev)
{
    const std::string room = ev->channel.value_or("");
    // Only an open room conversation records the invitation. Nick and room are escaped because the
    // line is written as markup.
    if (ChatCont *cont = chat_cont_find(CHAT_CONT_ROOM, room))
        chat_cont_write(cont,
                        "<br><b>You invited " + irc_markup_escape(ev->nick.value_or("")) + " to #" +
                            irc_markup_escape(room) + ".</b>",
                        false);
}

void on_invitee_in_room(ServerEvent *ev)
{
    const std::string nick = ev->nick.value_or(""), room = ev->channel.value_or("");
    error_dialog("Already in the chatroom",
                 nick + " is already in chatroom " + room + ".\r\n\r\nNo invitation was sent.",
                 room_window(ev));
}

void on_invite_refused(ServerEvent *ev)
{
    const std::string room = ev->channel.value_or("");
    error_dialog("Cannot invite",
                 "Your access is too low to invite people to chatroom " + room +
                     ".\r\n\r\nAsk one of its operators to invite them.",
                 room_window(ev));
}

// Each row pairs an event kind with its handler, and reactions_add receives the table as a whole.
const ReactionRow NUMERIC_REACTIONS[] = {
    {EventKind::NoSuchNick, on_no_such_nick},
    {EventKind::CannotSend, on_cannot_send},
    {EventKind::NickChangeRefused, on_nick_change_refused},
    {EventKind::WatchFull, on_watch_full},
    {EventKind::RoomFull, on_room_full},
    {EventKind::InviteOnly, on_invite_only},
    {EventKind::Banned, on_banned},
    {EventKind::PasswordNeeded, on_password_needed},
    {EventKind::TooManyRooms, on_too_many_rooms},
    {EventKind::CannotKick, on_cannot_kick},
    {EventKind::AccessTooLow, on_access_too_low},
    {EventKind::ServerOnly, on_server_only},
    {EventKind::Inviting, on_inviting},
    {EventKind::InviteeInRoom, on_invitee_in_room},
    {EventKind::InviteRefused, on_invite_refused},
};

} // namespace

void numeric_events_register()
{
    reactions_add(NUMERIC_REACTIONS);
}
