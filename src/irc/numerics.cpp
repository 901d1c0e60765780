#include "irc/numerics.h"

#include "accounts/account.h"
#include "app/app_state.h"
#include "buddylist/buddy_list.h"
#include "buddylist/status.h"
#include "conversation/chat_cont.h"
#include "conversation/display.h"
#include "dialogs/dialogs.h"
#include "irc/dispatch.h"
#include "irc/registration.h"
#include "markup/text_helpers.h"

namespace
{

std::string room_name(const std::string &word)
{
    return !word.empty() && word[0] == '#' ? word.substr(1) : word;
}

GtkWindow *buddy_window(const ServerEvent *ev)
{
    BuddyList *bl = ev->conn->buddy_list;
    return bl ? GTK_WINDOW(bl->window) : nullptr;
}

// The window of the room's conversation when it has one of its own (or the tabs).
GtkWindow *room_window(const ServerEvent *ev)
{
    if (!ev->channel)
        return nullptr;
    ChatCont *cont = chat_cont_find(CHAT_CONT_ROOM, *ev->channel);
    if (!cont)
        return nullptr;
    GtkWidget *top = gtk_widget_get_toplevel(cont->root);
    return top && top != cont->root && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// --- events --------------------------------------------------------------------------

void on_presence(ServerEvent *ev)
{
    friend_presence(ev->conn, ev->nick.value_or(""), ev->text.value_or("0"));
}

void on_no_such_nick(ServerEvent *ev)
{
    if (ChatCont *cont = chat_cont_find(CHAT_CONT_PRIVATE, ev->text.value_or("")))
        chat_cont_write(
            cont, "<br><b>Unable to send message(s): " + cont->name_markup + "</b> is offline",
            false);
}

void on_cannot_send(ServerEvent *ev)
{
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
                 buddy_window(ev));
}

void on_watch_full(ServerEvent *ev)
{
    error_dialog("Too many friends added",
                 "Too many friends added.\r\n\r\nFriend " + ev->nick.value_or("") +
                     " will not be shown as online, until you\r\nremove some friends and "
                     "reconnect.",
                 buddy_window(ev));
}

void on_room_full(ServerEvent *ev)
{
    const std::string room = ev->channel.value_or("");
    error_dialog("Chatroom is full.",
                 "Chatroom " + room +
                     " is full.\r\n\r\nThe chatroom admins set a limit to how many "
                     "people may be in " +
                     room + " at once.\r\n\r\nCannot join.",
                 buddy_window(ev));
}

void on_invite_only(ServerEvent *ev)
{
    error_dialog("Chatroom is invite only.",
                 "Chatroom " + ev->channel.value_or("") + " is invite only.\r\n\r\nCannot join.",
                 buddy_window(ev));
}

void on_banned(ServerEvent *ev)
{
    Connection *conn = ev->conn;
    const std::string room = ev->channel.value_or("");
    if (!yes_no_dialog("You're banned from chatroom " + room +
                           "\r\n\r\nWould you like to list the bans matching you?",
                       conn, "You're banned.", buddy_window(ev)))
        return;
    if (conn->services_online)
        irc_send_line(conn, "CS SMARTBAN CHECKME #" + room);
    else
        error_dialog("Cannot list bans",
                     "Cannot list bans in chatroom " + room +
                         "\r\n - the management server is offline.",
                     buddy_window(ev));
}

void on_password_needed(ServerEvent *ev)
{
    Connection *conn = ev->conn;
    const std::string room = ev->channel.value_or("");
    const std::string text = "Chatroom " + room +
                             " has a password set.\r\n\r\nPlease enter the CORRECT password "
                             "for chatroom " +
                             room + " to join.";
    if (dialog_cause_open("Enter chatroom password", text))
        return;
    GtkWidget *dialog = gtk_dialog_new_with_buttons("Enter chatroom password", buddy_window(ev),
                                                    GTK_DIALOG_MODAL, GTK_STOCK_OK, GTK_RESPONSE_OK,
                                                    GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, nullptr);
    GtkWidget *vbox = GTK_DIALOG(dialog)->vbox;
    gtk_box_pack_start(GTK_BOX(vbox), gtk_label_new(text.c_str()), FALSE, FALSE, 4);
    GtkWidget *entry = gtk_entry_new();
    gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    gtk_box_pack_start(GTK_BOX(vbox), entry, FALSE, FALSE, 4);
    register_dialog(dialog, "Enter chatroom password", text);
    // A connection that ends meanwhile answers the prompt without a JOIN.
    bind_dialog_to_connection(dialog, conn);
    DialogHold hold(dialog);
    if (run_without_protect(dialog) == GTK_RESPONSE_OK && hold.alive())
        irc_send_line(conn, "JOIN #" + room + " " + gtk_entry_get_text(GTK_ENTRY(entry)));
}

void on_too_many_rooms(ServerEvent *ev)
{
    error_dialog("Too many chatrooms",
                 "You're on too many chatrooms; cannot join " + ev->channel.value_or("") +
                     "\r\n\r\nTry leaving some.",
                 buddy_window(ev));
}

void on_cannot_kick(ServerEvent *)
{
    error_dialog("Couldn't kick",
                 "Couldn't kick that chatter - he/she has a\r\nhigher access level than you.",
                 nullptr);
}

void on_access_too_low(ServerEvent *ev)
{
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

// --- handlers ------------------------------------------------------------------------

void presence(const std::string &rest, Connection *conn, IrcRef *ref, bool online)
{
    const std::string nick = split_max(rest, ' ', 2)[0];
    if (ascii_equal(nick, SERVICES_WATCH_NICK)) {
        // Identification lives with the services: when they go, it goes too.
        conn->services_online = online;
        if (!online)
            conn->identified = 0;
        return;
    }
    post_server_event<on_presence>(conn, ref, nick, std::nullopt, online ? "1" : "0");
}

// The numerics that refuse something in a room: "<room> :<reason>".
template <void (*Body)(ServerEvent *)>
void room_refusal(const std::string &, const std::string &, const std::string &rest,
                  Connection *conn, IrcRef *ref)
{
    const std::vector<std::string> parts = split_max(rest, ' ', 2);
    if (parts.size() < 2)
        return;
    post_server_event<Body>(conn, ref, std::nullopt, room_name(parts[0]));
}

} // namespace

namespace
{

// The text of a server information reply: servers put counts in front of it ("5 5
// :Current global users 5, max 5"), which only clutter the dialog.
std::string information_text(const std::string &rest)
{
    const std::string::size_type colon = rest.find(" :");
    if (colon == std::string::npos || colon == 0)
        return rest;
    for (std::string::size_type i = 0; i < colon; ++i)
        if (!g_ascii_isdigit(rest[i]) && rest[i] != ' ')
            return rest;
    return rest.substr(colon + 2);
}

} // namespace

void numeric_server_host(const std::string &, const std::string &, const std::string &rest,
                         Connection *conn, IrcRef *)
{
    conn->server_info_host = information_text(rest);
}

void numeric_server_created(const std::string &, const std::string &, const std::string &rest,
                            Connection *conn, IrcRef *)
{
    conn->server_info_created = information_text(rest);
}

void numeric_server_users(const std::string &, const std::string &, const std::string &rest,
                          Connection *conn, IrcRef *)
{
    conn->server_info_users = information_text(rest);
}

void numeric_watch_online(const std::string &, const std::string &, const std::string &rest,
                          Connection *conn, IrcRef *ref)
{
    presence(rest, conn, ref, true);
}

void numeric_watch_offline(const std::string &, const std::string &, const std::string &rest,
                           Connection *conn, IrcRef *ref)
{
    presence(rest, conn, ref, false);
}

void numeric_no_such_nick(const std::string &, const std::string &, const std::string &rest,
                          Connection *conn, IrcRef *ref)
{
    const std::vector<std::string> parts = split_max(rest, ' ', std::string::npos);
    if (parts.size() >= 3)
        post_server_event<on_no_such_nick>(conn, ref, std::nullopt, std::nullopt, parts[0]);
}

void numeric_cannot_send(const std::string &p, const std::string &t, const std::string &rest,
                         Connection *conn, IrcRef *ref)
{
    room_refusal<on_cannot_send>(p, t, rest, conn, ref);
}

void numeric_nick_change_refused(const std::string &, const std::string &, const std::string &,
                                 Connection *conn, IrcRef *ref)
{
    post_server_event<on_nick_change_refused>(conn, ref, std::nullopt);
}

void numeric_watch_full(const std::string &, const std::string &, const std::string &rest,
                        Connection *conn, IrcRef *ref)
{
    const std::vector<std::string> parts = split_max(rest, ' ', 2);
    if (parts.size() == 2)
        post_server_event<on_watch_full>(conn, ref, parts[0]);
}

void numeric_room_full(const std::string &p, const std::string &t, const std::string &rest,
                       Connection *conn, IrcRef *ref)
{
    room_refusal<on_room_full>(p, t, rest, conn, ref);
}

void numeric_invite_only(const std::string &p, const std::string &t, const std::string &rest,
                         Connection *conn, IrcRef *ref)
{
    room_refusal<on_invite_only>(p, t, rest, conn, ref);
}

void numeric_banned(const std::string &p, const std::string &t, const std::string &rest,
                    Connection *conn, IrcRef *ref)
{
    room_refusal<on_banned>(p, t, rest, conn, ref);
}

void numeric_password_needed(const std::string &p, const std::string &t, const std::string &rest,
                             Connection *conn, IrcRef *ref)
{
    room_refusal<on_password_needed>(p, t, rest, conn, ref);
}

void numeric_too_many_rooms(const std::string &p, const std::string &t, const std::string &rest,
                            Connection *conn, IrcRef *ref)
{
    room_refusal<on_too_many_rooms>(p, t, rest, conn, ref);
}

void numeric_server_only(const std::string &p, const std::string &t, const std::string &rest,
                         Connection *conn, IrcRef *ref)
{
    room_refusal<on_server_only>(p, t, rest, conn, ref);
}

void numeric_not_operator(const std::string &p, const std::string &t, const std::string &rest,
                          Connection *conn, IrcRef *ref)
{
    room_refusal<on_access_too_low>(p, t, rest, conn, ref);
}

void numeric_access_too_low(const std::string &, const std::string &, const std::string &rest,
                            Connection *conn, IrcRef *ref)
{
    if (split_max(rest, ' ', 2).size() == 2)
        post_server_event<on_access_too_low>(conn, ref, std::nullopt);
}

void numeric_cannot_kick(const std::string &, const std::string &, const std::string &,
                         Connection *conn, IrcRef *ref)
{
    post_server_event<on_cannot_kick>(conn, ref, std::nullopt);
}
