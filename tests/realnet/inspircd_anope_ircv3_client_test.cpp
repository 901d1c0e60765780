// The client core against InspIRCd 3 with its capability modules and Anope's SASL: the
// login negotiates capabilities and authenticates before registration, a refused SASL
// login falls back to NickServ once, replayed messages keep the server's time, and the
// names list brings every rank of each member.
#include "harness/client_fixture.h"

#include "harness/configs.h"

#include "accounts/account.h"
#include "buddylist/buddy_list.h"
#include "conversation/chat_cont.h"
#include "conversation/nick_list.h"
#include "irc/message_tags.h"
#include "runtime/app_state.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <gtk/gtk.h>

namespace realnet
{
namespace
{

const std::string PASSWORD = CLIENT_PASSWORD;

// Where the first line that passes test stands among lines, or lines.size().
size_t index_of(const std::vector<std::string> &lines, const LineTest &test)
{
    return static_cast<size_t>(std::find_if(lines.begin(), lines.end(), test) - lines.begin());
}

size_t count_of(const std::vector<std::string> &lines, const LineTest &test)
{
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), test));
}

std::string base64(const std::string &bytes)
{
    gchar *text = g_base64_encode(reinterpret_cast<const guchar *>(bytes.data()), bytes.size());
    const std::string out = text;
    g_free(text);
    return out;
}

LineTest starts_with(const std::string &head)
{
    return [head](const std::string &l) { return l.rfind(head, 0) == 0; };
}

// A NickServ IDENTIFY in any of the forms a client may send it.
bool identify_line(const std::string &l)
{
    for (const char *head : {"NS IDENTIFY", "NICKSERV IDENTIFY", "PRIVMSG NICKSERV :IDENTIFY"}) {
        if (g_ascii_strncasecmp(l.c_str(), head, strlen(head)) == 0)
            return true;
    }
    return false;
}

using InspircdAnopeSasl = InspircdAnopeIrcv3ClientTest;

TEST_F(InspircdAnopeSasl, ARegisteredAccountLogsInWithSaslAndNeverIdentifiesToNickServ)
{
    ASSERT_NO_FATAL_FAILURE(register_own_nick(PASSWORD));
    const size_t session = login();
    ASSERT_TRUE(received(numeric("903"), session));
    ASSERT_TRUE(received(numeric("900"), session));
    ASSERT_TRUE(client_sync());

    const std::vector<std::string> sent_lines = tap_->client_lines(session);
    ASSERT_FALSE(sent_lines.empty());
    EXPECT_EQ(sent_lines[0], "CAP LS 302");
    // Everything the program knows that InspIRCd offers here, sasl among it.
    EXPECT_EQ(count_of(sent_lines, line_is("CAP REQ :multi-prefix server-time away-notify "
                                           "account-notify extended-join sasl message-tags")),
              1u)
        << ::testing::PrintToString(sent_lines);
    const size_t request = index_of(sent_lines, starts_with("CAP REQ "));
    const size_t mechanism = index_of(sent_lines, line_is("AUTHENTICATE PLAIN"));
    const size_t end = index_of(sent_lines, line_is("CAP END"));
    EXPECT_LT(request, mechanism);
    EXPECT_LT(mechanism, end);
    EXPECT_LT(end, sent_lines.size());
    EXPECT_EQ(count_of(sent_lines, line_is("AUTHENTICATE PLAIN")), 1u);
    // The credentials follow the server's "AUTHENTICATE +": nick, nick, password.
    const std::string payload = "AUTHENTICATE " + base64(nick_ + '\0' + nick_ + '\0' + PASSWORD);
    EXPECT_EQ(index_of(sent_lines, line_is(payload)), mechanism + 1)
        << ::testing::PrintToString(sent_lines);
    EXPECT_EQ(count_of(sent_lines, identify_line), 0u) << ::testing::PrintToString(sent_lines);
    // Nor does the client register the nick again: it is logged in.
    EXPECT_EQ(count_of(sent_lines, starts_with("NS REGISTER ")), 0u);
    // NickServ never had to warn about the nick.
    EXPECT_EQ(count_of(tap_->server_lines(session),
                       notice_from("NickServ", "please choose a different nick.")),
              0u);
    const ClientState s = client_state();
    EXPECT_TRUE(s.identified);
    EXPECT_EQ(s.nick, nick_);
}

