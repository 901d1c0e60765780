// Sockets on the server thread. Reads are bounded per wake-up so that one flooding client
// cannot starve the others; output is queued and written when the socket can take it, and
// a client whose queue passes the limit is dropped rather than allowed to grow it.
#include "io.h"

#include <glib-unix.h>

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "commands.h"

namespace testnet
{

namespace
{

// Bytes asked of one read; a longer line simply arrives across several reads and the line cutter
// joins it.
constexpr size_t READ_CHUNK = 4096;
// With 4096-byte reads, at most 16 KiB of one client's input is handled per wake-up, unless GnuTLS
// still holds decrypted bytes.
constexpr int READS_PER_WAKE = 4;

// The data of each per-connection source carries the id rather than a Connection pointer, so a
// callback that fires after the connection closed finds nothing through find_open and stops.
struct SourceData {
    Network *net;
    ClientId id;
};

// Null both for an unknown id and for a connection already closed, so callbacks never act on a
// closed socket.
Connection *find_open(Network &net, ClientId id)
{
    auto it = net.connections.find(id);
    if (it == net.connections.end() || it->second->closed)
        return nullptr;
    return it->second.get();
}

// The returned source keeps the reference from g_unix_fd_source_new; its owner releases it with
// drop_source. The SourceData is deleted when the source is finalized.
GSource *watch_fd(Network &net, Connection &c, GIOCondition cond, GUnixFDSourceFunc fn)
{
    GSource *src = g_unix_fd_source_new(c.fd, cond);
    g_source_set_callback(src, G_SOURCE_FUNC(fn), new SourceData{&net, c.id},
                          [](gpointer p) { delete static_cast<SourceData *>(p); });
    g_source_attach(src, net.context);
    return src;
}

// Takes the Connection field by reference and nulls it, so a second call, or a call on a field
// already null, does nothing.
void drop_source(GSource *&src)
{
    if (src) {
        g_source_destroy(src);
        g_source_unref(src);
        src = nullptr;
    }
}

void end_tls(Connection &c)
{
    if (c.tls)
        gnutls_deinit(c.tls);
    c.tls = nullptr;
}

// Runs at most once per connection because of closed. Sources go first so no callback fires on the
// dead fd, and the TLS session is freed before its socket closes.
void finish_close(Network &net, Connection &c, const std::string &why)
{
    if (c.closed)
        return;
    drop_source(c.in_source);
    drop_source(c.out_source);
    drop_source(c.hold_source);
    end_tls(c);
    // Closing a socket with unread input resets it, and the client's kernel then drops
    // what it has not read yet: the ERROR line that explains the end. Read it away first.
    char unread[4096];
    while (recv(c.fd, unread, sizeof unread, MSG_DONTWAIT) > 0) {
    }
    close(c.fd);
    c.fd = -1;
    c.closed = true;
    c.outq.clear();
    // This count is what accept_clients compares with max_clients, so the slot is free again from
    // here.
    net.open_connections--;
    // Closed without QUIT or ERROR: the others see the user leave all the same.
    User &u = *c.user;
    // Removes the user only if its nick still maps to this very User, so a user already removed by
    // QUIT or a ping timeout is not removed a second time.
    if (net_find_user(net, u.nick) == &u)
        net_remove_user(net, u, why);
    net.changed.notify_all();
}

// Deferred: this may run inside a broadcast that is walking the very rooms the user leaves.
void connection_lost(Network &net, Connection &c, const std::string &why)
{
    // Setting closing stops read_client from dispatching further lines at once; queued output is
    // dropped because the link is taken as broken.
    c.closing = true;
    c.outq.clear();
    io_defer(net, c.id, [why](Network &n, Connection &conn) { finish_close(n, conn, why); });
}

// --- TLS: GnuTLS reads and writes the socket through these, keeping what passed ---

ssize_t tls_pull(gnutls_transport_ptr_t ptr, void *buf, size_t len)
{
    // GnuTLS read callback: each ciphertext byte received is also appended to c->wire. Errors
    // reach GnuTLS as errno, with EWOULDBLOCK mapped to EAGAIN so that GnuTLS reports
    // GNUTLS_E_AGAIN.
    auto *c = static_cast<Connection *>(ptr);
    const ssize_t n = recv(c->fd, buf, len, MSG_DONTWAIT);
    if (n > 0)
        c->wire.append(static_cast<const char *>(buf), static_cast<size_t>(n));
    else if (n < 0)
        gnutls_transport_set_errno(c->tls, errno == EWOULDBLOCK ? EAGAIN : errno);
    return n;
}

ssize_t tls_push(gnutls_transport_ptr_t ptr, const void *data, size_t len)
{
    // The write counterpart of tls_pull: bytes sent are appended to the same c->wire, and errno is
    // passed on in the same way.
    auto *c = static_cast<Connection *>(ptr);
    const ssize_t n = send(c->fd, data, len, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0)
        c->wire.append(static_cast<const char *>(data), static_cast<size_t>(n));
    else if (n < 0)
        gnutls_transport_set_errno(c->tls, errno == EWOULDBLOCK ? EAGAIN : errno);
    return n;
}

// One read of a client, as recv() reads: -1 with errno EAGAIN when nothing is ready.
ssize_t client_recv(Connection &c, char *buf, size_t len)
{
    // Flags 0 still never block, because accept4 made the socket SOCK_NONBLOCK.
    if (!c.tls)
        return recv(c.fd, buf, len, 0);
    for (;;) {
        const ssize_t n = gnutls_record_recv(c.tls, buf, len);
        if (n >= 0)
            return n;
        if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) {
            errno = EAGAIN;
            return -1;
        }
        // A peer that closes without a TLS close_notify is treated as an ordinary end of stream.
        if (n == GNUTLS_E_PREMATURE_TERMINATION)
            return 0;
        // Other non-fatal errors, such as a warning alert, loop and read again.
        if (gnutls_error_is_fatal(static_cast<int>(n))) {
            errno = EPROTO;
            return -1;
        }
    }
}

ssize_t client_send(Connection &c, const char *data, size_t len)
{
    if (!c.tls)
        return send(c.fd, data, len, MSG_NOSIGNAL | MSG_DONTWAIT);
    // After a full socket GnuTLS wants the same record again.
    if (c.tls_pending_send)
        len = std::min(len, c.tls_pending_send);
    const ssize_t n = gnutls_record_send(c.tls, data, len);
    if (n >= 0) {
        c.tls_pending_send = 0;
        return n;
    }
    if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) {
        // Remembers the record length so that the retry passes no more than it. For example, a
        // 900-byte send that meets EAGAIN retries with at most 900 bytes even if outq has since
        // grown to 1500, and the first bytes of outq are still those same 900.
        c.tls_pending_send = len;
        errno = EAGAIN;
        return -1;
    }
    // Any other GnuTLS send failure becomes EPIPE, which io_flush treats as a write error that
    // drops the client.
    errno = EPIPE;
    return -1;
}

