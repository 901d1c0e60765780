#include "app/login_events.h"

#include "accounts/account.h"
#include "app/reconnect.h"
#include "app/session.h"
#include "buddylist/buddy_list.h"
#include "buddylist/status.h"
#include "conversation/chat_cont.h"
#include "conversation/display.h"
#include "conversation/windows.h"
#include "dialogs/dialogs.h"
#include "events/reactions.h"
#include "irc/capabilities.h"
#include "irc/connection.h"
#include "irc/registration.h"
#include "login/login_window.h"
#include "markup/text_helpers.h"
#include "menus/fixed_dialogs.h"
#include "qw_config.h"
#include "runtime/app_state.h"

#include <memory>

// What the login's steps show: the buddy list when it completes, and the dialogs of a
// login the network refused or of NickServ's objections.

namespace
{

const char BAD_NICK_RULES[] =
    "The first character may NOT be a digit, nor -,\r\nand may only contain a to z, A to Z, "
    "and []{}\\|^`-_1234567890.";
const char BAD_PASSWORD_TEXT[] =
    "You chose a bad password.\r\nPlease try again with a more obscure password.\r\nPasswords "
    "should be at least five characters long, should not be something easily guessed\r\n(e.g. "
    "your real name or your nick), and cannot contain the space or tab characters.";

// A login that cannot go on: the connection ends and the user is told why. The rooms of
// the login burst may be joined already, so the QUIT they see carries the account's own
// quit message: why the login failed is the user's business, told in the dialog only.
void fail_login(Connection *conn, const char *title, const char *text)
{
    conn->user_quit = 1;
    // A refused login is not tried again: the same details would be refused again.
    reconnect_stop();
    disconnect_with_quit(conn, conn->account->quitmsg);
    login_window_show();
    error_dialog(title, text, login_window_parent());
}

void on_account_in_use(ServerEvent *ev)
{
    fail_login(ev->conn, "Account in use",
               "This account is in use!\r\n\r\nQuillwave Beta was unable to sign you in, due to "
               "an offline service.\r\n\r\nIf you have recently lost your connection: THIS IS "
               "OK.\r\nIt may simply be the server thinking you're still connected.\r\nor this "
               "account might be already owned by someone else.\r\n\r\nJust relax, and try "
               "again in a minute or two.");
}

void on_bad_nick(ServerEvent *ev)
{
    fail_login(ev->conn, "Bad nickname",
               (std::string("You chose a bad nickname.\r\nThis nickname could be banned, or just "
                            "contains invalid characters.\r\n") +
                BAD_NICK_RULES)
                   .c_str());
}

void on_auth_failed(ServerEvent *ev)
{
    fail_login(ev->conn, "Error authorizing",
               "Invalid password, or account already taken.\r\n\r\nIf this is your account, try "
               "again with a different password.");
}

// What the server said when it would not take the registration, as the user needs it.
void on_registration_refused(ServerEvent *ev)
{
    // A refusal already explained (a bad nickname, say) is not explained twice.
    if (ev->conn->user_quit)
        return;
    const std::string said = ev->text.value_or("");
    // A server that wants fewer connections per minute is asked again after a longer wait.
    if (reconnect_is_attempt(ev->conn) && said.find("Throttled") != std::string::npos) {
        reconnect_give_up_attempt(ev->conn);
        return;
    }
    fail_login(ev->conn, "Login refused",
               ("The server refused the login:\r\n\r\n" +
                (said.empty() ? std::string("(no reason given)") : said) +
                "\r\n\r\nCheck the account's name and details, or try another server.")
                   .c_str());
}

void on_login_timed_out(ServerEvent *ev)
{
    // An abandoned login is not explained; a silent server is tried again later.
    if (ev->conn->user_quit)
        return;
    if (reconnect_is_attempt(ev->conn)) {
        reconnect_give_up_attempt(ev->conn);
        return;
    }
    fail_login(ev->conn, "Login refused",
               "The server did not answer the login within a minute.\r\n\r\nTry again, or "
               "try another server.");
}

// The logged-in variants keep the connection and ask NickServ what it has on record.
void ask_account_info(Connection *conn, const char *title, const char *text)
{
    error_dialog(title, text, connection_window(conn));
    irc_send_line(conn, "NS INFO " + conn->account->nick + " ALL");
    conn->awaiting_info = 1;
}

// aux: 1 when the user was already identified as the handler saw it.
void on_bad_password(ServerEvent *ev)
{
    if (ev->aux)
        ask_account_info(ev->conn, "Bad password", BAD_PASSWORD_TEXT);
    else
        fail_login(ev->conn, "Bad password", BAD_PASSWORD_TEXT);
}

void on_bad_email(ServerEvent *ev)
{
    if (ev->aux)
        ask_account_info(ev->conn, REFUSED_EMAIL_TITLE, REFUSED_EMAIL_TEXT);
    else
        fail_login(ev->conn, REFUSED_EMAIL_TITLE, REFUSED_EMAIL_TEXT);
}

struct EmailInfo {
    Connection *conn;
    std::string email;
};

gboolean open_edit_account(gpointer data)
{
    std::unique_ptr<EmailInfo> info(static_cast<EmailInfo *>(data));
    ProtectLock protect;
    GdkLock gdk;
    for (Connection *conn : irc_state.connections)
        if (conn == info->conn && conn->registered && conn->buddy_list) {
            edit_account_dialog(conn->buddy_list, info->email);
            break;
        }
    return FALSE;
}

// NickServ reported the address on record: the user may correct it. The dialog waits
// outside the event: the event's reference would keep a lost connection from ending,
// and with it the dialog that waits for that end.
void on_email_info(ServerEvent *ev)
{
    g_idle_add(open_edit_account, new EmailInfo{ev->conn, ev->text.value_or("")});
}

void on_nick_refused(ServerEvent *)
{
    error_dialog("Cannot use that nickname",
                 "The nickname you attempted to use is registered\r\nby another, or has a "
                 "different password.\r\n\r\nIn other words, you cannot use that nickname.",
                 nullptr);
}

void on_nick_taken(ServerEvent *)
{
    error_dialog("Nickname taken", "That nickname is taken by someone else.", nullptr);
}

void on_cannot_change(ServerEvent *)
{
    error_dialog("Cannot change nickname",
                 std::string("Cannot change nickname.\r\nThe nickname you specified could be "
                             "banned, or just contains invalid characters.\r\n") +
                     BAD_NICK_RULES,
                 login_window_parent());
}

void send_all_lines(Connection *conn, const std::vector<std::string> &lines)
{
    for (const std::string &line : lines)
        irc_send_line(conn, line);
}

void on_login_complete(ServerEvent *ev)
{
    Connection *conn = ev->conn;
    const Account &acc = *conn->account;
    // The user may have left before the server finished greeting: nothing to complete.
    // A second end of the greeting (376 or 422 again) is no second login: another buddy
    // list would keep a pointer to the connection that the final clean-up frees.
    if (conn->user_quit || conn->registered)
        return;
    conn->registered = 1;
    // After a reconnection the buddy list kept through the wait comes back to life.
    BuddyList *bl = reconnect_completed(conn);
    if (!bl)
        bl = buddy_list_new(status_selector_new);
    conn->buddy_list = bl;
    gtk_window_set_title(GTK_WINDOW(bl->window),
                         (acc.nick + " - Quillwave Beta, " + QW_VERSION).c_str());
    bl->conn = conn;
    buddy_list_rebuild(bl);
    gtk_widget_show(bl->window);
    buddy_list_show_note(bl, login_nick_note(acc.nick, conn->nick, conn->nick_random));
    buddy_list_show_security(bl, conn->security);
    login_window_show_security(conn->security);
    if (!ascii_equal(conn->nick, acc.nick))
        irc_send_line(conn, "NS GHOST " + acc.nick + " " + acc.password);
    else if (!sasl_logged_in(conn)) // the services logged the user in already
        irc_send_line(conn, "NS REGISTER " + acc.password + " " + acc.email);
    irc_send_line(conn, "ISON NickServ");
    irc_send_line(conn, std::string("WATCH +") + SERVICES_WATCH_NICK);
    irc_send_line(conn, "MODE " + conn->nick + " -Z");

    std::vector<std::string> friends;
    for (const Friend &f : acc.friends)
        friends.push_back(f.name);
    send_all_lines(conn, watch_lines(friends));

    std::vector<std::string> autojoin;
    for (const FavouriteChat &c : acc.chats)
        if (c.autojoin)
            autojoin.push_back(c.name);
    send_all_lines(conn, join_lines(autojoin));

    // A room with a key is joined with it, on a line of its own.
    std::vector<std::string> open_rooms;
    for (ChatCont *cont : app_state.conversations)
        if (cont->kind == CHAT_CONT_ROOM && cont->rejoin_key.empty())
            open_rooms.push_back(cont->name);
    send_all_lines(conn, join_lines(open_rooms));
    for (ChatCont *cont : app_state.conversations)
        if (cont->kind == CHAT_CONT_ROOM && !cont->rejoin_key.empty()) {
            irc_send_line(conn, "JOIN #" + cont->name + " " + cont->rejoin_key);
            cont->rejoin_key.clear();
        }

    for (ChatCont *cont : app_state.conversations)
        if (cont->kind == CHAT_CONT_PRIVATE) {
            cont->conn = conn;
            chat_cont_write(cont, "<br><b>Connection restored</b> to Quillwave.", false);
        }
    tabs_apply_side(acc.side_tabs);
}

// The services refused the SASL login; NickServ gets the password instead. The note goes
// where the account's other server lines are kept, the "Raw recv" window.
void on_sasl_refused(ServerEvent *ev)
{
    if (ev->conn->buddy_list && ev->text)
        buddy_list_append_raw(ev->conn->buddy_list, "SASL login refused (" + *ev->text +
                                                        "); logging in through NickServ instead.");
}

const ReactionRow LOGIN_REACTIONS[] = {
    {EventKind::LoginTimedOut, on_login_timed_out, ReactionGate::Always},
    {EventKind::RegistrationRefused, on_registration_refused},
    {EventKind::AccountInUse, on_account_in_use},
    {EventKind::BadNick, on_bad_nick},
    {EventKind::AuthFailed, on_auth_failed},
    {EventKind::BadPassword, on_bad_password},
    {EventKind::BadEmail, on_bad_email},
    {EventKind::EmailInfo, on_email_info},
    {EventKind::NickRefused, on_nick_refused},
    {EventKind::NickTaken, on_nick_taken},
    {EventKind::CannotChangeNick, on_cannot_change},
    {EventKind::LoginComplete, on_login_complete},
    {EventKind::SaslRefused, on_sasl_refused},
};

} // namespace

void login_events_register()
{
    reactions_add(LOGIN_REACTIONS);
}

std::string login_nick_note(const std::string &wanted, const std::string &nick, bool random)
{
    if (ascii_equal(wanted, nick))
        return std::string();
    return wanted + " is in use; you are " + nick +
           (random ? " (made up: no nickname with \"_\" added was free)." : ".");
}

void login_own_nick_changed(Connection *conn)
{
    // The services freed the account's nickname and the user has it back.
    if (conn->buddy_list)
        buddy_list_show_note(conn->buddy_list,
                             login_nick_note(conn->account->nick, conn->nick, conn->nick_random));
}