TEST_F(InspircdAnopeSasl, AWrongSavedPasswordFallsBackToNickServOnceAndEndsTheLogin)
{
    expect_dialogs_ = true;
    ASSERT_NO_FATAL_FAILURE(register_own_nick("another42"));
    const size_t session = click_login();
    ASSERT_TRUE(received(numeric("904"), session, 15s));
    // Then the login goes the way it goes without SASL: NickServ hears the password once
    // and refuses it.
    ASSERT_NO_FATAL_FAILURE(expect_password_refused(session));

    const std::vector<std::string> sent_lines = tap_->client_lines(session);
    EXPECT_EQ(count_of(sent_lines, starts_with("AUTHENTICATE PLAIN")), 1u)
        << ::testing::PrintToString(sent_lines);
    EXPECT_EQ(count_of(sent_lines, identify_line), 1u) << ::testing::PrintToString(sent_lines);
    EXPECT_LT(index_of(sent_lines, line_is("CAP END")), sent_lines.size());
    EXPECT_EQ(tap_->sessions(), session + 1) << "the client tried again";
}

// A nick NickServ does not know yet: SASL is refused, the user reads why, NickServ
// registers the nick, and the next login needs SASL alone.
TEST_F(InspircdAnopeSasl, AnUnknownNickRegistersThroughNickServAndTheNextLoginUsesSasl)
{
    const size_t first = login();
    ASSERT_TRUE(received(numeric("904"), first));
    ASSERT_TRUE(sent(line_is("NS REGISTER " + PASSWORD + " " + nick_ + "@example.org"), first));
    ASSERT_TRUE(
        received(notice_from("NickServ", "Nickname " + bold(nick_) + " registered."), first));
    ASSERT_TRUE(client_sync());
    BuddyList *bl = client_state().buddy_list;
    ASSERT_NE(bl, nullptr);
    EXPECT_NE(buddy_list_raw_text(bl).find("SASL login refused (SASL authentication failed); "
                                           "logging in through NickServ instead."),
              std::string::npos)
        << buddy_list_raw_text(bl);
    EXPECT_EQ(count_of(tap_->client_lines(first), starts_with("AUTHENTICATE PLAIN")), 1u);
    log_out();

    const size_t second = login();
    ASSERT_TRUE(received(numeric("903"), second));
    ASSERT_TRUE(client_sync());
    const std::vector<std::string> sent_lines = tap_->client_lines(second);
    EXPECT_EQ(count_of(sent_lines, identify_line), 0u) << ::testing::PrintToString(sent_lines);
    EXPECT_EQ(count_of(sent_lines, starts_with("NS REGISTER ")), 0u);
    EXPECT_TRUE(client_state().identified);
}

// The server's own time of a message, "HH:MM:SS" in this machine's time zone.
std::string local_clock(long long seconds)
{
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm tm_local;
    localtime_r(&when, &tm_local);
    char buf[16];
    return std::string(buf, std::strftime(buf, sizeof buf, "%H:%M:%S", &tm_local));
}

class InspircdAnopeServerTime : public InspircdAnopeIrcv3ClientTest
{
  protected:
    std::string extra_account_lines() override
    {
        return "acc_timestamps/1\r\nacc_timestamp/[%H:%M:%S]\r\n";
    }
};

// InspIRCd's channel history replays what was said before a join with the time it was
// said: the room shows that time, not the time the replay arrived.
TEST_F(InspircdAnopeServerTime, AReplayedMessageShowsTheTimeTheServerGivesIt)
{
    login();
    const std::string room = unique_name("history"), talker = unique_name("Talker");
    auto other = user(talker);
    ASSERT_TRUE(other);
    ASSERT_NO_FATAL_FAILURE(raw_join(*other, room));
    other->line("MODE #" + room + " +H 10:1h");
    ASSERT_TRUE(raw_wait(*other, command_with("MODE", "+H"))) << other->transcript();
    other->line("PRIVMSG #" + room + " :said before you came");
    // Long enough for the replay's time to differ from the join's by whole seconds.
    pump_for(2500);

    const size_t session = tap_->sessions() - 1;
    ChatCont *cont = join(room);
    ASSERT_NE(cont, nullptr);
    ASSERT_TRUE(received(line_matching("@\\S*time=\\S* :" + talker + "!\\S+ PRIVMSG #" + room +
                                       " :said before you came"),
                         session));
    const std::vector<std::string> lines = tap_->server_lines(session);
    const std::string replay = lines[index_of(lines, [&](const std::string &l) {
        return l.find("PRIVMSG #" + room + " :said before") != std::string::npos;
    })];
    MessageTags tags;
    strip_message_tags(replay, &tags);
    const long long said = parse_server_time(tags["time"]);
    ASSERT_GT(said, 0) << replay;
    ASSERT_LE(said + 2, static_cast<long long>(std::time(nullptr))) << replay;

    ASSERT_TRUE(shows(cont, "said before you came"));
    const std::string view = view_text(cont->output_view);
    EXPECT_NE(view.find("[" + local_clock(said) + "]"), std::string::npos) << view;
    // A message said now comes after it.
    other->line("PRIVMSG #" + room + " :said now");
    ASSERT_TRUE(shows(cont, "said now"));
}

