// Rooms: chat between two users, names with rank prefixes, modes, LIST and the refusals.
#include "net_test.h"

#include <functional>

namespace testnet_test
{
namespace
{

// Checks room behaviour end to end: joins with topics and keys, relayed messages and CTCP, NAMES
// with rank prefixes, mode echoes and the 324 summary, KICK, LIST, and the numeric each refusal
// gets. Users are real socket clients made with user(), while rooms, members and topics can also
// be set directly through net. The refusal table restarts the network for every row, so modes and
// bans from one row never reach the next.
TEST_F(NetTest, TwoUsersChatInARoom)
{
    auto alice = user("alice");
    auto bob = user("bob");
    // The topic is set through net before anyone joins, with a setter name that then appears in
    // the 333 line.
    net->set_topic("#lobby", "Be nice", "Quillwave");
    join(*alice, "#lobby");
    bob->line("JOIN #lobby");
    auto topic = bob->wait(numeric("332"));
    ASSERT_TRUE(topic);
    EXPECT_EQ(*topic, ":irc.quillwave.test 332 bob #lobby :Be nice");
    auto info = bob->wait(numeric("333"));
    ASSERT_TRUE(info);
    // rfind at position 0 tests for a prefix, so the setter is checked but the time after it is
    // not.
    EXPECT_EQ(info->rfind(":irc.quillwave.test 333 bob #lobby Quillwave ", 0), 0u);
    ASSERT_TRUE(bob->wait(numeric("366")));
    EXPECT_TRUE(alice->wait_prefix(":bob!bob@127.0.0.1 JOIN :#lobby"));

    alice->line("PRIVMSG #lobby :hello bob");
    EXPECT_TRUE(bob->wait_prefix(":alice!alice@127.0.0.1 PRIVMSG #lobby :hello bob"));
    // CTCP framing with \001 passes through unchanged, both in rooms and in private messages.
    bob->line("PRIVMSG #lobby :\001ACTION waves\001");
    EXPECT_TRUE(alice->wait_prefix(":bob!bob@127.0.0.1 PRIVMSG #lobby :\001ACTION waves\001"));
    bob->line("NOTICE alice :psst");
    EXPECT_TRUE(alice->wait_prefix(":bob!bob@127.0.0.1 NOTICE alice :psst"));
    alice->line("PRIVMSG bob :\001VERSION\001");
    EXPECT_TRUE(bob->wait_prefix(":alice!alice@127.0.0.1 PRIVMSG bob :\001VERSION\001"));
    // Nobody hears their own room message back.
    for (const std::string &l : alice->drain())
        EXPECT_EQ(l.find("PRIVMSG #lobby :hello bob"), std::string::npos) << l;

    bob->line("PART #lobby :later");
    EXPECT_TRUE(alice->wait_prefix(":bob!bob@127.0.0.1 PART #lobby :later"));
}

TEST_F(NetTest, JoinTakesSeveralRoomsATrailingCommaAndKeys)
{
    auto alice = user("alice");
    join(*alice, "#locked");
    alice->line("MODE #locked +k sesame");
    ASSERT_TRUE(alice->wait_contains("MODE #locked +k sesame"));
    auto bob = user("bob");
    // The key applies to the first room. The trailing comma leaves an empty name, which must be
    // skipped without an error.
    bob->line("JOIN #locked,#a,#b, sesame");
    for (const char *room : {"#locked", "#a", "#b"})
        EXPECT_TRUE(bob->wait_prefix(std::string(":bob!bob@127.0.0.1 JOIN :") + room)) << room;
    EXPECT_TRUE(bob->drain().size() > 0);
    // received holds every line this client got, so a 403 anywhere fails the test.
    for (const std::string &l : bob->received())
        EXPECT_EQ(l.find(" 403 "), std::string::npos) << "empty name after the comma: " << l;
}

// The NAMES entry of bob after alice, the room's owner, sets the modes.
TEST_F(NetTest, NamesCarryEveryRankPrefix)
{
    struct Row {
        const char *modes;
        const char *entry;
    } const rows[] = {
        {"+q", "~bob"}, {"+a", "&bob"},   {"+o", "@bob"},         {"+h", "%bob"},
        {"+v", "+bob"}, {"+ov", "@+bob"}, {"+qaohv", "~&@%+bob"}, {"+o-o+h", "%bob"},
    };
    auto alice = user("alice");
    auto bob = user("bob");
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.modes);
        // Each row uses a new room, so ranks from earlier rows don't add up.
        std::string room = "#names" + std::to_string(++n);
        join(*alice, room);
        join(*bob, room);
        std::string line = "MODE " + room + " " + row.modes;
        // Every mode letter takes bob as its argument; for example +ov gives MODE #names6 +ov bob
        // bob.
        for (const char *c = row.modes; *c; c++) {
            if (*c != '+' && *c != '-')
                line += " bob";
        }
        alice->line(line);
        // Waits for the echo before NAMES, so the list reflects the change.
        ASSERT_TRUE(alice->wait_contains(" MODE " + room + " "));
        alice->line("NAMES " + room);
        auto names = alice->wait(numeric("353"));
        ASSERT_TRUE(names);
        // alice created the room and so shows as ~. The prefixes run from the highest rank down,
        // and +o-o+h leaves only %.
        EXPECT_EQ(*names, ":irc.quillwave.test 353 alice = " + room + " :~alice " + row.entry);
    }
}

