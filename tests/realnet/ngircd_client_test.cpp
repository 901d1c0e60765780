// The client core against ngircd, a network without services: the login finds NickServ
// missing, and rooms, ranks given by an operator, chat and the room list work with
// ngircd's line forms (mode parameters without a ":"). ngircd answers about one command a
// second once a client has sent a few, so the waits here are long.
#include "harness/client_fixture.h"

#include "harness/configs.h"

#include "buddylist/buddy_list.h"
#include "conversation/chat_cont.h"
#include "conversation/nick_list.h"
#include "markup/irc_codes.h"
#include "qw_config.h"
#include "runtime/app_state.h"

#include <algorithm>
#include <gtk/gtk.h>
#include <regex>

namespace realnet
{
namespace
{

constexpr Millis SLOW = Millis(20000);
constexpr int SLOW_MS = 20000;

using NgircdLogin = NgircdClientTest;
using NgircdRooms = NgircdClientTest;

TEST_F(NgircdLogin, WithItsOwnNickTheMissingServicesAreOnlyNoted)
{
    const size_t session = login();
    ASSERT_TRUE(sent(line_is("ISON NickServ"), session));
    ASSERT_TRUE(
        received(line_is(":" + std::string(NGIRCD_NAME) + " 303 " + nick_ + " :"), session, SLOW));
    EXPECT_TRUE(pump_until([] { return !client_state().services_online; }, SLOW_MS));
    // Nothing else came of it: still logged in, with the buddy list and no dialog.
    ASSERT_TRUE(client_sync());
    const ClientState s = client_state();
    EXPECT_TRUE(s.registered);
    EXPECT_EQ(s.nick, nick_);
    EXPECT_FALSE(s.identified);
    ASSERT_NE(s.buddy_list, nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(s.buddy_list->window));
    EXPECT_TRUE(dialogs_->seen().empty());
}

// ngircd 26 knows CAP and offers multi-prefix alone; it holds the registration until CAP
// END, which the client sends once its request is answered.
TEST_F(NgircdLogin, TheCapabilityNegotiationEndsAndTheRegistrationFollows)
{
    const size_t session = login();
    ASSERT_TRUE(received(line_matching(":\\S+ CAP \\S+ LS :multi-prefix"), session, SLOW));
    ASSERT_TRUE(received(line_matching(":\\S+ CAP \\S+ ACK :multi-prefix ?"), session, SLOW));
    ASSERT_TRUE(received(line_matching(":\\S+ 001 " + nick_ + " .*"), session));
    const std::vector<std::string> lines = tap_->client_lines(session);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "CAP LS 302");
    // Nothing is asked for that ngircd did not offer, and nothing of SASL.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "CAP REQ :multi-prefix"), 1)
        << ::testing::PrintToString(lines);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "CAP END"), 1)
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string &l) {
        return l.rfind("AUTHENTICATE", 0) == 0;
    })) << ::testing::PrintToString(lines);
    ASSERT_TRUE(client_sync());
    EXPECT_TRUE(client_state().registered);
    EXPECT_TRUE(dialogs_->seen().empty());
}

TEST_F(NgircdLogin, WithItsNickTakenTheAccountIsInUse)
{
    expect_dialogs_ = true;
    auto holder = user(nick_);
    ASSERT_TRUE(holder);
    const size_t session = click_login();
    ASSERT_TRUE(received(line_matching(":\\S+ 433 \\* " + nick_ + " :.*"), session, SLOW));
    ASSERT_TRUE(sent(line_is("NICK " + nick_ + "_"), session));
    // Without services the ghost request goes nowhere; the empty ISON answer decides.
    ASSERT_TRUE(sent(line_is("NS GHOST " + nick_ + " " + CLIENT_PASSWORD), session, SLOW));
    ASSERT_TRUE(dialogs_->wait_for("(Error) Account in use", SLOW_MS));
    EXPECT_NE(dialogs_->seen().back().text.find("This account is in use!"), std::string::npos)
        << dialogs_->seen().back().text;
    EXPECT_TRUE(sent(line_is(std::string("QUIT :Quillwave Beta :: ") + QW_NETWORK_SITE), session));
    EXPECT_TRUE(pump_until([] { return irc_state.connections.empty(); }, SLOW_MS));
    EXPECT_TRUE(gtk_widget_get_visible(app_state.login_window));
    EXPECT_EQ(dialogs_->seen().size(), 1u);
    // The holder keeps its nick.
    holder->line("ISON " + nick_);
    auto answer = holder->wait(numeric("303"), SLOW);
    ASSERT_TRUE(answer) << holder->transcript();
    EXPECT_EQ(params_of(*answer), nick_ + " :" + nick_);
}

