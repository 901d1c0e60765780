/*
 * Turns ChanServ notices into events for the front end. chanserv_notice sends notices addressed to
 * a room through chanserv_room_announcement, keyed on the word after "SMARTBAN:". Other notices go
 * through chanserv_private_reply, which takes the first REPLY_TABLE row matching the leading
 * words. Multi-line replies keep state on the Connection between lines: a start line records the
 * room in access_list_channel, checkme_channel or ban_list_channel, the row lines are attributed
 * to it, and the end line clears it.
 */
#include "irc/chanserv.h"

#include "irc/connection.h"
#include "irc/dispatch.h"
#include "irc/front_end.h"
#include "markup/irc_codes.h"
#include "markup/irc_html.h"
#include "markup/text_helpers.h"

#include <memory>

namespace
{

using Words = std::vector<std::string>;

// Word n counts from 1, as the tables number them. n must lie between 1 and w.size(); nothing here
// checks it.
const std::string &word(const Words &w, size_t n)
{
    return w[n - 1];
}

// A room word names the room with one "#" in front.
std::string room_word(const Words &w, size_t n)
{
    const std::string &room = word(w, n);
    return !room.empty() && room[0] == '#' ? room.substr(1) : room;
}

// Empty when first is past the last word.
std::string join_from(const Words &w, size_t first)
{
    std::string out;
    for (size_t n = first; n <= w.size(); ++n) {
        if (n > first)
            out += ' ';
        out += word(w, n);
    }
    return out;
}

// A row whose act is none posts its event for the room of word room_at (0: no room).
struct ReplyRow {
    const char *w1, *w2, *w3; // nullptr: any word
    // needs is never below room_at, nor below the highest word the row's act reads. The exception
    // is checkme_start, which counts for itself. This is what keeps word in range.
    size_t needs;             // the words that must exist
    ChanservEvent event;
    size_t room_at;
    void (*act)(const Words &w, Connection *conn, ChanservReply &out);
};

void access_list_start(const Words &w, Connection *conn, ChanservReply &out)
{
    // From "Access list for #chat:", the fourth word gives "chat", with its ":" dropped;
    // ACCESS_LIST: rows then go to that room until the end line.
    std::string room = room_word(w, 4);
    if (!room.empty() && room.back() == ':')
        room.pop_back();
    conn->access_list_channel = room;
    out.event = ChanservEvent::AccessListStart;
    out.room = room;
}

void access_list_end(const Words &w, Connection *conn, ChanservReply &)
{
    // Only an end line whose fourth word is "list." closes the list.
    if (ascii_equal(word(w, 4), "list."))
        conn->access_list_channel.reset();
}

void access_row(const Words &w, Connection *conn, ChanservReply &out)
{
    if (!conn->access_list_channel)
        return;
    out.event = ChanservEvent::AccessRow;
    out.room = *conn->access_list_channel;
    out.level = word(w, 3);
    out.user = word(w, 4);
}

void ban_add_refused(const Words &w, Connection *, ChanservReply &out)
{
    // Word 3 picks the refusal; with neither word, the reply stays None and nothing is posted.
    if (ascii_equal(word(w, 3), "Cannot")) {
        out.event = ChanservEvent::BanOffline;
        out.room = room_word(w, 7);
    } else if (ascii_equal(word(w, 3), "Access")) {
        out.event = ChanservEvent::BanAccess;
        out.room = room_word(w, 5);
    }
}

void checkme_start(const Words &w, Connection *conn, ChanservReply &)
{
    // Reset first, so a start line of fewer than seven words leaves no room open, and the REGMATCH
    // and MATCH lines after it are ignored.
    conn->checkme_channel.reset();
    if (w.size() < 7)
        return;
    conn->checkme_channel = room_word(w, 7);
    // The collections are emptied only here, at the next start; the end line leaves them on conn.
    conn->checkme_bans.clear();
    conn->checkme_matches.clear();
}

void checkme_end(const Words &, Connection *conn, ChanservReply &out)
{
    if (!conn->checkme_channel)
        return;
    out.event = ChanservEvent::BanViewer;
    out.room = *conn->checkme_channel;
    conn->checkme_channel.reset();
}

void regmatch(const Words &w, Connection *conn, ChanservReply &)
{
    // Each list stops growing at CHECKME_ENTRIES_MAX entries, and later lines are dropped.
    if (conn->checkme_channel && conn->checkme_matches.size() < CHECKME_ENTRIES_MAX)
        conn->checkme_matches.push_back(MatchEntry{word(w, 5), *conn->checkme_channel});
}

void match(const Words &w, Connection *conn, ChanservReply &)
{
    if (!conn->checkme_channel || conn->checkme_bans.size() >= CHECKME_ENTRIES_MAX)
        return;
    // A line too short for a full entry is dropped.
    if (auto entry = chanserv_match_entry(w, *conn->checkme_channel))
        conn->checkme_bans.push_back(std::move(*entry));
}

void ban_list_start(const Words &w, Connection *conn, ChanservReply &out)
{
    conn->ban_list_channel = room_word(w, 5);
    out.event = ChanservEvent::BanListStart;
    out.room = *conn->ban_list_channel;
}

void ban_list_end(const Words &, Connection *conn, ChanservReply &)
{
    conn->ban_list_channel.reset();
}

// Rows only for the room named when the list started: a row after the end has none.
void ban_row(const Words &w, Connection *conn, ChanservReply &out)
{
    if (!conn->ban_list_channel)
        return;
    auto entry = chanserv_has_entry(w, *conn->ban_list_channel);
    if (!entry)
        return;
    out.event = ChanservEvent::BanRow;
    out.room = *conn->ban_list_channel;
    out.ban = std::move(*entry);
}

using E = ChanservEvent;

// First matching row wins; a matching row whose words are missing ends the search.
const ReplyRow REPLY_TABLE[] = {
    {"DO_XOP:", "ADD:", nullptr, 0, E::AccessRefused, 0, nullptr},
    {"DO_XOP:", "DEL:", "Access", 0, E::RemovalRefused, 0, nullptr},
    {"ACCESS:", nullptr, nullptr, 5, E::AccessDenied, 5, nullptr},
    {"Access", "list", "for", 4, E::None, 0, access_list_start},
    {"End", "of", "access", 4, E::None, 0, access_list_end},
    {"ACCESS_LIST:", nullptr, nullptr, 4, E::None, 0, access_row},
    {"SMARTBAN:", "ADD:", nullptr, 7, E::None, 0, ban_add_refused},
    {"SMARTBAN:", "Mask", nullptr, 7, E::AlreadyBanned, 7, nullptr},
    {"SMARTBAN:", "CHECKME:", "Start", 0, E::None, 0, checkme_start},
    {"SMARTBAN:", "CHECKME:", "End", 7, E::None, 0, checkme_end},
    {"SMARTBAN:", "CHECKME:", "Channel", 4, E::ListTemporary, 4, nullptr},
    {"SMARTBAN:", "REGMATCH:", nullptr, 5, E::None, 0, regmatch},
    {"SMARTBAN:", "CLEAR:", "Access", 0, E::ClearRefused, 0, nullptr},
    {"SMARTBAN:", "DEL:", "Access", 0, E::DeleteRefused, 0, nullptr},
    {"SMARTBAN:", "CLEARME:", "Channel", 4, E::ClearTemporary, 4, nullptr},
    {"SMARTBAN:", "CLEARME:", "Access", 6, E::ClearLackingAccess, 6, nullptr},
    {"SMARTBAN:", "CLEARME:", "All", 6, E::AllCleared, 6, nullptr},
    {"SMARTBAN:", "CLEARME:", "Some", 6, E::SomeCleared, 6, nullptr},
    {"SMARTBAN:", "MATCH:", nullptr, 9, E::None, 0, match},
    {"SMARTBAN:", "LIST:", "Channel", 4, E::BanListDenied, 4, nullptr},
    {"SMARTBAN:", "LIST:", "Access", 6, E::BanListDenied, 6, nullptr},
    {"SMARTBAN:", "LIST:", "Start", 5, E::None, 0, ban_list_start},
    {"SMARTBAN:", "LIST:", "END", 7, E::None, 0, ban_list_end},
    {"SMARTBAN:", "HAS:", nullptr, 8, E::None, 0, ban_row},
};

bool row_matches(const ReplyRow &row, const Words &w)
{
    // A null word matches anything; a required word beyond the end fails the row.
    const char *const wanted[] = {row.w1, row.w2, row.w3};
    for (size_t i = 0; i < 3; ++i)
        if (wanted[i] && (w.size() <= i || !ascii_equal(w[i], wanted[i])))
            return false;
    return true;
}

// --- Room announcements ---

struct Step {
    // WORD fills the %s of text with word at. GROUP appends the parenthesised group that starts at
    // word at. REASON_AFTER_GROUP takes the reason from four words past the last group word and
    // ignores at. REASON_AT takes the reason from word at.
    enum Kind { WORD, GROUP, REASON_AFTER_GROUP, REASON_AT } kind;
    size_t at; // the word (WORD, GROUP, REASON_AT)
    const char *text;
};

// Keyed by the selector word of a "SMARTBAN:" room notice. The steps number the words of the rest
// after that selector, so word 1 is the one following it. Cleared has no steps: cleared_pieces
// builds its single piece.
const struct {
    const char *word;
    Announcement kind;
    std::vector<Step> steps;
} ANNOUNCEMENTS[] = {
    {"ADD:",
     Announcement::Add,
     {{Step::WORD, 1, "<br><b><i>-- Ban added:</i> %s</b> added chatroom ban"},
      {Step::WORD, 7, " intended for <b>%s</b>"},
      {Step::GROUP, 10, ", expires in"},
      {Step::REASON_AFTER_GROUP, 0, " - ban reason:"}}},
    {"BAN_REMOVED:",
     Announcement::BanRemoved,
     {{Step::WORD, 1, "<br><b><i>-- Ban removed:</i> %s</b> removed chatroom ban"},
      {Step::WORD, 6, " intended for <b>%s</b>"},
      {Step::WORD, 10, ", it was set by <b>%s</b>"},
      {Step::GROUP, 12, " on"},
      {Step::REASON_AFTER_GROUP, 0, " - the reason was:"}}},
    {"EXPIRED:",
     Announcement::Expired,
     {{Step::WORD, 5, "<br><b><i>-- Ban expired:</i></b> Ban intended for <b>%s</b>"},
      {Step::WORD, 11, " - set by <b>%s</b>"},
      {Step::GROUP, 13, " on"},
      {Step::REASON_AFTER_GROUP, 0, " - had the reason:"}}},
    {"CLEARED:", Announcement::Cleared, {}},
    {"BAN_CLEARME:",
     Announcement::BanClearme,
     {{Step::WORD, 1, "<br><b><i>-- Ban removed:</i> %s</b> removed a chatroom ban"},
      {Step::WORD, 7, " intended for <b>%s</b> because it also banned him/her"},
      {Step::REASON_AT, 16, " - the ban reason:"}}},
};

std::string with_word(const char *format, const std::string &w)
{
    std::string out = format;
    // Only the first %s is replaced, with the word escaped; a format without one comes back
    // unchanged.
    const size_t at = out.find("%s");
    if (at != std::string::npos)
        out.replace(at, 2, irc_markup_escape(w));
    return out;
}

std::vector<AnnouncementPiece> cleared_pieces(const Words &w)
{
    // Word 1 is who cleared, and word 3 chooses between "all" and "some"; any word but "ALL" gives
    // "some".
    if (w.size() < 3)
        return {};
    const char *format =
        ascii_equal(word(w, 3), "ALL")
            ? "<br><b><i>-- All bans removed:</i> %s</b> removed all chatroom bans"
            : "<br><b><i>-- Some bans removed:</i> %s</b> removed all the chatroom bans he/she "
              "could";
    return {{false, with_word(format, word(w, 1))}};
}

std::string reason_text(const char *lead, const Words &w, size_t first)
{
    std::string out = lead;
    for (size_t n = first; n <= w.size(); ++n)
        out += " " + word(w, n);
    return out;
}

} // namespace

