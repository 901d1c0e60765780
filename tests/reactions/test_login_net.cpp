/*
 * Tests the client's login against a live test network. The cases cover NickServ registration on
 * first login, identifying later, taking back a ghosted nick, falling back to "_" and then a
 * made-up nickname, and error dialogs that end the login with a QUIT. Further tests cover offline
 * services, NickServ notices about e-mail and passwords, and auto-joined rooms and watched
 * friends. The `Login` fixture reads the connection under ProtectLock. `LoginInLobby` and
 * `LoginWithChats` write their own account block into `conf.lnk` before starting the app, instead
 * of calling the base SetUp. Many tests inject server or NickServ lines with `send_line` and wait
 * on the client's state or the recorded dialogs.
 */
#include "accounts/account.h"
#include "buddylist/buddy_list.h"
#include "conversation/chat_cont.h"
#include "irc/connection.h"
#include "irc/registration.h"
#include "live_net.h"
#include "qw_config.h"
#include "qw_test.h"
#include "runtime/app_state.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <cctype>
#include <regex>

using namespace std::chrono_literals;
using testnet::LineMatch;

namespace
{

// The quit message of an account that never set its own.
const std::string DEFAULT_QUIT = std::string("QUIT :Quillwave Beta :: ") + QW_NETWORK_SITE;

// Each accessor takes ProtectLock only for its own read. `identified` and `own_nick` give false
// and an empty string when there is no connection.
class Login : public LiveNet
{
  protected:
    Connection *conn()
    {
        ProtectLock protect;
        return connection();
    }

    bool identified()
    {
        ProtectLock protect;
        Connection *c = connection();
        return c && c->identified;
    }

    std::string own_nick()
    {
        ProtectLock protect;
        Connection *c = connection();
        return c ? c->nick : std::string();
    }

    // The lines the client sent after registering with the server.
    std::vector<std::string> after_user(testnet::ClientId id)
    {
        // Only lines after the first one that starts with "USER " are kept. For CAP LS, NICK
        // alice, USER …, NS REGISTER …, the result starts at NS REGISTER.
        std::vector<std::string> all = net_.lines(id), out;
        bool on = false;
        for (const std::string &l : all) {
            if (on)
                out.push_back(l);
            // `on` is updated after the push check, so the USER line itself is left out.
            on = on || l.rfind("USER ", 0) == 0;
        }
        return out;
    }
};

} // namespace

TEST_F(Login, FirstLoginRegistersTheNickname)
{
    testnet::ClientId id = login();
    // Waiting for this MODE line, the last one checked in the burst, makes sure the whole burst
    // was sent before it is read.
    ASSERT_TRUE(sent(id, LineMatch::equals("MODE alice -Z")));
    const std::vector<std::string> burst = after_user(id);
    ASSERT_GE(burst.size(), 4u);
    EXPECT_EQ(burst[0], "NS REGISTER secret alice@example.org");
    EXPECT_EQ(burst[1], "ISON NickServ");
    EXPECT_EQ(burst[2], "WATCH +Ra^Ruzodi");
    EXPECT_EQ(burst[3], "MODE alice -Z");
    std::string password;
    // The test polls until the server has stored the registration; the null pointer skips the
    // second output.
    ASSERT_TRUE(pump_until([&] { return net_.nick_password("alice", &password, nullptr); }));
    EXPECT_EQ(password, "secret");
    // No friends, no chats, no open rooms: no WATCH or JOIN lines beyond these.
    for (const std::string &l : net_.lines(id)) {
        EXPECT_NE(l.rfind("JOIN", 0), 0u) << l;
        // Among WATCH lines that add entries, only the one checked in the burst is allowed.
        EXPECT_NE(l.rfind("WATCH +", 0) == 0 && l != "WATCH +Ra^Ruzodi", true) << l;
    }
    // A first login registers the nick but does not mark the connection identified.
    EXPECT_FALSE(identified());
}

