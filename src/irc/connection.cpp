#include "irc/connection.h"

#include "irc/capabilities.h"
#include "irc/certificate_question.h"
#include "irc/dispatch.h"
#include "irc/front_end.h"
#include "irc/irc_state.h"
#include "irc/protect.h"
#include "irc/registration.h"
#include "irc/sts.h"
#include "irc/tls.h"
#include "irc/whois.h"
#include "markup/irc_codes.h"
#include "markup/irc_html.h"
#include "markup/text_helpers.h"
#include "platform/clock.h"
#include "platform/socket.h"
#include "qw_config.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <poll.h>

namespace
{

const size_t READ_SIZE = 1024;
// A server that accepts the connection but never finishes the handshake.
const int TLS_HANDSHAKE_TIMEOUT_MS = 15000;
// Each address of the server gets this long before the next is tried.
const int CONNECT_TIMEOUT_MS = 10000;

// --- connection life ---------------------------------------------------------------

} // namespace

std::string connection_security_text(const std::string &tls_version, bool verified,
                                     const std::string &host)
{
    if (tls_version.empty())
        return "Not encrypted";
    return "Encrypted (" + tls_version + ", certificate " + (verified ? "verified" : "pinned") +
           " for " + host + ")";
}

std::string connect_failure_text(const std::string &host, unsigned port, bool tls,
                                 const std::string &reason)
{
    return "Couldn't connect to " + host + ", port " + std::to_string(port) +
           (tls ? " with TLS" : " without TLS") + ": " +
           (reason.empty() ? std::string("no reason given") : reason) + ".\r\nTry another server.";
}