std::vector<std::string> chanserv_words(const std::string &text)
{
    // Every single space splits, so "a  b" gives "a", "" and "b", and a trailing space gives an
    // empty last word.
    Words out;
    if (text.empty())
        return out;
    size_t from = 0;
    for (;;) {
        const size_t space = text.find(' ', from);
        out.push_back(text.substr(from, space - from));
        if (space == std::string::npos)
            return out;
        from = space + 1;
    }
}

std::string WordGroup::text() const
{
    std::string out;
    for (size_t i = 0; i < words.size(); ++i)
        out += (i ? " " : "") + words[i];
    return out;
}

std::optional<WordGroup> chanserv_group(const Words &w, size_t start)
{
    // Callers check that start is in range before calling, then use the result without a check.
    if (start < 1 || start > w.size())
        return std::nullopt;
    WordGroup g;
    // The group runs from start to the first word ending in ")", or to the last word. For example,
    // "(2" at 10 and "days)" at 11 give "2 days" with last 11.
    for (size_t n = start; n <= w.size(); ++n) {
        const std::string &original = word(w, n);
        std::string shown = original;
        if (n == start && !shown.empty() && shown[0] == '(')
            shown.erase(0, 1);
        g.words.push_back(shown);
        g.last = n;
        if (!original.empty() && original.back() == ')')
            break;
    }
    // Only the first word loses "(", and only the last kept word loses ")"; a group that never
    // closes keeps its last word whole.
    std::string &last = g.words.back();
    if (!last.empty() && last.back() == ')')
        last.pop_back();
    return g;
}