TEST_F(Login, APlaintextLoginSaysItIsNotEncryptedWithoutALock)
{
    login_completely();
    ASSERT_TRUE(conn() && conn()->buddy_list);
    BuddyList *bl = conn()->buddy_list;
    // A plaintext connection shows the security row with "Not encrypted" but hides the lock icon.
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(bl->security_label)), "Not encrypted");
    EXPECT_TRUE(gtk_widget_get_visible(bl->security_row));
    EXPECT_FALSE(gtk_widget_get_visible(bl->security_lock));
    // Nothing was settled for: no note.
    EXPECT_FALSE(gtk_widget_get_visible(bl->note_label));
}

TEST_F(Login, LaterLoginsIdentify)
{
    // The nick is registered in advance under another address, so the client must identify and
    // then set its own address.
    net_.register_nick("alice", "secret", "old@example.org");
    testnet::ClientId id = login();
    ASSERT_TRUE(sent(id, LineMatch::equals("NS IDENTIFY secret")));
    ASSERT_TRUE(sent(id, LineMatch::equals("NS SET EMAIL alice@example.org")));
    EXPECT_TRUE(pump_until([&] { return identified(); }));
}

TEST_F(Login, ANickHeldByAGhostIsTakenBack)
{
    net_.register_nick("alice", "secret", "alice@example.org");
    // A second user holding "alice" makes the server refuse the nick, so the client tries "_" and
    // then GHOSTs the holder.
    ASSERT_TRUE(net_.add_user("alice"));
    testnet::ClientId id = login();
    ASSERT_TRUE(sent(id, LineMatch::equals("NS GHOST alice secret")));
    ASSERT_TRUE(sent(id, LineMatch::equals("NICK :alice")));
    // Before it, the nickname with "_" was tried after the refusal (after CAP LS, NICK, USER).
    const std::vector<std::string> lines = net_.lines(id);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[3], "NICK alice_");
    // After the GHOST the client gets "alice" back and identifies; both the client's state and the
    // server's view are checked.
    EXPECT_TRUE(pump_until([&] { return own_nick() == "alice" && identified(); }));
    EXPECT_EQ(net_.client_nick(id), "alice");
    // The note that said so goes once the nickname is back.
    EXPECT_TRUE(pump_until([&] {
        BuddyList *bl = conn() ? conn()->buddy_list : nullptr;
        return bl && !gtk_widget_get_visible(bl->note_label);
    }));
}

TEST_F(Login, ATakenNickGetsAnUnderscoreAndTheBuddyListSaysSo)
{
    // Held by someone who is no ghost of the user: the services cannot free it.
    ASSERT_TRUE(net_.add_user("alice"));
    testnet::ClientId id = login();
    // The nick is unregistered, so there is no GHOST, and the client stays on "alice_", as the
    // MODE line shows.
    ASSERT_TRUE(sent(id, LineMatch::equals("MODE alice_ -Z")));
    ASSERT_TRUE(pump_until([&] { return conn() && conn()->buddy_list; }));
    BuddyList *bl = conn()->buddy_list;
    EXPECT_TRUE(gtk_widget_get_visible(bl->note_label));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(bl->note_label)), "alice is in use; you are alice_.");
    EXPECT_EQ(net_.client_nick(id), "alice_");
}

TEST_F(Login, UnderscoresUpToTheLengthThenAMadeUpNickThatIsSaid)
{
    // "_" after "_" while nine characters allow (what every server takes, before the
    // server tells its own length), every one of them taken: then a random nickname.
    const std::vector<std::string> taken = {"alice", "alice_", "alice__", "alice___", "alice____"};
    // All five names up to the nine-character limit are taken before login.
    for (const std::string &nick : taken)
        ASSERT_TRUE(net_.add_user(nick));
    testnet::ClientId id = login();
    ASSERT_TRUE(pump_until([&] { return conn() && conn()->buddy_list; }));
    std::vector<std::string> tried;
    for (const std::string &l : net_.lines(id))
        if (l.rfind("NICK ", 0) == 0)
            tried.push_back(l.substr(5));
    // Five tries with underscores, then exactly one made-up nickname.
    ASSERT_EQ(tried.size(), taken.size() + 1);
    for (size_t i = 0; i < taken.size(); ++i)
        EXPECT_EQ(tried[i], taken[i]);
    const std::string nick = own_nick();
    // The made-up nick is six letters in lower, upper, lower, then three upper case, drawn only
    // from a–y and A–Y.
    EXPECT_TRUE(std::regex_match(nick, std::regex("[a-y][A-Y][a-y][A-Y]{3}"))) << nick;
    EXPECT_EQ(tried.back(), nick);
    EXPECT_EQ(std::string(gtk_label_get_text(GTK_LABEL(conn()->buddy_list->note_label))),
              "alice is in use; you are " + nick +
                  " (made up: no nickname with \"_\" added was free).");
}