void read_client(Network &net, Connection *c);
gboolean on_writable(gint, GIOCondition, gpointer data);

// Moves a TLS client's handshake on; its lines are read once it is done.
void step_handshake(Network &net, Connection &c)
{
    const int rc = gnutls_handshake(c.tls);
    if (rc == GNUTLS_E_AGAIN || rc == GNUTLS_E_INTERRUPTED) {
        // Direction 1 means GnuTLS is stuck writing, so a writable watch is added; a handshake
        // waiting to read resumes through the existing in_source.
        if (gnutls_record_get_direction(c.tls) == 1 && !c.out_source)
            c.out_source = watch_fd(net, c, G_IO_OUT, on_writable);
        return;
    }
    // A non-fatal handshake error waits for the next wake-up.
    if (rc < 0 && !gnutls_error_is_fatal(rc))
        return;
    if (rc < 0) {
        connection_lost(net, c, std::string("TLS handshake failed: ") + gnutls_strerror(rc));
        return;
    }
    // Output queued during the handshake was held back by io_flush; it goes out now, and data that
    // came with the last handshake bytes is read at once.
    c.handshaking = false;
    drop_source(c.out_source);
    io_flush(net, c);
    read_client(net, &c);
}

gboolean on_writable(gint, GIOCondition, gpointer data)
{
    auto *sd = static_cast<SourceData *>(data);
    // Every callback takes Network::mu before touching connections, because dispatch_line expects
    // it held.
    std::lock_guard<std::mutex> lock(sd->net->mu);
    Connection *c = find_open(*sd->net, sd->id);
    if (!c)
        return G_SOURCE_REMOVE;
    // The same writable source serves the handshake first and the output queue afterwards.
    if (c->handshaking)
        step_handshake(*sd->net, *c);
    else
        io_flush(*sd->net, *c);
    return G_SOURCE_CONTINUE;
}