namespace
{

// Both entry kinds: hostmask word 3, target word 6, the expiry group from expiry_at; then
// "- set by" setter, date_gap - 4 words, the set-date group; then two words and the reason.
std::optional<BanEntry> ban_entry(const Words &w, const std::string &room, size_t expiry_at,
                                  size_t date_gap)
{
    // Checking expiry_at, then E + date_gap, then D + 3 against the word count keeps each group
    // start and the setter in range.
    if (w.size() < expiry_at)
        return std::nullopt;
    BanEntry e;
    e.room = room;
    e.hostmask = word(w, 3);
    e.ban_for = word(w, 6);
    const auto expiry = chanserv_group(w, expiry_at);
    // For MATCH (expiry_at 9, date_gap 6): an expiry group over words 9-10 gives E 10, the setter
    // at word 14 and the date group from word 16. If that group spans words 16-17, D is 17, at
    // least 20 words are needed, and the reason starts at word 21.
    const size_t E = expiry->last;
    if (w.size() < E + date_gap)
        return std::nullopt;
    e.expires_in = expiry->text();
    e.set_by = word(w, E + 4);
    const auto date = chanserv_group(w, E + date_gap);
    const size_t D = date->last;
    if (w.size() < D + 3)
        return std::nullopt;
    e.set_date = date->text();
    // With exactly D + 3 words, the reason is empty.
    e.reason = join_from(w, D + 4);
    return e;
}

} // namespace

