/*
 * Turns server lines about conversations into events for the front end. Each traffic_ handler
 * takes the dispatcher's prefix, target and rest, pulls the nick, room and text out of them, and
 * posts a server event or answers the server with irc_send_line. Handlers run on the connection
 * thread and read or change the connection's nick and pending_names. Messages and notices share
 * one path through message, which drops ignored senders and hands CTCP-framed text to ctcp_request
 * and its table. Names replies collect in pending_names until the end-of-names reply moves that
 * room's entries into one event, and classify_quit reduces a quit message to the class digit and
 * text that quit_display later turns into a shown line.
 */
#include "irc/traffic.h"

#include "irc/chanserv.h"
#include "irc/connection.h"
#include "irc/dispatch.h"
#include "irc/front_end.h"
#include "irc/registration.h"
#include "markup/irc_codes.h"
#include "markup/irc_html.h"
#include "markup/text_helpers.h"
#include "qw_config.h"

#include <cstdlib>
#include <ctime>

namespace
{

// The byte that frames a CTCP request at both ends of a message's text.
const char CTCP_MARK = '\x01';
// The network's own announcement service.
const char NETWORK_ANNOUNCER[] = "Quillwave";

// Rooms travel without their '#': "#garden" gives "garden", while a nick or an empty target comes
// back unchanged; only one '#' is removed.
std::string room_name(const std::string &target)
{
    return !target.empty() && target[0] == '#' ? target.substr(1) : target;
}

// Escapes the names that quit_display fills into its HTML placeholders.
std::string esc(const std::string &text)
{
    return irc_markup_escape(text);
}

// --- CTCP ----------------------------------------------------------------------------

using CtcpHandler = void (*)(const std::string &nick, const std::string &target,
                             const std::string &argument, Connection *conn, IrcRef *ref);

// The answer is a NOTICE framed by CTCP_MARK, with the text of ctcp_version_text.
void ctcp_version(const std::string &nick, const std::string &, const std::string &,
                  Connection *conn, IrcRef *)
{
    irc_send_line(conn, "NOTICE " + nick + " :" + CTCP_MARK + "VERSION " + ctcp_version_text() +
                            CTCP_MARK);
}

// An ACTION without text is dropped; a room action carries the room without '#', a private one
// carries no room.
void ctcp_action(const std::string &nick, const std::string &target, const std::string &argument,
                 Connection *conn, IrcRef *ref)
{
    if (argument.empty())
        return;
    if (!target.empty() && target[0] == '#')
        post_server_event(EventKind::RoomAction, conn, ref, nick, room_name(target), argument);
    else
        post_server_event(EventKind::PrivateAction, conn, ref, nick, std::nullopt, argument);
}

// DCC is refused with a plain notice, not framed as CTCP.
void ctcp_dcc(const std::string &nick, const std::string &, const std::string &, Connection *conn,
              IrcRef *)
{
    irc_send_line(conn, "NOTICE " + nick + " :This client does not support DCC (yet) - Quillwave " +
                            QW_VERSION);
}

// Commands match without regard to case; one missing from the table gets no answer and no event.
const struct {
    const char *command;
    CtcpHandler handler;
} ctcp_table[] = {{"VERSION", ctcp_version}, {"ACTION", ctcp_action}, {"DCC", ctcp_dcc}};

// text begins and ends with CTCP_MARK, which message checks. "\x01ACTION waves\x01" splits into
// "\x01ACTION" and "waves\x01": the first character cut gives "ACTION", the trailing mark cut
// gives "waves". "\x01VERSION\x01" is one part, so the mark comes off the command and the argument
// stays empty.
void ctcp_request(const std::string &nick, const std::string &target, const std::string &text,
                  bool answerable, Connection *conn, IrcRef *ref)
{
    std::vector<std::string> parts = split_max(text, ' ', 2);
    std::string command = parts[0].substr(1);
    if (!command.empty() && command.back() == CTCP_MARK)
        command.pop_back();
    std::string argument = parts.size() > 1 ? parts[1] : std::string();
    if (!argument.empty() && argument.back() == CTCP_MARK)
        argument.pop_back();
    // For a notice (answerable false) only ACTION runs, since it posts an event and sends nothing
    // back.
    for (const auto &row : ctcp_table)
        if (ascii_equal(row.command, command) && (answerable || row.handler == ctcp_action)) {
            row.handler(nick, target, argument, conn, ref);
            return;
        }
}

} // namespace

