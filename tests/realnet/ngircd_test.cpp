// ngircd alone, started by the harness: a network without services, where the client sees
// an empty ISON answer for NickServ, and where ngircd (unlike InspIRCd) sends the mode
// parameters without a ":". ngircd delays a client's commands after the first few (about
// one a second), so the waits here are longer than the server's usual answer time.
#include "harness/fixture.h"

#include "harness/configs.h"

namespace realnet
{
namespace
{

// One wait limit for every test in this file. Ten seconds leaves room for ngircd's pacing, which
// answers about one command a second once a client has sent its first few.
constexpr Millis SLOW = Millis(10000);

// Sends JOIN, then waits for 366, the end of the names list for the room. An ASSERT here ends only
// this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test too.
void join(RawClient &c, const std::string &room)
{
    c.line("JOIN " + room);
    ASSERT_TRUE(c.wait(numeric("366"), SLOW)) << "no names for " << room << ":\n" << c.transcript();
}

// Takes the first MODE line that also holds " MODE <room> ". The spaces on both sides keep a MODE
// for "#ab" from matching room "#a", and a mode change on the user's own nick is skipped.
std::optional<std::string> mode_line(RawClient &c, const std::string &room)
{
    return c.wait(command_with("MODE", " MODE " + room + " "), SLOW);
}

TEST_F(NgircdTest, WelcomesAndEndsTheMotd)
{
    const std::string nick = unique_name("Welcome");
    auto c = user(nick);
    ASSERT_TRUE(c);
    const std::string welcome = c->transcript();
    EXPECT_NE(welcome.find(":" + std::string(NGIRCD_NAME) + " 001 " + nick + " :Welcome"),
              std::string::npos)
        << welcome;
    EXPECT_NE(welcome.find(" 376 " + nick + " :End of MOTD command"), std::string::npos) << welcome;
    // PREFIX pairs the five rank letters with their symbols in the same order. For example, q goes
    // with ~ and v goes with +.
    EXPECT_EQ(c->isupport("PREFIX").value_or("none"), "(qaohv)~&@%+") << welcome;
    EXPECT_EQ(c->isupport("NETWORK").value_or("none"), net->network());
}

TEST_F(NgircdTest, IsonForNickServIsEmpty)
{
    const std::string nick = unique_name("Lonely");
    auto c = user(nick);
    ASSERT_TRUE(c);
    c->line("ISON NickServ");
    auto reply = c->wait(numeric("303"), SLOW);
    ASSERT_TRUE(reply) << c->transcript();
    // The 303 reply starts with the asker's nick, then a trailing parameter. That parameter is
    // empty when none of the asked nicks is online.
    EXPECT_EQ(params_of(*reply), nick + " :");

    // The same question answers a present nick, so the empty answer above means "absent".
    c->line("ISON NickServ " + nick);
    reply = c->wait(numeric("303"), SLOW);
    ASSERT_TRUE(reply) << c->transcript();
    EXPECT_EQ(params_of(*reply), nick + " :" + nick);
}

TEST_F(NgircdTest, HasNoWatchCommand)
{
    const std::string nick = unique_name("Watcher");
    auto c = user(nick);
    ASSERT_TRUE(c);
    c->line("WATCH +Someone");
    // 421 is the unknown-command numeric, which here names WATCH.
    auto reply = c->wait(numeric("421"), SLOW);
    ASSERT_TRUE(reply) << c->transcript();
    EXPECT_EQ(params_of(*reply), nick + " WATCH :Unknown command");
}

TEST_F(NgircdTest, ListShowsTheRoomWithItsUsersAndTopic)
{
    const std::string nick = unique_name("Lister");
    const std::string room = "#" + unique_name("listed");
    auto clients = users({nick, unique_name("Second")});
    auto &c = clients[0], &other = clients[1];
    ASSERT_TRUE(c && other);
    ASSERT_NO_FATAL_FAILURE(join(*c, room));
    ASSERT_NO_FATAL_FAILURE(join(*other, room));
    c->line("TOPIC " + room + " :Lantern talk");
    ASSERT_TRUE(c->wait(command_with("TOPIC", room), SLOW)) << c->transcript();

    c->line("LIST");
    bool complete = false;
    // collect gathers the 322 rows until 323 ends the list. complete stays false if the wait runs
    // out first, so a cut-off list fails here rather than in the row search below.
    auto rows = c->collect(numeric("322"), numeric("323"), &complete, SLOW);
    ASSERT_TRUE(complete) << c->transcript();
    std::string ours;
    // Rooms from other tests may be listed too, so only the row naming this room is kept. If none
    // matches, ours stays empty and the comparison below fails with the transcript.
    for (const std::string &r : rows) {
        if (r.find(" " + room + " ") != std::string::npos)
            ours = r;
    }
    // The 2 is the user count, since both clients joined before the LIST.
    EXPECT_EQ(params_of(ours), nick + " " + room + " 2 :Lantern talk") << c->transcript();
}

TEST_F(NgircdTest, OperatorGivesTheRanksAChannelOperatorCannot)
{
    const std::string op = unique_name("Op");
    const std::string guest = unique_name("Guest");
    const std::string room = "#" + unique_name("ranks");
    auto clients = users({op, guest});
    auto &creator = clients[0], &other = clients[1];
    ASSERT_TRUE(creator && other);
    ASSERT_NO_FATAL_FAILURE(join(*creator, room));
    ASSERT_NO_FATAL_FAILURE(join(*other, room));

    // Few commands, each giving several ranks: ngircd answers about one command a second.
    const std::string three = " " + guest + " " + guest + " " + guest;
    // "+vho" with the guest's nick three times gives voice, half-op and op in one command. "-ohv"
    // then takes the three back. Each change is checked as the other user sees it.
    for (const std::string change : {"+vho", "-ohv"}) {
        creator->line("MODE " + room + " " + change + three);
        auto seen = mode_line(*other, room);
        ASSERT_TRUE(seen) << change << "\n" << other->transcript();
        // ngircd sends the nicks as middle parameters, without ":".
        EXPECT_EQ(params_of(*seen), room + " " + change + three);
    }
    // A channel operator is refused +a with 482. After the OPER below, the creator can set q and
    // a.
    creator->line("MODE " + room + " +a " + guest);
    auto refused = creator->wait(numeric("482"), SLOW);
    ASSERT_TRUE(refused) << creator->transcript();
    EXPECT_EQ(params_of(*refused), op + " " + room + " :Your privileges are too low");

    creator->line(std::string("OPER ") + OPER_NAME + " " + OPER_PASSWORD);
    ASSERT_TRUE(creator->wait(numeric("381"), SLOW)) << creator->transcript();
    // Owner and a ranks are given and taken back with two nicks per command. This needs the OPER
    // that answered 381 just above.
    for (const std::string change : {"+qa", "-aq"}) {
        creator->line("MODE " + room + " " + change + " " + guest + " " + guest);
        auto seen = mode_line(*other, room);
        ASSERT_TRUE(seen) << change << "\n" << other->transcript();
        EXPECT_EQ(params_of(*seen), room + " " + change + " " + guest + " " + guest);
    }
}

TEST_F(NgircdTest, FormattingCodesReachTheOtherUserUnchanged)
{
    const std::string from = unique_name("Writer");
    const std::string to = unique_name("Reader");
    auto clients = users({from, to});
    auto &writer = clients[0], &reader = clients[1];
    ASSERT_TRUE(writer && reader);
    // Bold, colour 04,01, underline and reverse codes, each closed again. The literal is split so
    // the hex escapes \x02 and \x03 do not take in the hex digits that follow them, such as the
    // "b" of "bold" or the "0" of "04".
    const std::string text = "\x02"
                             "bold\x02 \x03"
                             "04,01red\x03 \x1funder\x1f \x16rev\x16 plain";
    writer->line("PRIVMSG " + to + " :" + text);
    auto got = reader->wait(command_with("PRIVMSG", to), SLOW);
    ASSERT_TRUE(got) << reader->transcript();
    EXPECT_EQ(params_of(*got), to + " :" + text);
}

} // namespace
} // namespace realnet
