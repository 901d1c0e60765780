#include "irc/connection.h"
#include "recording_front_end.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// A Connection whose socket is one end of a socket pair; the test reads the other end.
class Transport : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
        conn_.socket = fds_[0];
        ref_ = irc_ref_new(&conn_);
    }
    void TearDown() override
    {
        // The recorded events are never run here: let go of what they hold.
        front_end_.clear();
        g_object_unref(ref_);
        close(fds_[0]);
        close(fds_[1]);
    }
    std::string sent()
    {
        shutdown(fds_[0], SHUT_WR);
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = read(fds_[1], buf, sizeof buf)) > 0)
            out.append(buf, size_t(n));
        return out;
    }
    std::vector<std::string> raw_lines()
    {
        std::vector<std::string> out;
        for (const ServerEvent *ev : front_end_.of_kind(EventKind::RawLine))
            out.push_back(ev->text.value_or(""));
        return out;
    }
    RecordingFrontEnd front_end_;
    int fds_[2];
    Connection conn_;
    IrcRef *ref_ = nullptr;
};

} // namespace

TEST_F(Transport, LongLinesAreCutTo510BytesAndEndInCarriageReturnLineFeed)
{
    irc_send_line(&conn_, std::string(600, 'x'));
    irc_send_line(&conn_, "short");
    EXPECT_EQ(sent(), std::string(510, 'x') + "\r\nshort\r\n");
}

TEST_F(Transport, SendAllReportsWhatWentOut)
{
    size_t len = 5;
    EXPECT_EQ(send_all(fds_[0], "hello", &len), 0);
    EXPECT_EQ(len, 5u);
    close(fds_[1]);
    fds_[1] = -1;
    len = 5;
    EXPECT_EQ(send_all(fds_[0], "again", &len), -1);
    EXPECT_EQ(len, 0u);
}

TEST_F(Transport, PingSplitAcrossReadsIsAnsweredOnce)
{
    assemble_lines("PI", &conn_, ref_);
    EXPECT_EQ(conn_.carry, "PI");
    assemble_lines("NG :token 42\r\n", &conn_, ref_);
    EXPECT_EQ(conn_.carry, "");
    EXPECT_EQ(sent(), "PONG :token 42\r\n");
    EXPECT_EQ(raw_lines(), (std::vector<std::string>{"PING :token 42"}));
}

TEST_F(Transport, EveryLineEndGivesTheSameLines)
{
    assemble_lines("A one\r\nB two\nC th\rree\n\rD four\n", &conn_, ref_);
    EXPECT_EQ(raw_lines(), (std::vector<std::string>{"A one", "B two", "C three", "D four"}));
}

TEST_F(Transport, OneWordLinesAreNeitherShownNorDispatched)
{
    assemble_lines("PING\nWORD\nPING :x\n", &conn_, ref_);
    EXPECT_EQ(raw_lines(), (std::vector<std::string>{"PING :x"}));
    EXPECT_EQ(sent(), "PONG :x\r\n");
}

TEST_F(Transport, CarryNeverGrowsPastItsBufferWhateverTheChunks)
{
    assemble_lines("X ", &conn_, ref_);
    for (size_t chunk : {1u, 7u, 1024u, 1023u, 3u, 1024u, 1024u, 1024u}) {
        assemble_lines(std::string(chunk, 'a'), &conn_, ref_);
        EXPECT_LE(conn_.carry.size(), LINE_MESSAGE_MAX);
    }
    EXPECT_EQ(conn_.carry.size(), LINE_MESSAGE_MAX);
    assemble_lines(" end\nPING :after\n", &conn_, ref_);
    ASSERT_EQ(raw_lines().size(), 2u);
    // The over-long line keeps its start; what came after the bound is gone, not its middle.
    EXPECT_EQ(raw_lines()[0], "X " + std::string(LINE_MESSAGE_MAX - 2, 'a'));
    EXPECT_EQ(sent(), "PONG :after\r\n");
}

namespace
{

bool all_texts_valid_utf8(const std::vector<ServerEvent *> &events)
{
    for (const ServerEvent *ev : events) {
        for (const auto *field : {&ev->nick, &ev->host, &ev->channel, &ev->text, &ev->extra})
            if (*field && !g_utf8_validate((*field)->data(), (*field)->size(), nullptr))
                return false;
    }
    return true;
}

} // namespace

