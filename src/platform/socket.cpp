/*
 * Wraps POSIX TCP sockets for a connection thread: name lookup, connecting, sending, receiving,
 * shutdown and a wake-up channel. platform_resolve_ipv4 with platform_connect waits without limit
 * on IPv4. platform_resolve_all, platform_socket_create_for and platform_connect_within try IPv6
 * or IPv4 addresses under a deadline. Another thread can signal an eventfd from
 * platform_wake_create to end that wait early, and platform_wake_clear resets it. Interrupted
 * calls are retried, and loopback names never reach the resolver.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <glib.h>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// One trailing dot is dropped first. "LocalHost." and "a.localhost" match, but ".localhost" alone
// does not, because the name must be longer than the suffix.
bool is_loopback_name(const std::string &host)
{
    static const std::string suffix = ".localhost";
    std::string name = host;
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    if (g_ascii_strcasecmp(name.c_str(), "localhost") == 0)
        return true;
    return name.size() > suffix.size() &&
           g_ascii_strcasecmp(name.c_str() + name.size() - suffix.size(), suffix.c_str()) == 0;
}

} // namespace

int platform_socket_create()
{
    return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
}

bool platform_resolve_ipv4(const std::string &host, in_addr *out)
{
    if (is_loopback_name(host)) {
        out->s_addr = htonl(INADDR_LOOPBACK);
        return true;
    }
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    // Only the first result is used.
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res)
        return false;
    *out = reinterpret_cast<sockaddr_in *>(res->ai_addr)->sin_addr;
    freeaddrinfo(res);
    return true;
}

bool platform_connect(int fd, const in_addr &addr, unsigned short port)
{
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr = addr;
    if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0)
        return true;
    // Any error other than EINTR is a final failure.
    if (errno != EINTR)
        return false;
    // The attempt goes on in the kernel: wait until it has an outcome and read it.
    pollfd p{fd, POLLOUT, 0};
    int rc;
    // Waits without a timeout, restarting after each signal.
    do
        rc = poll(&p, 1, -1);
    while (rc < 0 && errno == EINTR);
    int error = 0;
    socklen_t len = sizeof error;
    // rc of 1 means the socket reported an event. SO_ERROR then holds the outcome of the connect,
    // which is zero on success.
    return rc == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
}

std::vector<SocketAddress> platform_resolve_all(const std::string &host, unsigned short port,
                                                std::string *reason)
{
    std::vector<SocketAddress> out;
    if (is_loopback_name(host)) {
        SocketAddress v6, v4;
        auto *a6 = reinterpret_cast<sockaddr_in6 *>(&v6.addr);
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(port);
        a6->sin6_addr = in6addr_loopback;
        v6.len = sizeof(sockaddr_in6);
        auto *a4 = reinterpret_cast<sockaddr_in *>(&v4.addr);
        a4->sin_family = AF_INET;
        a4->sin_port = htons(port);
        a4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        v4.len = sizeof(sockaddr_in);
        return {v6, v4};
    }
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo *res = nullptr;
    // Passing the port as a service string makes getaddrinfo put it into every returned address.
    const std::string service = std::to_string(port);
    if (const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &res)) {
        // EAI_NONAME and EAI_NODATA both read as "Name not found"; other codes get the resolver's
        // own text.
        if (reason)
            *reason = rc == EAI_NONAME || rc == EAI_NODATA ? "Name not found" : gai_strerror(rc);
        return out;
    }
    for (addrinfo *ai = res; ai; ai = ai->ai_next) {
        // Other families, and addresses longer than sockaddr_storage, are skipped. The list can
        // therefore be empty even after a successful lookup.
        if ((ai->ai_family != AF_INET && ai->ai_family != AF_INET6) ||
            ai->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        SocketAddress a;
        std::memcpy(&a.addr, ai->ai_addr, ai->ai_addrlen);
        a.len = ai->ai_addrlen;
        out.push_back(a);
    }
    freeaddrinfo(res);
    return out;
}

int platform_socket_create_for(int family)
{
    return socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
}

bool platform_connect_within(int fd, const SocketAddress &address, int timeout_ms, int wake_fd,
                             std::string *reason)
{
    // The socket is non-blocking only for this attempt. Once past this check, the saved flags are
    // restored on every path.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        if (reason)
            *reason = std::strerror(errno);
        return false;
    }
    bool ok = connect(fd, reinterpret_cast<const sockaddr *>(&address.addr), address.len) == 0;
    // reason is taken from errno right away, before later calls can change errno.
    if (!ok && reason)
        *reason = std::strerror(errno);
    if (!ok && (errno == EINPROGRESS || errno == EINTR)) {
        // The timeout text is preset, so a deadline or a wake-up leaves it in place. For example,
        // 4500 ms reads "Timed out after 4 s".
        if (reason)
            *reason = "Timed out after " + std::to_string(timeout_ms / 1000) + " s";
        // The attempt goes on in the kernel: wait for its outcome, the deadline or the wake-up.
        const gint64 deadline = g_get_monotonic_time() + gint64(timeout_ms) * 1000;
        for (;;) {
            // The remaining time is recomputed on each turn, so restarts after signals do not
            // stretch the deadline.
            const gint64 left = deadline - g_get_monotonic_time();
            if (left <= 0)
                break;
            pollfd fds[2] = {{fd, POLLOUT, 0}, {wake_fd, POLLIN, 0}};
            // Converts microseconds to milliseconds and adds one, so a remainder under 1 ms still
            // waits rather than polling with 0. For example, left = 2500 gives 3 ms. Without a
            // wake fd, only the socket is polled.
            const int rc = poll(fds, wake_fd >= 0 ? 2 : 1, int(left / 1000) + 1);
            if (rc < 0 && errno == EINTR)
                continue;
            // rc of 0 means the deadline passed, and a readable wake fd ends the wait; both leave
            // ok false. The wake fd is not read here.
            if (rc <= 0 || (fds[1].revents & POLLIN))
                break;
            // Any event on the socket, POLLERR or POLLHUP included, means the attempt has
            // finished, and SO_ERROR tells how.
            if (fds[0].revents) {
                int error = 0;
                socklen_t len = sizeof error;
                // If getsockopt itself fails, error stays 0 and errno supplies the reason.
                ok = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
                if (!ok && reason)
                    *reason = std::strerror(error ? error : errno);
                break;
            }
        }
    }
    fcntl(fd, F_SETFL, flags);
    return ok;
}

// MSG_NOSIGNAL turns a vanished peer into EPIPE even without the start-up SIGPIPE setting. Only
// EINTR is retried; partial sends are returned as they are.
ssize_t platform_send(int fd, const void *data, size_t len)
{
    ssize_t n;
    do
        n = send(fd, data, len, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
}

ssize_t platform_recv(int fd, void *buf, size_t len)
{
    ssize_t n;
    do
        n = recv(fd, buf, len, 0);
    while (n < 0 && errno == EINTR);
    return n;
}

// MSG_DONTWAIT makes just this one call non-blocking, whatever mode the socket is in.
ssize_t platform_send_nowait(int fd, const void *data, size_t len)
{
    ssize_t n;
    do
        n = send(fd, data, len, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    return n;
}

ssize_t platform_recv_nowait(int fd, void *buf, size_t len)
{
    ssize_t n;
    do
        n = recv(fd, buf, len, MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    return n;
}

void platform_shutdown(int fd)
{
    // Negative descriptors are ignored, so an unset -1 can be passed in.
    if (fd >= 0)
        shutdown(fd, SHUT_RDWR);
}

void platform_close(int fd)
{
    if (fd >= 0)
        close(fd);
}

int platform_wake_create()
{
    // The counter starts at 0, and poll reports the fd readable once it is above zero.
    return eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

void platform_wake_signal(int fd)
{
    if (fd < 0)
        return;
    // Each write adds one to the eventfd counter, so several signals add up until the counter is
    // cleared.
    const std::uint64_t one = 1;
    ssize_t n;
    do
        n = write(fd, &one, sizeof one);
    while (n < 0 && errno == EINTR);
}

void platform_wake_clear(int fd)
{
    std::uint64_t count;
    ssize_t n;
    // A single read returns the whole counter and resets it to zero. On a zero counter the
    // non-blocking read fails at once instead of waiting.
    do
        n = read(fd, &count, sizeof count);
    while (n < 0 && errno == EINTR);
}