// --- network-thread handlers ---------------------------------------------------------

void traffic_join(const std::string &prefix, const std::string &target, const std::string &rest,
                  Connection *conn, IrcRef *ref)
{
    // The user's own join is told apart by a case-blind match with conn->nick and carries no
    // account.
    const std::string nick = prefix_nick(prefix);
    if (ascii_equal(nick, conn->nick)) {
        post_server_event(EventKind::OwnJoin, conn, ref, nick, room_name(target), std::nullopt,
                          std::nullopt, prefix_host(prefix));
        return;
    }
    // With extended-join, rest begins with the account; "*" stays as no account, like an empty
    // rest.
    std::optional<std::string> account;
    if (!rest.empty()) {
        const std::string word = split_max(rest, ' ', 2)[0];
        if (!word.empty() && word != "*")
            account = word;
    }
    post_server_event(EventKind::Join, conn, ref, nick, room_name(target), std::nullopt,
                      std::move(account), prefix_host(prefix));
}

// Given target "gone" and rest "to lunch", the reason is "gone to lunch"; an empty target leaves
// no reason, posted as the user being back.
void traffic_away(const std::string &prefix, const std::string &target, const std::string &rest,
                  Connection *conn, IrcRef *ref)
{
    // The dispatcher cut the reason into its first word and the rest.
    std::optional<std::string> reason;
    if (!target.empty())
        reason = rest.empty() ? target : target + " " + rest;
    post_server_event(EventKind::AwayChanged, conn, ref, prefix_nick(prefix), std::nullopt,
                      std::move(reason));
}

void traffic_invite(const std::string &prefix, const std::string &, const std::string &rest,
                    Connection *conn, IrcRef *ref)
{
    const std::string nick = prefix_nick(prefix);
    // "alice :#garden", or the room alone: its first word.
    const std::string room = room_name(split_max(rest, ' ', 2)[0]);
    // An invitation without sender or room, or from an ignored nick or host, posts nothing.
    if (nick.empty() || room.empty() || irc_is_ignored(conn, nick, prefix_host(prefix)))
        return;
    post_server_event(EventKind::Invited, conn, ref, nick, room);
}

void traffic_account(const std::string &prefix, const std::string &target, const std::string &,
                     Connection *conn, IrcRef *ref)
{
    std::optional<std::string> account;
    // "*" marks a logout and is posted as no account.
    if (!target.empty() && target != "*")
        account = target;
    post_server_event(EventKind::AccountChanged, conn, ref, prefix_nick(prefix), std::nullopt,
                      std::move(account));
}

void traffic_part(const std::string &prefix, const std::string &target, const std::string &,
                  Connection *conn, IrcRef *ref)
{
    const std::string nick = prefix_nick(prefix);
    // A departure of the user's own nick is posted as OwnPart, anyone else's as Part.
    if (ascii_equal(nick, conn->nick))
        post_server_event(EventKind::OwnPart, conn, ref, nick, room_name(target), std::nullopt,
                          std::nullopt, prefix_host(prefix));
    else
        post_server_event(EventKind::Part, conn, ref, nick, room_name(target), std::nullopt,
                          std::nullopt, prefix_host(prefix));
}

void traffic_kick(const std::string &prefix, const std::string &target, const std::string &rest,
                  Connection *conn, IrcRef *ref)
{
    // rest is "bob :spamming": the kicked nick "bob" and the reason "spamming"; a line without a
    // reason word is dropped whole. The prefix nick is the kicker, and the kick is OwnKick when
    // the kicked nick is the user's.
    const std::vector<std::string> parts = split_max(rest, ' ', 2);
    if (parts.size() < 2)
        return;
    const std::string &kicked = parts[0];
    const std::string reason = without_leading(parts[1], ':');
    if (ascii_equal(kicked, conn->nick))
        post_server_event(EventKind::OwnKick, conn, ref, prefix_nick(prefix), room_name(target),
                          reason, kicked);
    else
        post_server_event(EventKind::Kick, conn, ref, prefix_nick(prefix), room_name(target),
                          reason, kicked);
}