// A message longer than its bound, read in the server's chunks, with every width of
// character straddling the bound: the line is cut before the straddling character, every
// text handed on is valid UTF-8, and the line after it is whole.
TEST_F(Transport, OverlongLineIsCutAtACharacterBoundary)
{
    struct Case {
        const char *what;
        std::string head; // the line's start, up to the long room name
        std::string unit; // the character the name repeats
    } cases[] = {
        {"two-byte room name", ":bob!b@h JOIN #", "\xc3\xa9"},
        {"three-byte topic", ":bob!b@h TOPIC #r :", "\xe2\x98\x83"},
        {"four-byte room name", ":bob!b@h JOIN #", "\xf0\x9f\x98\x80"},
        {"shifted four-byte", ":bob!b@h JOIN #x", "\xf0\x9f\x98\x80"},
        {"shifted three-byte", ":bob!b@h JOIN #xy", "\xe2\x98\x83"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string line = c.head;
        while (line.size() < LINE_MESSAGE_MAX + 2600)
            line += c.unit;
        const std::string wire = line + "\r\nPING :after\r\n";
        for (size_t at = 0; at < wire.size(); at += 1000) {
            const std::string chunk = wire.substr(at, 1000);
            assemble_lines(connection_decode_chunk(&conn_, chunk.data(), chunk.size()), &conn_,
                           ref_);
        }
        const std::vector<std::string> raw = raw_lines();
        ASSERT_EQ(raw.size(), 2u);
        EXPECT_TRUE(g_utf8_validate(raw[0].data(), raw[0].size(), nullptr));
        EXPECT_EQ(line.compare(0, raw[0].size(), raw[0]), 0) << "not the line's start";
        EXPECT_LE(raw[0].size(), LINE_MESSAGE_MAX);
        EXPECT_GT(raw[0].size(), LINE_MESSAGE_MAX - c.unit.size());
        EXPECT_EQ(raw[1], "PING :after");
        EXPECT_TRUE(all_texts_valid_utf8(front_end_.events()));
        front_end_.clear();
    }
}

// A NUL byte ends the text of its own line only: the rest of that line is dropped, the
// lines after it in the same read (and in later reads) arrive whole.
TEST_F(Transport, NulEndsOnlyItsOwnLine)
{
    const std::string first("PRIVMSG #a :hi\0junk\r\nPRIVMSG #a :second\r\nPRIVMSG #a :th", 55);
    const std::string second("ird\0x\0y\r\nPING :t\r\n", 18);
    for (const std::string &chunk : {first, second})
        assemble_lines(connection_decode_chunk(&conn_, chunk.data(), chunk.size()), &conn_, ref_);
    EXPECT_EQ(raw_lines(), (std::vector<std::string>{"PRIVMSG #a :hi", "PRIVMSG #a :second",
                                                     "PRIVMSG #a :third", "PING :t"}));
    EXPECT_EQ(sent(), "PONG :t\r\n");
}

TEST_F(Transport, ErrorLinesAreClassified)
{
    conn_.welcomed = 1; // before the welcome an ERROR only refuses the login
    assemble_lines("ERROR :Closing Link: bob[h] (Quit: bye)\nERROR :too few\n", &conn_, ref_);
    const std::vector<ServerEvent *> &events = front_end_.events();
    ASSERT_EQ(events.size(), 3u); // two raw lines and one ERROR event
    EXPECT_EQ(events.back()->kind, EventKind::RawLine);
    const ServerEvent *err = events[1];
    EXPECT_EQ(err->kind, EventKind::ServerError);
    EXPECT_EQ(err->channel.value_or(""), "1");
    EXPECT_EQ(err->text.value_or(""), "bye)");
}

TEST_F(Transport, DecodingRepairsBytesButKeepsCharactersCutByTheRead)
{
    const std::string snow = "\xe2\x98\x83";
    EXPECT_EQ(connection_decode_chunk(&conn_, "a\xe2\x98", 3), "a");
    EXPECT_EQ(connection_decode_chunk(&conn_, "\x83 b", 3), snow + " b");
    EXPECT_EQ(connection_decode_chunk(&conn_, "x\xe9y", 3), "x?y");
    EXPECT_EQ(connection_decode_chunk(&conn_, "nul\0gone", 8), std::string("nul\0gone", 8));
    EXPECT_EQ(connection_decode_chunk(&conn_, "\xff\xfe", 2), "??");
    // Repair never eats a valid character after a broken byte.
    EXPECT_EQ(connection_decode_chunk(&conn_, "\xe9\xf0\x9f\x98\x80!", 6), "?\xf0\x9f\x98\x80!");
}

TEST(DisconnectReason, ClassTable)
{
    struct Case {
        const char *reason;
        char cls;
        const char *text;
    } cases[] = {
        {"(Quit: bye)", '1', "bye)"},
        {"(Quit: \x02"
         "bold\x02 bye)",
         '1', "bold bye)"},
        {"([irc.example] Local kill by Admin (spam))", '2', "Local kill by Admin (spam))"},
        {"(Killed (Admin (flood)))", '3', "(Admin (flood)))"},
        {"(User has been banned from Quillwave (spam))", '4',
         "has been banned from Quillwave (spam))"},
        {"(Banned (x))", '4', "(x))"},
        {"(Z:lined (abuse))", '5', "(abuse))"},
        {"(Throttled: Reconnecting too fast)", '0', "Throttled: Reconnecting too fast)"},
        {"(Ping timeout: 240 seconds)", '0', "Ping timeout: 240 seconds)"},
        {"nospace", '0', "Unknown reason"},
        {"two words", '0', "Unknown reason"},
        {"x quit: three", '1', "three"}, // a word without "(" is the second one
        {"( rest", '0', "Unknown reason"},
        {":( rest", '0', "Unknown reason"},
    };
    for (const auto &c : cases) {
        DisconnectReason r = classify_disconnect_reason(c.reason);
        EXPECT_EQ(r.cls, c.cls) << c.reason;
        EXPECT_EQ(r.text, c.text) << c.reason;
    }
}

TEST(DisconnectOutcome, TextsAndKinds)
{
    struct Case {
        char cls;
        const char *text;
        bool user_quit;
        int kind;
        const char *reason;
        const char *extra;
    } cases[] = {
        {'1', "bye)", false, 1, "bye", ""},
        {'1', "bye)", true, 6, "", ""},
        {'2', "Local kill by Admin (spam))", false, 2, "spam", "Admin"},
        {'2', "too few parts", false, 0, "", ""},
        {'3', "(Admin (flood)))", false, 3, "flood", "Admin"},
        {'3', "nospace", false, 0, "", ""},
        {'4', "has been banned from Quillwave (spam))", false, 4, "spam", "spam"},
        {'4', "no parenthesis", false, 4, "", ""},
        {'5', "(abuse))", false, 5, "abuse", "abuse"},
        {'0', "Throttled: Reconnecting too fast)", false, 6,
         "you're trying to reconnect too fast! Wait awhile.",
         "you're trying to reconnect too fast! Wait awhile."},
        {'0', "Unknown reason", false, 6, "Unknown reason", "Unknown reason"},
        {'0', "Closed (by peer)", false, 6, "by peer", "by peer"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(1, c.cls) + " " + c.text);
        DisconnectOutcome o = disconnect_outcome(c.cls, c.text, c.user_quit);
        EXPECT_EQ(o.kind, c.kind);
        if (o.kind == 0)
            continue;
        EXPECT_EQ(o.reason, c.reason);
        EXPECT_EQ(o.extra, c.extra);
    }
    EXPECT_EQ(disconnect_outcome('1', "bye)", false).html,
              "<br><b>You have quit Quillwave</b>, with the message: ");
    // The administrator's name comes from the server: it is text, never markup.
    EXPECT_EQ(disconnect_outcome('2', "Local kill by <i>Eve</i> (x))", false).html,
              "<br><b><i>You have been removed</i></b> from Quillwave chat by Administrator "
              "<b>&lt;i&gt;Eve&lt;/i&gt;</b>! Reason: ");
}

TEST(DisconnectDialog, TitlesAndTexts)
{
    EXPECT_FALSE(disconnect_dialog_text(0, "", "").has_value());
    EXPECT_FALSE(disconnect_dialog_text(1, "", "").has_value());
    auto removed = disconnect_dialog_text(3, "Admin", "flood");
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->title, "You have been removed.");
    EXPECT_EQ(removed->text, "You've been removed from Quillwave by Administrator Admin\r\nReason: "
                             "flood\r\n\r\nIf you are not sure what this means, please reconnect "
                             "and join the help channel.\r\nHelp->Join help chat");
    auto banned = disconnect_dialog_text(4, "spam", "");
    ASSERT_TRUE(banned);
    EXPECT_EQ(banned->title, "You have been banned.");
    EXPECT_EQ(banned->text.rfind("You've been banned from Quillwave!\r\nReason: spam\r\n\r\nIf you "
                                 "are not sure what this means, please visit our forums at ",
                                 0),
              0u);
    EXPECT_EQ(disconnect_dialog_text(5, "x", "")->title, "You have been Z-lined (fast-banned).");
    EXPECT_EQ(disconnect_dialog_text(6, "x", "")->title, "Lost connection.");
}