namespace
{

struct ConnectFailure {
    std::string title;
    std::string text;
    std::uint64_t serial; // the connection that failed
};

// Told from the main loop, where the front end may show it at once.
gboolean show_connect_failure(gpointer data)
{
    std::unique_ptr<ConnectFailure> failure(static_cast<ConnectFailure *>(data));
    ProtectLock protect;
    ServerEvent *ev = new_server_event(EventKind::ConnectFailed, nullptr, nullptr);
    ev->extra = failure->title;
    ev->text = failure->text;
    ev->aux = static_cast<std::uintptr_t>(failure->serial);
    irc_run_event_now(ev);
    return FALSE;
}

// The end of a thread: the count that stop_connection_threads waits on. m_protect held.
void thread_ends()
{
    --irc_state.connection_threads;
}

// A connection that never got as far as the network; m_protect held. Leaving the program,
// or a connection the front end gave up on meanwhile, is no failure to tell the user about.
void fail_connect(Connection *conn, const std::string &title, const std::string &text)
{
    irc_state.starting_connections.remove(conn);
    if (!irc_state.shutting_down && !conn->user_quit)
        g_idle_add(show_connect_failure, new ConnectFailure{title, text, conn->serial});
    tls_close(conn->tls, TLS_CLOSE_TIMEOUT_MS);
    tls_free(conn->tls);
    platform_close(conn->socket);
    platform_close(conn->wake_fd);
    delete conn;
    thread_ends();
}

gboolean post_final_cleanup(gpointer data)
{
    ProtectLock protect;
    irc_post_event(
        new_server_event(EventKind::FinalCleanup, static_cast<Connection *>(data), nullptr));
    return FALSE;
}

// The last event of the connection has let go of it: clean up after whatever is
// still queued.
void on_ircref_gone(gpointer data, GObject *)
{
    g_idle_add(post_final_cleanup, data);
}

// What the thread needs of the account to connect, copied under m_protect: the account
// may change while the thread waits for the network without the lock.
struct ConnectTarget {
    std::string host;
    unsigned short port;
    bool tls;
    std::string client_cert;
    std::string pinned; // the fingerprint the user trusts for this host, if any
    std::list<std::string> pins; // every pin of the account ("host fingerprint")
    // The host asked to be reached by TLS only: its certificate must verify, and nobody
    // may overrule that.
    bool sts = false;
};

// --- the quiet-connection probe -------------------------------------------------------

std::atomic<int> quiet_probe_ms{QUIET_PROBE_MS};
std::atomic<int> quiet_give_up_ms{QUIET_GIVE_UP_MS};
constexpr gint64 QUIET_LOOK_MAX_MS = 30000;

// A link can die without either side closing it (a laptop asleep, a router forgetting
// the mapping): only silence tells. Owned by the connection thread.
struct QuietWatch {
    bool enabled = false;
    gint64 last_heard = 0; // microseconds on the boot clock, which counts a suspend
    bool probed = false;
};

// The poll timeout until the watch must look again, in milliseconds; -1 to wait for ever.
int quiet_poll_timeout(const QuietWatch &watch)
{
    if (!watch.enabled)
        return -1;
    const gint64 limit_ms =
        watch.probed ? gint64(quiet_probe_ms) + quiet_give_up_ms : gint64(quiet_probe_ms);
    const gint64 due = watch.last_heard + limit_ms * 1000;
    const gint64 left_ms = (due - platform_boot_time_us() + 999) / 1000;
    // poll() waits on a clock that stops while the machine sleeps: looking again at least
    // this often finds a silence that a suspend made long soon after waking.
    return static_cast<int>(std::clamp<gint64>(left_ms, 0, QUIET_LOOK_MAX_MS));
}

// After a poll: heard says whether anything arrived (or the thread chose not to read, so
// that the silence is its own). False when the connection is to be given up as lost.
// m_protect held.
bool quiet_check(QuietWatch &watch, bool heard, Connection *conn)
{
    if (!watch.enabled)
        return true;
    const gint64 now = platform_boot_time_us();
    if (heard) {
        watch.last_heard = now;
        watch.probed = false;
        return true;
    }
    const gint64 quiet_ms = (now - watch.last_heard) / 1000;
    if (!watch.probed && quiet_ms >= quiet_probe_ms) {
        irc_send_line(conn, "PING :" + conn->nick);
        watch.probed = true;
        return true;
    }
    return !(watch.probed && quiet_ms >= gint64(quiet_probe_ms) + quiet_give_up_ms);
}

// The receive loop: waits for the socket (and for lines the GUI thread could not send at
// once) without m_protect, and takes the lock only to process what it read and to send.
void receive_loop(Connection *conn, IrcRef *ref, QuietWatch quiet)
{
    bool want_write = false;
    // Decrypted bytes the TLS session holds already: the socket has nothing to report.
    bool buffered = false;
    bool held = false;
    for (;;) {
        // While the GUI thread is far behind, the socket is not read (a flood waits in the
        // network's buffers); lines to send still go out. The wake-up comes when the queue
        // is short again. A socket not asked for anything is left out of the poll, or a
        // closed one would report itself over and over.
        const bool reading = irc_event_queue_has_room(&held);
        const short wanted = short((reading ? POLLIN : 0) | (want_write ? POLLOUT : 0));
        pollfd fds[2] = {{wanted ? conn->socket : -1, wanted, 0}, {conn->wake_fd, POLLIN, 0}};
        if (poll(fds, conn->wake_fd >= 0 ? 2 : 1,
                 reading && buffered ? 0 : quiet_poll_timeout(quiet)) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents & POLLIN)
            platform_wake_clear(conn->wake_fd);
        ProtectLock protect;
        if (irc_state.shutting_down)
            break;
        // Read under m_protect: a TLS session is shared with the senders, and a read may
        // have to answer the server's own handshake messages.
        bool closed = false;
        std::string text;
        if (reading && (buffered || (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)))) {
            char buf[READ_SIZE];
            const ssize_t n = transport_recv_nowait(conn, buf, READ_SIZE);
            if (n > 0)
                text = connection_decode_chunk(conn, buf, static_cast<size_t>(n));
            else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                closed = true;
                conn->lost_reason = n == 0 ? "closed by the server" : std::strerror(errno);
            }
        }
        connection_flush_output(conn);
        assemble_lines(text, conn, ref);
        bool gone = closed || conn->send_overflow || conn->sts_upgrade_port;
        if (conn->send_overflow)
            conn->lost_reason = "the server stopped reading";
        if (!gone && !quiet_check(quiet, !text.empty() || !reading, conn)) {
            gone = true;
            conn->lost_reason = "no answer from the server";
        }
        if (gone) {
            conn->lost_at = g_get_real_time() / G_USEC_PER_SEC;
            break;
        }
        want_write = conn->send_queue.size() > conn->send_queue_done;
        buffered = conn->tls && tls_has_buffered(conn->tls);
    }
}

