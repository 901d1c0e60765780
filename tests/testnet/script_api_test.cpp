// The scripting API: scripted users, fault injection, presets and bulk.
#include "net_test.h"

#include <sstream>

namespace testnet_test
{
namespace
{

using testnet::LineMatch;

// Checks the scripting side that tests drive through net. Scripted users join, talk, set modes and
// quit just as real clients see them. Faults can be injected on a client's connection: split
// writes, stalls, raw bytes and abrupt closes. Other tests cover searching the server's log of
// received lines, announcer notices and bulk rooms, and each one pairs a net call with what a real
// socket client then reads.
TEST_F(NetTest, ScriptedUsersActLikeRealOnes)
{
    auto alice = user("alice");
    join(*alice, "#r");
    // Creates a scripted user with an explicit user and host, which show up in its prefix; a
    // second add with the same nick is refused.
    ASSERT_TRUE(net->add_user("carol", "cuser", "carol.example"));
    EXPECT_FALSE(net->add_user("carol"));
    net->user_join("carol", "#r");
    EXPECT_TRUE(alice->wait_prefix(":carol!cuser@carol.example JOIN :#r"));
    net->user_say("carol", "#r", "hello");
    EXPECT_TRUE(alice->wait_prefix(":carol!cuser@carol.example PRIVMSG #r :hello"));
    net->user_action("carol", "alice", "waves");
    EXPECT_TRUE(
        alice->wait_prefix(":carol!cuser@carol.example PRIVMSG alice :\001ACTION waves\001"));
    // carol is given operator rank before her mode change below.
    alice->line("MODE #r +o carol");
    ASSERT_TRUE(alice->wait_contains("MODE #r +o carol"));
    net->user_mode("carol", "#r", "+v alice");
    EXPECT_TRUE(alice->wait_prefix(":carol!cuser@carol.example MODE #r +v alice"));
    net->user_topic("carol", "#r", "new topic");
    EXPECT_TRUE(alice->wait_prefix(":carol!cuser@carol.example TOPIC #r :new topic"));
    net->user_nick("carol", "caroline");
    // The NICK line still carries the old prefix.
    EXPECT_TRUE(alice->wait_prefix(":carol!cuser@carol.example NICK :caroline"));
    alice->line("PRIVMSG caroline :hi back");
    // The PONG shows that alice's PRIVMSG was handled, so the scripted inbox already holds it.
    alice->line("PING :sync");
    ASSERT_TRUE(alice->wait_prefix(":irc.quillwave.test PONG"));
    std::vector<std::string> inbox = net->user_inbox("caroline");
    ASSERT_FALSE(inbox.empty());
    EXPECT_EQ(inbox.back(), ":alice!alice@127.0.0.1 PRIVMSG caroline :hi back");
    net->user_quit("caroline", "bye");
    // Scripted quits get the same Quit: prefix as real ones.
    EXPECT_TRUE(alice->wait_prefix(":caroline!cuser@carol.example QUIT :Quit: bye"));
    EXPECT_FALSE(net->user_online("caroline"));
}

TEST_F(NetTest, AScriptedOperatorKicksTheClient)
{
    // Given no user or host, the scripted user gets the defaults seen in the KICK prefix.
    net->add_user("op");
    net->user_join("op", "#r");
    auto alice = user("alice");
    join(*alice, "#r");
    net->user_kick("op", "#r", "alice", "out");
    EXPECT_TRUE(alice->wait_prefix(":op!user@scripted.quillwave.test KICK #r alice :out"));
}

TEST_F(NetTest, SplitLinesArriveInTwoWrites)
{
    auto alice = user("alice");
    auto id = net->client_by_nick("alice");
    ASSERT_TRUE(id);
    // Sends the first 3 bytes, then after 200 ms the rest with its CR LF, so each read_chunk sees
    // one write.
    net->send_split(*id, "PING :split", 3, 200ms);
    EXPECT_EQ(alice->read_chunk(), "PIN");
    EXPECT_EQ(alice->read_chunk(), "G :split\r\n");
}

TEST_F(NetTest, StalledOutputComesLaterInOnePiece)
{
    auto alice = user("alice");
    auto id = net->client_by_nick("alice");
    ASSERT_TRUE(id);
    // Holds output for 300 ms, so the two lines queued meanwhile go out together.
    net->stall(*id, 300ms);
    net->send_line(*id, "NOTICE alice :one");
    net->send_line(*id, "NOTICE alice :two");
    EXPECT_EQ(alice->read_chunk(100ms), "");
    EXPECT_EQ(alice->read_chunk(2000ms), "NOTICE alice :one\r\nNOTICE alice :two\r\n");
}

TEST_F(NetTest, InjectedBytesAndAbruptCloses)
{
    auto alice = user("alice");
    auto bob = user("bob");
    join(*alice, "#r");
    join(*bob, "#r");
    auto id = net->client_by_nick("bob");
    ASSERT_TRUE(id);
    // Invalid UTF-8 bytes reach the client as sent.
    net->send_bytes(*id, ":x PRIVMSG bob :\xff\xfe bad\r\n");
    EXPECT_TRUE(bob->wait_contains("\xff\xfe bad"));
    net->send_line(*id, std::string(3000, 'z'));
    // Injected lines are not cut at 510, unlike the lines the server receives.
    EXPECT_TRUE(bob->wait([](const std::string &l) { return l.size() == 3000; }));
    net->close_abruptly(*id);
    EXPECT_TRUE(bob->wait_closed());
    for (const std::string &l : bob->received())
        EXPECT_NE(l.rfind("ERROR", 0), 0u) << "an abrupt close sends no ERROR";
    // The room hears of the abrupt close through a QUIT with a fixed text.
    EXPECT_TRUE(alice->wait_prefix(":bob!bob@127.0.0.1 QUIT :Connection closed"));
    EXPECT_TRUE(net->wait_closed(*id, 1000ms));
    EXPECT_FALSE(net->is_connected(*id));
}

TEST_F(NetTest, WaitLineSearchesFromAMark)
{
    auto alice = user("alice");
    auto id = net->wait_client(1000ms);
    ASSERT_TRUE(id);
    alice->line("PRIVMSG nobody :one");
    alice->line("PRIVMSG nobody :two");
    size_t first = 0, second = 0;
    // Searching from index 0, first receives the index of the first match.
    ASSERT_TRUE(net->wait_line(*id, LineMatch::regex("^PRIVMSG nobody :"), 3000ms, 0, &first));
    // Starting just after first skips the earlier line, so the match is the very next one.
    auto next = net->wait_line(*id, LineMatch::contains("nobody"), 3000ms, first + 1, &second);
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, "PRIVMSG nobody :two");
    EXPECT_EQ(second, first + 1);
    EXPECT_FALSE(net->wait_line(*id, LineMatch::equals("never sent"), 100ms));
    EXPECT_EQ(net->lines(*id).size(), net->line_count(*id));
}

TEST_F(NetTest, SystemNoticesComeFromTheAnnouncer)
{
    auto alice = user("alice");
    // With an empty target, the notice still reaches alice, the only user here.
    net->system_notice("", "UrgentMsg maintenance at noon");
    EXPECT_TRUE(alice->wait_prefix(
        ":Quillwave!services@services.quillwave NOTICE alice :UrgentMsg maintenance at noon"));
}

TEST_F(NetTest, BulkRoomsAndMembers)
{
    // 1500 scripted members plus alice make 1501 names.
    net->populate_room("#huge", 1500, "m");
    auto alice = user("alice");
    alice->line("JOIN #huge");
    size_t names = 0;
    // The names are split over several 353 lines, each within the 510-byte limit, and each word
    // after " :" is one entry.
    for (const std::string &l : alice->collect("353", "366")) {
        ASSERT_LE(l.size(), 510u);
        std::istringstream entries(l.substr(l.find(" :") + 2));
        for (std::string entry; entries >> entry;)
            names++;
    }
    EXPECT_EQ(names, 1501u);
    net->create_rooms(200, "many", 0);
    alice->line("LIST");
    size_t rows = alice->collect("322", "323").size();
    // The 200 new rooms plus #huge.
    EXPECT_EQ(rows, 201u);
}

} // namespace
} // namespace testnet_test
