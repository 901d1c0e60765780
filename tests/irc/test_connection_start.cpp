#include "irc/connection.h"
#include "irc/irc_state.h"
#include "irc/protect.h"
#include "recording_front_end.h"

#include <arpa/inet.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// A listener on the loopback the connection could reach, so that only the missing
// wake-up descriptor stands between it and the network.
int listen_loopback(int *port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(fd, 4) != 0 || getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        return -1;
    *port = ntohs(addr.sin_port);
    return fd;
}

int threads_running()
{
    ProtectLock protect;
    return irc_state.connection_threads;
}

} // namespace

// Without its wake-up descriptor a connection that stops reading under backpressure is
// never woken again: it must not be made at all.
TEST(ConnectionStart, NoWakeUpDescriptorFailsTheConnection)
{
    RecordingFrontEnd front_end;
    int port = 0;
    const int listener = listen_loopback(&port);
    ASSERT_GE(listener, 0);
    front_end.login.nick = "me";
    front_end.login.host = "127.0.0.1";
    front_end.login.port = port;
    g_main_context_iteration(nullptr, FALSE); // the main loop's own descriptors exist now

    // The lowest free descriptor is the only one left: the socket gets it, the wake-up
    // descriptor finds none.
    const int lowest = dup(0);
    ASSERT_GE(lowest, 0);
    close(lowest);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    low.rlim_cur = rlim_t(lowest) + 1;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    ASSERT_TRUE(connection_thread_start(new Connection()));

    const gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
    while (front_end.of_kind(EventKind::ConnectFailed).empty() &&
           g_get_monotonic_time() < deadline) {
        {
            ProtectLock protect;
            if (!irc_state.connections.empty())
                break; // connected after all
        }
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    setrlimit(RLIMIT_NOFILE, &old);

    const auto failed = front_end.of_kind(EventKind::ConnectFailed);
    EXPECT_EQ(failed.size(), 1u);
    if (!failed.empty()) {
        EXPECT_EQ(failed[0]->extra, "Couldn't connect");
    }
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const int accepted = accept(listener, reinterpret_cast<sockaddr *>(&peer), &len);
    EXPECT_LT(accepted, 0) << "the connection reached the network";

    // Whatever happened, the thread ends before the front end goes.
    if (accepted >= 0)
        close(accepted);
    while (threads_running() > 0 && g_get_monotonic_time() < deadline + 5 * G_USEC_PER_SEC) {
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    close(listener);
}

TEST(ConnectionTexts, SecurityAndFailuresSayHowWhereAndWhy)
{
    EXPECT_EQ(connection_security_text("", false, "irc.example.net"), "Not encrypted");
    EXPECT_EQ(connection_security_text("TLS 1.3", true, "irc.libera.chat"),
              "Encrypted (TLS 1.3, certificate verified for irc.libera.chat)");
    EXPECT_EQ(connection_security_text("TLS 1.2", false, "irc.localhost"),
              "Encrypted (TLS 1.2, certificate pinned for irc.localhost)");
    EXPECT_EQ(connect_failure_text("irc.example.net", 6697, true, "No route to host"),
              "Couldn't connect to irc.example.net, port 6697 with TLS: No route to "
              "host.\r\nTry another server.");
    EXPECT_EQ(connect_failure_text("irc.example.net", 6667, false, ""),
              "Couldn't connect to irc.example.net, port 6667 without TLS: no reason "
              "given.\r\nTry another server.");
}