void read_client(Network &net, Connection *c)
{
    char buf[READ_CHUNK];
    // Bytes GnuTLS decrypted already are read at once: the socket will not wake us for them.
    for (int i = 0;
         !c->closing && (i < READS_PER_WAKE || (c->tls && gnutls_record_check_pending(c->tls) > 0));
         i++) {
        // The loop also stops once closing is set, for example by a QUIT handled in dispatch_line
        // during an earlier pass.
        ssize_t n = client_recv(*c, buf, sizeof buf);
        // Nothing more to read; the socket source wakes us again when there is.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            break;
        // A return of 0 is an orderly close by the peer; other errors carry their errno into the
        // reason.
        if (n <= 0) {
            connection_lost(net, *c,
                            n == 0 ? "Connection closed"
                                   : "Read error: " + std::string(strerror(errno)));
            break;
        }
        // Any bytes heard reset the ping clock and clear an outstanding PING, so check_pings ends
        // only clients that stay silent.
        c->last_heard_us = g_get_monotonic_time();
        c->ping_sent = false;
        // A TLS greeting on the plaintext port is answered at once, as busy servers answer
        // every new client, so the client learns its mistake without waiting.
        if (!c->tls && !c->greeted_plaintext && n >= 2 && buf[0] == 0x16 && buf[1] == 0x03) {
            c->outq += "ERROR :Closing Link: [127.0.0.1] (This port does not speak TLS)\r\n";
            io_close(net, *c, true);
            break;
        }
        // Only the first bytes of a plaintext connection are checked; after that a 0x16 0x03 pair
        // is ordinary data.
        c->greeted_plaintext = true;
        // Lines from one read are dispatched in order. Once a handler starts closing the client,
        // the remaining lines are still logged but no longer dispatched.
        for (std::string &line : c->cutter.feed(buf, static_cast<size_t>(n))) {
            if (net.opts.log_client_lines)
                c->log.push_back(line);
            net.changed.notify_all();
            if (!c->closing)
                dispatch_line(net, *c->user, line);
        }
    }
}