// MATCH: the expiry group from word 9, one word between the setter and the set date.
std::optional<BanEntry> chanserv_match_entry(const Words &w, const std::string &room)
{
    return ban_entry(w, room, 9, 6);
}

// HAS: the expiry group from word 8, two words between the setter and the set date.
std::optional<BanEntry> chanserv_has_entry(const Words &w, const std::string &room)
{
    return ban_entry(w, room, 8, 7);
}

ChanservReply chanserv_private_reply(const std::string &text, Connection *conn)
{
    ChanservReply out;
    const Words w = chanserv_words(text);
    if (w.size() < 3)
        return out;
    for (const ReplyRow &row : REPLY_TABLE) {
        if (!row_matches(row, w))
            continue;
        if (w.size() < row.needs)
            return out;
        // A row with an act decides its own event. It may change only conn state and leave None,
        // so nothing is posted.
        if (row.act) {
            row.act(w, conn, out);
        } else {
            out.event = row.event;
            if (row.room_at)
                out.room = room_word(w, row.room_at);
        }
        return out;
    }
    return out;
}

std::optional<RoomAnnouncement> chanserv_room_announcement(const std::string &text)
{
    // Needs at least two spaces. "SMARTBAN: ADD: x" gives selector "ADD:" and rest "x", while
    // "SMARTBAN: ADD:" alone gives none.
    const size_t first = text.find(' ');
    if (first == std::string::npos)
        return std::nullopt;
    const size_t second = text.find(' ', first + 1);
    if (second == std::string::npos || !ascii_equal(text.substr(0, first), "SMARTBAN:"))
        return std::nullopt;
    const std::string selector = text.substr(first + 1, second - first - 1);
    for (const auto &a : ANNOUNCEMENTS)
        if (ascii_equal(selector, a.word))
            return RoomAnnouncement{a.kind, text.substr(second + 1)};
    return std::nullopt;
}