TEST_F(NgircdRooms, AnOperatorGivesRanksAndMessagesGoBothWays)
{
    login();
    const std::string room = unique_name("ranks");
    const std::string r = "#" + room;
    const std::string op_nick = unique_name("Op"), pal_nick = unique_name("Pal");
    auto people = users({op_nick, pal_nick});
    ASSERT_TRUE(people[0] && people[1]);
    RawClient &op = *people[0], &pal = *people[1];
    ASSERT_NO_FATAL_FAILURE(raw_join(op, room, SLOW));
    ASSERT_NO_FATAL_FAILURE(raw_join(pal, room, SLOW));
    op.line(std::string("OPER ") + OPER_NAME + " " + OPER_PASSWORD);
    ASSERT_TRUE(raw_wait(op, numeric("381"), SLOW)) << op.transcript();

    ChatCont *cont = join(room);
    ASSERT_NE(cont, nullptr);
    ASSERT_TRUE(pump_until([&] { return cont->chatters.size() == 3; }, SLOW_MS));
    EXPECT_EQ(flags_of(cont, op_nick), "op");
    EXPECT_EQ(flags_of(cont, pal_nick), "");
    EXPECT_EQ(flags_of(cont, nick_), "");
    EXPECT_FALSE(gtk_editable_get_editable(GTK_EDITABLE(cont->topic_entry)));

    // Without a rank, names come A to Z.
    std::vector<std::string> unranked = {nick_, pal_nick};
    std::sort(unranked.begin(), unranked.end(), [](const std::string &a, const std::string &b) {
        return g_ascii_strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    // Several ranks in one line each: ngircd is slow to take commands.
    struct Step {
        std::string modes;
        std::string last_shown;
        std::string own_flags, pal_flags;
        std::vector<std::string> order;
    } steps[] = {
        {"+hv " + nick_ + " " + pal_nick,
         op_nick + " gave " + pal_nick + " Citizen status",
         "halfop",
         "voice",
         {op_nick, nick_, pal_nick}},
        // Only an IRC operator may give these two on ngircd.
        {"+qa " + pal_nick + " " + pal_nick,
         op_nick + " gave " + pal_nick + " Great-operator status",
         "halfop",
         "owner admin voice",
         {pal_nick, op_nick, nick_}},
        {"-qavh " + pal_nick + " " + pal_nick + " " + pal_nick + " " + nick_,
         op_nick + " removed Half-operator status from " + nick_,
         "",
         "",
         {op_nick, unranked[0], unranked[1]}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.modes);
        op.line("MODE " + r + " " + s.modes);
        ASSERT_TRUE(shows(cont, "-- Setting: " + s.last_shown, SLOW_MS));
        EXPECT_EQ(flags_of(cont, nick_), s.own_flags);
        EXPECT_EQ(flags_of(cont, pal_nick), s.pal_flags);
        EXPECT_EQ(shown_order(cont), s.order);
        EXPECT_EQ(gtk_editable_get_editable(GTK_EDITABLE(cont->topic_entry)), !s.own_flags.empty());
        EXPECT_EQ(icon_of(cont, pal_nick), rank_icon(*get_ircr_of_nick_chat_cont(cont, pal_nick)));
    }

    pal.line("PRIVMSG " + r + " :plain \x02strong\x02 end");
    ASSERT_TRUE(shows(cont, "plain strong end", SLOW_MS));
    EXPECT_NE(markup_of(cont).find("<b>strong</b>"), std::string::npos) << markup_of(cont);
    compose_and_send(cont, "hello ", "bold", " world");
    auto got = raw_wait(
        pal,
        [&](const std::string &l) {
            return l.rfind(":" + nick_ + "!", 0) == 0 &&
                   l.find(" PRIVMSG " + r + " :") != std::string::npos;
        },
        SLOW);
    ASSERT_TRUE(got) << pal.transcript();
    const std::string text = got->substr(got->find(" PRIVMSG " + r + " :") + r.size() + 11);
    EXPECT_TRUE(sent(line_is("PRIVMSG " + r + " :" + text)));
    EXPECT_EQ(irc_strip_all(text), "hello bold world") << ::testing::PrintToString(text);
    const size_t on = text.find('\x02'), off = text.find('\x02', on + 1);
    ASSERT_NE(off, std::string::npos) << ::testing::PrintToString(text);
    EXPECT_EQ(irc_strip_all(text.substr(on + 1, off - on - 1)), "bold");
}

TEST_F(NgircdRooms, TheRoomListShowsRoomsAndJoinsThem)
{
    const size_t session = login();
    const std::string room = unique_name("listed");
    auto people = users({unique_name("Host"), unique_name("Guest")});
    ASSERT_TRUE(people[0] && people[1]);
    ASSERT_NO_FATAL_FAILURE(raw_join(*people[0], room, SLOW));
    ASSERT_NO_FATAL_FAILURE(raw_join(*people[1], room, SLOW));
    people[0]->line("TOPIC #" + room + " :Lantern \x02talk\x02 tonight");
    ASSERT_TRUE(raw_wait(*people[0], command_with("TOPIC", "#" + room), SLOW));

    ASSERT_TRUE(activate_menu(client_state().buddy_list, "File", "Join/find a chat"));
    ASSERT_TRUE(sent(line_is("LIST")));
    ASSERT_TRUE(received(numeric("323"), session, SLOW));
    const std::vector<std::string> rows = room_list_rows();
    ASSERT_NE(app_state.channel_list_window, nullptr);
    // ngircd sends no modes before the topic ("322 me #room 2 :Lantern talk tonight"); the
    // list leaves out the topic's first word in their place (see README.md).
    EXPECT_NE(std::find(rows.begin(), rows.end(), room + "|2|talk tonight"), rows.end())
        << ::testing::PrintToString(rows);

    ASSERT_TRUE(activate_room_list_row(room));
    ASSERT_TRUE(sent(line_is("JOIN #" + room)));
    ChatCont *cont = wait_room(room, SLOW_MS);
    ASSERT_NE(cont, nullptr);
    EXPECT_TRUE(pump_until([&] { return cont->chatters.size() == 3; }, SLOW_MS))
        << cont->chatters.size();
}

} // namespace
} // namespace realnet