// Tags and message are bounded apart: whatever the tags' length up to IRCv3's bound (and
// past it), a message of the longest allowed length arrives whole.
TEST_F(Transport, TagsNeverCostTheMessage)
{
    const std::string message = ":bob!b@h PRIVMSG #room :";
    const std::string text(LINE_MESSAGE_MAX - message.size(), 't');
    for (size_t tag_bytes : {0u, 2000u, 4094u, 8191u, 12000u}) {
        std::string tags;
        if (tag_bytes) {
            tags = "@+example/x=";
            tags += std::string(tag_bytes - tags.size() - 1, 'v');
            tags += ' ';
            ASSERT_EQ(tags.size(), tag_bytes);
        }
        const std::string wire = tags + message + text + "\r\nPING :after\r\n";
        for (size_t at = 0; at < wire.size(); at += 1024) {
            const std::string chunk = wire.substr(at, 1024);
            assemble_lines(connection_decode_chunk(&conn_, chunk.data(), chunk.size()), &conn_,
                           ref_);
        }
        const auto messages = front_end_.of_kind(EventKind::RoomMessage);
        ASSERT_EQ(messages.size(), 1u) << tag_bytes;
        EXPECT_EQ(messages[0]->text.value_or(""), text) << tag_bytes;
        EXPECT_EQ(sent(), "PONG :after\r\n") << tag_bytes;
        front_end_.clear();
        ASSERT_EQ(shutdown(fds_[0], SHUT_RD), 0);
        close(fds_[0]);
        close(fds_[1]);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
        conn_.socket = fds_[0];
    }
    // A message past its bound keeps its start, whatever tags came before it.
    assemble_lines("@a=b " + message + text + "overflow\r\n", &conn_, ref_);
    const auto messages = front_end_.of_kind(EventKind::RoomMessage);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]->text.value_or(""), text);
}

