// The client core in this process, as the other integration tests run it, logged in to a
// real network through a WireTap: the app starts on a fresh program folder whose one
// account connects to "irc.localhost" (loopback) at the tap's port. Raw clients of the
// harness play the other people on the network.
//
// Every wait pumps the GUI loop, so the client's events run while a test waits for a
// raw client; a dialog nobody expected is answered and fails the test.
#pragma once

#include "fixture.h"
#include "wire_tap.h"

#include "qw_test.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

struct BuddyList;
struct ChatCont;

namespace realnet
{

// The account's password, good enough for Anope's strict password rules.
constexpr const char *CLIENT_PASSWORD = "lantern42";

// conf.lnk with one account: nick, its password, the e-mail address nick@example.org,
// the given port, and extra lines ("acc_friend_add/x\r\n", ...) inside the block.
std::string account_file(const std::string &nick, int port, const std::string &extra = "");

// The state of the client's one connection, read under m_protect; "none" answers
// when there is no connection.
struct ClientState {
    bool connected = false;
    bool registered = false;
    bool identified = false;
    bool services_online = false;
    std::string nick;
    BuddyList *buddy_list = nullptr;
};
ClientState client_state();

// Sends a line as the client's user would have it sent (the tests' stand-in for the
// commands they do not drive through a window).
void client_send(const std::string &line);

// Returns once the client has handled every line the server sent before now: the answer
// to a PING of the client's own reaches the raw view after every earlier line's work.
::testing::AssertionResult client_sync();

// The room's conversation once its names list has arrived, or nullptr at the deadline.
ChatCont *wait_room(const std::string &room, int timeout_ms = 10000);
// Waits until the conversation's display contains text.
::testing::AssertionResult shows(ChatCont *cont, const std::string &text, int timeout_ms = 10000);
// The display's lines as markup, for checking formats.
std::string markup_of(ChatCont *cont);
// The nick list as shown, top to bottom.
std::vector<std::string> shown_order(ChatCont *cont);
// The icon in the nick list row of nick, or nullptr.
GdkPixbuf *icon_of(ChatCont *cont, const std::string &nick);
// The status column of a friend's row in the buddy list, "(no row)" without one.
std::string friend_status(BuddyList *bl, const std::string &nick);
// Activates an item of a menu of the buddy list's menu bar; false when there is none.
bool activate_menu(BuddyList *bl, const std::string &menu, const std::string &item);

// A line that is exactly text.
LineTest line_is(const std::string &text);
// A line that matches the whole of an ECMAScript regular expression.
LineTest line_matching(const std::string &pattern);

// Writes before, then bold_text with the toolbar's bold button on, then after into the
// conversation's input box, and clicks its send button, as the user composes.
void compose_and_send(ChatCont *cont, const std::string &before, const std::string &bold_text,
                      const std::string &after);
// The text of the next "WhoIs" report window, which is then closed.
std::string next_whois_report();
// The rows of the open "List of chat rooms" window as "room|people|topic", in the order
// shown, once the list has been received; empty without a window.
std::vector<std::string> room_list_rows();
// Activates the row of room in the open room list (a double click); false without one.
bool activate_room_list_row(const std::string &room);

// Waits, pumping the GUI loop, for the next line of a raw client that passes test.
std::optional<std::string> raw_wait(RawClient &c, const LineTest &test, Millis timeout = 10s);

// What the tests' other people do, as raw clients (fatal failures on a missing answer).
// s in IRC bold codes.
std::string bold(const std::string &s);
// Registers the raw client's nick with NickServ under password and waits until it is
// logged in to its account.
void register_nick(RawClient &c, const std::string &nick, const std::string &password);
// Joins #room and waits for its names list.
void raw_join(RawClient &c, const std::string &room, Millis timeout = 10s);
// Makes the raw client an IRC operator, who may change any room's ranks.
void become_oper(RawClient &c);
// What the raw client got from sender: the text of its PRIVMSG to target.
std::optional<std::string> message_from(RawClient &c, const std::string &sender,
                                        const std::string &target);
// The rank flags the client keeps for a listed nick, one word per flag ("owner admin op
// halfop voice"), "" for none, "(absent)" when the nick is not listed.
std::string flags_of(ChatCont *cont, const std::string &nick);

// Points the client at a certificate authority of the tests (empty: none besides the
// system's).
void trust_test_authority(const std::string &ca_path);

// Whether this process has started the client core already.
bool client_core_started();
// Starts the client core on dir, once per process.
void start_client_core(const TempProgramDir &dir);

// Out of line so that the template's users need not see the app's headers.
size_t client_click_login(WireTap &tap);
void client_log_out();
void client_quit();
::testing::AssertionResult client_lines_match(WireTap &tap, bool from_client, const LineTest &test,
                                              size_t session, Millis timeout);
ChatCont *client_join(const std::string &room);
void client_expect_password_refused(WireTap &tap, DialogRecorder &dialogs, size_t session);

template <class Net> class ClientTest : public RealServerTest<Net>
{
  protected:
    void SetUp() override
    {
        if (client_core_started())
            GTEST_SKIP() << "the client core starts once per process: run this test alone "
                            "(CTest runs every test in a process of its own)";
        RealServerTest<Net>::SetUp();
        if (this->HasFatalFailure() || this->IsSkipped())
            return;
        nick_ = unique_name("Quill");
        tap_ = std::make_unique<WireTap>(secure() ? this->net->tls_port() : this->port());
        ASSERT_TRUE(tap_->ok()) << "the relay could not listen";
        write_file(dir_.file("conf.lnk"),
                   account_file(nick_, tap_->port(),
                                (secure() ? "acc_tls/1\r\n" : "") + extra_account_lines()));
        trust_test_authority(secure() && trust_test_ca() ? this->net->certificates().ca_path : "");
        start_client_core(dir_);
        dialogs_ = std::make_unique<DialogRecorder>();
    }

    void TearDown() override
    {
        if (dialogs_ && !expect_dialogs_) {
            for (const DialogRecorder::Seen &d : dialogs_->seen())
                ADD_FAILURE() << "unexpected dialog: " << d.title << "\n" << d.text;
        }
        if (tap_)
            client_quit();
        if (this->HasFailure() && tap_) {
            for (size_t s = 0; s < tap_->sessions(); s++) {
                if (secure()) { // its lines are TLS records cut at random bytes
                    std::cerr << "----- session " << s << ": the client sent "
                              << tap_->client_bytes(s).size() << " encrypted bytes\n";
                    continue;
                }
                std::cerr << "----- session " << s << ", the client sent:\n";
                for (const std::string &l : tap_->client_lines(s))
                    std::cerr << "  " << l << "\n";
                std::cerr << "----- session " << s << ", the server sent:\n";
                for (const std::string &l : tap_->server_lines(s))
                    std::cerr << "  " << l << "\n";
            }
        }
        dialogs_.reset();
        RealServerTest<Net>::TearDown();
    }

    // Lines put into the account block before the app starts.
    virtual std::string extra_account_lines() { return ""; }
    // Whether the account logs in with TLS, through the relay to the server's TLS port
    // (the relay then sees only encrypted bytes: its lines mean nothing).
    virtual bool secure() { return false; }
    // Whether the client trusts the run's test authority, which signed the servers'
    // certificates; without it they are signed by nobody the system trusts.
    virtual bool trust_test_ca() { return true; }

    // Clicks "Login" and waits until the server has greeted the client (end of the
    // MOTD handled, buddy list up). Returns the tap's session of this login.
    size_t login()
    {
        const size_t session = client_click_login(*tap_);
        EXPECT_TRUE(pump_until(
            [] {
                const ClientState s = client_state();
                return s.registered && s.buddy_list;
            },
            15000))
            << "the login did not get past the server's greeting";
        return session;
    }
    // Clicks "Login" without waiting for the greeting.
    size_t click_login() { return client_click_login(*tap_); }
    // Logs out as the user does, through the status selector, and waits until the
    // connection is gone and the login window is back.
    void log_out() { client_log_out(); }

    // Waits until the client has sent (or received) a line in session that passes test.
    ::testing::AssertionResult sent(const LineTest &test, size_t session = 0, Millis timeout = 10s)
    {
        return client_lines_match(*tap_, true, test, session, timeout);
    }
    ::testing::AssertionResult received(const LineTest &test, size_t session = 0,
                                        Millis timeout = 10s)
    {
        return client_lines_match(*tap_, false, test, session, timeout);
    }

    // Registers the account's nick with NickServ under password from a connection that
    // then leaves, so that the client's login finds it registered.
    void register_own_nick(const std::string &password)
    {
        auto owner = this->user(nick_);
        ASSERT_TRUE(owner);
        ASSERT_NO_FATAL_FAILURE(register_nick(*owner, nick_, password));
        owner->line("QUIT :done");
        ASSERT_TRUE(owner->wait_closed());
    }

    // The end of a login whose saved password NickServ refuses: the client identifies with
    // it once, shows "Error authorizing", quits and is back at the login window.
    void expect_password_refused(size_t session)
    {
        client_expect_password_refused(*tap_, *dialogs_, session);
    }

    // Joins room (without "#") as the user and waits for its names list.
    ChatCont *join(const std::string &room) { return client_join(room); }

    TempProgramDir dir_;
    std::unique_ptr<WireTap> tap_;
    std::unique_ptr<DialogRecorder> dialogs_;
    bool expect_dialogs_ = false;
    std::string nick_;
};

using InspircdAnopeClientTest = ClientTest<InspircdAnope>;
using InspircdAnopeIrcv3ClientTest = ClientTest<InspircdAnopeIrcv3>;
using NgircdClientTest = ClientTest<Ngircd>;

} // namespace realnet