TEST_F(Login, SeveralRefusalsGiveAFreshNickEachTime)
{
    net_.register_nick("alice", "secret", "alice@example.org");
    ASSERT_TRUE(net_.add_user("alice"));
    // `click_login` is used instead of `login`, so the test gets the raw client id and feeds the
    // extra refusals itself.
    click_login();
    auto id = net_.wait_client(10s);
    ASSERT_TRUE(id);
    // Two more refusals on top of the server's own: a new nickname each time.
    ASSERT_TRUE(sent(*id, LineMatch::equals("NICK alice_")));
    // Each injected 433 counts as one more refusal, and the client must answer it with a longer
    // nickname.
    net_.send_line(*id, ":irc.localhost 433 * taken :Nickname is already in use.");
    net_.send_line(*id, ":irc.localhost 433 * taken :Nickname is already in use.");
    ASSERT_TRUE(sent(*id, LineMatch::equals("NS GHOST alice secret")));
    // A set ignores order and repeats, so only the distinct nicknames tried are compared.
    std::set<std::string> tried;
    for (const std::string &l : net_.lines(*id))
        if (l.rfind("NICK alice", 0) == 0)
            tried.insert(l);
    EXPECT_EQ(tried, (std::set<std::string>{"NICK alice", "NICK alice_", "NICK alice__",
                                            "NICK alice___"}));
}

TEST_F(Login, AWrongPasswordEndsTheLogin)
{
    DialogRecorder dialogs;
    // NickServ holds "alice" under a different password, so the client's identify is refused.
    net_.register_nick("alice", "another", "alice@example.org");
    testnet::ClientId id = login();
    ASSERT_TRUE(dialogs.wait_for("(Error) Error authorizing"));
    EXPECT_NE(dialogs.seen().back().text.find("Invalid password, or account already taken."),
              std::string::npos);
    EXPECT_TRUE(sent(id, LineMatch::equals(DEFAULT_QUIT)));
    EXPECT_TRUE(gtk_widget_get_visible(app_state.login_window));
    // The login window is shown again, and the connection is eventually removed.
    ASSERT_TRUE(pump_until([] { return irc_state.connections.empty(); }));
    // The end was explained once: no second dialog about the lost connection.
    pump_for(300);
    EXPECT_EQ(dialogs.seen().size(), 1u);
}

TEST_F(Login, NoServicesAndTheNickInUseMeansAccountInUse)
{
    DialogRecorder dialogs;
    // With services offline, a nick in use cannot be freed, so the login ends with "Account in
    // use".
    net_.set_services_online(false);
    ASSERT_TRUE(net_.add_user("alice"));
    testnet::ClientId id = login();
    ASSERT_TRUE(dialogs.wait_for("(Error) Account in use"));
    EXPECT_NE(dialogs.seen().back().text.find("This account is in use!"), std::string::npos);
    EXPECT_TRUE(sent(id, LineMatch::equals(DEFAULT_QUIT)));
}

TEST_F(Login, NoServicesWithTheOwnNickOnlyNotesIt)
{
    DialogRecorder dialogs;
    net_.set_services_online(false);
    testnet::ClientId id = login();
    ASSERT_TRUE(sent(id, LineMatch::equals("MODE alice -Z")));
    ASSERT_TRUE(pump_until([&] {
        ProtectLock protect;
        // The connection records services as offline (0) but raises no dialog.
        return connection() && connection()->services_online == 0;
    }));
    EXPECT_TRUE(dialogs.seen().empty());
}

