// QuillBot, the robot the program's test network starts with.
#include "net_test.h"

#include <algorithm>

namespace testnet_test
{

namespace
{

// SetUp reads this override, so the bot is running before any test client connects.
class QuillBotTest : public NetTest
{
    testnet::Options options() override
    {
        testnet::Options o;
        o.quillbot = true;
        return o;
    }
};

// Counts the lines containing part anywhere, e.g. two lines mentioning a nick give 2.
size_t count_containing(const std::vector<std::string> &lines, const std::string &part)
{
    return size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string &l) {
        return l.find(part) != std::string::npos;
    }));
}

} // namespace

TEST_F(QuillBotTest, IsOnlineInTheLobbyForEveryone)
{
    // Checked on the server directly, before any client exists.
    EXPECT_TRUE(net->user_online("QuillBot"));
    auto alice = user("alice");
    alice->line("ISON QuillBot");
    EXPECT_TRUE(alice->wait_contains(" 303 alice :QuillBot"));
    alice->line("JOIN #lobby");
    // Matches a 353 names line that lists the bot; no single prefix or substring would select it.
    EXPECT_TRUE(alice->wait([](const std::string &l) {
        return l.find(" 353 ") != std::string::npos && l.find("QuillBot") != std::string::npos;
    }));
}

TEST_F(QuillBotTest, GreetsEachNewcomerOnceInTheLobbyOnly)
{
    auto alice = user("alice");
    // Joining #garden first checks that no greeting is sent in other rooms.
    join(*alice, "#garden");
    join(*alice, "#lobby");
    EXPECT_TRUE(alice->wait_prefix(":QuillBot!bot@quillwave.test PRIVMSG #lobby :Welcome to "
                                   "#lobby, alice!"));
    // Leaving and rejoining must not bring a second welcome.
    alice->line("PART #lobby");
    join(*alice, "#lobby");
    auto bob = user("bob");
    join(*bob, "#lobby");
    EXPECT_TRUE(bob->wait_contains("PRIVMSG #lobby :Welcome to #lobby, bob!"));
    // drain returns only lines not yet consumed, while received() keeps every line from connect.
    const std::vector<std::string> seen = alice->drain();
    // alice sees bob's welcome, and never a second one of her own.
    EXPECT_EQ(count_containing(alice->received(), "Welcome to #lobby, alice!"), 1u);
    EXPECT_EQ(count_containing(seen, "Welcome to #lobby, bob!"), 1u);
    EXPECT_EQ(count_containing(alice->received(), "PRIVMSG #garden"), 0u);
}

TEST_F(QuillBotTest, AnswersHelpAndPing)
{
    auto alice = user("alice");
    const struct Case {
        const char *target, *said;
        const char *answer_prefix; // the first answer line; none: no answer
        size_t lines;
    } cases[] = {
        {"QuillBot", "help", ":QuillBot!bot@quillwave.test PRIVMSG alice :Hello! I am QuillBot", 5},
        {"quillbot", "HELP?", ":QuillBot!bot@quillwave.test PRIVMSG alice :Hello! I am QuillBot",
         5},
        {"QuillBot", "ping", ":QuillBot!bot@quillwave.test PRIVMSG alice :pong", 1},
        {"#lobby", "Ping!", ":QuillBot!bot@quillwave.test PRIVMSG #lobby :pong", 1},
        {"QuillBot", "hello there", nullptr, 0},
        {"#lobby", "help", nullptr, 0},
    };
    join(*alice, "#lobby");
    // Clears the join burst and the welcome, so the first case's drain holds only its own replies.
    alice->drain();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + c.said);
        alice->line(std::string("PRIVMSG ") + c.target + " :" + c.said);
        // drain returns after 150 ms with no data, so every help line must arrive in that window.
        const std::vector<std::string> got = alice->drain();
        const size_t answers = count_containing(got, ":QuillBot!");
        EXPECT_EQ(answers, c.lines) << ::testing::PrintToString(got);
        if (c.answer_prefix) {
            ASSERT_FALSE(got.empty());
            // rfind at position 0 returning 0 means the first line starts with the prefix.
            EXPECT_EQ(got.front().rfind(c.answer_prefix, 0), 0u) << got.front();
        }
    }
}

// The library's networks have no robot unless asked: other tests see only their users.
TEST_F(NetTest, NoQuillBotUnlessAsked)
{
    // Default options leave the bot off.
    EXPECT_FALSE(net->user_online("QuillBot"));
}

} // namespace testnet_test
