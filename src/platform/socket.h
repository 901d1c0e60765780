#pragma once

#include <cstddef>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>
#include <vector>

// Blocking IPv4 TCP, the way the connection thread uses it.

// A new stream socket, or -1.
int platform_socket_create();
// The first IPv4 address of host. "localhost" and names ending in ".localhost" are the
// loopback address without asking any resolver.
bool platform_resolve_ipv4(const std::string &host, in_addr *out);
// A signal during connect() does not end the attempt: it is finished by waiting for the
// socket, never by calling connect() again (which fails with EISCONN once the connection
// is made).
bool platform_connect(int fd, const in_addr &addr, unsigned short port);
// One address to try, IPv6 or IPv4, with its port.
struct SocketAddress {
    sockaddr_storage addr{};
    socklen_t len = 0;
    int family() const { return addr.ss_family; }
};
// Every address of host in the resolver's order (AAAA and A as the system ranks them).
// "localhost" and names ending in ".localhost" are ::1 and 127.0.0.1 without asking any
// resolver. Empty when the name is unknown; reason (when given) then says why, as
// "Name not found".
std::vector<SocketAddress> platform_resolve_all(const std::string &host, unsigned short port,
                                                std::string *reason = nullptr);
// A new stream socket of that family, or -1.
int platform_socket_create_for(int family);
// Connects fd to address, giving up after timeout_ms or when wake_fd (if >= 0) is
// signalled. The socket is left blocking, as platform_connect leaves it. On failure reason
// (when given) is the system's word for it ("Connection refused", "No route to host") or
// "Timed out after N s".
bool platform_connect_within(int fd, const SocketAddress &address, int timeout_ms, int wake_fd,
                             std::string *reason = nullptr);
// One send call; a vanished peer is an error, never a signal.
ssize_t platform_send(int fd, const void *data, size_t len);
ssize_t platform_recv(int fd, void *buf, size_t len);
// The same without waiting: -1 with EAGAIN when the socket cannot take or give anything.
ssize_t platform_send_nowait(int fd, const void *data, size_t len);
ssize_t platform_recv_nowait(int fd, void *buf, size_t len);
// Ends both directions of a connection at once; a thread waiting on it wakes up.
void platform_shutdown(int fd);
void platform_close(int fd);

// A wake-up signal between threads (an eventfd): -1 if none could be made.
int platform_wake_create();
void platform_wake_signal(int fd);
void platform_wake_clear(int fd);