gboolean on_readable(gint, GIOCondition, gpointer data)
{
    auto *sd = static_cast<SourceData *>(data);
    Network &net = *sd->net;
    std::lock_guard<std::mutex> lock(net.mu);
    Connection *c = find_open(net, sd->id);
    if (!c)
        return G_SOURCE_REMOVE;
    if (c->handshaking)
        step_handshake(net, *c);
    else
        read_client(net, c);
    // Checked after reading, since read_client or step_handshake may have just started the close.
    if (c->closing) {
        // Unread input of a closing client would wake this source forever.
        g_source_unref(c->in_source);
        c->in_source = nullptr;
        // Returning REMOVE destroys the source. The field was nulled first, so finish_close's
        // drop_source does not release it a second time.
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

// Used when a client is over max_clients: one send of the reason, then close, and no Connection is
// made.
void refuse_connection(int fd)
{
    static const char msg[] = "ERROR :Closing Link: [127.0.0.1] (Too many connections)\r\n";
    ssize_t ignored = send(fd, msg, sizeof msg - 1, MSG_NOSIGNAL);
    (void)ignored;
    close(fd);
}

// Fails when no identity was ever set. It uses tls_creds.back(), so after a later
// io_set_tls_identity only new clients get the new identity.
bool start_tls(Network &net, Connection &c)
{
    if (net.tls_creds.empty() || gnutls_init(&c.tls, GNUTLS_SERVER | GNUTLS_NONBLOCK) < 0)
        return false;
    if (gnutls_set_default_priority(c.tls) < 0 ||
        gnutls_credentials_set(c.tls, GNUTLS_CRD_CERTIFICATE, net.tls_creds.back()) < 0) {
        end_tls(c);
        return false;
    }
    // The transport pointer is the Connection itself, so tls_pull and tls_push reach its fd and
    // wire; its address stays fixed because it lives behind a shared_ptr.
    gnutls_transport_set_ptr(c.tls, &c);
    gnutls_transport_set_pull_function(c.tls, tls_pull);
    gnutls_transport_set_push_function(c.tls, tls_push);
    // A timeout of 0 gives the handshake no GnuTLS deadline; it moves only when the socket wakes.
    gnutls_handshake_set_timeout(c.tls, 0);
    c.handshaking = true;
    return true;
}

// A network that is down for the test: the link closes before a word is said.
bool refuse_for_outage(Network &net, int fd)
{
    // A counter of connections still to refuse. For example, a value of 2 closes the next two
    // accepted sockets at once and adds 2 to refused_total.
    if (net.refuse_next_connections <= 0)
        return false;
    --net.refuse_next_connections;
    ++net.refused_total;
    close(fd);
    net.changed.notify_all();
    return true;
}

void accept_clients(Network &net, int fd, bool tls)
{
    std::lock_guard<std::mutex> lock(net.mu);
    // At most 16 accepts per wake-up; the listening source stays attached and fires again for any
    // that remain.
    for (int i = 0; i < 16; i++) {
        int cfd = accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (cfd < 0)
            break;
        // The client limit is checked first, so a refusal for too many clients does not use up
        // refuse_next_connections.
        if (net.open_connections >= net.opts.max_clients) {
            refuse_connection(cfd);
            continue;
        }
        if (refuse_for_outage(net, cfd))
            continue;
        // max_line is the length limit handed to the connection's line cutter.
        auto c = std::make_shared<Connection>(net.opts.max_line);
        c->id = net.next_client_id++;
        c->fd = cfd;
        c->last_heard_us = g_get_monotonic_time();
        c->user = std::make_shared<User>();
        c->user->kind = UserKind::Socket;
        // This back pointer is cleared again in io_shutdown.
        c->user->conn = c.get();
        c->user->signon = c->user->last_active = now_seconds();
        // If TLS cannot start, the socket closes before it is counted or added to connections.
        if (tls && !start_tls(net, *c)) {
            close(cfd);
            continue;
        }
        // The read watch, the map entry and the count are set up only after every earlier step has
        // succeeded.
        c->in_source = watch_fd(net, *c, G_IO_IN, on_readable);
        net.connections[c->id] = c;
        net.open_connections++;
        net.changed.notify_all();
    }
}

gboolean on_acceptable(gint fd, GIOCondition, gpointer data)
{
    accept_clients(*static_cast<Network *>(data), fd, false);
    return G_SOURCE_CONTINUE;
}

gboolean on_acceptable_tls(gint fd, GIOCondition, gpointer data)
{
    accept_clients(*static_cast<Network *>(data), fd, true);
    return G_SOURCE_CONTINUE;
}

// The one-shot timer that io_hold sets up.
gboolean on_hold_over(gpointer data)
{
    auto *sd = static_cast<SourceData *>(data);
    std::lock_guard<std::mutex> lock(sd->net->mu);
    if (Connection *c = find_open(*sd->net, sd->id)) {
        // Returning REMOVE destroys the timer; this releases only the reference kept in
        // hold_source.
        g_source_unref(c->hold_source);
        c->hold_source = nullptr;
        c->hold_until_us = 0; // the timer may fire a little before the microsecond deadline
        // Sends whatever was queued while the hold lasted.
        io_flush(*sd->net, *c);
    }
    return G_SOURCE_REMOVE;
}

void check_pings(Network &net)
{
    int64_t now = g_get_monotonic_time();
    // In microseconds, as g_get_monotonic_time counts: an interval of 30 s gives 30,000,000.
    int64_t interval = int64_t(net.opts.ping_interval_s) * G_USEC_PER_SEC;
    std::vector<Connection *> silent;
    for (auto &entry : net.connections) {
        Connection &c = *entry.second;
        if (c.closed || c.closing || now - c.last_heard_us < interval)
            continue;
        if (!c.ping_sent) {
            c.ping_sent = true;
            // Sending a PING restarts the clock, so a client is ended only after a full second
            // interval with no answer: two intervals of silence in all.
            c.last_heard_us = now;
            c.outq += "PING :" + net.opts.server_name + "\r\n";
            io_flush(net, c);
        } else {
            // Ending is done after the loop, so the walk over net.connections finishes before any
            // user is ended.
            silent.push_back(&c);
        }
    }
    for (Connection *c : silent)
        net_end_user(net, *c->user, Removal::Other,
                     "Ping timeout: " + std::to_string(net.opts.ping_interval_s) + " seconds", "");
}

// Runs once a second on the server thread, with the lock held for both tasks.
gboolean on_tick(gpointer data)
{
    Network &net = *static_cast<Network *>(data);
    std::lock_guard<std::mutex> lock(net.mu);
    check_pings(net);
    chanserv_expire_bans(net);
    return G_SOURCE_CONTINUE;
}

} // namespace

// Binds loopback only. Port 0 lets the kernel pick a port, which getsockname reads back into
// bound_port.
bool io_listen(Network &net, int port, bool tls, int *bound_port, std::string *error)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // A failed socket() also lands here, and close is skipped because fd is negative.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(fd, 64) != 0 || getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        if (error)
            *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + strerror(errno);
        if (fd >= 0)
            close(fd);
        return false;
    }
    *bound_port = ntohs(addr.sin_port);
    (tls ? net.tls_listen_fd : net.listen_fd) = fd;
    // Unlike watch_fd, the data is the Network itself with no destroy function, and the reference
    // is dropped at once, so the context holds the only one.
    GSource *src = g_unix_fd_source_new(fd, G_IO_IN);
    g_source_set_callback(src, G_SOURCE_FUNC(tls ? on_acceptable_tls : on_acceptable), &net,
                          nullptr);
    g_source_attach(src, net.context);
    g_source_unref(src);
    return true;
}

