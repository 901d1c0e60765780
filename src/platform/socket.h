#pragma once

#include <cstddef>
#include <netinet/in.h>
#include <string>
#include <sys/types.h>

// Blocking IPv4 TCP, the way the connection thread uses it.

// A new stream socket, or -1.
int platform_socket_create();
// The first IPv4 address of host. "localhost" and names ending in ".localhost" are the
// loopback address without asking any resolver.
bool platform_resolve_ipv4(const std::string &host, in_addr *out);
bool platform_connect(int fd, const in_addr &addr, unsigned short port);
// One send call; a vanished peer is an error, never a signal.
ssize_t platform_send(int fd, const void *data, size_t len);
ssize_t platform_recv(int fd, void *buf, size_t len);
void platform_close(int fd);
