// Registration, line ends, PING/PONG, QUIT and the ERROR forms of every way out.
#include "net_test.h"

#include <glib.h>

#include <regex>

namespace testnet_test
{
namespace
{

// Checks registration, line-end handling, PING and PONG in both directions, nick refusals, QUIT,
// and the ERROR line that each kind of removal produces. Each test talks over a real socket and
// also reads, through net, the server's own log of the lines it received. That way both what the
// client sees and what the server parsed are checked. The removal table runs every ERROR form
// through classify and compares the class it returns.
TEST_F(NetTest, RegistersFromNickAndUserSentInOneWrite)
{
    RawClient c(port);
    c.send("NICK alice\r\nUSER alice Quillwave localhost :my comment\r\n");
    // The full welcome burst; if a numeric never arrives, the failure names its code.
    const char *expected[] = {"001", "002", "003", "004", "266", "375", "372", "376"};
    for (const char *code : expected)
        ASSERT_TRUE(c.wait(numeric(code))) << "missing " << code;

    auto id = net->wait_client(3000ms);
    ASSERT_TRUE(id);
    ASSERT_TRUE(net->wait_registered(*id, 3000ms));
    EXPECT_EQ(net->client_nick(*id), "alice");
    // The server logs each received line without its line end, so one write holding two commands
    // gives exactly two entries.
    std::vector<std::string> sent = net->lines(*id);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], "NICK alice");
    EXPECT_EQ(sent[1], "USER alice Quillwave localhost :my comment");
}

TEST_F(NetTest, WelcomeTextsNameTheUserAndTheServer)
{
    auto c = login(port, "alice", false);
    auto welcome = c->wait(numeric("001"));
    ASSERT_TRUE(welcome);
    // The welcome carries the full nick!user@host, and the host is the loopback address of the
    // test socket.
    EXPECT_EQ(*welcome, ":irc.quillwave.test 001 alice :Welcome to the Quillwave IRC Network "
                        "alice!alice@127.0.0.1");
    auto host = c->wait(numeric("002"));
    ASSERT_TRUE(host);
    EXPECT_NE(host->find(":Your host is irc.quillwave.test"), std::string::npos);
    auto created = c->wait(numeric("003"));
    ASSERT_TRUE(created);
    EXPECT_NE(created->find(":This server was created "), std::string::npos);
    auto users = c->wait(numeric("266"));
    ASSERT_TRUE(users);
    // Only the shape is checked, because the user counts depend on how many clients the fixture
    // holds.
    EXPECT_TRUE(std::regex_search(*users, std::regex(":Current global users \\d+, max \\d+$")));
}

TEST_F(NetTest, EveryLineEndGivesTheSameLines)
{
    struct Row {
        const char *name;
        const char *end;
    } const rows[] = {{"crlf", "\r\n"}, {"lf", "\n"}, {"lfcr", "\n\r"}, {"cr", "\r"}};
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a fresh nick, so no row collides with a nick still held from an earlier
        // row.
        std::string nick = "user" + std::to_string(++n);
        RawClient c(port);
        c.send("NICK " + nick + row.end + "USER u x y :z" + row.end + "PING :tok" + row.end);
        // The PING comes last, so its PONG shows that the server has already parsed the two lines
        // before it.
        auto pong = c.wait_prefix(":irc.quillwave.test PONG");
        ASSERT_TRUE(pong);
        EXPECT_EQ(*pong, ":irc.quillwave.test PONG irc.quillwave.test :tok");
        auto id = net->client_by_nick(nick);
        ASSERT_TRUE(id);
        std::vector<std::string> want = {"NICK " + nick, "USER u x y :z", "PING :tok"};
        EXPECT_EQ(net->lines(*id), want);
    }
}

// Runs the fixture with the message of the day switched off.
class NoMotdTest : public NetTest
{
    testnet::Options options() override
    {
        testnet::Options o;
        o.motd = false;
        return o;
    }
};

TEST_F(NoMotdTest, MissingMotdIs422)
{
    auto c = login(port, "alice", false);
    // Accepts either 376 or 422, so a MOTD that is sent anyway fails on the text rather than by
    // timing out.
    auto line = c->wait([](const std::string &l) {
        return l.find(" 376 ") != std::string::npos || l.find(" 422 ") != std::string::npos;
    });
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, ":irc.quillwave.test 422 alice :MOTD File is missing");
}

TEST_F(NetTest, ServerPingIsAnsweredByTheClient)
{
    auto c = user("alice");
    auto id = net->client_by_nick("alice");
    ASSERT_TRUE(id);
    // The count taken before the PING marks where the search for the answer starts, so only lines
    // logged after it can match.
    size_t mark = net->line_count(*id);
    net->ping(*id, "cookie42");
    ASSERT_TRUE(c->wait_prefix("PING :cookie42"));
    c->line("PONG :cookie42");
    EXPECT_TRUE(net->wait_line(*id, testnet::LineMatch::equals("PONG :cookie42"), 3000ms, mark));
}

TEST_F(NetTest, NickCollisionsAndBadNicks)
{
    auto alice = user("alice");
    RawClient c(port);
    // Differs from the taken nick only by case, so the collision check must fold case; the reply
    // names * because this client has no nick yet.
    c.line("NICK Alice");
    auto taken = c.wait(numeric("433"));
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, ":irc.quillwave.test 433 * Alice :Nickname is already in use.");
    // Refused because the nick starts with a digit.
    c.line("NICK 9lives");
    auto bad = c.wait(numeric("432"));
    ASSERT_TRUE(bad);
    EXPECT_EQ(*bad, ":irc.quillwave.test 432 * 9lives :Erroneous Nickname");
    // A room command before registration must be refused, not ignored.
    c.line("JOIN #early");
    EXPECT_TRUE(c.wait(numeric("451")));
}

