// What a hostile or careless server, and a user acting while a connection ends, must not be
// able to do to the client: freeze the GUI, merge or swallow replies, pull an account out
// from under a connection thread, or outlive the process state.
#include "accounts/account.h"
#include "app/session.h"
#include "app/startup.h"
#include "conversation/chat_cont.h"
#include "events/events.h"
#include "irc/connection.h"
#include "live_net.h"
#include "login/login_window.h"
#include "qw_test.h"
#include "qwhtml/gtkqwhtml.h"
#include "runtime/app_state.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using testnet::LineMatch;

namespace
{

// A server of the test's own on a free loopback port: it accepts one client and does
// only what the test tells it, which includes not reading at all.
class FakeServer
{
  public:
    explicit FakeServer(int receive_buffer = 0)
    {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        if (receive_buffer > 0)
            setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        if (bind(listener_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 &&
            getsockname(listener_, reinterpret_cast<sockaddr *>(&sa), &len) == 0 &&
            listen(listener_, 4) == 0)
            port_ = ntohs(sa.sin_port);
    }
    ~FakeServer()
    {
        if (peer_ >= 0)
            close(peer_);
        close(listener_);
    }
    int port() const { return port_; }
    // Waits for the client, running the main loop meanwhile; the peer's socket or -1.
    int accept_client()
    {
        pump_until([&] {
            pollfd p{listener_, POLLIN, 0};
            return poll(&p, 1, 0) == 1;
        });
        peer_ = accept(listener_, nullptr, nullptr);
        return peer_;
    }
    // Reads what has arrived, waiting up to timeout_ms for line to be among it.
    bool wait_for(const std::string &line, int timeout_ms = 10000)
    {
        return pump_until(
            [&] {
                char buf[4096];
                ssize_t n;
                while ((n = recv(peer_, buf, sizeof buf, MSG_DONTWAIT)) > 0)
                    received_.append(buf, size_t(n));
                return received_.find(line) != std::string::npos;
            },
            timeout_ms);
    }
    void send_text(const std::string &text) { send(peer_, text.data(), text.size(), MSG_NOSIGNAL); }
    void close_peer()
    {
        close(peer_);
        peer_ = -1;
    }
    int peer() const { return peer_; }

  private:
    int listener_ = -1;
    int port_ = 0;
    int peer_ = -1;
    std::string received_;
};

// Starts the core with "alice" pointing at the fake server, connects and accepts.
int connect_alice(FakeServer &server)
{
    Account *acc = app_state.accounts.front().get();
    acc->host = "irc.localhost";
    start_connection(acc);
    return server.accept_client();
}

// Whether another thread can take m_protect within the time: the connection thread must
// never sit on it while it waits for the socket.
bool protect_free_within(std::chrono::milliseconds limit)
{
    auto taken = std::make_shared<std::atomic<bool>>(false);
    std::thread probe([taken] {
        ProtectLock protect;
        *taken = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!*taken && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    const bool free = *taken;
    probe.detach(); // it ends as soon as the lock comes free
    return free;
}

} // namespace

// A server that floods PINGs and never reads: the answers pile up, but no thread waits
// for the socket while holding m_protect, and a backlog past its cap ends the connection
// as lost instead of growing for ever.
TEST(SendQueue, APeerThatStopsReadingNeverFreezesTheGui)
{
    FakeServer server(4096);
    ASSERT_GT(server.port(), 0);
    TempProgramDir dir(account_block(server.port()));
    start_app_in(dir);
    DialogRecorder dialogs;
    const int peer = connect_alice(server);
    ASSERT_GE(peer, 0);

    std::atomic<bool> flood_done{false};
    std::thread flood([peer, &flood_done] {
        timeval limit{3, 0};
        setsockopt(peer, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        std::string block;
        for (int i = 0; i < 100; ++i)
            block += "PING :" + std::string(400, 'p') + "\r\n";
        for (size_t total = 0; total < 12u * 1024 * 1024;) {
            ssize_t n = send(peer, block.data(), block.size(), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            total += size_t(n);
        }
        flood_done = true;
    });
    while (!flood_done)
        std::this_thread::sleep_for(20ms);
    flood.join();

    const bool free = protect_free_within(5s);
    EXPECT_TRUE(free) << "a thread holds m_protect while the socket is full";
    if (!free)
        server.close_peer(); // the stuck send fails and lets go of the lock
    // The GUI thread runs events again, and the connection has ended as lost.
    bool ran = false;
    {
        ProtectLock protect;
        post_event([](void *p) { *static_cast<bool *>(p) = true; }, &ran);
    }
    EXPECT_TRUE(pump_until([&] { return ran; }, 60000));
    EXPECT_TRUE(pump_until([] { return irc_state.connections.empty(); }, 30000));
    EXPECT_TRUE(dialogs.wait_for("(Error) Connection error"));
}

namespace
{

class Replies : public LiveNet
{
  protected:
    void SetUp() override
    {
        LiveNet::SetUp();
        if (HasFatalFailure())
            return;
        id_ = login_completely();
        ASSERT_NE(id_, 0);
    }
    // Waits until the client has handled everything sent before this.
    void handled()
    {
        static int n = 0;
        const std::string token = "handled-" + std::to_string(++n);
        net_.send_line(id_, "PING :" + token);
        ASSERT_TRUE(net_.wait_line(id_, LineMatch::equals("PONG :" + token), 10s));
        ASSERT_TRUE(pump_until([] { return app_state.event_queue.empty(); }));
    }
    testnet::ClientId id_ = 0;
};

std::vector<std::string> whois_reports()
{
    std::vector<std::string> out;
    GList *all = gtk_window_list_toplevels();
    for (GList *l = all; l; l = l->next) {
        const char *title = gtk_window_get_title(GTK_WINDOW(l->data));
        if (!title || std::string(title) != "WhoIs")
            continue;
        GtkWidget *view =
            find_widget(GTK_WIDGET(l->data), [](GtkWidget *w) { return GTK_IS_QWHTML(w); });
        out.push_back(view ? view_text(view) : "(no view)");
    }
    g_list_free(all);
    return out;
}

} // namespace

// Two complete WHOIS replies in one read: the connection thread has collected both before
// the first report's event runs, and each report shows its own user.
TEST_F(Replies, EachWhoisReplyGetsItsOwnReport)
{
    const std::string s = ":irc.quillwave.test ";
    net_.send_bytes(id_, s + "311 alice bob bu bob.example * :Bob B\r\n" + s +
                             "318 alice bob :End of /WHOIS list.\r\n" + s +
                             "311 alice carol cu carol.example * :Carol C\r\n" + s +
                             "318 alice carol :End of /WHOIS list.\r\n");
    handled();
    std::vector<std::string> reports;
    ASSERT_TRUE(pump_until([&] { return (reports = whois_reports()).size() >= 2; }));
    std::set<std::string> whom;
    for (const std::string &r : reports) {
        EXPECT_EQ(r.find("No such user"), std::string::npos) << r;
        const bool bob = r.find("WhoIs on bob") != std::string::npos;
        const bool carol = r.find("WhoIs on carol") != std::string::npos;
        EXPECT_NE(bob, carol) << r;
        whom.insert(bob ? "bob" : carol ? "carol" : "?");
    }
    EXPECT_EQ(whom, (std::set<std::string>{"bob", "carol"}));
}

// Two names lists of one room in one read: the second is the room's list, not swallowed
// by the first list's event.
TEST_F(Replies, ASecondNamesListOfARoomIsNotSwallowed)
{
    ChatCont *room = nullptr;
    {
        ProtectLock protect;
        room = chat_cont_new("den", connection(), CHAT_CONT_ROOM);
    }
    const std::string s = ":irc.quillwave.test ";
    net_.send_bytes(id_, s + "353 alice = #den :@ann bob\r\n" + s + "366 alice #den :End\r\n" + s +
                             "353 alice = #den :carl +dora\r\n" + s + "366 alice #den :End\r\n");
    handled();
    ProtectLock protect;
    std::vector<std::string> listed;
    for (const Chatter &c : room->chatters)
        listed.push_back(c.name);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"carl", "dora"}));
    Chatter *dora = get_ircr_of_nick_chat_cont(room, "dora");
    ASSERT_NE(dora, nullptr);
    EXPECT_TRUE(dora->citizen);
    EXPECT_TRUE(connection()->pending_names.empty());
}

// Deleting the account in the login window while its connection is still closing: the
// connection thread goes on reading a valid account (the ignore check of a message).
TEST(AccountRaces, DeletingTheAccountOfAClosingConnection)
{
    FakeServer server;
    ASSERT_GT(server.port(), 0);
    TempProgramDir dir(account_block(server.port()));
    start_app_in(dir);
    DialogRecorder dialogs({{"Delete account?", GTK_RESPONSE_OK}});
    ASSERT_GE(connect_alice(server), 0);
    ASSERT_TRUE(server.wait_for("USER Quillwave"));
    {
        ProtectLock protect;
        ASSERT_FALSE(irc_state.connections.empty());
        Connection *conn = irc_state.connections.front();
        conn->user_quit = 1;
        disconnect_with_quit(conn, "bye");
    }
    ASSERT_TRUE(server.wait_for("QUIT :bye"));
    login_window_show();
    gtk_button_clicked(GTK_BUTTON(find_button(app_state.login_window, "Delete?")));
    ASSERT_TRUE(dialogs.saw("Delete account?"));
    ASSERT_TRUE(app_state.accounts.empty());

    server.send_text(":eve!e@h PRIVMSG alice :still there?\r\n:eve!e@h NOTICE alice :and "
                     "now?\r\nPING :after-delete\r\n");
    EXPECT_TRUE(server.wait_for("PONG :after-delete"));
    server.close_peer();
    EXPECT_TRUE(pump_until([] { return irc_state.connections.empty(); }));
}

// Delete and Login change the account list only while no connection thread is inside
// its handlers: they take m_protect, which the thread holds while it reads the account.
TEST(AccountRaces, DeleteAndLoginWaitForTheConnectionThreads)
{
    FakeServer server;
    ASSERT_GT(server.port(), 0);
    TempProgramDir dir(account_block(server.port()));
    start_app_in(dir);
    DialogRecorder dialogs({{"Delete account?", GTK_RESPONSE_OK}});
    for (const std::string button : {"Login", "Delete?"}) {
        SCOPED_TRACE(button);
        login_window_show();
        std::atomic<bool> holding{false}, released{false};
        std::thread holder([&] {
            ProtectLock protect;
            holding = true;
            std::this_thread::sleep_for(1500ms);
            released = true;
        });
        while (!holding)
            std::this_thread::sleep_for(1ms);
        gtk_button_clicked(GTK_BUTTON(find_button(app_state.login_window, button)));
        EXPECT_TRUE(released) << button << " changed the account while a thread held m_protect";
        holder.join();
        if (button == "Login") {
            ASSERT_GE(server.accept_client(), 0);
            {
                ProtectLock protect;
                for (Connection *conn : irc_state.connections)
                    conn->user_quit = 1;
            }
            server.close_peer();
            EXPECT_TRUE(pump_until([] { return irc_state.connections.empty(); }));
        }
    }
    EXPECT_TRUE(app_state.accounts.empty());
}

// Leaving the program ends every connection thread before the process state goes: the
// thread lets go of its socket and posts its last event before app_shutdown returns.
TEST(Shutdown, EveryConnectionThreadEndsFirst)
{
    FakeServer server;
    ASSERT_GT(server.port(), 0);
    TempProgramDir dir(account_block(server.port()));
    start_app_in(dir);
    const int peer = connect_alice(server);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(server.wait_for("USER Quillwave"));
    pump_until([] { return app_state.event_queue.empty(); });
    const size_t queued_before = app_state.event_queue.size();

    app_shutdown();

    pollfd p{peer, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 0), 1) << "the connection is still open";
    char byte;
    EXPECT_EQ(recv(peer, &byte, 1, MSG_DONTWAIT), 0);
    EXPECT_GT(app_state.event_queue.size(), queued_before) << "no socket-closed event";
}