gpointer connection_thread_main(gpointer data)
{
    auto *conn = static_cast<Connection *>(data);
    std::optional<ConnectTarget> target;
    {
        ProtectLock protect;
        conn->socket = platform_socket_create();
        conn->wake_fd = platform_wake_create();
        // Without its wake-up descriptor a connection held back by a busy GUI thread would
        // never read again.
        if (conn->socket >= 0 && conn->wake_fd >= 0) {
            const LoginDetails login = irc_login_details(conn);
            target = ConnectTarget{login.host,
                                   static_cast<unsigned short>(login.port),
                                   login.tls,
                                   login.client_cert,
                                   tls_pinned_fingerprint(login.cert_pins, login.host),
                                   login.cert_pins};
            // A server that asked to be reached by TLS only is, while its policy holds.
            const auto sts_port =
                sts_port_for(login.sts_policies, login.host, g_get_real_time() / G_USEC_PER_SEC);
            if (sts_port) {
                target->sts = true;
                if (!login.tls) {
                    target->tls = true;
                    target->port = static_cast<unsigned short>(*sts_port);
                }
            }
        } else
            fail_connect(conn, "Couldn't connect",
                         "Couldn't connect: invalid socket.\r\nTry another server.");
    }
    if (!target)
        return nullptr;

    // A name lookup and a connect can take long: nobody waits for m_protect meanwhile.
    // Every address is tried in the resolver's order, IPv6 and IPv4, each for a while.
    std::string reason;
    const std::vector<SocketAddress> addresses =
        platform_resolve_all(target->host, target->port, &reason);
    const bool resolved = !addresses.empty();
    bool connected = false;
    for (const SocketAddress &address : addresses) {
        {
            // A socket of the address's family, where the program's end can reach it.
            ProtectLock protect;
            if (irc_state.shutting_down)
                break;
            platform_close(conn->socket);
            conn->socket = platform_socket_create_for(address.family());
        }
        if (conn->socket >= 0 && platform_connect_within(conn->socket, address, CONNECT_TIMEOUT_MS,
                                                         conn->wake_fd, &reason)) {
            connected = true;
            break;
        }
    }
    std::string tls_error;
    TlsSession *tls = nullptr;
    if (connected && target->tls)
        tls = tls_handshake(conn->socket, conn->wake_fd, {target->host, target->client_cert},
                            TLS_HANDSHAKE_TIMEOUT_MS, &tls_error);
    // A certificate the system does not vouch for waits for the user's word; nothing is
    // sent meanwhile. A host under a secure-only policy is never asked about: its
    // certificate verifies, or the connection fails.
    bool verified = false;
    std::string security = connection_security_text("", false, target->host);
    if (tls) {
        const TlsPeer peer = tls_check_peer(tls, target->host);
        if (target->sts && !peer.trusted) {
            ProtectLock protect;
            conn->tls = tls;
            fail_connect(conn, "Connection error",
                         "Connection error! " + target->host +
                             " accepts secure connections only, and its certificate cannot be "
                             "trusted.\r\n" +
                             peer.reason + "\r\nTry again later, or tell the server's operators.");
            return nullptr;
        }
        // Another label of the same network that presents this certificate was trusted.
        if (target->pinned.empty() && !peer.trusted &&
            tls_pinned_on_network(target->pins, target->host, peer.fingerprint))
            target->pinned = peer.fingerprint;
        verified = peer.trusted && certificate_acceptable(peer, target->pinned);
        security = connection_security_text(tls_version_name(tls),
                                            peer.trusted && target->pinned.empty(), target->host);
        if (!certificate_acceptable(peer, target->pinned) &&
            certificate_ask(conn, target->host, peer, target->pinned) == CertAnswer::Cancel) {
            ProtectLock protect;
            conn->tls = tls;
            // The user chose: no dialog follows, the login window comes back.
            fail_connect(conn, "", "");
            return nullptr;
        }
    }

    ProtectLock protect;
    conn->tls = tls;
    conn->tls_verified = verified;
    if (connected && target->tls && !tls && !irc_state.shutting_down) {
        fail_connect(conn, "Connection error",
                     "Connection error! " + tls_error +
                         "\r\nTry another server, or check the "
                         "port and the \"Secure connection (TLS)\" setting.");
        return nullptr;
    }
    if (!resolved || !connected || irc_state.shutting_down || conn->user_quit) {
        fail_connect(conn, "Couldn't connect",
                     connect_failure_text(target->host, target->port, target->tls, reason));
        return nullptr;
    }
    const LoginDetails login = irc_login_details(conn);
    conn->nick = login.nick;
    conn->server_name = target->host;
    conn->port = target->port;
    conn->security = security;
    irc_state.starting_connections.remove(conn);
    irc_state.connections.push_front(conn);
    registration_start_timer(conn);
    // USER has exactly four parameters, the real name last: ngircd refuses the line with
    // any other number, and InspIRCd would take the server label for the real name.
    irc_send_lines(conn, {cap_begin(conn), "NICK " + login.nick,
                          "USER Quillwave localhost " + login.host + " :" + login.comment});
    IrcRef *ref = irc_ref_new(conn);
    g_object_weak_ref(G_OBJECT(ref), on_ircref_gone, conn);
    protect.unlock();

    receive_loop(conn, ref, QuietWatch{login.reconnect, platform_boot_time_us(), false});

    ProtectLock closing;
    tls_close(conn->tls, TLS_CLOSE_TIMEOUT_MS);
    irc_post_event(new_server_event(EventKind::SocketClosed, conn, irc_ref_take(ref)));
    g_object_unref(ref);
    thread_ends();
    return nullptr;
}

} // namespace