std::vector<AnnouncementPiece> chanserv_announcement_pieces(const RoomAnnouncement &a)
{
    const Words w = chanserv_words(a.rest);
    if (a.kind == Announcement::Cleared)
        return cleared_pieces(w);
    std::vector<AnnouncementPiece> out;
    for (const auto &ann : ANNOUNCEMENTS) {
        if (ann.kind != a.kind)
            continue;
        size_t group_last = 0;
        for (const Step &step : ann.steps) {
            // With no group before it, group_last is 0, so the reason is taken from word 4.
            const size_t at = step.kind == Step::REASON_AFTER_GROUP ? group_last + 4 : step.at;
            // A step whose word is missing ends the output there, returning the pieces built so
            // far.
            if (at < 1 || at > w.size())
                return out;
            switch (step.kind) {
            case Step::WORD:
                out.push_back({false, with_word(step.text, word(w, at))});
                break;
            case Step::GROUP: {
                const auto group = chanserv_group(w, at);
                std::string html = step.text;
                for (const std::string &g : group->words)
                    html += " " + irc_markup_escape(g);
                out.push_back({false, html});
                // For ADD, a group over words 10-11 sets group_last to 11, so the reason starts at
                // word 15.
                group_last = group->last;
                break;
            }
            case Step::REASON_AFTER_GROUP:
            case Step::REASON_AT:
                // Reason pieces are the only ones marked true.
                out.push_back({true, reason_text(step.text, w, at)});
                break;
            }
        }
    }
    return out;
}

void chanserv_notice(const std::string &target, const std::string &text, Connection *conn,
                     IrcRef *ref)
{
    // A notice to a room counts only as a "SMARTBAN:" announcement; anything else there is
    // ignored.
    if (!target.empty() && target[0] == '#') {
        const auto a = chanserv_room_announcement(text);
        if (!a)
            return;
        ServerEvent *ev = server_event_for(EventKind::RoomAnnouncement, conn, ref);
        ev->channel = target.substr(1);
        ev->text = a->rest;
        // The kind travels as an integer in aux, with the unparsed rest as the text.
        ev->aux = static_cast<std::uintptr_t>(a->kind);
        irc_post_event(ev);
        return;
    }
    ChanservReply reply = chanserv_private_reply(text, conn);
    // Replies that matched nothing, or only changed conn state, post no event.
    if (reply.event == ChanservEvent::None)
        return;
    ServerEvent *ev = server_event_for(EventKind::ChanservReply, conn, ref);
    ev->data = std::make_shared<ChanservReply>(std::move(reply));
    irc_post_event(ev);
}
