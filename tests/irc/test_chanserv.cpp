// ChanServ's dialect as the connection thread reads it: the private-reply table, the two
// ban-entry parsers with their parenthesised groups, and the room announcements.
#include "irc/chanserv.h"
#include "irc/connection.h"

#include <gtest/gtest.h>

namespace
{

using E = ChanservEvent;

// One row of the private-reply table. room is the channel the reply names, without its leading
// '#', with its case kept ("#Den" gives "Den"), or empty when the event carries none.
struct ReplyCase {
    const char *text;
    ChanservEvent event;
    const char *room;
};

// Every row, then the same row with a required word missing (ignored, never the next row).
const ReplyCase REPLY_CASES[] = {
    {"DO_XOP: ADD: Access denied", E::AccessRefused, ""},
    {"do_xop: add: anything at all", E::AccessRefused, ""},
    {"DO_XOP: DEL: Access denied", E::RemovalRefused, ""},
    {"DO_XOP: DEL: bob not found on #den SOP list.", E::None, ""},
    {"ACCESS: Access denied for #den", E::AccessDenied, "den"},
    {"ACCESS: Access denied for", E::None, ""},
    {"SMARTBAN: ADD: Cannot add ban to #den - chatter is offline.", E::BanOffline, "den"},
    {"SMARTBAN: ADD: Access denied: #den needs permanent half-operator access.", E::BanAccess,
     "den"},
    {"SMARTBAN: ADD: *!*@host added to the #den ban list.", E::None, ""},
    {"SMARTBAN: ADD: Cannot add ban to", E::None, ""},
    {"SMARTBAN: ADD: Access denied: #den needs", E::None, ""},
    {"SMARTBAN: Mask *!*@host already banned in #den", E::AlreadyBanned, "den"},
    {"SMARTBAN: Mask *!*@host already banned in", E::None, ""},
    {"SMARTBAN: CHECKME: Channel #tmp is not registered", E::ListTemporary, "tmp"},
    {"SMARTBAN: CHECKME: Channel", E::None, ""},
    {"SMARTBAN: CLEAR: Access denied", E::ClearRefused, ""},
    {"SMARTBAN: CLEAR: Removed 2 bans from #den", E::None, ""},
    {"SMARTBAN: DEL: Access denied", E::DeleteRefused, ""},
    {"SMARTBAN: DEL: Ban *!*@h removed from #den", E::None, ""},
    {"SMARTBAN: CLEARME: Channel #tmp is not registered", E::ClearTemporary, "tmp"},
    {"SMARTBAN: CLEARME: Channel", E::None, ""},
    {"SMARTBAN: CLEARME: Access denied in #den", E::ClearLackingAccess, "den"},
    {"SMARTBAN: CLEARME: Access denied", E::None, ""},
    {"SMARTBAN: CLEARME: All bans in #den matching you were removed", E::AllCleared, "den"},
    {"smartban: clearme: ALL bans in #Den", E::AllCleared, "Den"},
    {"SMARTBAN: CLEARME: All bans", E::None, ""},
    {"SMARTBAN: CLEARME: Some bans in #den matching you could not be removed", E::SomeCleared,
     "den"},
    {"SMARTBAN: CLEARME: Some bans", E::None, ""},
    {"SMARTBAN: LIST: Channel #tmp is not registered", E::BanListDenied, "tmp"},
    {"SMARTBAN: LIST: Access denied in #den", E::BanListDenied, "den"},
    {"SMARTBAN: LIST: Access denied", E::None, ""},
    {"SMARTBAN: LIST: Start of #den ban list", E::BanListStart, "den"},
    {"SMARTBAN: LIST: Start of", E::None, ""},
    {"SMARTBAN: LIST: END of #den ban list", E::None, ""},
    // Fewer than three words: never a reply.
    {"SMARTBAN: CLEAR:", E::None, ""},
    {"DO_XOP: ADD:", E::None, ""},
    {"Something else entirely", E::None, ""},
    {"", E::None, ""},
};

TEST(ChanservReplies, EachRowOfTheTableAndItsMissingWords)
{
    // Each row is followed by the same reply cut short, and the cut one must give None rather than
    // falling through to a different event.
    for (const ReplyCase &c : REPLY_CASES) {
        SCOPED_TRACE(c.text);
        // A fresh Connection for each row, so list state left open by one row cannot change how
        // the next row is read.
        Connection conn;
        const ChanservReply r = chanserv_private_reply(c.text, &conn);
        EXPECT_EQ(r.event, c.event);
        EXPECT_EQ(r.room, c.room);
    }
}

// Access-list rows depend on state held in the Connection. The start line stores the room in
// access_list_channel, later rows take their room from it, and only the exact end line clears it.
TEST(ChanservReplies, AccessListRowsBelongToTheRoomNamedAtItsStart)
{
    Connection conn;
    // Before any start there is no room to give the row, so it is ignored.
    EXPECT_EQ(chanserv_private_reply("ACCESS_LIST: 1 SOP bob", &conn).event, E::None);
    ChanservReply start = chanserv_private_reply("Access list for #Den:", &conn);
    EXPECT_EQ(start.event, E::AccessListStart);
    EXPECT_EQ(start.room, "Den");
    EXPECT_EQ(conn.access_list_channel, std::optional<std::string>("Den"));

    ChanservReply row = chanserv_private_reply("ACCESS_LIST: 1 SOP bob", &conn);
    EXPECT_EQ(row.event, E::AccessRow);
    EXPECT_EQ(row.room, "Den");
    // For "ACCESS_LIST: 1 SOP bob" the level is the third word and the user the fourth.
    EXPECT_EQ(row.level, "SOP");
    EXPECT_EQ(row.user, "bob");
    // This row has no user word, so it is ignored even while the list is open.
    EXPECT_EQ(chanserv_private_reply("ACCESS_LIST: 2 AOP", &conn).event, E::None);

    // Only "list." ends the list.
    EXPECT_EQ(chanserv_private_reply("End of access lists", &conn).event, E::None);
    EXPECT_TRUE(conn.access_list_channel.has_value());
    EXPECT_EQ(chanserv_private_reply("End of access list.", &conn).event, E::None);
    EXPECT_FALSE(conn.access_list_channel.has_value());
    // Once the end line has cleared the room, rows are ignored again as they were before the
    // start.
    EXPECT_EQ(chanserv_private_reply("ACCESS_LIST: 3 VOP carl", &conn).event, E::None);
}

// A HAS line: the expiry and the set date are each a parenthesised group, the fields are joined by
// " - ", and the reason runs to the end of the line.
const char *const HAS_NEVER = "SMARTBAN: HAS: *!*@evil.host intended for troll expires: (never) - "
                              "set by alice - on (Sun Dec 13 20:03:06 2026) - ban reason: be nice";
// The expiry group spans several words and the reason is empty. Both must still give a row.
const char *const HAS_HOURS = "SMARTBAN: HAS: *!*@other intended for bob expires: (1 day 3 hours) "
                              "- set by carl - on (Mon Jan 4 10:00:00 2027) - ban reason: ";

// HAS lines count only while a LIST start has set ban_list_channel. The END line clears it, so the
// same line gives None both before and after the list.
TEST(ChanservReplies, BanListRowsOnlyBetweenStartAndEnd)
{
    Connection conn;
    EXPECT_EQ(chanserv_private_reply(HAS_NEVER, &conn).event, E::None);
    chanserv_private_reply("SMARTBAN: LIST: Start of #den ban list", &conn);
    EXPECT_EQ(conn.ban_list_channel, std::optional<std::string>("den"));

    ChanservReply row = chanserv_private_reply(HAS_NEVER, &conn);
    ASSERT_EQ(row.event, E::BanRow);
    EXPECT_EQ(row.room, "den");
    EXPECT_EQ(row.ban.hostmask, "*!*@evil.host");
    EXPECT_EQ(row.ban.ban_for, "troll");
    EXPECT_EQ(row.ban.expires_in, "never");
    EXPECT_EQ(row.ban.set_by, "alice");
    EXPECT_EQ(row.ban.set_date, "Sun Dec 13 20:03:06 2026");
    EXPECT_EQ(row.ban.reason, "be nice");
    // Each entry also carries the listed room, taken from ban_list_channel.
    EXPECT_EQ(row.ban.room, "den");

    ChanservReply second = chanserv_private_reply(HAS_HOURS, &conn);
    ASSERT_EQ(second.event, E::BanRow);
    EXPECT_EQ(second.ban.expires_in, "1 day 3 hours");
    EXPECT_EQ(second.ban.set_date, "Mon Jan 4 10:00:00 2027");
    EXPECT_EQ(second.ban.reason, "");

    EXPECT_EQ(chanserv_private_reply("SMARTBAN: LIST: END of #den ban list", &conn).event, E::None);
    EXPECT_FALSE(conn.ban_list_channel.has_value());
    EXPECT_EQ(chanserv_private_reply(HAS_NEVER, &conn).event, E::None);
}

// Many rows in one open list all stay with it. The hostmask size check shows each was parsed:
// "*!*@h0" is already 6 bytes.
TEST(ChanservReplies, AThousandBanRowsAllGoToTheListedRoom)
{
    Connection conn;
    chanserv_private_reply("SMARTBAN: LIST: Start of #den ban list", &conn);
    int rows = 0;
    for (int i = 0; i < 1000; ++i) {
        const std::string line = "SMARTBAN: HAS: *!*@h" + std::to_string(i) +
                                 " intended for n expires: (never) - set by a - on (d) - ban "
                                 "reason: r";
        const ChanservReply r = chanserv_private_reply(line, &conn);
        // Each comparison is a bool, so the sum counts only rows that passed all three checks.
        rows += r.event == E::BanRow && r.room == "den" && r.ban.hostmask.size() > 5;
    }
    EXPECT_EQ(rows, 1000);
}

// A MATCH line differs from a HAS line: "expires in" instead of "expires:", and "set by alice on"
// with no dash before "on". The reason's markup is kept as it is, as the check on b.reason shows.
const char *const MATCH_NEVER = "SMARTBAN: MATCH: *!*@evil.host intended for troll expires in "
                                "(never) - set by alice on (Sun Dec 13 20:03:06 2026) - ban "
                                "reason: go <b>away</b> now";

// Self-check replies collect entries into checkme_bans and checkme_matches only while
// checkme_channel is set by a CHECKME start. The CHECKME end reports BanViewer for that room and
// clears the room.
TEST(ChanservReplies, SelfCheckCollectsForItsRoomAndEndsInTheViewer)
{
    Connection conn;
    // An end without a start opens nothing.
    EXPECT_EQ(
        chanserv_private_reply("SMARTBAN: CHECKME: End of bans in #den matching you", &conn).event,
        E::None);
    // Entries before a start have no room to go to.
    chanserv_private_reply(MATCH_NEVER, &conn);
    // A REGMATCH line's hostmask is its fifth word, counting SMARTBAN: as the first.
    chanserv_private_reply("SMARTBAN: REGMATCH: Registered ban *!*@x matches you", &conn);
    EXPECT_TRUE(conn.checkme_bans.empty());
    EXPECT_TRUE(conn.checkme_matches.empty());

    // An entry for another room is planted here so the next check can show that a start with a
    // room empties the collection.
    conn.checkme_bans.push_back(BanEntry{"old", "old", "old", "old", "old", "old", "other"});
    chanserv_private_reply("SMARTBAN: CHECKME: Start of bans in #den matching you", &conn);
    EXPECT_EQ(conn.checkme_channel, std::optional<std::string>("den"));
    EXPECT_TRUE(conn.checkme_bans.empty()); // a start forgets the previous collection

    chanserv_private_reply(MATCH_NEVER, &conn);
    chanserv_private_reply("SMARTBAN: REGMATCH: Registered ban *!*@x matches you", &conn);
    chanserv_private_reply("SMARTBAN: REGMATCH: Registered ban", &conn); // missing word 5
    ASSERT_EQ(conn.checkme_bans.size(), 1u);
    const BanEntry &b = conn.checkme_bans.front();
    EXPECT_EQ(b.hostmask, "*!*@evil.host");
    EXPECT_EQ(b.ban_for, "troll");
    EXPECT_EQ(b.expires_in, "never");
    EXPECT_EQ(b.set_by, "alice");
    EXPECT_EQ(b.set_date, "Sun Dec 13 20:03:06 2026");
    EXPECT_EQ(b.reason, "go <b>away</b> now");
    EXPECT_EQ(b.room, "den");
    ASSERT_EQ(conn.checkme_matches.size(), 1u);
    EXPECT_EQ(conn.checkme_matches.front().hostmask, "*!*@x");
    EXPECT_EQ(conn.checkme_matches.front().room, "den");

    const ChanservReply end =
        chanserv_private_reply("SMARTBAN: CHECKME: End of bans in #den matching you", &conn);
    // The end returns the room even though checkme_channel is cleared by the same call.
    EXPECT_EQ(end.event, E::BanViewer);
    EXPECT_EQ(end.room, "den");
    EXPECT_FALSE(conn.checkme_channel.has_value());
    EXPECT_EQ(conn.checkme_bans.size(), 1u); // the viewer takes them, not the parser

    // A start without its room word only forgets the room.
    conn.checkme_channel = "den";
    chanserv_private_reply("SMARTBAN: CHECKME: Start of bans", &conn);
    EXPECT_FALSE(conn.checkme_channel.has_value());
    // Unlike the start with a room, this start does not touch the collected entries.
    EXPECT_EQ(conn.checkme_bans.size(), 1u);
}

// A start that never meets its end keeps collecting. Both lists must stop at exactly
// CHECKME_ENTRIES_MAX: they may not grow past it, and they may not drop below it.
TEST(ChanservReplies, ASelfCheckThatNeverEndsIsBounded)
{
    Connection conn;
    chanserv_private_reply("SMARTBAN: CHECKME: Start of bans in #den matching you", &conn);
    for (size_t i = 0; i < CHECKME_ENTRIES_MAX + 50; ++i) {
        chanserv_private_reply(MATCH_NEVER, &conn);
        chanserv_private_reply("SMARTBAN: REGMATCH: Registered ban *!*@x matches you", &conn);
    }
    EXPECT_EQ(conn.checkme_bans.size(), CHECKME_ENTRIES_MAX);
    EXPECT_EQ(conn.checkme_matches.size(), CHECKME_ENTRIES_MAX);
}

// Positions in these cases count from 1, so in "a (1 day 3 hours) b" position 2 is "(1" and the
// group closes at "hours)", position 5. A start outside the words, 0 or 3 in "a b", gives no
// group.
TEST(ChanservGroups, GroupsCloseAtTheFirstWordEndingInAParenthesis)
{
    struct Case {
        const char *text;
        size_t start;
        // A word without '(' forms a one-word group. A group that never closes runs to the last
        // word. One parenthesis comes off each end, so "((nested))" gives "(nested)" and "()"
        // gives an empty group.
        const char *group; // nullptr: no group
        size_t last;
    } cases[] = {
        {"a (never) b", 2, "never", 2},
        {"a (1 day 3 hours) b", 2, "1 day 3 hours", 5},
        {"a (open to the end", 2, "open to the end", 5},
        {"a plain", 2, "plain", 2},
        {"a (x) (y)", 2, "x", 2},
        {"a ((nested)) b", 2, "(nested)", 2},
        {"a ()", 2, "", 2},
        {"a b", 3, nullptr, 0},
        {"a b", 0, nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const auto g = chanserv_group(chanserv_words(c.text), c.start);
        if (!c.group) {
            EXPECT_FALSE(g.has_value());
            continue;
        }
        ASSERT_TRUE(g.has_value());
        // last is the position of the group's final word, which is where the caller goes on
        // reading.
        EXPECT_EQ(g->text(), c.group);
        EXPECT_EQ(g->last, c.last);
    }
}

// An entry is kept only if every labelled field is present. "ban reason:" with nothing after it is
// kept with an empty reason, but a line that stops at "ban" or earlier is dropped. An expiry group
// that never closes takes the rest of the line, so the words after it are not there and the entry
// is dropped.
TEST(ChanservParsers, EntriesMissingAWordAreDiscarded)
{
    // The room is passed in rather than read from a Connection, so these parsers are tested
    // without list state.
    const std::string room = "den";
    struct Case {
        const char *text;
        bool match; // a MATCH line, else a HAS line
        bool kept;
    } cases[] = {
        {MATCH_NEVER, true, true},
        {"SMARTBAN: MATCH: m intended for n expires in (never) - set by a on (d) - ban reason:",
         true, true},
        {"SMARTBAN: MATCH: m intended for n expires in (never) - set by a on (d) - ban", true,
         false},
        {"SMARTBAN: MATCH: m intended for n expires in (never) - set by a on", true, false},
        {"SMARTBAN: MATCH: m intended for n expires in (never) - set by", true, false},
        {"SMARTBAN: MATCH: m intended for n expires in (the group never closes - set by a", true,
         false},
        {"SMARTBAN: MATCH: m intended for n expires in", true, false},
        {HAS_NEVER, false, true},
        {"SMARTBAN: HAS: m intended for n expires: (never) - set by a - on (d) - ban", false,
         false},
        {"SMARTBAN: HAS: m intended for n expires: (never) - set by a -", false, false},
        {"SMARTBAN: HAS: m intended for n expires: (never", false, false},
        {"SMARTBAN: HAS: m intended for n expires:", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const auto words = chanserv_words(c.text);
        const auto entry =
            c.match ? chanserv_match_entry(words, room) : chanserv_has_entry(words, room);
        EXPECT_EQ(entry.has_value(), c.kept);
    }
}

// The expected pieces in order. reason marks the piece that carries the ban reason.
struct AnnouncementCase {
    const char *text;
    std::vector<AnnouncementPiece> pieces;
};

// Pieces are added one field at a time, and the first absent word ends the list. "SMARTBAN:
// EXPIRED: Ban *!*@h" is still an announcement but gives no pieces. CLEARED needs its fourth word
// to be ALL or SOME, in any case. Network words are HTML-escaped ("a&b" becomes "a&amp;b") except
// in the reason piece, whose "<b>x" stays as it is.
TEST(ChanservAnnouncements, FragmentsInOrderCutShortAtAMissingWord)
{
    const AnnouncementCase cases[] = {
        {"SMARTBAN: ADD: alice added ban *!*@h intended for troll - expires: (1 day) - ban "
         "reason: be nice",
         {{false, "<br><b><i>-- Ban added:</i> alice</b> added chatroom ban"},
          {false, " intended for <b>troll</b>"},
          {false, ", expires in 1 day"},
          {true, " - ban reason: be nice"}}},
        {"SMARTBAN: ADD: alice added ban *!*@h",
         {{false, "<br><b><i>-- Ban added:</i> alice</b> added chatroom ban"}}},
        {"SMARTBAN: ADD: alice added ban *!*@h intended for troll - expires: (never) - ban",
         {{false, "<br><b><i>-- Ban added:</i> alice</b> added chatroom ban"},
          {false, " intended for <b>troll</b>"},
          {false, ", expires in never"}}},
        {"SMARTBAN: BAN_REMOVED: bob removed ban *!*@h for troll - set by alice on (Sun Dec 13) "
         "- ban reason: spam",
         {{false, "<br><b><i>-- Ban removed:</i> bob</b> removed chatroom ban"},
          {false, " intended for <b>troll</b>"},
          {false, ", it was set by <b>alice</b>"},
          {false, " on Sun Dec 13"},
          {true, " - the reason was: spam"}}},
        {"SMARTBAN: EXPIRED: Ban *!*@h intended for troll has expired - set by alice on (Sun) - "
         "ban reason: a b",
         {{false, "<br><b><i>-- Ban expired:</i></b> Ban intended for <b>troll</b>"},
          {false, " - set by <b>alice</b>"},
          {false, " on Sun"},
          {true, " - had the reason: a b"}}},
        {"SMARTBAN: EXPIRED: Ban *!*@h", {}},
        {"SMARTBAN: CLEARED: bob cleared ALL bans",
         {{false, "<br><b><i>-- All bans removed:</i> bob</b> removed all chatroom bans"}}},
        {"SMARTBAN: CLEARED: bob cleared all bans",
         {{false, "<br><b><i>-- All bans removed:</i> bob</b> removed all chatroom bans"}}},
        {"SMARTBAN: CLEARED: bob cleared SOME bans",
         {{false, "<br><b><i>-- Some bans removed:</i> bob</b> removed all the chatroom bans "
                  "he/she could"}}},
        {"SMARTBAN: CLEARED: bob cleared", {}},
        {"SMARTBAN: BAN_CLEARME: carl removed ban *!*@h intended for carl because it also "
         "matched them - ban reason: oops",
         {{false, "<br><b><i>-- Ban removed:</i> carl</b> removed a chatroom ban"},
          {false, " intended for <b>carl</b> because it also banned him/her"},
          {true, " - the ban reason: oops"}}},
        // Words from the network never become markup.
        {"SMARTBAN: ADD: <i>x</i> added ban m intended for a&b - expires: (<b>) - ban reason: "
         "<b>x",
         {{false, "<br><b><i>-- Ban added:</i> &lt;i&gt;x&lt;/i&gt;</b> added chatroom ban"},
          {false, " intended for <b>a&amp;b</b>"},
          {false, ", expires in &lt;b&gt;"},
          {true, " - ban reason: <b>x"}}},
    };
    for (const AnnouncementCase &c : cases) {
        SCOPED_TRACE(c.text);
        // The announcement is recognised first, then its rest is turned into pieces. The two steps
        // are separate calls.
        const auto a = chanserv_room_announcement(c.text);
        ASSERT_TRUE(a.has_value());
        const auto pieces = chanserv_announcement_pieces(*a);
        // The sizes are checked with ASSERT, so the index loop below never reads past either
        // vector.
        ASSERT_EQ(pieces.size(), c.pieces.size());
        for (size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i].reason, c.pieces[i].reason) << i;
            EXPECT_EQ(pieces[i].text, c.pieces[i].text) << i;
        }
    }
}

// The first word must be exactly "SMARTBAN:" (so "SMARTBAN:ADD:" as one word fails), the second
// one of the five kinds (HAS is not one), and a third word must follow. Words are matched without
// case, and rest is the text after the kind word.
TEST(ChanservAnnouncements, OnlyTheFiveKindsOfSmartbanAreAnnouncements)
{
    for (const char *text : {"SMARTBAN: ADD:", "SMARTBAN: HAS: x", "NOTICE: ADD: x",
                             "SMARTBAN:ADD: x y", "hello there world", ""})
        EXPECT_FALSE(chanserv_room_announcement(text).has_value()) << text;
    const auto a = chanserv_room_announcement("smartban: expired: Ban x");
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->kind, Announcement::Expired);
    EXPECT_EQ(a->rest, "Ban x");
}

} // namespace
