#include "platform/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <glib.h>
#include <cstdint>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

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
    if (errno != EINTR)
        return false;
    // The attempt goes on in the kernel: wait until it has an outcome and read it.
    pollfd p{fd, POLLOUT, 0};
    int rc;
    do
        rc = poll(&p, 1, -1);
    while (rc < 0 && errno == EINTR);
    int error = 0;
    socklen_t len = sizeof error;
    return rc == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
}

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
    return eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

void platform_wake_signal(int fd)
{
    if (fd < 0)
        return;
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
    do
        n = read(fd, &count, sizeof count);
    while (n < 0 && errno == EINTR);
}