ssize_t transport_recv_nowait(Connection *conn, char *buf, size_t len)
{
    return conn->tls ? tls_recv_nowait(conn->tls, buf, len)
                     : platform_recv_nowait(conn->socket, buf, len);
}

ssize_t transport_send_nowait(Connection *conn, const char *data, size_t len)
{
    return conn->tls ? tls_send_nowait(conn->tls, data, len)
                     : platform_send_nowait(conn->socket, data, len);
}

std::uint64_t connection_new_serial()
{
    static std::atomic<std::uint64_t> next{1};
    return next++;
}

void connection_set_quiet_times(int probe_ms, int give_up_ms)
{
    quiet_probe_ms = probe_ms;
    quiet_give_up_ms = give_up_ms;
}

namespace
{

// The GUI thread has caught up: connections that stopped reading look again.
void wake_connections()
{
    for (Connection *conn : irc_state.connections)
        platform_wake_signal(conn->wake_fd);
}

} // namespace

bool connection_thread_start(Connection *conn)
{
    irc_set_room_notifier(wake_connections);
    ProtectLock protect;
    irc_state.starting_connections.push_front(conn);
    ++irc_state.connection_threads;
    GError *error = nullptr;
    GThread *thread = g_thread_try_new("irc-connection", connection_thread_main, conn, &error);
    g_clear_error(&error);
    if (!thread) {
        irc_state.starting_connections.remove(conn);
        --irc_state.connection_threads;
        delete conn;
        return false;
    }
    g_thread_unref(thread); // never joined: it ends with its connection or the process
    return true;
}

void connection_free(Connection *conn)
{
    irc_state.connections.remove(conn);
    registration_stop_timer(conn);
    cap_stop_timer(conn);
    whois_free(conn->whois);
    tls_free(conn->tls);
    platform_close(conn->socket);
    platform_close(conn->wake_fd);
    delete conn;
}

bool stop_connection_threads(int timeout_ms)
{
    {
        ProtectLock protect;
        irc_state.shutting_down = true;
        for (const auto *list : {&irc_state.connections, &irc_state.starting_connections})
            for (Connection *conn : *list) {
                platform_shutdown(conn->socket);
                platform_wake_signal(conn->wake_fd);
            }
    }
    const gint64 deadline = g_get_monotonic_time() + gint64(timeout_ms) * 1000;
    for (;;) {
        {
            ProtectLock protect;
            if (irc_state.connection_threads == 0)
                return true;
        }
        if (g_get_monotonic_time() >= deadline)
            return false;
        g_usleep(5000);
    }
}
