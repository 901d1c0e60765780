#include "irc/numerics.h"

#include "irc/connection.h"
#include "irc/dispatch.h"
#include "irc/registration.h"
#include "markup/text_helpers.h"

#include <glib.h>

namespace
{

std::string room_name(const std::string &word)
{
    return !word.empty() && word[0] == '#' ? word.substr(1) : word;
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
    post_server_event(EventKind::Presence, conn, ref, nick, std::nullopt, online ? "1" : "0");
}

// The numerics that refuse something in a room: "<room> :<reason>".
void room_refusal(EventKind kind, const std::string &rest, Connection *conn, IrcRef *ref)
{
    const std::vector<std::string> parts = split_max(rest, ' ', 2);
    if (parts.size() < 2)
        return;
    post_server_event(kind, conn, ref, std::nullopt, room_name(parts[0]));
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
        post_server_event(EventKind::NoSuchNick, conn, ref, std::nullopt, std::nullopt, parts[0]);
}

void numeric_cannot_send(const std::string &, const std::string &, const std::string &rest,
                         Connection *conn, IrcRef *ref)
{
    room_refusal(EventKind::CannotSend, rest, conn, ref);
}

void numeric_nick_change_refused(const std::string &, const std::string &, const std::string &,
                                 Connection *conn, IrcRef *ref)
{
    post_server_event(EventKind::NickChangeRefused, conn, ref, std::nullopt);
}

void numeric_watch_full(const std::string &, const std::string &, const std::string &rest,
                        Connection *conn, IrcRef *ref)
{
    const std::vector<std::string> parts = split_max(rest, ' ', 2);
    if (parts.size() == 2)
        post_server_event(EventKind::WatchFull, conn, ref, parts[0]);
}

void numeric_room_full(const std::string &, const std::string &, const std::string &rest,
                       Connection *conn, IrcRef *ref)
{
    room_refusal(EventKind::RoomFull, rest, conn, ref);
}

void numeric_invite_only(const std::string &, const std::string &, const std::string &rest,
                         Connection *conn, IrcRef *ref)
{
    room_refusal(EventKind::InviteOnly, rest, conn, ref);
}

void numeric_banned(const std::string &, const std::string &, const std::string &rest,
                    Connection *conn, IrcRef *ref)
{
    room_refusal(EventKind::Banned, rest, conn, ref);
}

void numeric_password_needed(const std::string &, const std::string &, const std::string &rest,
                             Connection *conn, IrcRef *ref)
{
    room_refusal(EventKind::PasswordNeeded, rest, conn, ref);
}

void numeric_too_many_rooms(const std::string &, const std::string &, const std::string &rest,
                            Connection *conn, IrcRef *ref)
{
    room_refusal(EventKind::TooManyRooms, rest, conn, ref);
}

void numeric_server_only(const std::string &, const std::string &, const std::string &rest,
                         Connection *conn, IrcRef *ref)
{
    room_refusal(EventKind::ServerOnly, rest, conn, ref);
}

void numeric_not_operator(const std::string &, const std::string &, const std::string &rest,
                          Connection *conn, IrcRef *ref)
{
    room_refusal(EventKind::AccessTooLow, rest, conn, ref);
}

void numeric_access_too_low(const std::string &, const std::string &, const std::string &rest,
                            Connection *conn, IrcRef *ref)
{
    if (split_max(rest, ' ', 2).size() == 2)
        post_server_event(EventKind::AccessTooLow, conn, ref, std::nullopt);
}

void numeric_cannot_kick(const std::string &, const std::string &, const std::string &,
                         Connection *conn, IrcRef *ref)
{
    post_server_event(EventKind::CannotKick, conn, ref, std::nullopt);
}