TEST_F(NetTest, ModeChangesAreEchoedAndSummedUpIn324)
{
    auto alice = user("alice");
    auto bob = user("bob");
    join(*alice, "#r");
    join(*bob, "#r");
    // Arguments are taken in letter order: k takes secret and l takes 10, while -t clears a
    // default mode.
    alice->line("MODE #r +imkl-t secret 10");
    auto echo = bob->wait_contains(" MODE #r ");
    ASSERT_TRUE(echo);
    EXPECT_EQ(*echo, ":alice!alice@127.0.0.1 MODE #r +imkl-t secret 10");
    // Removing the key needs the key as its argument.
    alice->line("MODE #r -k+GKNVpsu secret");
    echo = bob->wait_contains(" MODE #r ");
    ASSERT_TRUE(echo);
    EXPECT_EQ(*echo, ":alice!alice@127.0.0.1 MODE #r -k+GKNVpsu secret");
    alice->line("MODE #r +L #overflow");
    ASSERT_TRUE(bob->wait_contains("MODE #r +L #overflow"));
    // Removing the limit takes no argument.
    alice->line("MODE #r -l");
    echo = bob->wait_contains(" MODE #r ");
    ASSERT_TRUE(echo);
    EXPECT_EQ(*echo, ":alice!alice@127.0.0.1 MODE #r -l");
    alice->line("MODE #r +b *!*@evil.example");
    ASSERT_TRUE(bob->wait_contains("MODE #r +b *!*@evil.example"));
    bob->line("MODE #r");
    auto summary = bob->wait(numeric("324"));
    ASSERT_TRUE(summary);
    // n is left over from the defaults. t, k and l are gone, and L still shows its room.
    EXPECT_EQ(*summary, ":irc.quillwave.test 324 bob #r +nimGKNVpsuL #overflow");
    // A bare b lists the bans. Each entry shows the setter and then a time, and the list is
    // followed by 368.
    alice->line("MODE #r b");
    auto ban = alice->wait(numeric("367"));
    ASSERT_TRUE(ban);
    EXPECT_EQ(ban->find(":irc.quillwave.test 367 alice #r *!*@evil.example alice "), 0u);
    EXPECT_TRUE(alice->wait(numeric("368")));
}

TEST_F(NetTest, KickRemovesTheVictim)
{
    auto alice = user("alice");
    auto bob = user("bob");
    join(*alice, "#r");
    join(*bob, "#r");
    // The kick reason passes through as given, words with colons included.
    alice->line("KICK #r bob :SMARTBAN: flooding");
    auto kick = bob->wait_contains(" KICK ");
    ASSERT_TRUE(kick);
    EXPECT_EQ(*kick, ":alice!alice@127.0.0.1 KICK #r bob :SMARTBAN: flooding");
    alice->line("NAMES #r");
    auto names = alice->wait(numeric("353"));
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, ":irc.quillwave.test 353 alice = #r :~alice");
}

