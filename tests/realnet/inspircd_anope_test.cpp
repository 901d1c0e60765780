// InspIRCd 3 with Anope 2.0 services, started by the harness: the server has the modules
// the client relies on, and the services answer with the exact texts recorded in README.md
// (the client's login dialogue matches them word for word).
#include "harness/fixture.h"

#include "harness/configs.h"

namespace realnet
{
namespace
{

// Wraps s in the IRC bold control byte (0x02) on both sides, the form in which the services set
// nicks and words apart in their notices, so texts built with it match only when those bytes are
// there.
std::string bold(const std::string &s)
{
    return "\x02" + s + "\x02";
}

// The NickServ replies the tests wait for; each must equal the services' text as notice_from
// compares it, so a reworded reply makes the waits fail.
const std::string PASSWORD_ACCEPTED = "Password accepted - you are now recognized.";
const std::string PASSWORD_INCORRECT = "Password incorrect.";
const std::string GHOST_KILLED = "Ghost with your nick has been killed.";
const std::string CHOOSE_ANOTHER = "please choose a different nick.";

// For nick "Bob" this gives "Nickname \x02Bob\x02 registered.".
std::string registered(const std::string &nick)
{
    return "Nickname " + bold(nick) + " registered.";
}

// Registers the connection's nick with NickServ and waits for the confirmation.
void register_nick(RawClient &c, const std::string &nick, const std::string &password)
{
    // NickServ registers the nick the connection is using now, so c must already hold nick. An
    // ASSERT in a void helper only returns from the helper, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    c.line("NS REGISTER " + password + " " + nick + "@example.com");
    ASSERT_TRUE(c.wait(notice_from("NickServ", registered(nick)))) << c.transcript();
    // Registering also logs the connection in, so the 900 numeric is expected after the notice.
    ASSERT_TRUE(c.wait(numeric("900"))) << "not logged in after registering:\n" << c.transcript();
}

void join(RawClient &c, const std::string &room)
{
    // Waiting for 366, the end of the names list, means the join has completed before any MODE
    // names this member in the room.
    c.line("JOIN " + room);
    ASSERT_TRUE(c.wait(numeric("366"))) << "no names for " << room << ":\n" << c.transcript();
}

// The MODE line that changes room, as the client receives it.
std::optional<std::string> mode_line(RawClient &c, const std::string &room)
{
    // The spaces around room keep a MODE line for a longer room name that starts with room from
    // matching; an empty optional means no such line came in time.
    return c.wait(command_with("MODE", " MODE " + room + " "));
}

TEST_F(InspircdAnopeTest, WelcomesWithTheRanksAndWatchTheClientNeeds)
{
    const std::string nick = unique_name("Welcome");
    auto c = user(nick);
    ASSERT_TRUE(c);
    const std::string welcome = c->transcript();
    EXPECT_NE(welcome.find(":" + std::string(INSPIRCD_NAME) + " 001 " + nick + " :Welcome"),
              std::string::npos)
        << welcome;
    EXPECT_NE(welcome.find(" 376 " + nick + " :End of message of the day."), std::string::npos)
        << welcome;
    // value_or("none") turns a missing token into a plain mismatch rather than a read of an empty
    // optional; the prefix string maps the ranks q, a, o, h, v to ~, &, @, %, + in that order.
    EXPECT_EQ(c->isupport("PREFIX").value_or("none"), "(qaohv)~&@%+") << welcome;
    EXPECT_TRUE(c->isupport("WATCH")) << welcome;
    EXPECT_EQ(c->isupport("NETWORK").value_or("none"), net->network());
}

TEST_F(InspircdAnopeTest, NickServRegistersThenAnotherConnectionIdentifies)
{
    const std::string nick = unique_name("Reg");
    auto first = user(nick);
    ASSERT_TRUE(first);
    ASSERT_NO_FATAL_FAILURE(register_nick(*first, nick, "lantern42"));
    // Waiting for the close frees the nick before the second connection asks for it.
    first->line("QUIT :done");
    ASSERT_TRUE(first->wait_closed());

    auto second = user(unique_name("Other"));
    ASSERT_TRUE(second);
    // The second connection registers under another name and only then switches, so NickServ sees
    // it take a registered nick.
    second->line("NICK " + nick);
    ASSERT_TRUE(second->wait(command_with("NICK", nick))) << second->transcript();
    // The warning comes in lines of its own; the last sentence stands alone.
    EXPECT_TRUE(second->wait(notice_from("NickServ", CHOOSE_ANOTHER))) << second->transcript();

    // The wrong password comes first so the refusal is checked before the accepted one logs the
    // connection in.
    second->line("NS IDENTIFY wrongpass");
    EXPECT_TRUE(second->wait(notice_from("NickServ", PASSWORD_INCORRECT))) << second->transcript();
    second->line("NS IDENTIFY lantern42");
    EXPECT_TRUE(second->wait(notice_from("NickServ", PASSWORD_ACCEPTED))) << second->transcript();
    auto logged_in = second->wait(numeric("900"));
    ASSERT_TRUE(logged_in) << second->transcript();
    // The 900 numeric's text names the account, which here is the nick itself.
    EXPECT_NE(logged_in->find(":You are now logged in as " + nick), std::string::npos);
}

TEST_F(InspircdAnopeTest, RegisterRefusesAnObviousPasswordAndABadAddress)
{
    const std::string nick = unique_name("Weak");
    auto c = user(nick);
    ASSERT_TRUE(c);
    // The password equal to the nick is the one strictpasswords refuses whatever its length.
    c->line("NS REGISTER " + nick + " weak@example.com");
    // The refusal comes as three separate notices, each waited for in turn.
    const char *obscure[] = {
        "Please try again with a more obscure password. Passwords should be at least",
        "five characters long, should not be something easily guessed",
        "(e.g. your real name or your nick), and cannot contain the space or tab characters."};
    for (const char *text : obscure)
        EXPECT_TRUE(c->wait(notice_from("NickServ", text))) << text << "\n" << c->transcript();

    // A malformed address is refused on its own, with the address shown in bold.
    c->line("NS REGISTER lantern42 not-an-address");
    EXPECT_TRUE(c->wait(
        notice_from("NickServ", bold("not-an-address") + " is not a valid e-mail address.")))
        << c->transcript();
    c->line("NS REGISTER lantern42");
    // The literal is split after "\x1f" because a following 'e' is a hex digit and would be read
    // into the escape; the 0x1f bytes set off each parameter in the syntax line.
    EXPECT_TRUE(c->wait(notice_from("NickServ", "Syntax: " + bold("REGISTER \x1fpassword\x1f "
                                                                  "\x1f"
                                                                  "email\x1f"))))
        << "the e-mail address is required:\n"
        << c->transcript();
}

TEST_F(InspircdAnopeTest, RecoverAndGhostKillTheConnectionHoldingTheNick)
{
    const std::string nick = unique_name("Held");
    auto holder = user(nick);
    ASSERT_TRUE(holder);
    ASSERT_NO_FATAL_FAILURE(register_nick(*holder, nick, "lantern42"));

    // RECOVER and then GHOST each need someone holding the nick, so after each round the taker,
    // who now holds it, becomes the holder for the next.
    for (const char *command : {"RECOVER", "GHOST"}) {
        SCOPED_TRACE(command);
        auto taker = user(unique_name("Taker"));
        ASSERT_TRUE(taker);
        // A wrong password first must be refused with "Access denied." before the right one is
        // tried.
        taker->line(std::string("NS ") + command + " " + nick + " wrongpass");
        EXPECT_TRUE(taker->wait(notice_from("NickServ", "Access denied."))) << taker->transcript();
        taker->line(std::string("NS ") + command + " " + nick + " lantern42");
        EXPECT_TRUE(taker->wait(notice_from("NickServ", GHOST_KILLED))) << taker->transcript();
        // The services hand the nick over to the one who recovered it.
        EXPECT_TRUE(taker->wait(command_with("NICK", ":" + nick))) << taker->transcript();
        // The KILL reason names the command used, so each round checks its own command.
        EXPECT_TRUE(holder->wait(command_with("KILL", std::string(command) + " command used by")))
            << holder->transcript();
        EXPECT_TRUE(holder->wait_closed()) << holder->transcript();
        holder = std::move(taker);
    }
}

TEST_F(InspircdAnopeTest, WatchReportsFriendsOnlineAndOffline)
{
    const std::string online = unique_name("Here");
    const std::string later = unique_name("Later");
    auto clients = users({online, unique_name("Watcher")});
    auto &friend_here = clients[0], &watcher = clients[1];
    ASSERT_TRUE(friend_here && watcher);

    // Both nicks are watched at once: one is online now, the other not yet connected.
    watcher->line("WATCH +" + online + " +" + later);
    auto is_online = watcher->wait(numeric("604"));
    ASSERT_TRUE(is_online) << watcher->transcript();
    EXPECT_NE(is_online->find(" 604 "), std::string::npos);
    EXPECT_NE(params_of(*is_online).find(online + " qwtest 127.0.0.1 "), std::string::npos)
        << *is_online;
    auto is_offline = watcher->wait(numeric("605"));
    ASSERT_TRUE(is_offline) << watcher->transcript();
    // For an offline nick the user, host and time fields are "*", "*" and 0.
    EXPECT_NE(params_of(*is_offline).find(later + " * * 0 :is offline"), std::string::npos)
        << *is_offline;

    friend_here->line("QUIT :bye");
    // 601 reports a watched nick logging off, 600 one logging on.
    auto went = watcher->wait(numeric("601"));
    ASSERT_TRUE(went) << watcher->transcript();
    EXPECT_NE(params_of(*went).find(online + " "), std::string::npos) << *went;

    auto arrives = user(later);
    ASSERT_TRUE(arrives);
    auto came = watcher->wait(numeric("600"));
    ASSERT_TRUE(came) << watcher->transcript();
    EXPECT_NE(params_of(*came).find(later + " "), std::string::npos) << *came;
}

TEST_F(InspircdAnopeTest, FounderGivesEveryRankAndTheNickComesAsTrailingParameter)
{
    const std::string owner = unique_name("Owner");
    const std::string guest = unique_name("Guest");
    const std::string room = "#" + unique_name("ranks");
    auto clients = users({owner, guest});
    auto &founder = clients[0], &other = clients[1];
    ASSERT_TRUE(founder && other);
    // A registered nick is needed before CS REGISTER, and the founder must be in the room.
    ASSERT_NO_FATAL_FAILURE(register_nick(*founder, owner, "lantern42"));
    ASSERT_NO_FATAL_FAILURE(join(*founder, room));
    founder->line("CS REGISTER " + room);
    auto founder_mode = mode_line(*founder, room);
    ASSERT_TRUE(founder_mode) << founder->transcript();
    // On registering the room the services set +r and give the founder +q, with the nick as
    // trailing parameter.
    EXPECT_EQ(params_of(*founder_mode), room + " +rq :" + owner) << *founder_mode;
    ASSERT_NO_FATAL_FAILURE(join(*other, room));

    // Each rank is given and then taken back one at a time, ten changes in all, so the guest ends
    // with no rank before the combined change below.
    for (const char *sign : {"+", "-"}) {
        for (char rank : std::string("qaohv")) {
            const std::string change = sign + std::string(1, rank);
            founder->line("MODE " + room + " " + change + " " + guest);
            auto seen = mode_line(*other, room);
            ASSERT_TRUE(seen) << change << "\n" << other->transcript();
            EXPECT_EQ(params_of(*seen), room + " " + change + " :" + guest) << *seen;
            // Each change must come from the founder, whose nick starts the line.
            EXPECT_EQ(seen->find(":" + owner + "!"), 0u) << *seen;
        }
    }
    founder->line("MODE " + room + " +qaohv " + guest + " " + guest + " " + guest + " " + guest +
                  " " + guest);
    auto several = mode_line(*other, room);
    ASSERT_TRUE(several) << other->transcript();
    // With several parameters only the last carries the ":".
    EXPECT_EQ(params_of(*several),
              room + " +qaohv " + guest + " " + guest + " " + guest + " " + guest + " :" + guest);

    other->line("NAMES " + room);
    bool complete = false;
    // collect gathers 353 lines until 366; complete stays false if the end never arrives. One line
    // is expected since the room holds two members.
    auto names = other->collect(numeric("353"), numeric("366"), &complete);
    ASSERT_TRUE(complete) << other->transcript();
    ASSERT_EQ(names.size(), 1u);
    // Without multi-prefix each member shows only the highest rank.
    EXPECT_NE(names[0].find(" :"), std::string::npos);
    EXPECT_NE(names[0].find("~" + owner), std::string::npos) << names[0];
    // Both members hold every rank, yet only ~ shows in front of each.
    EXPECT_NE(names[0].find("~" + guest), std::string::npos) << names[0];
}

TEST_F(InspircdAnopeTest, ChannelOperatorCannotGiveFounderOrAdmin)
{
    const std::string op = unique_name("Op");
    const std::string guest = unique_name("Guest");
    const std::string room = "#" + unique_name("plain");
    auto clients = users({op, guest});
    auto &creator = clients[0], &other = clients[1];
    ASSERT_TRUE(creator && other);
    ASSERT_NO_FATAL_FAILURE(join(*creator, room));
    ASSERT_NO_FATAL_FAILURE(join(*other, room));
    // The room's creator is an operator, which is enough for voice, halfop and op.
    for (const char *change : {"+v", "+h", "+o"}) {
        creator->line("MODE " + room + " " + change + " " + guest);
        auto seen = mode_line(*other, room);
        ASSERT_TRUE(seen) << change << "\n" << other->transcript();
        EXPECT_EQ(params_of(*seen), room + " " + change + " :" + guest);
    }
    // Admin and founder ranks are refused to an operator with numeric 482.
    for (const char *change : {"+a", "+q"}) {
        creator->line("MODE " + room + " " + change + " " + guest);
        auto refused = creator->wait(numeric("482"));
        ASSERT_TRUE(refused) << change << "\n" << creator->transcript();
        EXPECT_NE(refused->find(":You must be a channel founder or higher"), std::string::npos)
            << *refused;
    }
    // The channel modes come in the trailing form too.
    creator->line("MODE " + room);
    auto modes = creator->wait(numeric("324"));
    ASSERT_TRUE(modes) << creator->transcript();
    // The reply carries the asker's nick, the room and the modes as trailing parameter.
    EXPECT_EQ(params_of(*modes), op + " " + room + " :+nt");
}

TEST_F(InspircdAnopeTest, ChanServAndAnOperatorGiveRanks)
{
    const std::string owner = unique_name("Owner");
    const std::string guest = unique_name("Guest");
    const std::string room = "#" + unique_name("services");
    auto clients = users({owner, guest, unique_name("Oper")});
    auto &founder = clients[0], &other = clients[1], &oper = clients[2];
    ASSERT_TRUE(founder && other && oper);
    ASSERT_NO_FATAL_FAILURE(register_nick(*founder, owner, "lantern42"));
    ASSERT_NO_FATAL_FAILURE(join(*founder, room));
    founder->line("CS REGISTER " + room);
    ASSERT_TRUE(mode_line(*founder, room)) << founder->transcript();
    ASSERT_NO_FATAL_FAILURE(join(*other, room));

    // Every rank is given and then removed in order, so the guest ends with none and the
    // operator's +q below is a real change.
    const std::pair<const char *, const char *> commands[] = {
        {"OWNER", "+q"},    {"PROTECT", "+a"}, {"OP", "+o"},        {"HALFOP", "+h"},
        {"VOICE", "+v"},    {"DEOWNER", "-q"}, {"DEPROTECT", "-a"}, {"DEOP", "-o"},
        {"DEHALFOP", "-h"}, {"DEVOICE", "-v"}};
    for (const auto &[command, change] : commands) {
        founder->line("CS " + std::string(command) + " " + room + " " + guest);
        auto seen = mode_line(*other, room);
        ASSERT_TRUE(seen) << command << "\n" << other->transcript();
        // The mode change comes from ChanServ itself, not from the founder who asked.
        EXPECT_EQ(seen->find(":ChanServ!"), 0u) << *seen;
        EXPECT_EQ(params_of(*seen), room + " " + change + " :" + guest) << command;
    }

    // An IRC operator overrides the channel's ranks without being in the channel.
    oper->line(std::string("OPER ") + OPER_NAME + " " + OPER_PASSWORD);
    // 381 confirms the operator status before the MODE is sent.
    ASSERT_TRUE(oper->wait(numeric("381"))) << oper->transcript();
    oper->line("MODE " + room + " +q " + guest);
    auto by_oper = mode_line(*other, room);
    ASSERT_TRUE(by_oper) << other->transcript() << oper->transcript();
    EXPECT_EQ(params_of(*by_oper), room + " +q :" + guest);
}

TEST_F(InspircdAnopeTest, ListAndWhoisDescribeTheRoom)
{
    const std::string nick = unique_name("Lister");
    const std::string room = "#" + unique_name("listed");
    auto c = user(nick);
    ASSERT_TRUE(c);
    ASSERT_NO_FATAL_FAILURE(join(*c, room));
    c->line("TOPIC " + room + " :Lantern talk");
    ASSERT_TRUE(c->wait(command_with("TOPIC", room))) << c->transcript();

    c->line("LIST");
    bool complete = false;
    // 322 rows are gathered until the 323 that ends the list.
    auto rows = c->collect(numeric("322"), numeric("323"), &complete);
    ASSERT_TRUE(complete) << c->transcript();
    std::string ours;
    for (const std::string &r : rows) {
        // The spaces around the room name keep rooms whose names only extend it from matching.
        if (r.find(" " + room + " ") != std::string::npos)
            ours = r;
    }
    // InspIRCd puts the channel modes in front of the topic.
    EXPECT_EQ(params_of(ours), nick + " " + room + " 1 :[+nt] Lantern talk") << c->transcript();

    c->line("WHOIS " + nick);
    auto user_line = c->wait(numeric("311"));
    ASSERT_TRUE(user_line) << c->transcript();
    EXPECT_EQ(params_of(*user_line),
              nick + " " + nick + " qwtest 127.0.0.1 * :Quillwave realnet test");
    auto rooms = c->wait(numeric("319"));
    ASSERT_TRUE(rooms) << c->transcript();
    // The room is shown with "@" because its creator is an operator there.
    EXPECT_EQ(params_of(*rooms), nick + " " + nick + " :@" + room);
    EXPECT_TRUE(c->wait(numeric("318"))) << c->transcript();
}

TEST_F(InspircdAnopeTest, FormattingCodesReachTheOtherUserUnchanged)
{
    const std::string from = unique_name("Writer");
    const std::string to = unique_name("Reader");
    auto clients = users({from, to});
    auto &writer = clients[0], &reader = clients[1];
    ASSERT_TRUE(writer && reader);
    // The literal is split wherever the next character would be read as part of a hex escape: "b"
    // after \x02 and the digits after \x03.
    const std::string text = "\x02"
                             "bold\x02 \x03"
                             "04,01red\x03 \x1funder\x1f \x16rev\x16 plain";
    writer->line("PRIVMSG " + to + " :" + text);
    auto got = reader->wait(command_with("PRIVMSG", to));
    ASSERT_TRUE(got) << reader->transcript();
    EXPECT_EQ(params_of(*got), to + " :" + text);
}

} // namespace
} // namespace realnet
