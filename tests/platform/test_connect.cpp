// Connecting when a signal interrupts connect(): the connection may already be complete
// when the call reports EINTR, and calling connect() again then fails with EISCONN.
#include "platform/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <string>
#include <unistd.h>
#include <vector>

// With the linker wrapping connect, calls to connect() reach __wrap_connect, and __real_connect is
// the C library's connect underneath.
extern "C" int __real_connect(int fd, const sockaddr *addr, socklen_t len);

namespace
{

// How the wrapped connect() behaves: the real call, or the real call reported as
// interrupted by a signal although it completed.
bool interrupt_after_connecting = false;

} // namespace

extern "C" int __wrap_connect(int fd, const sockaddr *addr, socklen_t len)
{
    // The real call always runs first, so the socket is really connected even when EINTR is
    // reported afterwards.
    const int rc = __real_connect(fd, addr, len);
    // The flag is cleared before returning, so only one call is interrupted. A retry by
    // platform_connect then reaches the real connect on a socket that is already connected.
    if (rc == 0 && interrupt_after_connecting) {
        interrupt_after_connecting = false;
        errno = EINTR;
        return -1;
    }
    return rc;
}

namespace
{

// Listens on loopback TCP with port 0, so the kernel picks a free port. It reads that port back
// with getsockname, stores it in *port and returns the listening descriptor, or -1 if any step
// fails.
int listen_loopback(int *port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0 || listen(fd, 4) != 0)
        return -1;
    *port = ntohs(sa.sin_port);
    return fd;
}

} // namespace

TEST(PlatformConnect, AConnectionCompletedUnderAnInterruptionIsUsed)
{
    int port = 0;
    const int listener = listen_loopback(&port);
    ASSERT_GE(listener, 0);
    in_addr loopback;
    loopback.s_addr = htonl(INADDR_LOOPBACK);

    // The same checks run with the wrapper plain and then interrupting, so the interrupted case
    // must behave like a normal connection.
    for (bool interrupted : {false, true}) {
        SCOPED_TRACE(interrupted ? "interrupted" : "plain");
        const int fd = platform_socket_create();
        ASSERT_GE(fd, 0);
        interrupt_after_connecting = interrupted;
        EXPECT_TRUE(platform_connect(fd, loopback, static_cast<unsigned short>(port)));
        // Accepting and passing one byte shows the descriptor is really usable, not only that
        // platform_connect returned true.
        const int peer = accept(listener, nullptr, nullptr);
        ASSERT_GE(peer, 0);
        EXPECT_EQ(platform_send(fd, "x", 1), 1);
        char byte = 0;
        EXPECT_EQ(recv(peer, &byte, 1, 0), 1);
        EXPECT_EQ(byte, 'x');
        close(peer);
        close(fd);
    }
    close(listener);
}

TEST(PlatformConnect, ARefusedConnectionStaysAFailure)
{
    int port = 0;
    const int listener = listen_loopback(&port);
    ASSERT_GE(listener, 0);
    // Closing the listener leaves the port without a listener, so the connection is refused.
    // Unlike EINTR, that must come back as failure.
    close(listener); // nobody listens there now
    in_addr loopback;
    loopback.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = platform_socket_create();
    EXPECT_FALSE(platform_connect(fd, loopback, static_cast<unsigned short>(port)));
    close(fd);
}

namespace
{

// Formats an address as "ip port", reading it as IPv6 or IPv4 by its family, to match the expected
// strings of the resolve test.
std::string address_text(const SocketAddress &a)
{
    char buf[INET6_ADDRSTRLEN] = "";
    unsigned short port = 0;
    if (a.family() == AF_INET6) {
        const auto *s = reinterpret_cast<const sockaddr_in6 *>(&a.addr);
        inet_ntop(AF_INET6, &s->sin6_addr, buf, sizeof buf);
        port = ntohs(s->sin6_port);
    } else {
        const auto *s = reinterpret_cast<const sockaddr_in *>(&a.addr);
        inet_ntop(AF_INET, &s->sin_addr, buf, sizeof buf);
        port = ntohs(s->sin_port);
    }
    return std::string(buf) + " " + std::to_string(port);
}

} // namespace

TEST(PlatformConnect, LoopbackNamesGiveIPv6ThenIPv4AndNumbersResolveToThemselves)
{
    struct Case {
        const char *host;
        std::vector<std::string> addresses;
    };
    // Names ending in localhost, in any case and with a trailing dot, give ::1 then 127.0.0.1.
    // Numeric hosts give only themselves, and a name under .invalid gives no address.
    const Case cases[] = {
        {"localhost", {"::1 6697", "127.0.0.1 6697"}},
        {"irc.localhost", {"::1 6697", "127.0.0.1 6697"}},
        {"IRC.LOCALHOST.", {"::1 6697", "127.0.0.1 6697"}},
        {"127.0.0.2", {"127.0.0.2 6697"}},
        {"::1", {"::1 6697"}},
        {"name.invalid", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host);
        std::vector<std::string> got;
        for (const SocketAddress &a : platform_resolve_all(c.host, 6697))
            got.push_back(address_text(a));
        EXPECT_EQ(got, c.addresses);
    }
}

TEST(PlatformConnect, EveryAddressIsTriedUntilOneAnswers)
{
    // Nothing listens on ::1 at the IPv4 listener's port: the first address is refused and
    // the second connects, as the connection thread walks them.
    int port = 0;
    const int listener = listen_loopback(&port);
    ASSERT_GE(listener, 0);
    const std::vector<SocketAddress> all =
        platform_resolve_all("irc.localhost", static_cast<unsigned short>(port));
    // Two addresses with ::1 first mean the first attempt reaches the IPv6 loopback, where nothing
    // listens on this port.
    ASSERT_EQ(all.size(), 2u);
    std::vector<bool> outcomes;
    for (const SocketAddress &a : all) {
        const int fd = platform_socket_create_for(a.family());
        ASSERT_GE(fd, 0);
        // The last argument is the wake-up descriptor, -1 for none.
        outcomes.push_back(platform_connect_within(fd, a, 10000, -1));
        platform_close(fd);
    }
    EXPECT_EQ(outcomes, (std::vector<bool>{false, true}));
    close(listener);
}

TEST(PlatformConnect, AnAddressThatNeverAnswersIsGivenUpAtTheWakeUp)
{
    // 192.0.2.1 (a documentation address) is routed nowhere: the connect hangs until the
    // wake-up, as the program's end gives it.
    const std::vector<SocketAddress> all = platform_resolve_all("192.0.2.1", 6667);
    ASSERT_EQ(all.size(), 1u);
    const int wake = platform_wake_create();
    // The wake-up is signalled before the attempt, so platform_connect_within must see it and give
    // up instead of waiting out the 60000 limit.
    platform_wake_signal(wake);
    const int fd = platform_socket_create_for(AF_INET);
    EXPECT_FALSE(platform_connect_within(fd, all[0], 60000, wake));
    platform_close(fd);
    platform_close(wake);
}
