// The sending layer's rule against smuggled commands, and the bounds on what a server can
// make the client keep for replies that never end.
#include "irc/connection.h"
#include "irc/dispatch.h"
#include "irc/whois.h"
#include "socket_pair_connection.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

class SendingLayer : public SocketPairConnection
{
};

} // namespace

// Whatever text a line was built from, it leaves as one line: a line feed, carriage
// return or NUL inside it never starts a second command.
TEST_F(SendingLayer, NoLineCarriesALineBreakOrNulInside)
{
    struct Case {
        std::string line;
        std::string wire;
    } cases[] = {
        {"PRIVMSG #a :hi\r\nQUIT :gone", "PRIVMSG #a :hi  QUIT :gone\r\n"},
        {"KICK #a bob :bye\nJOIN #evil", "KICK #a bob :bye JOIN #evil\r\n"},
        {"AWAY :out\rPART #a", "AWAY :out PART #a\r\n"},
        {std::string("TOPIC #a :x\0MODE #a +o eve", 26), "TOPIC #a :x MODE #a +o eve\r\n"},
        {"\r\n\r\n", "    \r\n"},
        {"PRIVMSG #a :plain", "PRIVMSG #a :plain\r\n"},
    };
    for (const Case &c : cases) {
        irc_send_line(&conn_, c.line);
        EXPECT_EQ(sent(), c.wire);
    }
}

namespace
{

class Bounds : public ::testing::Test
{
  protected:
    void TearDown() override { whois_free(conn_.whois); }
    void feed(const std::string &line) { dispatch_server_line(line, &conn_, nullptr); }
    Connection conn_;
};

} // namespace

// Rooms whose names list never ends cannot make the client keep names without limit;
// the oldest go first, so a room whose list is still arriving keeps its names.
TEST_F(Bounds, PendingNamesOfListsThatNeverEndAreBounded)
{
    std::string names;
    for (int i = 0; i < 250; ++i)
        names += " n" + std::to_string(i);
    for (int room = 0; room < 1000; ++room)
        feed(":irc.test 353 me = #stale" + std::to_string(room) + " :" + names);
    feed(":irc.test 353 me = #live :@owner guest");
    EXPECT_LE(conn_.pending_names.size(), 100000u);
    ASSERT_GE(conn_.pending_names.size(), 2u);
    EXPECT_EQ(conn_.pending_names.back().nick, "guest");
    EXPECT_EQ(std::next(conn_.pending_names.rbegin())->nick, "owner");
}

// A WHOIS that never gets its 318 collects at most a bounded text.
TEST_F(Bounds, AWhoisThatNeverEndsIsBounded)
{
    feed(":irc.test 311 me bob bu bob.example * :Bob");
    const std::string filler(400, 'x');
    for (int i = 0; i < 5000; ++i) {
        feed(":irc.test 378 me bob :" + filler);
        feed(":irc.test 319 me bob :@#" + filler);
    }
    ASSERT_NE(conn_.whois, nullptr);
    EXPECT_LE(conn_.whois->other_lines.size(), 64u * 1024);
    ASSERT_TRUE(conn_.whois->channels.has_value());
    EXPECT_LE(conn_.whois->channels->size(), 64u * 1024);
    EXPECT_NE(conn_.whois->other_lines.find(filler), std::string::npos);
}

// A peer that reads slowly: sending never waits for it, and what the socket does not take
// at once goes out later in the order it was sent, each line with its "\r\n".
TEST_F(SendingLayer, AFullSocketKeepsTheLinesInOrderWithoutWaiting)
{
    const int small = 4096;
    setsockopt(fds_[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        const std::string line = "PRIVMSG #a :line " + std::to_string(i);
        irc_send_line(&conn_, line);
        expected += line + "\r\n";
    }
    ASSERT_GT(conn_.send_queue.size(), conn_.send_queue_done) << "the socket took it all";
    std::string got;
    for (int round = 0; round < 100000 && got.size() < expected.size(); ++round) {
        got += sent();
        connection_flush_output(&conn_);
    }
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(conn_.send_queue.empty());
}

// The registration keeps its one write of two lines, each cleaned on its own.
TEST_F(SendingLayer, SeveralLinesInOneWrite)
{
    irc_send_lines(&conn_, {"NICK me", "USER Quillwave localhost irc.localhost :a\r\nQUIT"});
    EXPECT_EQ(sent(), "NICK me\r\nUSER Quillwave localhost irc.localhost :a  QUIT\r\n");
}

// The 510-byte cut of an outgoing line never leaves half a character on the wire.
TEST_F(SendingLayer, TheOutgoingCutKeepsWholeCharacters)
{
    const std::string snow = "\xe2\x98\x83";
    irc_send_line(&conn_, std::string(508, 'x') + snow + "tail");
    EXPECT_EQ(sent(), std::string(508, 'x') + "\r\n");
    irc_send_line(&conn_, std::string(507, 'x') + snow + "tail");
    EXPECT_EQ(sent(), std::string(507, 'x') + snow + "\r\n");
}
