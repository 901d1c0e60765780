/*
 * Builds a registered connection of the user "me" on one end of a Unix socket pair, so sent() can
 * drain from the other end whatever the core wrote. The lines fixture adds the reference that line
 * processing needs, and releases it before the base closes the sockets.
 */
#include "socket_pair_connection.h"

#include "irc/whois.h"

#include <sys/socket.h>
#include <unistd.h>

void SocketPairConnection::SetUp()
{
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    front_end_.login.nick = "me";
    conn_.socket = fds_[0];
    conn_.nick = "me";
    conn_.registered = 1;
}

void SocketPairConnection::TearDown()
{
    whois_free(conn_.whois);
    conn_.whois = nullptr;
    close(fds_[0]);
    close(fds_[1]);
}

void SocketPairLines::SetUp()
{
    SocketPairConnection::SetUp();
    ref_ = irc_ref_new(&conn_);
}

void SocketPairLines::TearDown()
{
    // The recorded events are never run here: let go of what they hold.
    front_end_.clear();
    g_object_unref(ref_);
    SocketPairConnection::TearDown();
}

std::string SocketPairConnection::sent()
{
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = recv(fds_[1], buf, sizeof buf, MSG_DONTWAIT)) > 0)
        out.append(buf, size_t(n));
    return out;
}
