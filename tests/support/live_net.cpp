/*
 * Provides the LiveNet fixture: before each test it starts the scripted test network, writes an
 * account pointing at the network's port into a fresh program directory, and starts the app there;
 * after each test it quits every connection. The helpers wait on two sides by running the GTK main
 * loop: on the network's record of the client (wait_client, wait_registered, the lines it
 * received) and on the app's irc_state. connection() is always the first entry of
 * irc_state.connections. LoggedInNet adds the scripted user, completes the login and keeps the
 * client's id in id_.
 */
#include "live_net.h"

#include "app/session.h"
#include "conversation/chat_cont.h"
#include "irc/connection.h"
#include "runtime/app_state.h"

#include <gtk/gtk.h>

using namespace std::chrono_literals;

std::string account_block(int port)
{
    // CRLF-ended key/value lines between begin and end markers; the port is the only varying part.
    return "acc_block_begin/alice\r\nacc_comment/Tester\r\nacc_email/alice@example.org\r\n"
           "acc_password/frperg\r\nacc_port/" +
           std::to_string(port) + "\r\nacc_block_end/alice\r\n";
}

void LiveNet::SetUp()
{
    std::string error;
    ASSERT_TRUE(net_.start(&error)) << error;
    // This replaces the configuration that TempProgramDir wrote, and it must precede start_app_in
    // so the app reads it at startup.
    write_file(dir_.file("conf.lnk"), account_block(net_.port()));
    start_app_in(dir_);
}

bool quit_every_connection(int timeout_ms)
{
    {
        ProtectLock protect;
        // user_quit is set before the disconnect so that the disconnect counts as the user's own.
        for (Connection *conn : irc_state.connections) {
            conn->user_quit = 1;
            disconnect_with_quit(conn, "bye");
        }
    }
    // The list empties as the loop handles the disconnects, so it is polled outside the lock.
    return pump_until([] { return irc_state.connections.empty(); }, timeout_ms);
}

void LiveNet::TearDown()
{
    // Let a connection still open end the way the user would end it.
    quit_every_connection();
}

void LiveNet::click_login()
{
    GtkWidget *login = find_button(app_state.login_window, "Login");
    ASSERT_NE(login, nullptr);
    gtk_button_clicked(GTK_BUTTON(login));
}

testnet::ClientId LiveNet::login()
{
    click_login();
    // An empty result means no client connected in time; 0 then stands for failure, as
    // login_completely and LoggedInNet check.
    auto id = net_.wait_client(10s);
    EXPECT_TRUE(id.has_value());
    if (!id)
        return 0;
    EXPECT_TRUE(net_.wait_registered(*id, 10s));
    // The network can register the client before the app has added its connection.
    EXPECT_TRUE(pump_until([] { return !irc_state.connections.empty(); }));
    return *id;
}

testnet::ClientId LiveNet::login_completely()
{
    const testnet::ClientId id = login();
    // Short-circuits: the final MODE line is awaited only for a nonzero id, and the buddy list
    // only after that line.
    if (id == 0 || !sent(id, testnet::LineMatch::equals("MODE alice -Z")) ||
        !pump_until([&] { return connection() && connection()->buddy_list != nullptr; })) {
        ADD_FAILURE() << "the login did not complete";
        return 0;
    }
    return id;
}

Connection *LiveNet::connection()
{
    // nullptr when there is no connection; with several, the oldest is used.
    return irc_state.connections.empty() ? nullptr : irc_state.connections.front();
}

void LiveNet::mark_registered()
{
    ProtectLock protect;
    // Requires an existing connection.
    connection()->registered = 1;
}

size_t LiveNet::count_lines(testnet::ClientId id, const std::string &line)
{
    size_t n = 0;
    for (const std::string &l : net_.lines(id))
        n += l == line;
    return n;
}

::testing::AssertionResult LiveNet::sent(testnet::ClientId id, const testnet::LineMatch &m,
                                         int timeout_ms)
{
    // The received lines are reread on each poll, so lines that arrive while the loop runs are
    // seen.
    if (pump_until(
            [&] {
                for (const std::string &l : net_.lines(id))
                    if (m.test(l))
                        return true;
                return false;
            },
            timeout_ms))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "never sent: " << m.description
                                         << "\nsent: " << ::testing::PrintToString(net_.lines(id));
}

void LiveNet::send(const std::string &line)
{
    ProtectLock protect;
    irc_send_line(connection(), line);
}

::testing::AssertionResult LiveNet::shows(ChatCont *cont, const std::string &text)
{
    if (pump_until([&] {
            return cont && cont->output_view &&
                   view_text(cont->output_view).find(text) != std::string::npos;
        }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "not shown: " << text << "\nthe view:\n"
           << (cont && cont->output_view ? view_text(cont->output_view) : "(none)");
}

void LiveNet::sync(const std::string &marker)
{
    net_.user_say("syncbot", "alice", marker);
    ASSERT_TRUE(pump_until([&] {
        // The marker is looked for in the private conversation with the scripted user; until that
        // conversation exists, c is null and the poll continues.
        ChatCont *c = chat_cont_find(CHAT_CONT_PRIVATE, "syncbot");
        return c && view_text(c->output_view).find(marker) != std::string::npos;
    })) << "never shown: "
        << marker;
}

void LoggedInNet::SetUp()
{
    LiveNet::SetUp();
    // An ASSERT failure in LiveNet::SetUp returns only from that function, so it is checked here
    // before logging in.
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(net_.add_user("syncbot"));
    id_ = login_completely();
    ASSERT_NE(id_, 0);
}
