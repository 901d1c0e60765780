/*
 * Answers the numerics and NickServ notices of a login. Nickname collisions before registration
 * are answered directly on the wire: first with the wanted name plus more underscores, then with a
 * random name. The other handlers set fields of conn, post a ServerEvent for the front end, or
 * both. NickServ notices are matched by exact text, and while an INFO reply is awaited that reply
 * consumes them all. A GLib timeout ends a login that is never greeted, and the batching helpers
 * split long name lists across several lines.
 */
#include "irc/registration.h"

#include "irc/capabilities.h"
#include "irc/connection.h"
#include "irc/dispatch.h"
#include "irc/front_end.h"
#include "irc/protect.h"
#include "markup/text_helpers.h"

#include <glib.h>

#include <cstdlib>
#include <memory>

namespace
{

const size_t BATCH_LIMIT = 500;

// Fills a ServerEvent of the given kind and hands it off. aux carries, for example, whether the
// user was already identified, as 0 or 1.
void post(EventKind kind, Connection *conn, IrcRef *ref, int force = 0, std::uintptr_t aux = 0)
{
    ServerEvent *ev = server_event_for(kind, conn, ref);
    ev->force = force;
    ev->aux = aux;
    irc_post_event(ev);
}

// The server never greeted the login: the front end ends it.
gboolean on_welcome_timeout(gpointer data)
{
    auto *conn = static_cast<Connection *>(data);
    // This runs from the GLib main loop rather than from a dispatch handler, so it takes m_protect
    // itself before it reads the connection.
    ProtectLock protect;
    // Returning FALSE removes the source, so the id is cleared first. That keeps
    // registration_stop_timer from removing it a second time.
    conn->welcome_timer = 0;
    // If a welcome has arrived or the user has quit by the time this fires, nothing is ended.
    if (!conn->welcomed && !conn->user_quit)
        irc_run_event_now(new_server_event(EventKind::LoginTimedOut, conn, nullptr));
    return FALSE;
}

// Appends item to the batch, sending the batch first when item would take it too far.
std::vector<std::string> batch(const char *head, const std::vector<std::string> &items,
                               size_t extra, const char *before, const char *after)
{
    std::vector<std::string> lines;
    std::string line = head;
    for (const std::string &item : items) {
        // The line != head test stops a single oversized item from flushing an empty line. Such an
        // item goes out on a line of its own, even past the limit. For example, watch_lines({"a",
        // "b"}) gives the single line "WATCH +a +b".
        if (line.size() + item.size() + extra >= BATCH_LIMIT && line != head) {
            lines.push_back(line);
            line = head;
        }
        line += before + item + after;
    }
    if (line != head)
        lines.push_back(line);
    return lines;
}

} // namespace

std::string random_nick()
{
    std::string nick(6, ' ');
    for (size_t i = 0; i < nick.size(); ++i)
        nick[i] = static_cast<char>((i == 0 || i == 2 ? 'a' : 'A') + std::rand() % 25);
    return nick;
}

std::vector<std::string> watch_lines(const std::vector<std::string> &nicks)
{
    return batch("WATCH", nicks, 2, " +", "");
}

std::vector<std::string> join_lines(const std::vector<std::string> &rooms)
{
    return batch("JOIN ", rooms, 3, "#", ",");
}

std::string next_free_nick(const std::string &wanted, const std::string &tried, size_t nick_len)
{
    // wanted, wanted_, wanted__, ... while the server takes that long a nickname.
    if (tried.size() >= wanted.size() && ascii_equal(tried.substr(0, wanted.size()), wanted) &&
        tried.find_first_not_of('_', wanted.size()) == std::string::npos &&
        tried.size() + 1 <= nick_len)
        return tried + "_";
    return std::string();
}

void registration_nick_in_use(const std::string &, const std::string &, const std::string &,
                              Connection *conn, IrcRef *ref)
{
    // Once registered, a collision is reported to the front end instead of being answered with
    // another NICK.
    if (conn->registered) {
        post(EventKind::NickTaken, conn, ref);
        return;
    }
    std::string next;
    // After a random nickname has been used, the underscore sequence does not resume, and each
    // further collision draws another random name.
    if (!conn->nick_random)
        next = next_free_nick(irc_login_details(conn).nick, conn->nick, conn->nick_len);
    if (next.empty()) {
        // The last resort; the login completion tells the user.
        next = random_nick();
        conn->nick_random = true;
    }
    conn->nick = next;
    irc_send_line(conn, "NICK " + conn->nick);
}

void registration_isupport(const std::string &, const std::string &, const std::string &rest,
                           Connection *conn, IrcRef *)
{
    for (const std::string &token : split_max(rest, ' ', 64)) {
        if (token.compare(0, 8, "NICKLEN=") != 0)
            continue;
        // strtoul gives 0 for a missing or non-numeric value. So "NICKLEN=" or "NICKLEN=abc"
        // leaves nick_len unchanged, as does any value of 512 or more.
        const unsigned long len = std::strtoul(token.c_str() + 8, nullptr, 10);
        if (len > 0 && len < 512)
            conn->nick_len = len;
    }
}

void registration_bad_nick(const std::string &, const std::string &, const std::string &,
                           Connection *conn, IrcRef *ref)
{
    if (conn->registered)
        post(EventKind::CannotChangeNick, conn, ref);
    else
        post(EventKind::BadNick, conn, ref, 1);
}

void registration_end_of_motd(const std::string &, const std::string &, const std::string &,
                              Connection *conn, IrcRef *ref)
{
    post(EventKind::LoginComplete, conn, ref, 1);
    sasl_post_failure_note(conn, ref);
}