TEST_F(Login, NickRefusalsAfterLoginOnlyExplain)
{
    DialogRecorder dialogs;
    testnet::ClientId id = login();
    ASSERT_TRUE(sent(id, LineMatch::equals("MODE alice -Z")));
    // After login, the 432 and 433 replies only raise dialogs; the connection stays open.
    net_.send_line(id, ":irc.localhost 432 alice 9bad :Erroneous Nickname");
    ASSERT_TRUE(dialogs.wait_for("(Error) Cannot change nickname"));
    net_.send_line(id, ":irc.localhost 433 alice bob :Nickname is already in use.");
    ASSERT_TRUE(dialogs.wait_for("(Error) Nickname taken"));
    EXPECT_FALSE(irc_state.connections.empty());
}

TEST_F(Login, AnInvalidEmailBeforeAndAfterIdentifying)
{
    DialogRecorder dialogs;
    testnet::ClientId id = login();
    ASSERT_TRUE(sent(id, LineMatch::equals("MODE alice -Z")));
    {
        ProtectLock protect;
        // Forcing `identified` on makes the bad-address notice lead to `NS INFO` instead of ending
        // the login, unlike the first-login case below.
        connection()->identified = 1;
    }
    net_.send_line(id, ":NickServ!s@services NOTICE alice :x is not a valid e-mail address.");
    ASSERT_TRUE(dialogs.wait_for("(Error) Bad email"));
    ASSERT_TRUE(sent(id, LineMatch::equals("NS INFO alice ALL")));
    EXPECT_FALSE(irc_state.connections.empty());
    // NickServ's record names the address; that ends the wait.
    ASSERT_TRUE(pump_until([&] {
        ProtectLock protect;
        return !connection()->awaiting_info;
    }));
    // While waiting for the record, other NickServ texts are not acted upon.
    {
        ProtectLock protect;
        // The wait flag is set by hand so the next two notices arrive while the client is waiting
        // for the record.
        connection()->awaiting_info = 1;
    }
    net_.send_line(id, ":NickServ!s@services NOTICE alice :Password incorrect.");
    net_.send_line(id, ":NickServ!s@services NOTICE alice :E-mail address: alice@example.org");
    ASSERT_TRUE(pump_until([&] {
        ProtectLock protect;
        return !connection()->awaiting_info;
    }));
    // This pause gives an unwanted authorization dialog time to show before the check.
    pump_for(200);
    EXPECT_FALSE(dialogs.saw("(Error) Error authorizing"));
}

TEST_F(Login, AnInvalidEmailAtFirstLoginEndsIt)
{
    DialogRecorder dialogs;
    testnet::ClientId id = login();
    net_.send_line(id, ":NickServ!s@services NOTICE alice :x is not a valid e-mail address.");
    ASSERT_TRUE(dialogs.wait_for("(Error) Bad email"));
    EXPECT_TRUE(sent(id, LineMatch::equals(DEFAULT_QUIT)));
}

namespace
{

struct RefusedLogin {
    // The case name, which also becomes the test name after `_` replacement.
    const char *name;
    bool registered_elsewhere; // NickServ holds the nick under another password
    const char *nickserv_says; // sent once alice is in the room; empty: nothing
    // The dialog title the test waits for.
    const char *dialog;
    const char *reason; // what the QUIT used to carry
};

// The refused-password case needs no notice, because a nick registered under another password
// already fails the identify.
const RefusedLogin REFUSED_LOGINS[] = {
    {"refused password", true, "", "(Error) Error authorizing", "Invalid password"},
    {"bad e-mail", false, "x is not a valid e-mail address.", "(Error) Bad email", "Bad email"},
    {"weak password", false,
     "You chose a bad password. Please try again with a more obscure "
     "password.",
     "(Error) Bad password", "Bad password"},
};

// alice with a quit message of her own, joining "lobby" at login, where bob is.
class LoginInLobby : public Login, public ::testing::WithParamInterface<RefusedLogin>
{
  protected:
    // Unlike the base SetUp, this one starts the network itself and writes an account block with
    // its own quit message and auto-join of lobby before starting the app, so bob is in #lobby
    // before alice logs in.
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(net_.start(&error)) << error;
        std::string block = account_block(net_.port());
        // The lines go just before the "acc_block_end" marker; `std::string::insert` throws
        // `out_of_range` if `find` returns npos.
        block.insert(block.find("acc_block_end"),
                     "acc_quitmsg/Off to tea\r\nacc_chat_add/lobby 1\r\n");
        write_file(dir_.file("conf.lnk"), block);
        start_app_in(dir_);
        ASSERT_TRUE(net_.add_user("bob"));
        net_.user_join("bob", "#lobby");
    }