TEST_F(NetTest, QuitClosesWithErrorAndTellsTheRoom)
{
    auto alice = user("alice");
    auto bob = user("bob");
    join(*alice, "#lobby");
    join(*bob, "#lobby");
    bob->line("QUIT :bye");
    auto error = bob->wait_prefix("ERROR");
    ASSERT_TRUE(error);
    // The client's own reason is wrapped as (Quit: ...) and follows the nick with its address in
    // brackets.
    EXPECT_EQ(*error, "ERROR :Closing Link: bob[127.0.0.1] (Quit: bye)");
    EXPECT_TRUE(bob->wait_closed());
    auto quit = alice->wait_contains(" QUIT ");
    ASSERT_TRUE(quit);
    // The room sees the same Quit: prefix in the QUIT text.
    EXPECT_EQ(*quit, ":bob!bob@127.0.0.1 QUIT :Quit: bye");
}

// The client's reading of an ERROR line: the fourth space-separated part of the text after
// "ERROR", then its first word without "(" and ":" decides the class.
std::string classify(const std::string &error_line)
{
    std::string rest = error_line.substr(error_line.find(' ') + 1);
    size_t pos = 0;
    for (int i = 0; i < 3 && pos != std::string::npos; i++) {
        pos = rest.find(' ', pos);
        if (pos != std::string::npos)
            pos++;
    }
    // Fewer than three spaces means there is no reason part at all.
    if (pos == std::string::npos)
        return "0";
    std::string reason = rest.substr(pos);
    // Only the first word counts: (Quit: bye) gives (Quit:, and a Removed line gives a word that
    // starts with ([.
    std::string word = reason.substr(0, reason.find(' '));
    if (word[0] != '(')
        return "0";
    word = word.substr(1);
    if (g_ascii_strcasecmp(word.c_str(), "Quit:") == 0)
        return "1";
    // A reason led by the bracketed server name, as in the Removed row, is class 2.
    if (word[0] == '[')
        return "2";
    if (g_ascii_strcasecmp(word.c_str(), "Killed") == 0)
        return "3";
    if (g_ascii_strcasecmp(word.c_str(), "User") == 0 ||
        g_ascii_strcasecmp(word.c_str(), "Banned") == 0)
        return "4";
    if (g_ascii_strcasecmp(word.c_str(), "Z:lined") == 0)
        return "5";
    // Anything else, such as (Throttled:, falls back to 0.
    return "0";
}

TEST_F(NetTest, EveryRemovalHasItsClosingLinkForm)
{
    using testnet::Removal;
    struct Row {
        Removal how;
        const char *error;
        const char *quit;
        const char *klass;
    } const rows[] = {
        {Removal::Quit, "(Quit: gone)", "Quit: gone", "1"},
        {Removal::Removed, "([irc.quillwave.test] Local kill by Oper (gone))",
         "[irc.quillwave.test] Local kill by Oper (gone)", "2"},
        {Removal::Killed, "(Killed (Oper (gone)))", "Killed (Oper (gone))", "3"},
        {Removal::Banned, "(User has been banned from Quillwave (gone))",
         "User has been banned from Quillwave (gone)", "4"},
        {Removal::ZLined, "(Z:lined (gone))", "Z:lined (gone)", "5"},
        {Removal::Throttled, "(Throttled: gone)", "Throttled: gone", "0"},
    };
    // One watcher stays in the room and sees every victim's QUIT.
    auto watcher = user("watcher");
    join(*watcher, "#room");
    int n = 0;
    for (const Row &row : rows) {
        // Each row gets a new victim. Nicks without spaces keep classify's count of three spaces
        // right.
        std::string nick = "victim" + std::to_string(++n);
        SCOPED_TRACE(nick);
        auto victim = user(nick);
        join(*victim, "#room");
        auto id = net->client_by_nick(nick);
        ASSERT_TRUE(id);
        // Removes the victim from the server side with the reason gone, naming Oper as the one who
        // did it. The ERROR text wraps the reason in parentheses, and the QUIT text is the same
        // without them.
        net->disconnect(*id, row.how, "gone", "Oper");
        auto error = victim->wait_prefix("ERROR");
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, "ERROR :Closing Link: " + nick + "[127.0.0.1] " + row.error);
        EXPECT_EQ(classify(*error), row.klass);
        EXPECT_TRUE(victim->wait_closed());
        // Waits for this victim's own QUIT, so a line left over from an earlier row can't match.
        auto quit = watcher->wait_prefix(":" + nick + "!" + nick + "@127.0.0.1 QUIT");
        ASSERT_TRUE(quit);
        EXPECT_EQ(*quit, ":" + nick + "!" + nick + "@127.0.0.1 QUIT :" + row.quit);
    }
}

TEST_F(NetTest, MalformedCommandsGetNumericsNotSilence)
{
    auto c = user("alice");
    struct Row {
        const char *line;
        const char *code;
    } const rows[] = {{"JOIN", "461"},   {"KICK #a", "461"},       {"USER a b c d", "462"},
                      {"FROB x", "421"}, {"PRIVMSG", "411"},       {"PRIVMSG bob", "412"},
                      {"NICK", "431"},   {"MODE #nowhere", "403"}, {"WHOIS", "461"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.line);
        // All rows share one registered connection. The USER row therefore gets the
        // already-registered refusal, and no row may break the connection for the rows after it.
        c->line(row.line);
        EXPECT_TRUE(c->wait(numeric(row.code)));
    }
}

} // namespace
} // namespace testnet_test