void io_start_timers(Network &net)
{
    // A one-second timer for on_tick; the context holds its only reference.
    GSource *tick = g_timeout_source_new_seconds(1);
    g_source_set_callback(tick, on_tick, &net, nullptr);
    g_source_attach(tick, net.context);
    g_source_unref(tick);
}

void io_defer(Network &net, ClientId id, std::function<void(Network &, Connection &)> fn)
{
    struct Deferred {
        Network *net;
        ClientId id;
        std::function<void(Network &, Connection &)> fn;
    };
    // An idle source runs fn on a later turn of the loop, never inside the caller's own stack.
    GSource *src = g_idle_source_new();
    g_source_set_callback(
        src,
        [](gpointer p) -> gboolean {
            auto *d = static_cast<Deferred *>(p);
            std::lock_guard<std::mutex> lock(d->net->mu);
            // If the connection closed in the meantime, fn is skipped. This is also why any
            // further deferred finish_close for the same id does nothing.
            if (Connection *c = find_open(*d->net, d->id))
                d->fn(*d->net, *c);
            return G_SOURCE_REMOVE;
        },
        new Deferred{&net, id, std::move(fn)},
        [](gpointer p) { delete static_cast<Deferred *>(p); });
    g_source_set_priority(src, G_PRIORITY_DEFAULT); // not starved by busy sockets
    g_source_attach(src, net.context);
    g_source_unref(src);
}

void io_hold(Network &net, Connection &c, int64_t until_us)
{
    // io_flush sends nothing while the clock is short of hold_until_us.
    c.hold_until_us = until_us;
    drop_source(c.hold_source);
    // Rounded down to whole milliseconds, and a deadline already past gives 0. For example, 2,500
    // µs ahead gives a 2 ms timer, which is why on_hold_over clears hold_until_us itself.
    int64_t ms = std::max<int64_t>(0, (until_us - g_get_monotonic_time()) / 1000);
    // Unlike io_listen's sources, this reference is kept in hold_source until on_hold_over or
    // drop_source releases it.
    c.hold_source = g_timeout_source_new(static_cast<guint>(ms));
    g_source_set_callback(c.hold_source, on_hold_over, new SourceData{&net, c.id},
                          [](gpointer p) { delete static_cast<SourceData *>(p); });
    g_source_attach(c.hold_source, net.context);
}