void registration_welcome(const std::string &prefix, const std::string &, const std::string &,
                          Connection *conn, IrcRef *)
{
    conn->welcomed = 1;
    // The name the server gives itself: the sender of its lines without a prefix.
    if (!prefix.empty())
        conn->server_name = prefix;
    // Only after welcomed is set does the capability code learn of the welcome.
    cap_welcomed(conn);
}

void registration_refused(const std::string &, const std::string &, const std::string &rest,
                          Connection *conn, IrcRef *ref)
{
    // After the welcome these numerics are ordinary errors, not a refusal of the login.
    if (conn->welcomed)
        return;
    // "alice :Not enough parameters" and the like: the words after the colon.
    const std::string::size_type colon = rest.find(" :");
    // A rest with no " :" is passed on whole as the error text.
    registration_error(colon == std::string::npos ? rest : rest.substr(colon + 2), conn, ref);
}

void registration_error(const std::string &text, Connection *conn, IrcRef *ref)
{
    ServerEvent *ev = server_event_for(EventKind::RegistrationRefused, conn, ref);
    ev->force = 1;
    ev->text = text;
    irc_post_event(ev);
}

namespace
{
unsigned registration_timeout_s = REGISTRATION_TIMEOUT_S;
}

void registration_set_timeout(unsigned seconds)
{
    registration_timeout_s = seconds;
}

void registration_start_timer(Connection *conn)
{
    // The id is kept for registration_stop_timer. conn is handed over as a raw pointer, so the
    // source must be removed before the Connection goes away.
    conn->welcome_timer = g_timeout_add_seconds(registration_timeout_s, on_welcome_timeout, conn);
}

void registration_stop_timer(Connection *conn)
{
    // 0 means no timer is pending.
    if (conn->welcome_timer)
        g_source_remove(conn->welcome_timer);
    conn->welcome_timer = 0;
}

void registration_ison(const std::string &, const std::string &, const std::string &rest,
                       Connection *conn, IrcRef *ref)
{
    // Only an empty reply acts. In that case the services are marked offline, and AccountInUse is
    // posted if the current nick is not the login nickname.
    if (!rest.empty())
        return;
    if (!ascii_equal(conn->nick, irc_login_details(conn).nick))
        post(EventKind::AccountInUse, conn, ref);
    conn->services_online = 0;
}

bool info_is_email_line(const std::string &first, const std::string &second)
{
    // Anope words it "Email address:".
    return (ascii_equal(first, "E-mail") || ascii_equal(first, "Email")) &&
           ascii_equal(second, "address:");
}

bool info_reply_ended(const std::string &text)
{
    // The network's NickServ closes the reply with a line of its own; Anope sends none,
    // and its "Options:" row comes last. A nick without an account ends it at once.
    if (ascii_equal(text, "*** End of Info ***"))
        return true;
    if (text.compare(0, 8, "Options:") == 0)
        return true;
    const std::string unknown = " isn't registered.";
    // The length test demands at least one character between "Nick " and the ending. "Nick bob
    // isn't registered." (26 characters) passes, while "Nick  isn't registered." (23) does not.
    return text.compare(0, 5, "Nick ") == 0 && text.size() > 5 + unknown.size() &&
           text.compare(text.size() - unknown.size(), unknown.size(), unknown) == 0;
}

void nickserv_notice(const std::string &text, Connection *conn, IrcRef *ref)
{
    const LoginDetails acc = irc_login_details(conn);
    // While INFO is awaited, every NickServ notice returns here, and none reaches the rules below.
    if (conn->awaiting_info) {
        const std::vector<std::string> parts = split_max(text, ' ', 3);
        if (parts.size() == 3 && info_is_email_line(parts[0], parts[1])) {
            conn->awaiting_info = 0;
            ServerEvent *ev = server_event_for(EventKind::EmailInfo, conn, ref);
            // The third part, everything after the two matched words, is posted as the address.
            ev->text = parts[2];
            irc_post_event(ev);
        } else if (info_reply_ended(text)) {
            // No address in the reply: nothing to edit, and NickServ's next notices
            // must reach the rules below again.
            conn->awaiting_info = 0;
        }
        return;
    }
    if (ascii_equal(text, "please choose a different nick.")) {
        // After a SASL login the services know the user already.
        if (!sasl_logged_in(conn))
            irc_send_line(conn, "NS IDENTIFY " + acc.password);
    } else if (ascii_equal(text, "Password accepted - you are now recognized.")) {
        conn->identified = 1;
        irc_send_line(conn, "NS SET EMAIL " + acc.email);
    } else if (ascii_equal(text, "Password incorrect.")) {
        // A wrong password while already identified under another nickname sends the client back
        // to its login nickname and reports the nick refused. In any other case the identification
        // itself failed.
        if (conn->identified && !ascii_equal(conn->nick, acc.nick)) {
            irc_send_line(conn, "NICK :" + acc.nick);
            post(EventKind::NickRefused, conn, ref);
        } else {
            post(EventKind::AuthFailed, conn, ref);
        }
    } else if (ascii_equal(text, "Ghost with your nick has been killed.")) {
        // Once the ghost is gone the login nickname is taken back, and the user counts as
        // identified without another IDENTIFY.
        irc_send_line(conn, "NICK :" + acc.nick);
        conn->identified = 1;
    } else if (text.find("Please try again with a more obscure password.") != std::string::npos) {
        // aux tells the front end whether the user was already identified.
        post(EventKind::BadPassword, conn, ref, 0, conn->identified != 0);
    } else if (text.find("is not a valid e-mail address.") != std::string::npos) {
        post(EventKind::BadEmail, conn, ref, 0, conn->identified != 0);
    }
}
