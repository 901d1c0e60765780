// Tags in front of a server line: parsed, unescaped and taken off before the handlers see
// the line; a "time" tag becomes the moment of the line's events.
#include "irc/connection.h"
#include "irc/message_tags.h"
#include "socket_pair_connection.h"

#include <gtest/gtest.h>
#include <string>

TEST(MessageTags, ValuesUnescape)
{
    struct Case {
        const char *escaped, *plain;
    } cases[] = {
        {"plain", "plain"},
        {"a\\:b", "a;b"},
        {"a\\sb", "a b"},
        {"back\\\\slash", "back\\slash"},
        {"cr\\rlf\\n", "cr\rlf\n"},
        {"\\x\\y", "xy"},   // any other escaped character stands for itself
        {"ends\\", "ends"}, // a lone backslash at the end goes
        {"\\\\\\", "\\"},   // an escaped backslash, then a lone one
        {"", ""},
        {"\\s\\s", "  "},
    };
    for (const Case &c : cases)
        EXPECT_EQ(unescape_tag_value(c.escaped), c.plain) << c.escaped;
}

TEST(MessageTags, LinesLoseTheirTags)
{
    struct Case {
        const char *line;
        const char *rest;
        MessageTags tags;
    } cases[] = {
        {":srv PING :x", ":srv PING :x", {}},
        {"@a=1;b=two\\sw :bob PRIVMSG #r :hi", ":bob PRIVMSG #r :hi", {{"a", "1"}, {"b", "two w"}}},
        {"@flag :bob AWAY", ":bob AWAY", {{"flag", ""}}},
        {"@a=1;a=2 X Y", "X Y", {{"a", "2"}}},                             // the last value counts
        {"@+draft/x=y;;=z;k= X Y", "X Y", {{"+draft/x", "y"}, {"k", ""}}}, // empty keys go
        {"@a=1   :bob QUIT", ":bob QUIT", {{"a", "1"}}}, // every space after the tags
        {"@only=tags", "", {{"only", "tags"}}},
        {"@", "", {}},
        {"@ ", "", {}},
        {"@;;; X Y", "X Y", {}},
        {"@a=\\ X Y", "X Y", {{"a", ""}}},
        {"no @tags here", "no @tags here", {}},
    };
    for (const Case &c : cases) {
        MessageTags tags{{"stale", "1"}};
        EXPECT_EQ(strip_message_tags(c.line, &tags), c.rest) << c.line;
        EXPECT_EQ(tags, c.tags) << c.line;
    }
}

TEST(ServerTime, OnlyWholeUtcTimesCount)
{
    struct Case {
        const char *value;
        long long seconds;
    } cases[] = {
        {"2026-12-14T01:02:03.456Z", 1797210123},
        {"2026-12-14T01:02:03Z", 1797210123},
        {"2026-12-14T01:02:03.1Z", 1797210123},
        {"2024-02-29T23:59:59.000Z", 1709251199}, // a leap day
        {"2000-03-01T12:00:00.000Z", 951912000},
        // Anything else is no time: the line keeps the local one.
        {"", 0},
        {"yesterday", 0},
        {"2026-12-14T01:02:03", 0},       // no zone
        {"2026-12-14T01:02:03+01:00", 0}, // another zone form
        {"2026-12-14T01:02:03.Z", 0},
        {"2026-13-14T01:02:03.000Z", 0},
        {"2026-00-14T01:02:03.000Z", 0},
        {"2025-02-29T01:02:03.000Z", 0}, // no leap day that year
        {"2026-04-31T01:02:03.000Z", 0},
        {"2026-12-14T24:00:00.000Z", 0},
        {"2026-12-14T01:60:00.000Z", 0},
        {"2026-12-14 01:02:03.000Z", 0},
        {"1969-12-31T23:59:59.000Z", 0},
        {"2026-12-14T01:02:03.000Zjunk", 0},
        {"+026-12-14T01:02:03.000Z", 0},
        {"1797210123", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parse_server_time(c.value), c.seconds) << c.value;
}

using TaggedLines = SocketPairLines;

TEST_F(TaggedLines, HandlersSeeTheLineWithoutTagsAndEventsCarryTheTime)
{
    struct Case {
        const char *line;
        EventKind kind;
        const char *text;
        long long time;
    } cases[] = {
        {"@time=2026-12-14T01:02:03.456Z :bob!b@h PRIVMSG #lobby :hi", EventKind::RoomMessage, "hi",
         1797210123},
        {"@msgid=1;time=2026-12-14T01:02:03Z :bob!b@h PRIVMSG me :psst", EventKind::PrivateMessage,
         "psst", 1797210123},
        {":bob!b@h PRIVMSG #lobby :untagged", EventKind::RoomMessage, "untagged", 0},
        {"@time=soon :bob!b@h PRIVMSG #lobby :bad time", EventKind::RoomMessage, "bad time", 0},
        {"@account=bob :bob!b@h TOPIC #lobby :new", EventKind::Topic, "new", 0},
    };
    for (const Case &c : cases) {
        front_end_.clear();
        process_line(c.line, &conn_, ref_);
        const auto raw = front_end_.of_kind(EventKind::RawLine);
        ASSERT_EQ(raw.size(), 1u) << c.line;
        EXPECT_EQ(*raw[0]->text, c.line) << "the raw view shows the line as it came";
        const auto events = front_end_.of_kind(c.kind);
        ASSERT_EQ(events.size(), 1u) << c.line;
        EXPECT_EQ(events[0]->text.value_or("-"), c.text) << c.line;
        EXPECT_EQ(events[0]->time, c.time) << c.line;
        // Nothing of one line's tags is left for the next.
        EXPECT_TRUE(conn_.line_tags.empty()) << c.line;
        EXPECT_EQ(conn_.line_time, 0) << c.line;
    }
}

TEST_F(TaggedLines, PingWithTagsIsStillAnswered)
{
    process_line("@time=2026-12-14T01:02:03Z PING :irc.example", &conn_, ref_);
    EXPECT_EQ(sent(), "PONG :irc.example\r\n");
}

TEST_F(TaggedLines, GarbageTagsNeverReachTheHandlers)
{
    for (const char *line : {"@", "@@@", "@=;=;=", "@a=\\", "@ ", "@x :bob", "@;"}) {
        front_end_.clear();
        process_line(line, &conn_, ref_);
        for (const ServerEvent *ev : front_end_.events())
            EXPECT_EQ(ev->kind, EventKind::RawLine) << line;
        EXPECT_TRUE(conn_.line_tags.empty()) << line;
    }
    EXPECT_EQ(sent(), "");
}