TEST_F(NetTest, ListGivesCountAModesWordAndTheTopic)
{
    // Makes three rooms with two members and a topic each; alice's own room is made secret before
    // LIST.
    net->create_rooms(3, "topic", 2);
    auto alice = user("alice");
    join(*alice, "#secretroom");
    alice->line("MODE #secretroom +s");
    auto bob = user("bob");
    bob->line("LIST");
    ASSERT_TRUE(bob->wait(numeric("321")));
    std::vector<std::string> entries = bob->collect("322", "323");
    ASSERT_EQ(entries.size(), 3u) << "the secret room must not be listed";
    // The client splits what follows the nick into room, count, an unshown word and topic.
    std::string rest = entries[0].substr(entries[0].find(" bob ") + 5);
    // Splits into at most four parts, so the topic keeps its spaces.
    gchar **parts = g_strsplit(rest.c_str(), " ", 4);
    ASSERT_EQ(g_strv_length(parts), 4u);
    EXPECT_STREQ(parts[0], "#topic1");
    EXPECT_STREQ(parts[1], "2");
    EXPECT_STREQ(parts[2], ":[+nt]");
    EXPECT_STREQ(parts[3], "Topic of #topic1");
    g_strfreev(parts);
}

// Caps each user at two rooms, so the too-many-rooms row can reach the limit.
class SmallLimitsTest : public NetTest
{
    testnet::Options options() override
    {
        testnet::Options o;
        o.max_rooms_per_user = 2;
        return o;
    }
};

// Each row: what alice (owner of #r, bob already in it unless said) does, what bob then
// does, and the numeric bob must get.
TEST_F(SmallLimitsTest, RefusalsUseTheNumericsTheClientExplains)
{
    struct Row {
        const char *name;
        std::vector<std::string> alice_does;
        bool bob_in_room;
        std::string bob_does;
        const char *code;
    } const rows[] = {
        {"no such nick", {}, true, "PRIVMSG nobody :hi", "401"},
        {"muted", {"MODE #r +m"}, true, "PRIVMSG #r :hi", "404"},
        {"too many rooms", {}, true, "JOIN #two,#three", "405"},
        {"nick change locked", {"MODE #r +N"}, true, "NICK robert", "447"},
        {"server-only mode", {}, true, "MODE #r +r", "468"},
        {"full", {"MODE #r +l 1"}, false, "JOIN #r", "471"},
        {"invite only", {"MODE #r +i"}, false, "JOIN #r", "473"},
        {"banned", {"MODE #r +b bob!*@*"}, false, "JOIN #r", "474"},
        {"wrong key", {"MODE #r +k sesame"}, false, "JOIN #r wrong", "475"},
        {"not an operator", {}, true, "MODE #r +m", "482"},
        {"kick above own rank", {"MODE #r +h bob"}, true, "KICK #r alice :bye", "972"},
        {"half-operator setting", {"MODE #r +h bob"}, true, "MODE #r +m", "974"},
    };
    // In the too-many-rooms row bob is already in #r, so #two reaches the limit of two and #three
    // goes past it.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // stop and SetUp give each row a fresh network, so modes, bans and limits don't carry
        // over; both users are made again below.
        net->stop();
        SetUp();
        auto alice = user("alice");
        auto bob = user("bob");
        join(*alice, "#r");
        if (row.bob_in_room)
            join(*bob, "#r");
        for (const std::string &l : row.alice_does)
            alice->line(l);
        // The PONG comes after alice's earlier lines are handled, so her modes are in force before
        // bob acts.
        alice->line("PING :done");
        ASSERT_TRUE(alice->wait_prefix(":irc.quillwave.test PONG"));
        bob->line(row.bob_does);
        auto reply = bob->wait(numeric(row.code), 2000ms);
        EXPECT_TRUE(reply) << "no " << row.code;
    }
}

TEST_F(NetTest, LimitWithAlternateRoomSendsTheOverflowThere)
{
    auto alice = user("alice");
    join(*alice, "#small");
    // Limit 1, already filled by alice, with #spill as the room that joins beyond the limit go to.
    alice->line("MODE #small +lL 1 #spill");
    ASSERT_TRUE(alice->wait_contains("MODE #small +lL 1 #spill"));
    auto bob = user("bob");
    bob->line("JOIN #small");
    // bob gets 470 and is then joined to the alternate room instead.
    EXPECT_TRUE(bob->wait(numeric("470")));
    EXPECT_TRUE(bob->wait_prefix(":bob!bob@127.0.0.1 JOIN :#spill"));
}

} // namespace
} // namespace testnet_test