void io_flush(Network &net, Connection &c)
{
    if (c.closed || c.fd < 0)
        return;
    // Checked before sending, so a queue over send_queue_limit drops the client even if the socket
    // could take all of it now.
    if (c.outq.size() > net.opts.send_queue_limit) {
        c.outq.clear();
        if (!c.closing)
            connection_lost(net, c, "Max SendQ exceeded");
        return;
    }
    // While held or handshaking, output stays queued; on_hold_over and step_handshake flush it
    // later.
    if (c.hold_until_us > g_get_monotonic_time() || c.handshaking)
        return;
    while (!c.outq.empty()) {
        // A partial send erases only the bytes written and tries the rest.
        ssize_t n = client_send(c, c.outq.data(), c.outq.size());
        if (n > 0) {
            c.outq.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            break;
        c.outq.clear();
        if (!c.closing)
            connection_lost(net, c, "Write error: " + std::string(strerror(errno)));
        return;
    }
    // A queue left over means the socket is full: the writable watch calls io_flush again when it
    // drains.
    if (!c.outq.empty() && !c.out_source) {
        c.out_source = watch_fd(net, c, G_IO_OUT, on_writable);
    } else if (c.outq.empty()) {
        drop_source(c.out_source);
        // A closing client whose queue has drained, such as one whose ERROR line has just gone
        // out, is closed on the next idle turn.
        if (c.closing)
            io_defer(net, c.id, [](Network &n, Connection &conn) {
                finish_close(n, conn, "Connection closed");
            });
    }
}

// With graceful, queued output such as an ERROR line is sent before the close; without it, the
// queue is dropped.
void io_close(Network &net, Connection &c, bool graceful)
{
    if (c.closed)
        return;
    c.closing = true;
    if (!graceful)
        c.outq.clear();
    io_flush(net, c);
    // If output remains, the close waits: io_flush defers finish_close once the writable watch has
    // drained the queue.
    if (c.outq.empty())
        io_defer(net, c.id,
                 [](Network &n, Connection &conn) { finish_close(n, conn, "Connection closed"); });
}

void io_shutdown(Network &net)
{
    for (auto &entry : net.connections) {
        Connection &c = *entry.second;
        if (!c.closed) {
            drop_source(c.in_source);
            drop_source(c.out_source);
            drop_source(c.hold_source);
            end_tls(c);
            close(c.fd);
            c.closed = true;
        }
        // conn is cleared on every user, so no User keeps a pointer into the Connections that
        // clear() frees below.
        c.user->conn = nullptr;
    }
    net.connections.clear();
    for (int *fd : {&net.listen_fd, &net.tls_listen_fd}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    for (gnutls_certificate_credentials_t cred : net.tls_creds)
        gnutls_certificate_free_credentials(cred);
    net.tls_creds.clear();
}

bool io_set_tls_identity(Network &net, const std::string &cert, const std::string &key)
{
    gnutls_certificate_credentials_t cred = nullptr;
    const gnutls_datum_t c = {reinterpret_cast<unsigned char *>(const_cast<char *>(cert.data())),
                              static_cast<unsigned>(cert.size())};
    const gnutls_datum_t k = {reinterpret_cast<unsigned char *>(const_cast<char *>(key.data())),
                              static_cast<unsigned>(key.size())};
    if (gnutls_certificate_allocate_credentials(&cred) < 0)
        return false;
    // Read from memory as PEM. On failure the new credentials are freed and tls_creds is left as
    // it was.
    if (gnutls_certificate_set_x509_key_mem(cred, &c, &k, GNUTLS_X509_FMT_PEM) < 0) {
        gnutls_certificate_free_credentials(cred);
        return false;
    }
    // Kept until io_shutdown, because sessions started with an older identity may still use it.
    net.tls_creds.push_back(cred);
    return true;
}

} // namespace testnet