    // Whether a line bob received holds every piece.
    bool bob_saw(std::initializer_list<std::string> pieces)
    {
        // Returns true only if a single line contains every piece; for example, ":alice!" and "
        // JOIN " must both appear in the same line.
        for (const std::string &l : net_.user_inbox("bob")) {
            bool all = true;
            for (const std::string &p : pieces)
                all = all && l.find(p) != std::string::npos;
            if (all)
                return true;
        }
        return false;
    }
};

} // namespace

// The room heard alice join; it must not learn why her login failed.
TEST_P(LoginInLobby, ARefusedLoginQuitsWithTheOwnQuitMessage)
{
    const RefusedLogin &c = GetParam();
    DialogRecorder dialogs;
    if (c.registered_elsewhere)
        net_.register_nick("alice", "another", "alice@example.org");
    testnet::ClientId id = login();
    ASSERT_NE(id, 0u);
    // When a notice is given, the test waits until bob has seen alice's JOIN, so she is in the
    // room, and then injects the NickServ text.
    if (*c.nickserv_says) {
        ASSERT_TRUE(pump_until([&] {
            return bob_saw({":alice!", " JOIN "});
        })) << ::testing::PrintToString(net_.user_inbox("bob"))
            << ::testing::PrintToString(net_.lines(id));
        net_.send_line(id, std::string(":NickServ!s@services NOTICE alice :") + c.nickserv_says);
    }
    ASSERT_TRUE(dialogs.wait_for(c.dialog));
    ASSERT_TRUE(sent(id, LineMatch::equals("QUIT :Off to tea")));
    // Bob sees the client's quit text prefixed with "Quit: ".
    ASSERT_TRUE(pump_until([&] { return bob_saw({":alice!", " QUIT :Quit: Off to tea"}); }));
    // The reason must appear neither in anything bob received nor in any line the client sent.
    EXPECT_FALSE(bob_saw({c.reason}));
    for (const std::string &l : net_.lines(id))
        EXPECT_EQ(l.find(c.reason), std::string::npos) << l;
    // The dialog is as before, and the login window is back for the next try.
    EXPECT_EQ(dialogs.seen().size(), 1u);
    EXPECT_TRUE(gtk_widget_get_visible(app_state.login_window));
    ASSERT_TRUE(pump_until([] { return irc_state.connections.empty(); }));
}

