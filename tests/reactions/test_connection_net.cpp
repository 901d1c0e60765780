/*
 * Checks the client's IRC connection end to end, against a test network and against bare loopback
 * sockets. It covers what registration sends and in how many writes, how incoming bytes are split
 * into lines, and the cap on an outgoing line. It also checks which dialog each way of losing the
 * link or being refused brings up, and that the login window comes back afterwards. The LiveNet
 * tests log in through the login window, while the plain TESTs start the app in a temporary
 * directory and accept the connection themselves through bind_loopback, so they can read raw bytes
 * or answer before any greeting. Hostile and flooding input checks that the line buffer and the
 * event queue stay bounded.
 */
#include "accounts/account.h"
#include "app/session.h"
#include "conversation/chat_cont.h"
#include "events/events.h"
#include "irc/connection.h"
#include "irc/registration.h"
#include "live_net.h"
#include "qw_test.h"
#include "qwhtml/gtkqwhtml.h"
#include "runtime/app_state.h"
#include "testnet.h"

#include <arpa/inet.h>
#include <algorithm>
#include <gtest/gtest.h>
#include <regex>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;
using testnet::LineMatch;

namespace
{

// A TCP socket bound to a free loopback port; returns the port, or 0.
int bind_loopback(int *fd)
{
    *fd = socket(AF_INET, SOCK_STREAM, 0);
    // Port zero in the zeroed address lets the kernel pick a free port, and getsockname reads back
    // the one it chose; the caller owns *fd and must close it.
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (*fd < 0 || bind(*fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
        getsockname(*fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
        return 0;
    // sockaddr_in holds the port in network byte order.
    return ntohs(sa.sin_port);
}

// Gives the LiveNet fixture a name of its own for these tests.
class LiveConnection : public LiveNet
{
};

} // namespace

TEST_F(LiveConnection, LoginRegistersWithTheAccountsDetails)
{
    testnet::ClientId id = login();
    ASSERT_NE(id, 0);
    auto lines = net_.lines(id);
    // At least the CAP, NICK and USER lines of registration must have arrived.
    ASSERT_GE(lines.size(), 3u);
    // The capabilities are asked for first, in the same write.
    EXPECT_EQ(lines[0], "CAP LS 302");
    EXPECT_EQ(lines[1], "NICK alice");
    EXPECT_EQ(lines[2], "USER Quillwave localhost Irc.localhost :Tester");
    EXPECT_EQ(count_lines(id, "CAP END"), 0u) << "a server without CAP needs no end";
    // With registration done, the login window is hidden.
    EXPECT_FALSE(gtk_widget_get_visible(app_state.login_window));
    // The login saved the account and made its log folders.
    EXPECT_NE(read_file(dir_.file("conf.lnk")).find("acc_block_begin/alice"), std::string::npos);
    EXPECT_TRUE(g_file_test(dir_.file("logs/alice/chats").c_str(), G_FILE_TEST_IS_DIR));
    EXPECT_TRUE(g_file_test(dir_.file("logs/alice/ims").c_str(), G_FILE_TEST_IS_DIR));
}

TEST_F(LiveConnection, PingSplitAcrossReadsGetsOnePong)
{
    testnet::ClientId id = login();
    // The PING arrives in two pieces 300 ms apart, so the first read ends mid-line and the rest
    // must be joined to it.
    net_.send_split(id, "PING :split-token", 2, 300ms);
    ASSERT_TRUE(net_.wait_line(id, LineMatch::equals("PONG :split-token"), 10s));
    // The marker's PONG follows any reply to the split line, so once it is seen a duplicate PONG
    // for the split token would already be counted.
    net_.send_line(id, "PING :marker");
    ASSERT_TRUE(net_.wait_line(id, LineMatch::equals("PONG :marker"), 10s));
    EXPECT_EQ(count_lines(id, "PONG :split-token"), 1u);
}

TEST_F(LiveConnection, EveryLineEndIsALineEnd)
{
    testnet::ClientId id = login();
    // CR LF, a lone LF and LF followed by CR each end a line; the CR before the last PING must end
    // the empty line, not become its first byte.
    net_.send_bytes(id, "PING :a\r\nPING :b\nPING :c\n\rPING :d\r\n");
    ASSERT_TRUE(net_.wait_line(id, LineMatch::equals("PONG :d"), 10s));
    for (const char *pong : {"PONG :a", "PONG :b", "PONG :c"})
        EXPECT_EQ(count_lines(id, pong), 1u) << pong;
}

TEST_F(LiveConnection, LongOutgoingTextIsCut)
{
    testnet::ClientId id = login();
    {
        ProtectLock protect;
        // 600 bytes of text put the line far over the limit; the connection is shared, hence
        // ProtectLock.
        irc_send_line(connection(), "PRIVMSG QuillBot :" + std::string(600, 'y'));
    }
    auto line = net_.wait_line(id, LineMatch::prefix("PRIVMSG QuillBot :"), 10s);
    ASSERT_TRUE(line);
    // 510 is the 512 bytes IRC allows per line minus the CR LF that ends it.
    EXPECT_EQ(line->size(), 510u);
}

TEST_F(LiveConnection, ServerEndingTheLinkIsExplained)
{
    struct Case {
        // how is the ending the test network stages, title the expected dialog and text a part of
        // its body; Removed and Killed are expected to read alike.
        testnet::Removal how;
        const char *title;
        const char *text;
    } cases[] = {
        {testnet::Removal::Removed, "(Error) You have been removed.",
         "You've been removed from Quillwave by Administrator Admin\r\nReason: spamming"},
        {testnet::Removal::Killed, "(Error) You have been removed.",
         "You've been removed from Quillwave by Administrator Admin\r\nReason: spamming"},
        {testnet::Removal::Banned, "(Error) You have been banned.",
         "You've been banned from Quillwave!\r\nReason: spamming"},
        {testnet::Removal::ZLined, "(Error) You have been Z-lined (fast-banned).",
         "You've been Z-lined (fast-banned) from Quillwave!\r\nReason: spamming"},
        {testnet::Removal::Throttled, "(Error) Lost connection.",
         "Lost connection to Quillwave\r\nReason: you're trying to reconnect too fast! Wait "
         "awhile."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        DialogRecorder dialogs;
        testnet::ClientId id = login();
        ASSERT_NE(id, 0);
        // mark_registered makes the link count as past registration, so its end is not taken as a
        // refused login.
        mark_registered();
        net_.disconnect(id, c.how, "spamming");
        ASSERT_TRUE(dialogs.wait_for(c.title));
        ASSERT_TRUE(pump_until([] { return irc_state.connections.empty(); }));
        // The 300 ms after the connection is gone give a second dialog time to appear before the
        // count.
        pump_for(300);
        ASSERT_EQ(dialogs.seen().size(), 1u) << dialogs.seen().back().title;
        EXPECT_NE(dialogs.seen()[0].text.find(c.text), std::string::npos) << dialogs.seen()[0].text;
        EXPECT_TRUE(gtk_widget_get_visible(app_state.login_window));
    }
}

TEST_F(LiveConnection, QuitByTheServerEndsInTheGenericDialogOnly)
{
    DialogRecorder dialogs;
    testnet::ClientId id = login();
    mark_registered();
    net_.disconnect(id, testnet::Removal::Quit, "bye");
    // A server's QUIT has no dialog of its own, so the generic connection error is the only one.
    ASSERT_TRUE(dialogs.wait_for("(Error) Connection error"));
    pump_for(300);
    EXPECT_EQ(dialogs.seen().size(), 1u);
}

TEST_F(LiveConnection, ServerClosingWithoutErrorGivesConnectionError)
{
    DialogRecorder dialogs;
    testnet::ClientId id = login();
    mark_registered();
    // The server closes with no ERROR line, so nothing gives a reason.
    net_.close_abruptly(id);
    ASSERT_TRUE(dialogs.wait_for("(Error) Connection error"));
    EXPECT_NE(dialogs.seen()[0].text.find("Connection error! You've been disconnected.\r\nTry "
                                          "another server, or try again later."),
              std::string::npos);
    EXPECT_TRUE(gtk_widget_get_visible(app_state.login_window));
    EXPECT_TRUE(irc_state.connections.empty());

    // The window is usable again: a second login reaches the network.
    testnet::ClientId again = login();
    EXPECT_NE(again, 0);
}

TEST(EarlyError, ErrorBeforeTheWelcomeIsExplainedWithTheServersWords)
{
    // A server that refuses the client before greeting it.
    int listener = -1;
    const int port = bind_loopback(&listener);
    ASSERT_GT(port, 0);
    ASSERT_EQ(listen(listener, 1), 0);
    // This listener accepts the connection itself so it can answer before any welcome, which the
    // test network does not do.
    TempProgramDir dir(account_block(port));
    start_app_in(dir);
    DialogRecorder dialogs;
    Account *acc = app_state.accounts.front().get();
    acc->host = "irc.localhost";
    start_connection(acc);
    int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    char buf[2048];
    // Reading the registration first makes sure the client has written before the ERROR comes
    // back.
    ASSERT_GT(recv(peer, buf, sizeof buf, 0), 0);
    const std::string error =
        "ERROR :Closing Link: alice[127.0.0.1] (User has been banned from Quillwave (early))\r\n";
    ASSERT_EQ(send(peer, error.data(), error.size(), 0), ssize_t(error.size()));
    close(peer);
    close(listener);
    // An ERROR before the welcome is a refused login, told in the server's own words.
    ASSERT_TRUE(dialogs.wait_for("(Error) Login refused"));
    EXPECT_NE(dialogs.seen()[0].text.find(
                  "Closing Link: alice[127.0.0.1] (User has been banned from Quillwave (early))"),
              std::string::npos)
        << dialogs.seen()[0].text;
    EXPECT_TRUE(pump_until([] { return irc_state.connections.empty(); }));
    pump_for(300);
    // Though the reason mentions a ban, neither the banned dialog nor a generic one follows.
    EXPECT_FALSE(dialogs.saw("(Error) Connection error"));
    EXPECT_FALSE(dialogs.saw("(Error) You have been banned."));
    EXPECT_TRUE(gtk_widget_get_visible(app_state.login_window));
}

TEST_F(LiveConnection, HostileServerDataNeitherCrashesNorHangs)
{
    testnet::ClientId id = login();
    std::string noise;
    // A fixed seed makes the same 20000 bytes on every run; each step keeps bits from above the
    // lowest sixteen, cut down to one char.
    guint32 seed = 7;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245 + 12345;
        noise += static_cast<char>(seed >> 16);
    }
    net_.send_bytes(id, noise);
    // The explicit length 20 keeps the NUL and what follows it; without it the string would end at
    // the NUL.
    net_.send_bytes(id, std::string("NUL\0inside a line\r\n", 20));
    net_.send_bytes(id, "bad \xff\xfe utf8 \xc3\r\n");
    // 10000 bytes with no line end test that the unfinished part is bounded, checked below through
    // carry.
    net_.send_bytes(id, std::string(10000, 'L')); // no line feed at all
    // The CR LF first ends the long partial line; then come a one-word line and two ERROR lines
    // with too few or no parameters.
    net_.send_bytes(id, "\r\nONEWORD\r\nERROR :too few\r\nERROR\r\n");
    std::string flood;
    for (int i = 0; i < 5000; ++i)
        flood += ":x!y@z NOTICE alice :flood line " + std::to_string(i) + "\r\n";
    net_.send_bytes(id, flood);
    // The PING goes last, behind everything above, so its PONG shows the reader got through all of
    // it.
    net_.send_line(id, "PING :still-alive");
    // The GUI must work the backlog off: the connection reads no more while it is long.
    ASSERT_TRUE(sent(id, LineMatch::equals("PONG :still-alive"), 60000));
    {
        ProtectLock protect;
        ASSERT_NE(connection(), nullptr);
        // carry holds the part of a line still waiting for its end and must stay within the room
        // one tagged line may take.
        EXPECT_LE(connection()->carry.size(), LINE_TAGS_MAX + LINE_MESSAGE_MAX);
    }
    // Every queued event runs; the GUI is not left behind.
    EXPECT_TRUE(pump_until([] { return app_state.event_queue.empty(); }, 20000));
}

// Refusals of the registration that have no dialog of their own: the server's words, the
// login window back, no second dialog; the program never sits without a window.
TEST_F(LiveConnection, RefusedRegistrationsEndInADialogAndTheLoginWindow)
{
    // how is the refusal the test network gives and said a part of the dialog text expected for
    // it; "silence" means no answer at all.
    const struct {
        const char *how;
        const char *said;
    } cases[] = {
        {"431 :No nickname given", "No nickname given"},
        {"461 USER :Not enough parameters", "Not enough parameters"},
        {"464 :Password incorrect", "Password incorrect"},
        {"465 :You are banned from this server", "You are banned from this server"},
        {"ERROR", "User has been banned from Quillwave (not welcome here)"},
        {"silence", "did not answer the login within a minute"},
    };
    // A two-second registration timeout lets the silence case end within the 20-second waits
    // below, while its dialog still speaks of a minute.
    registration_set_timeout(2);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        // Each case sets how the network answers the next registration.
        net_.refuse_registrations(c.how);
        DialogRecorder dialogs;
        click_login();
        ASSERT_TRUE(net_.wait_client(10s).has_value());
        ASSERT_TRUE(dialogs.wait_for("(Error) Login refused", 20000));
        EXPECT_NE(dialogs.seen()[0].text.find(c.said), std::string::npos) << dialogs.seen()[0].text;
        ASSERT_TRUE(pump_until([] { return irc_state.connections.empty(); }, 20000));
        pump_for(300);
        EXPECT_EQ(dialogs.seen().size(), 1u);
        EXPECT_TRUE(gtk_widget_get_visible(app_state.login_window));
    }
    // Welcomed again, the same account logs in.
    net_.refuse_registrations("");
    EXPECT_NE(login(), 0);
}

TEST_F(LiveConnection, AFloodWaitsOnTheNetworkNotInTheQueue)
{
    testnet::ClientId id = login();
    mark_registered();
    std::string flood;
    // 30000 lines are far more than the queue's high mark, so reading has to stop before their
    // end.
    const int lines = 30000;
    for (int i = 0; i < lines; ++i)
        flood += ":irc.quillwave.test 999 alice :line " + std::to_string(i) + "\r\n";
    net_.send_bytes(id, flood);
    net_.send_line(id, "PING :after-the-flood");
    // The GUI thread is busy elsewhere: the connection reads until the queue is long, then
    // waits, leaving the rest (and the PING behind it) to the network.
    auto queued = [] {
        ProtectLock protect;
        return app_state.event_queue.size();
    };
    // No pumping here: up to 2000 sleeps of 10 ms, about 20 s, for the queue to reach
    // EVENT_QUEUE_HIGH.
    for (int i = 0; i < 2000 && queued() < EVENT_QUEUE_HIGH; ++i)
        g_usleep(10000);
    ASSERT_GE(queued(), EVENT_QUEUE_HIGH);
    // 300 ms more give a reader that had not stopped time to push the queue past the bound.
    g_usleep(300000);
    // One read past the mark at most: a read of 1024 bytes holds at most 512 lines of
    // two events each.
    EXPECT_LE(queued(), EVENT_QUEUE_HIGH + 1024);
    // No PONG yet: the PING still sits unread behind the flood.
    EXPECT_EQ(count_lines(id, "PONG :after-the-flood"), 0u);
    // Once the GUI works the queue off, the rest follows.
    EXPECT_TRUE(sent(id, LineMatch::equals("PONG :after-the-flood"), 120000));
    EXPECT_TRUE(pump_until([&] { return queued() == 0; }, 60000));
}

TEST(ConnectFailures, EachGivesItsDialogAndTheLoginWindow)
{
    // The account block's port is overwritten by every case below.
    TempProgramDir dir(account_block(1));
    start_app_in(dir);
    Account *acc = app_state.accounts.front().get();

    // A port nobody listens on: bind one, note it, close it.
    int probe = -1;
    const int free_port = bind_loopback(&probe);
    ASSERT_GT(free_port, 0);
    // Closing the probe leaves the port free with nobody listening, so a connect there is refused.
    close(probe);

    const std::string port = std::to_string(free_port);
    // Where, how, and the system's reason.
    struct Case {
        const char *host;
        int port;
        bool tls;
        const char *title;
        std::string text;
    } cases[] = {
        {"no-such-host.invalid", 6667, false, "(Error) Couldn't connect",
         "Couldn't connect to no-such-host.invalid, port 6667 without TLS: Name not "
         "found.\r\nTry another server."},
        {"irc.localhost", free_port, false, "(Error) Couldn't connect",
         "Couldn't connect to irc.localhost, port " + port +
             " without TLS: Connection refused.\r\nTry another server."},
        {"irc.localhost", free_port, true, "(Error) Couldn't connect",
         "Couldn't connect to irc.localhost, port " + port +
             " with TLS: Connection refused.\r\nTry another server."},
    };
    // The .invalid name never resolves, and both refused cases fail at the TCP connect, so TLS
    // changes only "with" into "without".
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        DialogRecorder dialogs;
        // Hiding the login window first makes the check below prove the failure shows it again.
        gtk_widget_hide(app_state.login_window);
        acc->host = c.host;
        acc->port = c.port;
        acc->tls = c.tls;
        start_connection(acc);
        // Name lookup may be slow, hence the 30-second wait.
        ASSERT_TRUE(dialogs.wait_for(c.title, 30000));
        EXPECT_NE(dialogs.seen()[0].text.find(c.text), std::string::npos);
        EXPECT_TRUE(gtk_widget_get_visible(app_state.login_window));
        EXPECT_TRUE(irc_state.connections.empty());
    }
}

TEST(RegistrationWrite, NickAndUserTravelInOneWrite)
{
    int listener = -1;
    const int port = bind_loopback(&listener);
    ASSERT_GT(port, 0);
    ASSERT_EQ(listen(listener, 1), 0);

    TempProgramDir dir(account_block(port));
    start_app_in(dir);
    Account *acc = app_state.accounts.front().get();
    acc->host = "irc.localhost";
    start_connection(acc);
    int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    std::string first;
    char buf[2048];
    // One recv returning all three lines shows NICK and USER went out in the same write as CAP LS.
    ssize_t n = recv(peer, buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    first.assign(buf, size_t(n));
    // The capabilities are asked for in the same write, first.
    EXPECT_EQ(first,
              "CAP LS 302\r\nNICK alice\r\nUSER Quillwave localhost irc.localhost :Tester\r\n");
    {
        ProtectLock protect;
        // user_quit marks the coming close as the user's own before the peer hangs up.
        irc_state.connections.front()->user_quit = 1;
    }
    close(peer);
    close(listener);
    // Waits until the closed connection has been removed.
    EXPECT_TRUE(pump_until([] { return irc_state.connections.empty(); }));
}

TEST_F(LiveConnection, ConversationsTellHowTheLinkEnded)
{
    DialogRecorder dialogs;
    testnet::ClientId id = login();
    mark_registered();
    ChatCont *room = nullptr;
    ChatCont *priv = nullptr;
    {
        ProtectLock protect;
        // The conversations are made by hand under ProtectLock: a room with bob in it and a
        // private one with ann.
        room = chat_cont_new("lobby", connection(), CHAT_CONT_ROOM);
        priv = chat_cont_new("ann", connection(), CHAT_CONT_PRIVATE);
        chat_cont_add_chatter(room, "bob");
    }
    net_.disconnect(id, testnet::Removal::Banned, "spam");
    ASSERT_TRUE(dialogs.wait_for("(Error) You have been banned."));
    ASSERT_TRUE(pump_until([] { return irc_state.connections.empty(); }));
    // Each view shows the ban with its reason, and the lost-connection line is not added on top.
    for (ChatCont *c : {room, priv}) {
        const std::string t = view_text(c->output_view);
        EXPECT_NE(t.find("You have been banned from Quillwave chat! Reason: spam"),
                  std::string::npos)
            << t;
        EXPECT_EQ(t.find("Lost connection"), std::string::npos) << "already explained: " << t;
        // Both are detached from the ended connection, and the room's nick list is emptied.
        EXPECT_EQ(c->conn, nullptr);
    }
    EXPECT_TRUE(room->chatters.empty());

    // Logged in again, a link that just drops says so in the open conversations.
    testnet::ClientId again = login();
    mark_registered();
    {
        ProtectLock protect;
        // Opening lobby again attaches the earlier room to the new connection; the lost-connection
        // line checked below in room's view depends on that.
        chat_cont_open_room("lobby", connection());
    }
    net_.close_abruptly(again);
    ASSERT_TRUE(dialogs.wait_for("(Error) Connection error"));
    // When, and why as the system saw it.
    const std::string shown = view_text(room->output_view);
    // The time is matched as HH:MM; the reason may be an orderly close or a reset, since the
    // system can report either when the peer drops.
    EXPECT_TRUE(std::regex_search(
        shown, std::regex("Lost connection at [0-2][0-9]:[0-5][0-9] \\((closed by the server|"
                          "Connection reset by peer)\\)")))
        << shown;
    EXPECT_EQ(room->conn, nullptr);
}
