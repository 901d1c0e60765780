/*
 * Handles numeric replies that either set a field on the Connection or are posted as server events
 * for the GUI. A list of pending invitations on the Connection is filled by irc_send_invite and
 * drained by the 341, 443, 401 and 482 handlers. This lets answers to invitations the user sent be
 * told apart from other replies. Room refusals share room_refusal, and WATCH presence replies
 * share presence, which treats the services nick apart.
 */
#include "irc/numerics.h"

#include "irc/connection.h"
#include "irc/dispatch.h"
#include "irc/registration.h"
#include "markup/text_helpers.h"

#include <glib.h>

namespace
{

// Drops one leading "#", if any.
std::string room_name(const std::string &word)
{
    return !word.empty() && word[0] == '#' ? word.substr(1) : word;
}

// --- handlers ------------------------------------------------------------------------

void presence(const std::string &rest, Connection *conn, IrcRef *ref, bool online)
{
    const std::string nick = split_max(rest, ' ', 2)[0];
    // The services nick's presence only updates the connection's flags and posts no event; going
    // offline also clears identified.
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
    // A refusal needs both the room and a reason; with fewer words nothing is posted.
    const std::vector<std::string> parts = split_max(rest, ' ', 2);
    if (parts.size() < 2)
        return;
    post_server_event(kind, conn, ref, std::nullopt, room_name(parts[0]));
}

// The oldest invitation still waiting for its answer that matches, taken off the list.
bool take_pending_invite(Connection *conn, const std::string &nick, const std::string &room)
{
    // The front of the list is the oldest invitation, so the first match wins. An empty nick or
    // room matches any, which lets 482 match by room and 401 by nick.
    for (auto it = conn->pending_invites.begin(); it != conn->pending_invites.end(); ++it)
        if ((nick.empty() || ascii_equal(it->nick, nick)) &&
            (room.empty() || ascii_equal(it->room, room))) {
            conn->pending_invites.erase(it);
            return true;
        }
    return false;
}

// The nickname and the room of an invitation's answer: "<nick> <#room>" as servers send it
// now, "<#room> <nick>" as some older ones did; the room may come as the trailing word.
bool invite_words(const std::string &rest, std::string *nick, std::string *room)
{
    // At most three words; a third word is split off but not used.
    std::vector<std::string> words = split_max(rest, ' ', 3);
    if (words.size() < 2)
        return false;
    // A colon is stripped from every word, so a room sent as ":#room" still counts as a room.
    for (std::string &w : words)
        if (!w.empty() && w[0] == ':')
            w.erase(0, 1);
    // Example: "alice #lobby" and "#lobby :alice" both give nick "alice" and room "lobby".
    const bool room_first = !words[0].empty() && words[0][0] == '#';
    *nick = room_first ? words[1] : words[0];
    *room = room_name(room_first ? words[0] : words[1]);
    return !nick->empty() && !room->empty();
}

} // namespace

void irc_send_invite(Connection *conn, const std::string &nick, const std::string &room)
{
    // The room is stored without "#", matching what room_name gives for the answers. Past
    // PENDING_INVITES_MAX, the oldest invitations are dropped first.
    conn->pending_invites.push_back({nick, room_name(room)});
    while (conn->pending_invites.size() > PENDING_INVITES_MAX)
        conn->pending_invites.pop_front();
    irc_send_line(conn, "INVITE " + nick + " #" + room_name(room));
}

void numeric_inviting(const std::string &, const std::string &, const std::string &rest,
                      Connection *conn, IrcRef *ref)
{
    std::string nick, room;
    if (!invite_words(rest, &nick, &room))
        return;
    // 341 is posted whether or not a pending invitation matched; a match is only removed from the
    // list.
    take_pending_invite(conn, nick, room);
    post_server_event(EventKind::Inviting, conn, ref, nick, room);
}

void numeric_user_on_channel(const std::string &, const std::string &, const std::string &rest,
                             Connection *conn, IrcRef *ref)
{
    std::string nick, room;
    // Only an invitation draws this answer, but only one the user sent is explained.
    if (invite_words(rest, &nick, &room) && take_pending_invite(conn, nick, room))
        post_server_event(EventKind::InviteeInRoom, conn, ref, nick, room);
}

void numeric_not_channel_operator(const std::string &prefix, const std::string &target,
                                  const std::string &rest, Connection *conn, IrcRef *ref)
{
    const std::vector<std::string> parts = split_max(rest, ' ', 2);
    // When an invitation to this room is pending, 482 is reported as its refusal and the
    // invitation is removed. Otherwise it is handled as a too-low rank through
    // numeric_not_operator.
    if (parts.size() == 2 && take_pending_invite(conn, "", room_name(parts[0])))
        post_server_event(EventKind::InviteRefused, conn, ref, std::nullopt, room_name(parts[0]));
    else
        numeric_not_operator(prefix, target, rest, conn, ref);
}

namespace
{

// The text of a server information reply: servers put counts in front of it ("5 5
// :Current global users 5, max 5"), which only clutter the dialog.
std::string information_text(const std::string &rest)
{
    // Example: "5 5 :Current global users 5, max 5" gives "Current global users 5, max 5". A text
    // that starts with " :" or has a letter before it is kept whole.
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
    // Only stored on the Connection; no event is posted.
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
    // npos splits rest into all of its words.
    const std::vector<std::string> parts = split_max(rest, ' ', std::string::npos);
    // An invitation to nobody is answered: its room's next 482 is about something else.
    if (!parts.empty())
        take_pending_invite(conn, parts[0], "");
    // Only a reply of at least three words is posted, with the nick as the event's text.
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
    // The reply's text is ignored; the event carries no nick or room.
    post_server_event(EventKind::NickChangeRefused, conn, ref, std::nullopt);
}

void numeric_watch_full(const std::string &, const std::string &, const std::string &rest,
                        Connection *conn, IrcRef *ref)
{
    const std::vector<std::string> parts = split_max(rest, ' ', 2);
    // The event carries the reply's first word as its nick.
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
    // Needs two parts, as a room refusal does, but posts no room.
    if (split_max(rest, ' ', 2).size() == 2)
        post_server_event(EventKind::AccessTooLow, conn, ref, std::nullopt);
}

void numeric_cannot_kick(const std::string &, const std::string &, const std::string &,
                         Connection *conn, IrcRef *ref)
{
    // Posted for any 972, with no nick or room.
    post_server_event(EventKind::CannotKick, conn, ref, std::nullopt);
}
