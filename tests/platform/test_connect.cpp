// Connecting when a signal interrupts connect(): the connection may already be complete
// when the call reports EINTR, and calling connect() again then fails with EISCONN.
#include "platform/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

extern "C" int __real_connect(int fd, const sockaddr *addr, socklen_t len);

namespace
{

// How the wrapped connect() behaves: the real call, or the real call reported as
// interrupted by a signal although it completed.
bool interrupt_after_connecting = false;

} // namespace

extern "C" int __wrap_connect(int fd, const sockaddr *addr, socklen_t len)
{
    const int rc = __real_connect(fd, addr, len);
    if (rc == 0 && interrupt_after_connecting) {
        interrupt_after_connecting = false;
        errno = EINTR;
        return -1;
    }
    return rc;
}

namespace
{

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

    for (bool interrupted : {false, true}) {
        SCOPED_TRACE(interrupted ? "interrupted" : "plain");
        const int fd = platform_socket_create();
        ASSERT_GE(fd, 0);
        interrupt_after_connecting = interrupted;
        EXPECT_TRUE(platform_connect(fd, loopback, static_cast<unsigned short>(port)));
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
    close(listener); // nobody listens there now
    in_addr loopback;
    loopback.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = platform_socket_create();
    EXPECT_FALSE(platform_connect(fd, loopback, static_cast<unsigned short>(port)));
    close(fd);
}