// Classes: '1' for "Quit:", '2' for a word starting with '[', '3' for "Killed", '4' for "User" or
// "Banned", '5' for "Z:lined", '0' otherwise. Only class '0' keeps the first word: "Ping" with
// "timeout: 240 seconds" gives {'0', "Ping timeout: 240 seconds"}, while "Quit:" with "bye" gives
// {'1', "bye"}.
QuitClass classify_quit(const std::string &first_word, const std::string &remainder)
{
    const std::string first = without_leading(first_word, ':');
    if (ascii_equal(first, "Quit:"))
        return {'1', remainder};
    if (!first.empty() && first[0] == '[')
        return {'2', remainder};
    if (ascii_equal(first, "Killed"))
        return {'3', remainder};
    if (ascii_equal(first, "User") || ascii_equal(first, "Banned"))
        return {'4', remainder};
    if (ascii_equal(first, "Z:lined"))
        return {'5', remainder};
    return {'0', first + " " + remainder};
}

namespace
{

// The first %s is the removed nick, the second the administrator; both are escaped before filling,
// and the reason follows outside the HTML.
const char REMOVED_LINE[] = "<br><b><i>-- User removed:</i> %s</b> has been removed from Quillwave "
                            "chat by Administrator <b>%s</b>! Reason: ";

} // namespace

// Only the names placed in the HTML are escaped here; the reason comes back as plain text.
QuitDisplay quit_display(const std::string &nick, char cls, const std::string &text)
{
    switch (cls) {
    case '1':
        return {fill_placeholders(
                    "<br><b><i>-- Quit:</i> %s</b> has logged off Quillwave chat, with the "
                    "message: ",
                    {esc(nick)}),
                text};
    // A removal names its administrator and reason; a quit message that merely looks
    // like one ("[Leaving]", "Killed") has too few words and is shown as nothing at all
    // rather than as a removal by nobody.
    case '2': {
        // The text splits into at most five words: the fourth names the administrator and the
        // fifth, holding the rest, becomes the reason with its opening parenthesis skipped and one
        // closing parenthesis stripped.
        const std::vector<std::string> words = split_max(text, ' ', 5);
        if (words.size() < 5)
            return {"", ""};
        return {fill_placeholders(REMOVED_LINE, {esc(nick), esc(words[3])}),
                strip_closing_parens(skip_opening_paren(words[4]), 1)};
    }
    // The first word, opening parenthesis skipped, is the administrator, and the rest is the
    // reason with two closing parentheses stripped; a single word shows nothing.
    case '3': {
        const std::vector<std::string> words = split_max(text, ' ', 2);
        if (words.size() < 2)
            return {"", ""};
        return {fill_placeholders(REMOVED_LINE, {esc(nick), esc(skip_opening_paren(words[0]))}),
                strip_closing_parens(skip_opening_paren(words[1]), 2)};
    }
    case '4':
        return {fill_placeholders(
                    "<br><b><i>-- User banned:</i> %s</b> has been banned from Quillwave chat! "
                    "Reason: ",
                    {esc(nick)}),
                after_opening_paren(strip_closing_parens(text, 1))};
    case '5':
        return {
            fill_placeholders("<br><b><i>-- Z-lined:</i> %s</b> has been Z-lined (fast-ban) from "
                              "Quillwave chat! Reason: ",
                              {esc(nick)}),
            after_opening_paren(strip_closing_parens(text, 1))};
    // Covers class '0' and any character classify_quit does not produce.
    default:
        return {fill_placeholders(
                    "<br><b><i>-- Disconnected:</i> %s</b> has lost connection to Quillwave, "
                    "reason: ",
                    {esc(nick)}),
                text};
    }
}

KickDisplay kick_display(const std::string &kicker, const std::string &reason)
{
    KickDisplay shown;
    // ChanServ and any name with a dot, as server names have, are shown as "The server".
    shown.kicker = ascii_equal(kicker, "ChanServ") || kicker.find('.') != std::string::npos
                       ? "The server"
                       : kicker;
    const std::vector<std::string> parts = split_max(reason, ' ', 2);
    // Automatic only when the first word is exactly "SMARTBAN:", case included, and something
    // follows: "SMARTBAN: flooding" gives reason "flooding", while "SMARTBAN:" alone stays a plain
    // reason.
    shown.automatic = parts[0] == "SMARTBAN:" && parts.size() > 1;
    shown.reason = shown.automatic ? parts[1] : reason;
    return shown;
}