// gtest names allow only letters, digits and "_", so every other character becomes "_": "bad
// e-mail" becomes "bad_e_mail".
INSTANTIATE_TEST_SUITE_P(Refusals, LoginInLobby, ::testing::ValuesIn(REFUSED_LOGINS),
                         [](const ::testing::TestParamInfo<RefusedLogin> &info) {
                             std::string name;
                             for (const char *p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST_F(Login, ARuleTextInsideOtherWordsMatchesNothing)
{
    DialogRecorder dialogs;
    testnet::ClientId id = login();
    ASSERT_TRUE(sent(id, LineMatch::equals("MODE alice -Z")));
    // A notice with "Password incorrect." followed by more words raises no dialog. The accepted
    // notice still identifies despite its surrounding spaces.
    net_.send_line(id, ":NickServ!s@services NOTICE alice :Password incorrect. Try again.");
    net_.send_line(id, ":NickServ!s@services NOTICE alice :  Password accepted - you are now "
                       "recognized.  ");
    ASSERT_TRUE(pump_until([&] { return identified(); }));
    EXPECT_TRUE(dialogs.seen().empty());
}

namespace
{

class LoginWithChats : public Login
{
  protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(net_.start(&error)) << error;
        std::string block = account_block(net_.port());
        // In the added chat lines, lobby and help end in 1 and quiet ends in 0; bob and carol are
        // added as friends.
        block.insert(block.find("acc_block_end"), "acc_chat_add/lobby 1\r\nacc_chat_add/quiet "
                                                  "0\r\nacc_chat_add/help 1\r\nacc_friend_add/"
                                                  "bob\r\nacc_friend_add/carol\r\n");
        write_file(dir_.file("conf.lnk"), block);
        start_app_in(dir_);
    }
};

} // namespace

TEST_F(LoginWithChats, FriendsAreWatchedAndAutoJoinRoomsJoined)
{
    testnet::ClientId id = login();
    // The expected WATCH and JOIN lines are exact, including the friends' order and the trailing
    // comma after the last room.
    ASSERT_TRUE(sent(id, LineMatch::equals("WATCH +carol +bob")));
    ASSERT_TRUE(sent(id, LineMatch::equals("JOIN #help,#lobby,")));
    ASSERT_TRUE(pump_until([] {
        return chat_cont_find(CHAT_CONT_ROOM, "lobby") && chat_cont_find(CHAT_CONT_ROOM, "help");
    }));
    // quiet, whose chat line ends in 0, is not joined.
    EXPECT_EQ(chat_cont_find(CHAT_CONT_ROOM, "quiet"), nullptr);
}

TEST_F(Login, AnInfoReplyWithoutAnAddressEndsTheWaitWithoutADialog)
{
    DialogRecorder dialogs;
    testnet::ClientId id = login();
    ASSERT_TRUE(sent(id, LineMatch::equals("MODE alice -Z")));
    const char *last_rows[] = {"*** End of Info ***", "Options: Protection, Security",
                               "Nick \x02"
                               "alice\x02 isn't registered."};
    // The count goes up by one each round, because each "choose a different nick" notice must
    // bring exactly one more `NS IDENTIFY`.
    size_t identify_lines = 0;
    for (const char *last : last_rows) {
        SCOPED_TRACE(last);
        {
            ProtectLock protect;
            connection()->awaiting_info = 1;
        }
        net_.send_line(id, ":NickServ!s@services NOTICE alice :alice is Tester");
        net_.send_line(id, ":NickServ!s@services NOTICE alice :   Time registered: today");
        net_.send_line(id, std::string(":NickServ!s@services NOTICE alice :") + last);
        ASSERT_TRUE(pump_until([&] {
            ProtectLock protect;
            return !connection()->awaiting_info;
        }));
        // NickServ is heard again.
        net_.send_line(id, ":NickServ!s@services NOTICE alice :please choose a different nick.");
        ++identify_lines;
        ASSERT_TRUE(
            pump_until([&] { return count_lines(id, "NS IDENTIFY secret") == identify_lines; }));
    }
    pump_for(100);
    // None of these record endings names an address, so no Edit account dialog opens.
    EXPECT_FALSE(dialogs.saw("Edit account"));
}

TEST_F(Login, AnopesAddressRowOpensEditAccountWithTheAddress)
{
    testnet::ClientId id = login();
    ASSERT_TRUE(sent(id, LineMatch::equals("MODE alice -Z")));
    // Both spellings of the address row must be recognized.
    for (const char *row : {"Email address: anope@example.org", "E-mail address: qw@example.org"}) {
        SCOPED_TRACE(row);
        std::string shown;
        // The handler reads the first visible entry of the Edit account dialog and then cancels
        // it, so the loop can repeat.
        when_window("Edit account", [&](GtkWidget *d) {
            shown = gtk_entry_get_text(GTK_ENTRY(first_visible_entry(d)));
            gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
        });
        {
            ProtectLock protect;
            connection()->awaiting_info = 1;
        }
        // The row arrives indented, as a record line does.
        net_.send_line(id, std::string(":NickServ!s@services NOTICE alice :   ") + row);
        ASSERT_TRUE(pump_until([&] { return !shown.empty(); }));
        EXPECT_EQ(shown, std::string(row).substr(std::string(row).rfind(' ') + 1));
        ProtectLock protect;
        // Finding the address also clears the wait flag.
        EXPECT_FALSE(connection()->awaiting_info);
    }
}