// With multi-prefix the names list brings every rank of a member, so taking the highest
// away leaves the next one showing.
using InspircdAnopeRanks = InspircdAnopeIrcv3ClientTest;

TEST_F(InspircdAnopeRanks, NamesBringEveryRankAndTheNextShowsWhenTheHighestGoes)
{
    login();
    const std::string room = unique_name("ranks");
    const std::string boss = unique_name("Boss"), helper = unique_name("Helper");
    auto people = users({boss, helper, unique_name("Oper")});
    for (const auto &p : people)
        ASSERT_TRUE(p);
    RawClient &first = *people[0], &oper = *people[2];
    ASSERT_NO_FATAL_FAILURE(raw_join(first, room));
    ASSERT_NO_FATAL_FAILURE(raw_join(*people[1], room));
    ASSERT_NO_FATAL_FAILURE(become_oper(oper));
    const std::string r = "#" + room;
    // The first to join is an operator already.
    oper.line("MODE " + r + " +qahvov " + boss + " " + boss + " " + boss + " " + boss + " " +
              helper + " " + helper);
    ASSERT_TRUE(raw_wait(first, command_with("MODE", r + " +qahvov"))) << first.transcript();

    const size_t session = tap_->sessions() - 1;
    ChatCont *cont = join(room);
    ASSERT_NE(cont, nullptr);
    ASSERT_TRUE(pump_until([&] { return cont->chatters.size() == 3; })) << cont->chatters.size();
    EXPECT_TRUE(received(
        line_matching("(@\\S+ )?:\\S+ 353 " + nick_ + " = " + r + " :.*~&@%\\+" + boss + "( .*|$)"),
        session));
    EXPECT_EQ(flags_of(cont, boss), "owner admin op halfop voice");
    EXPECT_EQ(flags_of(cont, helper), "op voice");
    EXPECT_EQ(flags_of(cont, nick_), "");
    EXPECT_EQ(shown_order(cont)[0], boss);

    oper.line("MODE " + r + " -qo " + boss + " " + helper);
    ASSERT_TRUE(pump_until([&] { return flags_of(cont, helper) == "voice"; }))
        << flags_of(cont, helper);
    EXPECT_EQ(flags_of(cont, boss), "admin op halfop voice");
    EXPECT_EQ(icon_of(cont, boss), rank_icon(*get_ircr_of_nick_chat_cont(cont, boss)));
    oper.line("MODE " + r + " -ah " + boss + " " + boss);
    ASSERT_TRUE(pump_until([&] { return flags_of(cont, boss) == "op voice"; }))
        << flags_of(cont, boss);
    ASSERT_TRUE(client_sync());
    EXPECT_EQ(shown_order(cont), (std::vector<std::string>{boss, helper, nick_}));
}

// A password of 40 characters, longer than the login window once kept: SASL carries it
// whole (its PLAIN payload then runs past one 76-byte base64 line of older clients).
const std::string LONG_PASSWORD = "lantern42-a-much-longer-passphrase-of-40";

class InspircdAnopeLongPassword : public InspircdAnopeIrcv3ClientTest
{
  protected:
    // A later line of the block wins over the fixture's own password.
    std::string extra_account_lines() override
    {
        return "acc_password/" + rot13(LONG_PASSWORD) + "\r\n";
    }
};

TEST_F(InspircdAnopeLongPassword, AFortyCharacterPasswordLogsInWithSasl)
{
    ASSERT_EQ(LONG_PASSWORD.size(), 40u);
    ASSERT_NO_FATAL_FAILURE(register_own_nick(LONG_PASSWORD));
    const size_t session = login();
    ASSERT_TRUE(received(numeric("903"), session));
    const std::vector<std::string> sent_lines = tap_->client_lines(session);
    EXPECT_EQ(count_of(sent_lines, line_is("AUTHENTICATE " +
                                           base64(nick_ + '\0' + nick_ + '\0' + LONG_PASSWORD))),
              1u)
        << ::testing::PrintToString(sent_lines);
    EXPECT_EQ(count_of(sent_lines, identify_line), 0u);
    EXPECT_TRUE(client_state().identified);
}

} // namespace
} // namespace realnet
