/*
 * Relays TCP connections from a kernel-chosen loopback port to a fixed server port on one
 * background thread, keeping each direction's raw bytes and its lines. The constructor binds the
 * listener and a wake pipe and only then starts run(), which polls the wake pipe, the listener and
 * both sockets of every open session, accepting new ones and relaying whatever arrives. Recording
 * and the accessors share mutex_; accessors return copies. The destructor must stop the thread
 * through the wake pipe before it closes any session, so no descriptor is closed under a running
 * relay.
 */
#include "wire_tap.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace realnet
{

namespace
{

// Blocking connect; on failure the socket is closed so no descriptor is left behind, and -1 is
// returned.
int connect_loopback(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// send may take fewer bytes than offered, so it loops: 8192 bytes sent as 5000 then 3192.
// MSG_NOSIGNAL turns a peer that has gone into a failed send rather than a SIGPIPE that would end
// the test process.
bool send_all(int fd, const char *data, size_t len)
{
    while (len > 0) {
        ssize_t n = send(fd, data, len, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// Lines end in CR LF both ways: a line is what lies before a line feed, without the one
// carriage return before it. A stray carriage return anywhere else stays in the line, so
// that a check of the client's lines sees it.
std::string without_returns(std::string line)
{
    // Only one trailing carriage return goes: "NICK a\r" becomes "NICK a", while "NICK a\r\r"
    // keeps one "\r".
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace

// Port 0 lets the kernel choose; getsockname after bind reads the choice back. On any failure
// listen_fd_ stays -1, so ok() is false and no thread is started.
WireTap::WireTap(int server_port) : server_port_(server_port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = 0;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(fd, 8) != 0 || getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0 ||
        pipe2(wake_, O_CLOEXEC) != 0) {
        if (fd >= 0)
            close(fd);
        return;
    }
    listen_fd_ = fd;
    port_ = ntohs(addr.sin_port);
    // Started last, so run() sees the listener and the wake pipe already in place.
    thread_ = std::thread([this] { run(); });
}

WireTap::~WireTap()
{
    // Joinable only when construction succeeded. One byte on the pipe makes poll return with the
    // wake descriptor readable, and run() returns.
    if (thread_.joinable()) {
        const char stop = 1;
        ssize_t ignored = write(wake_[1], &stop, 1);
        (void)ignored;
        thread_.join();
    }
    // Sessions are closed only after the join, so the relay thread can no longer touch them.
    for (Session &s : sessions_)
        close_session(s);
    for (int fd : {listen_fd_, wake_[0], wake_[1]})
        if (fd >= 0)
            close(fd);
}

size_t WireTap::sessions() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sessions_.size();
}

// A copy, taken under the lock, so it does not change while the caller reads it.
std::vector<std::string> WireTap::client_lines(size_t session) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return session < sessions_.size() ? sessions_[session].from_client.lines
                                      : std::vector<std::string>();
}

std::vector<std::string> WireTap::server_lines(size_t session) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return session < sessions_.size() ? sessions_[session].from_server.lines
                                      : std::vector<std::string>();
}

std::string WireTap::client_bytes(size_t session) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return session < sessions_.size() ? sessions_[session].from_client.bytes : std::string();
}

bool WireTap::closed(size_t session) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return session < sessions_.size() && sessions_[session].closed;
}

void WireTap::run()
{
    for (;;) {
        // The poll set is rebuilt each pass because sessions are added and closed between passes;
        // slots 0 and 1 are fixed, and slot k from 2 on belongs to owners[k - 2].
        std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
        // Only this thread changes the sessions, so it reads them without the lock.
        std::vector<std::pair<size_t, bool>> owners; // session, from the client
        for (size_t i = 0; i < sessions_.size(); i++) {
            if (sessions_[i].closed)
                continue;
            fds.push_back({sessions_[i].client_fd, POLLIN, 0});
            owners.emplace_back(i, true);
            fds.push_back({sessions_[i].server_fd, POLLIN, 0});
            owners.emplace_back(i, false);
        }
        // A failed poll, such as one interrupted by a signal, is simply retried.
        if (poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents)
            return;
        if (fds[1].revents & POLLIN)
            accept_one();
        for (size_t k = 2; k < fds.size(); k++) {
            if (!fds[k].revents)
                continue;
            // Sessions are found by index, not by a reference kept from before poll: accept_one
            // above may have grown the vector and moved its elements.
            Session &s = sessions_[owners[k - 2].first];
            // A hang-up or error also sets revents; recv then returns 0 or -1 and the session is
            // closed.
            if (!s.closed && !relay(s, owners[k - 2].second))
                close_session(s);
        }
    }
}

void WireTap::accept_one()
{
    // The server connection is made at once, on this thread, so each session has both ends before
    // its first relay.
    int client = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
        return;
    Session s;
    s.client_fd = client;
    s.server_fd = connect_loopback(server_port_);
    // A server that refuses shows as a session closed at once, as it would to the client.
    if (s.server_fd < 0)
        s.closed = true;
    std::lock_guard<std::mutex> lock(mutex_);
    sessions_.push_back(std::move(s));
    // A refused session still takes its number, so sessions() counts every accepted connection.
    if (sessions_.back().closed) {
        close(client);
        sessions_.back().client_fd = -1;
    }
}

bool WireTap::relay(Session &s, bool from_client)
{
    // One recv per wake-up: at most 8192 bytes move before the loop polls again.
    char buf[8192];
    const int from = from_client ? s.client_fd : s.server_fd;
    const int to = from_client ? s.server_fd : s.client_fd;
    ssize_t n = recv(from, buf, sizeof buf, 0);
    if (n <= 0)
        return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Direction &d = from_client ? s.from_client : s.from_server;
        d.bytes.append(buf, static_cast<size_t>(n));
        // A line can span recvs: "NICK a\r\nUS" records "NICK a" and leaves "US" in partial for
        // the next chunk.
        for (ssize_t i = 0; i < n; i++) {
            if (buf[i] != '\n') {
                d.partial += buf[i];
                continue;
            }
            std::string line = without_returns(d.partial);
            d.partial.clear();
            // Bare line ends such as "\r\n" add no line.
            if (!line.empty())
                d.lines.push_back(std::move(line));
        }
    }
    // Bytes are recorded before they are passed on, so they are kept even when the other side has
    // already gone.
    return send_all(to, buf, static_cast<size_t>(n));
}

void WireTap::close_session(Session &s)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Both ends are set to -1, so a second call, as from the destructor, closes nothing twice.
    for (int *fd : {&s.client_fd, &s.server_fd}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    s.closed = true;
}

} // namespace realnet