// The prefix is optional: every kind of line means the same with and without it, the
// server being the sender of a line without one.
TEST_F(Transport, LinesWithoutAPrefixComeFromTheServer)
{
    conn_.server_name = "irc.example";
    struct Case {
        const char *line;
        const char *answer; // what the client sends
    } cases[] = {
        {"PING :t1", "PONG :t1\r\n"},
        {":irc.example PING :t2", "PONG :t2\r\n"},
        {"PING t3", "PONG t3\r\n"},
    };
    for (const Case &c : cases) {
        assemble_lines(std::string(c.line) + "\r\n", &conn_, ref_);
        EXPECT_EQ(sent(), c.answer) << c.line;
        close(fds_[0]);
        close(fds_[1]);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
        conn_.socket = fds_[0];
    }
    // The welcome without a prefix still greets; with one, it names the server.
    assemble_lines("001 me :Welcome\r\n", &conn_, ref_);
    EXPECT_EQ(conn_.welcomed, 1);
    EXPECT_EQ(conn_.server_name, "irc.example");
    assemble_lines(":hub.example 001 me :Welcome\r\n", &conn_, ref_);
    EXPECT_EQ(conn_.server_name, "hub.example");
    // A server's notice is never a person's message, with a prefix or without.
    assemble_lines("NOTICE me :*** Looking up your hostname\r\n"
                   ":hub.example NOTICE me :*** Found it\r\n",
                   &conn_, ref_);
    EXPECT_TRUE(front_end_.of_kind(EventKind::PrivateMessage).empty());
    // A server ERROR without a prefix ends the connection as one with a prefix does.
    assemble_lines("ERROR :Closing Link: me[h] (Quit: bye)\r\n", &conn_, ref_);
    ASSERT_EQ(front_end_.of_kind(EventKind::ServerError).size(), 1u);
}
