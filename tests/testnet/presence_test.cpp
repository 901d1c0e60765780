// WATCH, ISON, AWAY and WHOIS.
#include "net_test.h"

namespace testnet_test
{
namespace
{

// Returns the word right after " nick ", e.g. ":irc.quillwave.test 605 alice bob ..." with nick
// alice gives "bob"; it expects nick to have a space on each side.
std::string first_word_after_nick(const std::string &line, const std::string &nick)
{
    size_t at = line.find(" " + nick + " ");
    std::string rest = line.substr(at + nick.size() + 2);
    return rest.substr(0, rest.find(' '));
}

TEST_F(NetTest, WatchReportsFriendsComingAndGoing)
{
    auto alice = user("alice");
    // The replies come in the order checked: bob offline (605), then Ra^Ruzodi online (604).
    alice->line("WATCH +bob +Ra^Ruzodi");
    auto offline = alice->wait(numeric("605"));
    ASSERT_TRUE(offline);
    EXPECT_EQ(first_word_after_nick(*offline, "alice"), "bob");
    auto services = alice->wait(numeric("604"));
    ASSERT_TRUE(services);
    EXPECT_EQ(first_word_after_nick(*services, "alice"), "Ra^Ruzodi");

    // bob's login is what sends the 600 to alice.
    auto bob = user("bob");
    auto on = alice->wait(numeric("600"));
    ASSERT_TRUE(on);
    EXPECT_EQ(first_word_after_nick(*on, "alice"), "bob");
    bob->line("QUIT :bye");
    auto off = alice->wait(numeric("601"));
    ASSERT_TRUE(off);
    EXPECT_EQ(first_word_after_nick(*off, "alice"), "bob");

    // Scripted users count as users; nick changes are an off and an on.
    net->add_user("carol");
    // carol exists only on the server, with no socket of her own, yet WATCH reports her like any
    // client.
    alice->line("WATCH +carol +dave");
    ASSERT_TRUE(alice->wait(numeric("604")));
    // Because wait moves forward, the 601 for the old nick must come before the 600 for the new
    // one.
    net->user_nick("carol", "dave");
    auto gone = alice->wait(numeric("601"));
    ASSERT_TRUE(gone);
    EXPECT_EQ(first_word_after_nick(*gone, "alice"), "carol");
    auto came = alice->wait(numeric("600"));
    ASSERT_TRUE(came);
    EXPECT_EQ(first_word_after_nick(*came, "alice"), "dave");
}

TEST_F(NetTest, ServicesGoingOfflineShowInWatchAndIson)
{
    auto alice = user("alice");
    alice->line("ISON NickServ");
    auto ison = alice->wait(numeric("303"));
    ASSERT_TRUE(ison);
    EXPECT_EQ(*ison, ":irc.quillwave.test 303 alice :NickServ");
    alice->line("WATCH +Ra^Ruzodi");
    ASSERT_TRUE(alice->wait(numeric("604")));
    // Turning services off reaches watchers as a logoff of Ra^Ruzodi.
    net->set_services_online(false);
    auto off = alice->wait(numeric("601"));
    ASSERT_TRUE(off);
    EXPECT_EQ(first_word_after_nick(*off, "alice"), "Ra^Ruzodi");
    alice->line("ISON NickServ");
    ison = alice->wait(numeric("303"));
    ASSERT_TRUE(ison);
    // With services down, ISON answers with an empty list.
    EXPECT_EQ(*ison, ":irc.quillwave.test 303 alice :");
    alice->line("NS IDENTIFY whatever");
    // With services down, NS gets an error numeric instead of a NickServ notice.
    EXPECT_TRUE(alice->wait(numeric("440")));
    net->set_services_online(true);
    auto on = alice->wait(numeric("600"));
    ASSERT_TRUE(on);
    EXPECT_EQ(first_word_after_nick(*on, "alice"), "Ra^Ruzodi");
}

// SetUp reads the virtual options(), so this override starts the server with room for two WATCH
// entries.
class TinyWatchTest : public NetTest
{
    testnet::Options options() override
    {
        testnet::Options o;
        o.watch_limit = 2;
        return o;
    }
};

TEST_F(TinyWatchTest, AFullWatchListAnswers512WithTheNick)
{
    auto alice = user("alice");
    // The third entry overflows the limit of 2, and the 512 line names a3, the entry that did not
    // fit.
    alice->line("WATCH +a1 +a2 +a3");
    auto full = alice->wait(numeric("512"));
    ASSERT_TRUE(full);
    EXPECT_EQ(*full, ":irc.quillwave.test 512 alice a3 :Maximum size for WATCH-list is 2 entries");
    // The removal comes first in the same line and frees a slot, so +a3 is then accepted and
    // reported offline.
    alice->line("WATCH -a1 +a3");
    auto status = alice->wait(numeric("605"));
    ASSERT_TRUE(status);
    EXPECT_EQ(first_word_after_nick(*status, "alice"), "a3");
}

TEST_F(NetTest, AwayAnswersMessagesAndShowsInWhois)
{
    auto alice = user("alice");
    auto bob = user("bob");
    join(*bob, "#lobby");
    bob->line("MODE #lobby +v bob");
    bob->line("AWAY :out to lunch");
    EXPECT_TRUE(bob->wait(numeric("306")));
    // Messaging an away user returns 301 with the away text to the sender.
    alice->line("PRIVMSG bob :are you there?");
    auto away = alice->wait(numeric("301"));
    ASSERT_TRUE(away);
    EXPECT_EQ(*away, ":irc.quillwave.test 301 alice bob :out to lunch");

    alice->line("WHOIS bob");
    // The WHOIS replies are awaited in this order; since each wait moves past what it skips, a
    // reply sent earlier than expected fails the later waits.
    auto user_line = alice->wait(numeric("311"));
    ASSERT_TRUE(user_line);
    EXPECT_EQ(*user_line, ":irc.quillwave.test 311 alice bob bob 127.0.0.1 * :Test user");
    auto rooms = alice->wait(numeric("319"));
    ASSERT_TRUE(rooms);
    EXPECT_EQ(*rooms, ":irc.quillwave.test 319 alice bob :~#lobby");
    auto server = alice->wait(numeric("312"));
    ASSERT_TRUE(server);
    EXPECT_EQ(*server,
              ":irc.quillwave.test 312 alice bob irc.quillwave.test :Quillwave test network");
    EXPECT_TRUE(alice->wait(numeric("301")));
    auto idle = alice->wait(numeric("317"));
    ASSERT_TRUE(idle);
    // The idle and signon numbers vary, so only the fixed text is checked.
    EXPECT_NE(idle->find(" :seconds idle, signon time"), std::string::npos);
    EXPECT_TRUE(alice->wait(numeric("318")));

    // AWAY with no text clears the away state (305).
    bob->line("AWAY");
    EXPECT_TRUE(bob->wait(numeric("305")));
    // An unknown nick still ends its WHOIS with 318.
    alice->line("WHOIS nobody");
    EXPECT_TRUE(alice->wait(numeric("401")));
    EXPECT_TRUE(alice->wait(numeric("318")));
}

} // namespace
} // namespace testnet_test