std::string ctcp_version_text()
{
    return std::string("Quillwave ") + QW_VERSION + " - IRC with style :: " + QW_NETWORK_SITE;
}

void traffic_quit(const std::string &prefix, const std::string &target, const std::string &rest,
                  Connection *conn, IrcRef *ref)
{
    const std::string nick = prefix_nick(prefix);
    // The user's own quit posts nothing.
    if (ascii_equal(nick, conn->nick))
        return;
    // The quit message's first word arrives as the target.
    const QuitClass q = classify_quit(target, rest);
    // The class digit travels in the event's room slot and the class text as its text.
    post_server_event(EventKind::Quit, conn, ref, nick, std::string(1, q.cls), q.text);
}

void traffic_nick(const std::string &prefix, const std::string &target, const std::string &,
                  Connection *conn, IrcRef *ref)
{
    const std::string nick = prefix_nick(prefix);
    const std::string new_nick = without_leading(target, ':');
    // conn->nick changes before the event, so later own-join, part and kick checks compare against
    // the new name; the event carries the old nick as sender and the new one as text.
    if (ascii_equal(nick, conn->nick))
        conn->nick = new_nick;
    post_server_event(EventKind::Nick, conn, ref, nick, std::nullopt, new_nick);
}

void traffic_topic(const std::string &prefix, const std::string &target, const std::string &rest,
                   Connection *conn, IrcRef *ref)
{
    post_server_event(EventKind::Topic, conn, ref, prefix_nick(prefix), room_name(target), rest);
}

void traffic_topic_reply(const std::string &, const std::string &, const std::string &rest,
                         Connection *conn, IrcRef *ref)
{
    // rest is the room and the trailing topic; without a topic nothing is posted, and the event
    // has no sender.
    const std::vector<std::string> parts = split_max(rest, ' ', 2);
    if (parts.size() < 2)
        return;
    post_server_event(EventKind::TopicReply, conn, ref, std::string(), room_name(parts[0]),
                      without_leading(parts[1], ':'));
}

void traffic_topic_info(const std::string &, const std::string &, const std::string &rest,
                        Connection *conn, IrcRef *ref)
{
    // rest is the room, the setter and the time; the setter goes in the sender slot and the time
    // text in the event's text, and a line with fewer than three parts is dropped.
    const std::vector<std::string> parts = split_max(rest, ' ', 4);
    if (parts.size() < 3)
        return;
    // Standard servers send the time, the last parameter, in the trailing form.
    post_server_event(EventKind::TopicInfo, conn, ref, parts[1], room_name(parts[0]),
                      without_leading(parts[2], ':'));
}

void traffic_names(const std::string &, const std::string &, const std::string &rest,
                   Connection *conn, IrcRef *)
{
    // The first two characters of rest, the list's kind and a space as in "= ", are skipped. "=
    // #garden :@alice +bob ~@dave" gives room "garden" with alice an operator, bob a citizen and
    // dave both chat owner and operator.
    if (rest.size() < 3)
        return;
    const std::vector<std::string> parts = split_max(rest.substr(2), ' ', 2);
    const std::string room = room_name(parts[0]);
    const std::string names = parts.size() > 1 ? without_leading(parts[1], ':') : std::string();
    for (const std::string &name : split_max(names, ' ', std::string::npos)) {
        NamesEntry entry;
        entry.room = room;
        size_t i = 0;
        // continue goes on to the next prefix character, so prefixes may stack; break stops at the
        // first character that is none of them.
        for (; i < name.size(); ++i) {
            switch (name[i]) {
            case '~':
                entry.chat_owner = true;
                continue;
            case '&':
                entry.great_operator = true;
                continue;
            case '@':
                entry.operator_ = true;
                continue;
            case '%':
                entry.half_operator = true;
                continue;
            case '+':
                entry.citizen = true;
                continue;
            }
            break;
        }
        entry.nick = name.substr(i);
        // A name of prefix characters only adds no entry.
        if (!entry.nick.empty())
            conn->pending_names.push_back(std::move(entry));
    }
    // Lists that never end must not grow the client without limit; the oldest entries
    // belong to them, a list still arriving is at the end.
    while (conn->pending_names.size() > PENDING_NAMES_MAX)
        conn->pending_names.pop_front();
}

