// The client core against InspIRCd 3 with Anope 2.0: it registers and identifies with the
// real NickServ, takes its nickname back from another connection, and lives in rooms
// whose ranks ChanServ, an operator and an IRC operator change, with the line forms
// InspIRCd sends (the last parameter always after a ":").
#include "harness/client_fixture.h"

#include "harness/configs.h"

#include "buddylist/buddy_list.h"
#include "conversation/chat_cont.h"
#include "conversation/nick_list.h"
#include "markup/irc_codes.h"
#include "runtime/app_state.h"

#include <algorithm>
#include <gtk/gtk.h>
#include <map>
#include <regex>

namespace realnet
{
namespace
{

// Kept as a std::string so it joins the expected lines with "+".
const std::string PASSWORD = CLIENT_PASSWORD;

// The ranks of a room as the server lists them to c: nick to its prefix ("" for none).
std::map<std::string, std::string> names_of(RawClient &c, const std::string &room)
{
    // Replies run from 353 lines up to the closing 366; for ":srv 353 me = #r :~Boss @Op +V Plain"
    // the map gets Boss "~", Op "@", V "+" and Plain "".
    c.line("NAMES #" + room);
    bool complete = false;
    std::map<std::string, std::string> out;
    for (const std::string &l : c.collect(numeric("353"), numeric("366"), &complete)) {
        // The names begin after the first " :" that follows the room; the space added at the end
        // lets the loop below find the last name as well.
        std::string names = l.substr(l.find(" :", l.find(" #")) + 2) + " ";
        for (size_t at = 0, sp; (sp = names.find(' ', at)) != std::string::npos; at = sp + 1) {
            const std::string name = names.substr(at, sp - at);
            // Every leading rank character is kept as the prefix, so "@+x" gives "@+"; a name made
            // only of rank characters is skipped.
            const size_t prefix = name.find_first_not_of("~&@%+");
            if (!name.empty() && prefix != std::string::npos)
                out[name.substr(prefix)] = name.substr(0, prefix);
        }
    }
    // A reply with no 366 adds a key that cannot match any expected map, carrying the transcript
    // into the failure message.
    if (!complete)
        out["(incomplete)"] = c.transcript();
    return out;
}

bool ends_with(const std::string &text, const std::string &end)
{
    // The size test comes first, so the subtraction below cannot wrap around.
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The order of the values is the sort order: OWNER is smallest, so it sorts first.
enum Rank { OWNER, ADMIN, OPERATOR, HALF_OPERATOR, CITIZEN, NORMAL };

// The nick list's order for these people: highest rank first, then names A to Z.
std::vector<std::string> by_rank(std::vector<std::pair<std::string, Rank>> people)
{
    // Equal ranks fall back to a case-insensitive ASCII comparison: Zed as OWNER, then Al and bob
    // as NORMAL, gives Zed, Al, bob.
    std::stable_sort(people.begin(), people.end(), [](const auto &a, const auto &b) {
        if (a.second != b.second)
            return a.second < b.second;
        return g_ascii_strcasecmp(a.first.c_str(), b.first.c_str()) < 0;
    });
    std::vector<std::string> out;
    for (const auto &p : people)
        out.push_back(p.first);
    return out;
}

bool topic_editable(ChatCont *cont)
{
    // Reads the entry's editable flag, which the room's rank checks below expect to change.
    return gtk_editable_get_editable(GTK_EDITABLE(cont->topic_entry));
}

using InspircdAnopeLogin = InspircdAnopeClientTest;
using InspircdAnopeRooms = InspircdAnopeClientTest;

TEST_F(InspircdAnopeLogin, FirstLoginRegistersTheNicknameAndTheNextIdentifies)
{
    const size_t first = login();
    ASSERT_TRUE(sent(line_is("MODE " + nick_ + " -Z"), first));
    // The burst after the greeting, in its order (the capability lines before it depend on
    // the server's modules).
    const std::vector<std::string> lines = tap_->client_lines(first);
    // The capability lines vary, so the burst is found by its first line, NS REGISTER.
    const auto burst = std::find_if(lines.begin(), lines.end(), [](const std::string &l) {
        return l.rfind("NS REGISTER ", 0) == 0;
    });
    // When NS REGISTER is absent the distance is 0 and this fails before burst + 4 is formed.
    ASSERT_GE(lines.end() - burst, 4) << ::testing::PrintToString(lines);
    EXPECT_EQ(
        std::vector<std::string>(burst, burst + 4),
        (std::vector<std::string>{"NS REGISTER " + PASSWORD + " " + nick_ + "@example.org",
                                  "ISON NickServ", "WATCH +Ra^Ruzodi", "MODE " + nick_ + " -Z"}));
    ASSERT_TRUE(
        received(notice_from("NickServ", "Nickname " + bold(nick_) + " registered."), first));
    ASSERT_TRUE(received(numeric("900"), first));
    // Logging out must send a QUIT, which ends the first session before the second login.
    log_out();
    ASSERT_TRUE(sent(line_matching("QUIT :.*"), first));

    // Anope now guards the nickname: the client answers its warning with the password.
    const size_t second = login();
    ASSERT_TRUE(received(notice_from("NickServ", "please choose a different nick."), second));
    ASSERT_TRUE(sent(line_is("NS IDENTIFY " + PASSWORD), second));
    ASSERT_TRUE(
        received(notice_from("NickServ", "Password accepted - you are now recognized."), second));
    // After identifying, the client sets the address again.
    EXPECT_TRUE(sent(line_is("NS SET EMAIL " + nick_ + "@example.org"), second));
    EXPECT_TRUE(received(numeric("900"), second));
    // client_sync runs before the state is read, so the state is not read before the client has
    // handled the lines above.
    ASSERT_TRUE(client_sync());
    const ClientState s = client_state();
    EXPECT_TRUE(s.identified);
    // Ra^Ruzodi answered the client's WATCH: the services are taken for online.
    EXPECT_TRUE(s.services_online);
    EXPECT_EQ(s.nick, nick_);
}

// "Edit account..." shows the address Anope has on record (its row reads "Email address:")
// and a changed address reaches Anope.
TEST_F(InspircdAnopeLogin, EditAccountShowsAnopesAddressAndAChangeReachesIt)
{
    // The recorder leaves the Edit account dialog open, so the when_window callback below can read
    // it and answer it.
    expect_dialogs_ = true;
    dialogs_ = std::make_unique<DialogRecorder>(
        std::map<std::string, int>{{"Edit account", DialogRecorder::LEAVE_OPEN}});
    const size_t first = login();
    ASSERT_TRUE(received(numeric("900"), first));
    log_out();
    const size_t second = login();
    ASSERT_TRUE(
        received(notice_from("NickServ", "Password accepted - you are now recognized."), second));
    // The menu is used only once the state shows both an identified nick and services online.
    ASSERT_TRUE(pump_until([] {
        const ClientState s = client_state();
        return s.identified && s.services_online;
    }));

    const std::string changed = "moved-" + nick_ + "@example.net";
    std::string shown;
    // Registered before the menu is activated so it is in place when the dialog appears; it waits
    // up to 15000 ms, reads the shown address, replaces it and presses OK.
    when_window(
        "Edit account",
        [&](GtkWidget *d) {
            GtkWidget *email = first_visible_entry(d);
            shown = gtk_entry_get_text(GTK_ENTRY(email));
            gtk_entry_set_text(GTK_ENTRY(email), changed.c_str());
            gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
        },
        15000);
    ASSERT_TRUE(activate_menu(client_state().buddy_list, "Edit/Tools", "Edit account..."));
    // The address shown comes from the NS INFO reply, whose row this waits for.
    ASSERT_TRUE(sent(line_is("NS INFO " + nick_ + " ALL"), second));
    ASSERT_TRUE(received(line_matching(".* NOTICE " + nick_ + " :\\s*Email address: .*"), second));
    ASSERT_TRUE(pump_until([&] { return !shown.empty(); }, 15000)) << "no Edit account dialog";
    // Compared without regard to ASCII case, so a server that changes the case of the address
    // still passes.
    EXPECT_EQ(g_ascii_strcasecmp(shown.c_str(), (nick_ + "@example.org").c_str()), 0) << shown;

    ASSERT_TRUE(sent(line_is("NS SET EMAIL " + changed), second));
    // Only the address changed, so for one second no password change may be sent.
    EXPECT_FALSE(sent(line_matching("NS SET PASSWORD .*"), second, 1s));
    ASSERT_TRUE(received(
        line_matching(".* NOTICE " + nick_ + " :E-mail address for .* changed to .*"), second));
    // Anope's own record now names the new address.
    client_send("NS INFO " + nick_);
    EXPECT_TRUE(
        received(line_matching(".* NOTICE " + nick_ + " :\\s*Email address: " + changed), second));
    // Every dialog seen must be the Edit account one; any other dialog fails with its text.
    for (const DialogRecorder::Seen &d : dialogs_->seen())
        EXPECT_EQ(d.title, "Edit account") << d.text;
}

TEST_F(InspircdAnopeLogin, AWrongPasswordForARegisteredNickEndsTheLogin)
{
    expect_dialogs_ = true;
    // The nick is held under a registration the client's own password does not open.
    ASSERT_NO_FATAL_FAILURE(register_own_nick("another42"));
    const size_t session = click_login();
    expect_password_refused(session);
}

TEST_F(InspircdAnopeLogin, ANickHeldByAnotherConnectionIsRecovered)
{
    // Another connection takes and registers nick_ first, so the client's NICK is refused.
    auto holder = user(nick_);
    ASSERT_TRUE(holder);
    ASSERT_NO_FATAL_FAILURE(register_nick(*holder, nick_, PASSWORD));

    const size_t session = login();
    ASSERT_TRUE(received(line_matching(":\\S+ 433 \\* " + nick_ + " :.*"), session));
    // Refused, the client went on under its nick with "_" added and asks for its own at
    // the end of the greeting.
    ASSERT_TRUE(sent(line_is("NS GHOST " + nick_ + " " + PASSWORD), session));
    std::vector<std::string> lines = tap_->client_lines(session);
    ASSERT_GE(lines.size(), 4u);
    // The capabilities are asked for in the first write; the nick with "_" follows the
    // refusal, wherever the negotiation's lines fall.
    EXPECT_EQ(lines[0], "CAP LS 302");
    // The first write carries CAP LS 302 and then the nick itself.
    EXPECT_EQ(lines[1], "NICK " + nick_);
    const auto tried = std::find(lines.begin() + 2, lines.end(), "NICK " + nick_ + "_");
    ASSERT_NE(tried, lines.end()) << ::testing::PrintToString(lines);
    // Dropping "NICK " leaves the interim nick, which the KILL reason below must name.
    const std::string interim = tried->substr(5);

    ASSERT_TRUE(
        received(notice_from("NickServ", "Ghost with your nick has been killed."), session));
    // The nick comes back in the form with the ":".
    ASSERT_TRUE(sent(line_is("NICK :" + nick_), session));
    // The holder is told of a KILL naming the interim nick, and its connection then closes.
    EXPECT_TRUE(raw_wait(*holder, command_with("KILL", "command used by " + interim)))
        << holder->transcript();
    EXPECT_TRUE(holder->wait_closed());
    ASSERT_TRUE(pump_until([&] { return client_state().nick == nick_; })) << client_state().nick;
    ASSERT_TRUE(client_sync());
    EXPECT_TRUE(client_state().identified);
    // No account-in-use dialog: NickServ is on the network.
    EXPECT_TRUE(dialogs_->seen().empty());
}

TEST_F(InspircdAnopeRooms, NamesShowEveryRankAndTheRoomSettings)
{
    login();
    const std::string room = unique_name("names");
    // The seven users: one for each rank, one plain, and an IRC operator who never joins the room.
    const std::string boss = unique_name("Boss"), owner = unique_name("Owner"),
                      admin = unique_name("Admin"), half = unique_name("Half"),
                      voiced = unique_name("Voiced"), plain = unique_name("Plain");
    auto people = users({boss, owner, admin, half, voiced, plain, unique_name("Oper")});
    for (const auto &p : people)
        ASSERT_TRUE(p);
    RawClient &first = *people[0], &oper = *people[6];
    // The first to join an empty room becomes its operator, so boss gets op without a MODE.
    for (size_t i = 0; i < 6; i++)
        ASSERT_NO_FATAL_FAILURE(raw_join(*people[i], room));
    const std::string r = "#" + room;
    first.line("MODE " + r + " +hv " + half + " " + voiced);
    ASSERT_TRUE(raw_wait(first, command_with("MODE", " +hv " + half))) << first.transcript();
    ASSERT_NO_FATAL_FAILURE(become_oper(oper));
    // Only the IRC operator sets owner and admin here.
    oper.line("MODE " + r + " +qa " + owner + " " + admin);
    ASSERT_TRUE(raw_wait(first, command_with("MODE", " +qa " + owner))) << first.transcript();
    first.line("TOPIC " + r + " :Lantern \x02talk\x02");
    ASSERT_TRUE(raw_wait(first, command_with("TOPIC", r))) << first.transcript();
    // The wait below looks for " +ml :50" because InspIRCd puts the last parameter after a ":".
    first.line("MODE " + r + " +ml 50");
    ASSERT_TRUE(raw_wait(first, command_with("MODE", " +ml :50"))) << first.transcript();

    ChatCont *cont = join(room);
    ASSERT_NE(cont, nullptr);
    // Seven chatters: the six users who joined and the client; the operator is not in the room.
    ASSERT_TRUE(pump_until([&] { return cont->chatters.size() == 7; })) << cont->chatters.size();
    const std::map<std::string, std::string> expected = {
        {owner, "owner"},  {admin, "admin"}, {boss, "op"}, {half, "halfop"},
        {voiced, "voice"}, {plain, ""},      {nick_, ""}};
    for (const auto &[nick, flags] : expected)
        EXPECT_EQ(flags_of(cont, nick), flags) << nick;
    EXPECT_EQ(shown_order(cont), by_rank({{owner, OWNER},
                                          {admin, ADMIN},
                                          {boss, OPERATOR},
                                          {half, HALF_OPERATOR},
                                          {voiced, CITIZEN},
                                          {plain, NORMAL},
                                          {nick_, NORMAL}}));
    // Each person's icon must be the one rank_icon gives for their record.
    for (const auto &[nick, flags] : expected)
        EXPECT_EQ(icon_of(cont, nick), rank_icon(*get_ircr_of_nick_chat_cont(cont, nick))) << nick;
    EXPECT_NE(icon_of(cont, owner), icon_of(cont, plain));
    // The client holds no rank here, so its topic entry is locked.
    EXPECT_FALSE(topic_editable(cont));

    EXPECT_TRUE(shows(cont, "Topic for chatroom " + room + " is:"));
    // The entry shows the topic without its bold codes, while the chat markup keeps them as <b>.
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(cont->topic_entry)), "Lantern talk");
    EXPECT_NE(markup_of(cont).find("<b>talk</b>"), std::string::npos) << markup_of(cont);
    // The mode reply ("324 me #room +lmnt :50") is recorded with its last parameter.
    ASSERT_TRUE(pump_until([&] { return cont->settings.size() == 2; })) << cont->settings.size();
    std::map<char, std::string> settings;
    for (const RoomSetting &s : cont->settings)
        settings[s.letter] = s.param.value_or("(none)");
    // From the modes, l is expected with its parameter 50 and m with none.
    EXPECT_EQ(settings, (std::map<char, std::string>{{'l', "50"}, {'m', "(none)"}}));
}

TEST_F(InspircdAnopeRooms, MessagesGoBothWaysWithTheirFormats)
{
    login();
    const std::string room = unique_name("chat");
    const std::string pal_nick = unique_name("Pal");
    auto pal = user(pal_nick);
    ASSERT_TRUE(pal);
    ASSERT_NO_FATAL_FAILURE(raw_join(*pal, room));
    ChatCont *cont = join(room);
    ASSERT_NE(cont, nullptr);
    // The pal must see the client's JOIN first, so the pal's message reaches a client already in
    // the room.
    ASSERT_TRUE(raw_wait(*pal, command_with("JOIN", ":" + nick_ + "!"))) << pal->transcript();

    pal->line("PRIVMSG #" + room + " :plain \x02strong\x02 \x1funder\x1f end");
    ASSERT_TRUE(shows(cont, "plain strong under end"));
    const std::string html = markup_of(cont);
    EXPECT_NE(html.find("<b>strong</b>"), std::string::npos) << html;
    EXPECT_NE(html.find("<u>under</u>"), std::string::npos) << html;
    EXPECT_NE(html.find(pal_nick), std::string::npos) << html;
    EXPECT_TRUE(shows(cont, pal_nick + " says:"));

    // The middle part is sent bold.
    compose_and_send(cont, "hello ", "bold", " world");
    auto got = message_from(*pal, nick_, "#" + room);
    ASSERT_TRUE(got) << pal->transcript();
    // The server passed the line on exactly as the client sent it.
    EXPECT_TRUE(sent(line_is("PRIVMSG #" + room + " :" + *got)));
    EXPECT_EQ(irc_strip_all(*got), "hello bold world") << ::testing::PrintToString(*got);
    // For "hello \x02bold\x02 world" on is 6 and off is 11, so the text between is substr(7, 4),
    // "bold".
    const size_t on = got->find('\x02'), off = got->find('\x02', on + 1);
    ASSERT_NE(off, std::string::npos) << ::testing::PrintToString(*got);
    EXPECT_EQ(irc_strip_all(got->substr(on + 1, off - on - 1)), "bold");
    EXPECT_EQ(irc_strip_all(got->substr(off + 1)), " world");
    EXPECT_TRUE(shows(cont, "You(" + nick_ + ") said:"));

    // A private message opens a conversation of its own.
    pal->line("PRIVMSG " + nick_ + " :\x1fpsst\x1f, over here");
    ChatCont *priv = nullptr;
    // The assignment inside the lambda keeps the conversation once it appears.
    ASSERT_TRUE(pump_until([&] { return (priv = chat_cont_find(CHAT_CONT_PRIVATE, pal_nick)); }));
    EXPECT_TRUE(shows(priv, "psst, over here"));
    compose_and_send(priv, "", "yes", "?");
    got = message_from(*pal, nick_, pal_nick);
    ASSERT_TRUE(got) << pal->transcript();
    EXPECT_EQ(irc_strip_all(*got), "yes?");
}

TEST_F(InspircdAnopeRooms, ChanServAndOperatorsChangeRanksAndTheNickListFollows)
{
    login();
    const std::string room = unique_name("ranks");
    const std::string r = "#" + room;
    const std::string founder_nick = unique_name("Founder"), guest = unique_name("Guest"),
                      oper_nick = unique_name("Oper");
    auto people = users({founder_nick, guest, oper_nick});
    ASSERT_TRUE(people[0] && people[1] && people[2]);
    RawClient &founder = *people[0], &other = *people[1], &oper = *people[2];
    // Founder registers a nick first, as CS REGISTER of a room needs.
    ASSERT_NO_FATAL_FAILURE(register_nick(founder, founder_nick, "founder42"));
    ASSERT_NO_FATAL_FAILURE(raw_join(founder, room));
    founder.line("CS REGISTER " + r);
    // Registration is done when the founder sees +rq set on itself.
    ASSERT_TRUE(raw_wait(founder, command_with("MODE", " +rq :" + founder_nick)))
        << founder.transcript();
    ASSERT_NO_FATAL_FAILURE(raw_join(other, room));
    // The operator stays outside the room and acts on it from there.
    ASSERT_NO_FATAL_FAILURE(become_oper(oper));

    ChatCont *cont = join(room);
    ASSERT_NE(cont, nullptr);
    ASSERT_TRUE(pump_until([&] { return cont->chatters.size() == 3; }));
    EXPECT_EQ(flags_of(cont, founder_nick), "owner");
    ASSERT_FALSE(topic_editable(cont));

    struct Step {
        RawClient *by;
        std::string command;
        std::string shown;
        std::string nick, flags;
        bool editable;
        std::vector<std::pair<std::string, Rank>> ranks;
    } steps[] = {
        {&founder,
         "CS OP " + r + " " + nick_,
         "The server gave " + nick_ + " Operator status",
         nick_,
         "op",
         true,
         {{founder_nick, OWNER}, {nick_, OPERATOR}, {guest, NORMAL}}},
        {&founder,
         "CS VOICE " + r + " " + guest,
         "The server gave " + guest + " Citizen status",
         guest,
         "voice",
         true,
         {{founder_nick, OWNER}, {nick_, OPERATOR}, {guest, CITIZEN}}},
        {&founder,
         "CS PROTECT " + r + " " + guest,
         "The server gave " + guest + " Great-operator status",
         guest,
         "admin voice",
         true,
         {{founder_nick, OWNER}, {guest, ADMIN}, {nick_, OPERATOR}}},
        {&founder,
         "MODE " + r + " -a " + guest,
         founder_nick + " removed Great-operator status from " + guest,
         guest,
         "voice",
         true,
         {{founder_nick, OWNER}, {nick_, OPERATOR}, {guest, CITIZEN}}},
        {&founder,
         "MODE " + r + " +h " + nick_,
         founder_nick + " gave " + nick_ + " Half-operator status",
         nick_,
         "op halfop",
         true,
         {{founder_nick, OWNER}, {nick_, OPERATOR}, {guest, CITIZEN}}},
        // Losing one rank locks the topic although another one is still held.
        {&founder,
         "CS DEOP " + r + " " + nick_,
         "The server removed Operator status from " + nick_,
         nick_,
         "halfop",
         false,
         {{founder_nick, OWNER}, {nick_, HALF_OPERATOR}, {guest, CITIZEN}}},
        // An IRC operator, who is not in the room, overrides its ranks.
        {&oper,
         "MODE " + r + " +q " + guest,
         oper_nick + " gave " + guest + " Chat-owner status",
         guest,
         "owner voice",
         false,
         {{founder_nick, OWNER}, {guest, OWNER}, {nick_, HALF_OPERATOR}}},
        {&oper,
         "MODE " + r + " -hv " + nick_ + " " + guest,
         oper_nick + " removed Citizen status from " + guest,
         nick_,
         "",
         false,
         {{founder_nick, OWNER}, {guest, OWNER}, {nick_, NORMAL}}},
    };
    // Each step sends its command, waits for the client's own setting line and then checks that
    // person's flags, the client's topic lock, the list order and the icon.
    for (const Step &s : steps) {
        SCOPED_TRACE(s.command);
        s.by->line(s.command);
        // Waiting for the line first means the checks after it see the change.
        ASSERT_TRUE(shows(cont, "-- Setting: " + s.shown));
        EXPECT_EQ(flags_of(cont, s.nick), s.flags);
        EXPECT_EQ(topic_editable(cont), s.editable);
        EXPECT_EQ(shown_order(cont), by_rank(s.ranks));
        EXPECT_EQ(icon_of(cont, s.nick), rank_icon(*get_ircr_of_nick_chat_cont(cont, s.nick)));
    }
    // The server's own record of the room agrees with the list.
    EXPECT_EQ(names_of(other, room),
              (std::map<std::string, std::string>{{founder_nick, "~"}, {guest, "~"}, {nick_, ""}}));
}

class InspircdAnopeFriends : public InspircdAnopeClientTest
{
  protected:
    std::string extra_account_lines() override
    {
        // Two friends, each on its own line ending in CR LF.
        return "acc_friend_add/" + here_ + "\r\nacc_friend_add/" + later_ + "\r\n";
    }
    const std::string here_ = unique_name("Here");
    const std::string later_ = unique_name("Later");
};

TEST_F(InspircdAnopeFriends, WatchShowsFriendsComingAndGoing)
{
    // here_ is on the network before the client logs in; later_ is not.
    auto present = user(here_);
    ASSERT_TRUE(present);
    const size_t session = login();
    // One WATCH line must carry both friends.
    ASSERT_TRUE(sent(
        [&](const std::string &l) {
            return l.rfind("WATCH ", 0) == 0 && l.find(" +" + here_) != std::string::npos &&
                   l.find(" +" + later_) != std::string::npos;
        },
        session));
    BuddyList *bl = client_state().buddy_list;
    ASSERT_NE(bl, nullptr);
    EXPECT_TRUE(pump_until([&] { return friend_status(bl, here_) == "Online"; }))
        << friend_status(bl, here_);
    // Synced first, so "Off" is not read before the client has handled the server's answer.
    ASSERT_TRUE(client_sync());
    EXPECT_EQ(friend_status(bl, later_), "Off");

    present->line("QUIT :bye");
    EXPECT_TRUE(pump_until([&] { return friend_status(bl, here_) == "Off"; }))
        << friend_status(bl, here_);
    // Arriving after login, later_ must become Online.
    auto arrives = user(later_);
    ASSERT_TRUE(arrives);
    EXPECT_TRUE(pump_until([&] { return friend_status(bl, later_) == "Online"; }))
        << friend_status(bl, later_);
    // The services' own nick is watched too, but it is nobody's friend.
    EXPECT_EQ(friend_status(bl, "Ra^Ruzodi"), "(no row)");
}

TEST_F(InspircdAnopeRooms, WhoisReportsRoomsRanksAndAway)
{
    login();
    const std::string target_nick = unique_name("Target"), other_nick = unique_name("Other");
    const std::string mine = unique_name("mine"), theirs = unique_name("theirs");
    auto people = users({target_nick, other_nick});
    ASSERT_TRUE(people[0] && people[1]);
    RawClient &target = *people[0], &other = *people[1];
    ASSERT_NO_FATAL_FAILURE(raw_join(target, mine));
    ASSERT_NO_FATAL_FAILURE(raw_join(other, theirs));
    // target joins theirs after other, so it holds no rank there, while it opened mine and holds
    // op in it.
    ASSERT_NO_FATAL_FAILURE(raw_join(target, theirs));
    // The literal is split because "\x02f" would read the "f" as part of the hex escape.
    target.line("AWAY :gone \x02"
                "fishing\x02");
    ASSERT_TRUE(raw_wait(target, numeric("306"))) << target.transcript();

    client_send("WHOIS " + target_nick);
    const std::string indent = "\n    ";
    const std::string report = next_whois_report();
    // An rfind at position 0 checks that the report starts with these lines.
    EXPECT_EQ(report.rfind("WhoIs on " + target_nick + " - connecting from 127.0.0.1" + indent +
                               "Comment: Quillwave realnet test" + indent + "Using server " +
                               INSPIRCD_NAME + " - Quillwave test server" + indent +
                               "is in chat rooms: ",
                           0),
              0u)
        << report;
    // Each room carries its rank word before its name.
    EXPECT_NE(report.find("{~rankoperator~} " + mine + " "), std::string::npos) << report;
    EXPECT_NE(report.find("{~ranknormal-chatter~} " + theirs + " "), std::string::npos) << report;
    EXPECT_NE(report.find(indent + "is away - reason: gone fishing"), std::string::npos) << report;
    EXPECT_TRUE(ends_with(report, "\nEnd of WhoIs")) << report;

    // The user's own record, asked for from the buddy list.
    ASSERT_TRUE(activate_menu(client_state().buddy_list, "Edit/Tools", "Your information"));
    ASSERT_TRUE(sent(line_is("WHOIS " + nick_)));
    const std::string own = next_whois_report();
    EXPECT_EQ(own.rfind("WhoIs on " + nick_ + " - connecting from 127.0.0.1" + indent +
                            "Comment: Quillwave under test" + indent + "Using server " +
                            INSPIRCD_NAME,
                        0),
              0u)
        << own;
    // The client joined no room, so its own report lists none.
    EXPECT_EQ(own.find("is in chat rooms"), std::string::npos) << own;
}

TEST_F(InspircdAnopeRooms, TheRoomListShowsRoomsAndJoinsThem)
{
    login();
    const std::string room = unique_name("listed");
    auto people = users({unique_name("Host"), unique_name("Guest")});
    ASSERT_TRUE(people[0] && people[1]);
    ASSERT_NO_FATAL_FAILURE(raw_join(*people[0], room));
    // Two users, so the room's row counts 2.
    ASSERT_NO_FATAL_FAILURE(raw_join(*people[1], room));
    people[0]->line("TOPIC #" + room + " :Lantern \x02talk\x02 tonight");
    ASSERT_TRUE(raw_wait(*people[0], command_with("TOPIC", "#" + room)));

    ASSERT_TRUE(activate_menu(client_state().buddy_list, "File", "Join/find a chat"));
    ASSERT_TRUE(sent(line_is("LIST")));
    const std::vector<std::string> rows = room_list_rows();
    ASSERT_NE(app_state.channel_list_window, nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(app_state.channel_list_window)),
                 "List of chat rooms");
    // InspIRCd's "[+nt]" before the topic is the word the list leaves out.
    EXPECT_NE(std::find(rows.begin(), rows.end(), room + "|2|Lantern talk tonight"), rows.end())
        << ::testing::PrintToString(rows);

    ASSERT_TRUE(activate_room_list_row(room));
    ASSERT_TRUE(sent(line_is("JOIN #" + room)));
    ChatCont *cont = wait_room(room);
    ASSERT_NE(cont, nullptr);
    // The client joins the host and the guest, making three.
    EXPECT_TRUE(pump_until([&] { return cont->chatters.size() == 3; })) << cont->chatters.size();
}

} // namespace
} // namespace realnet