void traffic_names_end(const std::string &, const std::string &, const std::string &rest,
                       Connection *conn, IrcRef *ref)
{
    // Only entries for this room, compared without regard to case, move out; entries of lists
    // still arriving stay in pending_names.
    const std::string room = room_name(split_max(rest, ' ', 2)[0]);
    auto entries = std::make_shared<std::list<NamesEntry>>();
    for (auto it = conn->pending_names.begin(); it != conn->pending_names.end();) {
        // next is taken before splice, because splice moves the node at it into entries.
        auto next = std::next(it);
        if (ascii_equal(it->room, room))
            entries->splice(entries->end(), conn->pending_names, it);
        it = next;
    }
    ServerEvent *ev = server_event_for(EventKind::NamesEnd, conn, ref);
    ev->channel = room;
    ev->data = std::move(entries);
    irc_post_event(ev);
    // After the names are posted, the room's modes are asked for.
    irc_send_line(conn, "MODE #" + room);
}

namespace
{

// A notice carries answers: answering its CTCP as well would let two clients answer
// each other for ever.
void message(const std::string &prefix, const std::string &target, const std::string &rest,
             bool answerable, Connection *conn, IrcRef *ref)
{
    // NickServ and ChanServ are never dropped by the ignore list.
    const std::string nick = prefix_nick(prefix);
    if (!ascii_equal(nick, "NickServ") && !ascii_equal(nick, "ChanServ") &&
        irc_is_ignored(conn, nick, prefix_host(prefix)))
        return;
    // Text must be longer than two characters and framed at both ends, so "\x01\x01" is shown as
    // plain text.
    if (rest.size() > 2 && rest.front() == CTCP_MARK && rest.back() == CTCP_MARK) {
        ctcp_request(nick, target, rest, answerable, conn, ref);
        return;
    }
    // A private message's room slot holds the target unchanged, which is the user's nick.
    if (!target.empty() && target[0] == '#')
        post_server_event(EventKind::RoomMessage, conn, ref, nick, room_name(target), rest);
    else
        post_server_event(EventKind::PrivateMessage, conn, ref, nick, room_name(target), rest);
}

} // namespace

void traffic_privmsg(const std::string &prefix, const std::string &target, const std::string &rest,
                     Connection *conn, IrcRef *ref)
{
    // A PRIVMSG's CTCP requests may be answered.
    message(prefix, target, rest, true, conn, ref);
}

bool from_services(const std::string &prefix, const Connection *conn)
{
    // Anyone may take the nick "ChanServ" on a network without services; where services
    // run and are online they hold their nicks themselves.
    return ascii_equal(prefix_host(prefix), QW_SERVICES_HOST) || conn->services_online;
}

void traffic_notice(const std::string &prefix, const std::string &target, const std::string &rest,
                    Connection *conn, IrcRef *ref)
{
    // Before registration, notices addressed to "AUTH" are dropped.
    if (!conn->registered && ascii_equal(target, "AUTH"))
        return;
    const std::string sender = prefix_nick(prefix);
    // The text is trimmed of spaces before it goes to services, the announcer or message.
    const std::string text = trim_space(rest);
    const bool services = from_services(prefix, conn);
    if (services && ascii_equal(sender, "NickServ")) {
        nickserv_notice(text, conn, ref);
        return;
    }
    // ChanServ speaks a dialect of its own; its notices are never a user's message.
    if (services && ascii_equal(sender, "ChanServ")) {
        chanserv_notice(target, text, conn, ref);
        return;
    }
    // Whether the user wants to see it is the account's business (SystemMessage).
    if (ascii_equal(sender, NETWORK_ANNOUNCER)) {
        post_server_event(EventKind::SystemMessage, conn, ref, sender, std::nullopt, text);
        return;
    }
    // Any other sender with a dot, a server, posts nothing.
    if (sender.find('.') != std::string::npos)
        return;
    // A notice reaches message with answerable false, so only its ACTION can run.
    message(prefix, target, text, false, conn, ref);
}
