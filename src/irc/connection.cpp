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

struct ConnectFailure {
    std::string title;
    std::string text;
};

// Told from the main loop, where the front end may show it at once.
gboolean show_connect_failure(gpointer data)
{
    std::unique_ptr<ConnectFailure> failure(static_cast<ConnectFailure *>(data));
    ProtectLock protect;
    ServerEvent *ev = new_server_event(EventKind::ConnectFailed, nullptr, nullptr);
    ev->extra = failure->title;
    ev->text = failure->text;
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
        g_idle_add(show_connect_failure, new ConnectFailure{title, text});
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
};

// One read of the transport without waiting, as platform_recv_nowait reads.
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

// --- the quiet-connection probe -------------------------------------------------------

std::atomic<int> quiet_probe_ms{QUIET_PROBE_MS};
std::atomic<int> quiet_give_up_ms{QUIET_GIVE_UP_MS};

// A link can die without either side closing it (a laptop asleep, a router forgetting
// the mapping): only silence tells. Owned by the connection thread.
struct QuietWatch {
    bool enabled = false;
    gint64 last_heard = 0; // monotonic microseconds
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
    const gint64 left_ms = (due - g_get_monotonic_time() + 999) / 1000;
    return static_cast<int>(std::clamp<gint64>(left_ms, 0, 24 * 3600 * 1000));
}

// After a poll: heard says whether anything arrived (or the thread chose not to read, so
// that the silence is its own). False when the connection is to be given up as lost.
// m_protect held.
bool quiet_check(QuietWatch &watch, bool heard, Connection *conn)
{
    if (!watch.enabled)
        return true;
    const gint64 now = g_get_monotonic_time();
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
            else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                closed = true;
        }
        connection_flush_output(conn);
        assemble_lines(text, conn, ref);
        if (closed || conn->send_overflow || conn->sts_upgrade_port ||
            !quiet_check(quiet, !text.empty() || !reading, conn))
            break;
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
            target = ConnectTarget{login.host, static_cast<unsigned short>(login.port), login.tls,
                                   login.client_cert,
                                   tls_pinned_fingerprint(login.cert_pins, login.host)};
            // A server that asked to be reached by TLS only is, while its policy holds.
            const auto sts_port =
                sts_port_for(login.sts_policies, login.host, g_get_real_time() / G_USEC_PER_SEC);
            if (!login.tls && sts_port) {
                target->tls = true;
                target->port = static_cast<unsigned short>(*sts_port);
            }
        } else
            fail_connect(conn, "Couldn't connect",
                         "Couldn't connect: invalid socket.\r\nTry another server.");
    }
    if (!target)
        return nullptr;

    // A name lookup and a connect can take long: nobody waits for m_protect meanwhile.
    // Every address is tried in the resolver's order, IPv6 and IPv4, each for a while.
    const std::vector<SocketAddress> addresses = platform_resolve_all(target->host, target->port);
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
        if (conn->socket >= 0 &&
            platform_connect_within(conn->socket, address, CONNECT_TIMEOUT_MS, conn->wake_fd)) {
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
    // sent meanwhile.
    if (tls) {
        const TlsPeer peer = tls_check_peer(tls, target->host);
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
    if (connected && target->tls && !tls && !irc_state.shutting_down) {
        fail_connect(conn, "Connection error",
                     "Connection error! " + tls_error +
                         "\r\nTry another server, or check the "
                         "port and the \"Secure connection (TLS)\" setting.");
        return nullptr;
    }
    if (!resolved || !connected || irc_state.shutting_down || conn->user_quit) {
        if (!resolved)
            fail_connect(conn, "Couldn't find server", "Couldn't find server, try another.");
        else
            fail_connect(conn, "Couldn't connect",
                         "Couldn't connect: connect error.\r\nTry another server.");
        return nullptr;
    }
    const LoginDetails login = irc_login_details(conn);
    conn->nick = login.nick;
    conn->port = target->port;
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

    receive_loop(conn, ref, QuietWatch{login.reconnect, g_get_monotonic_time(), false});

    ProtectLock closing;
    irc_post_event(new_server_event(EventKind::SocketClosed, conn, irc_ref_take(ref)));
    g_object_unref(ref);
    thread_ends();
    return nullptr;
}

// --- ERROR ---------------------------------------------------------------------------

const char REMOVED_HTML[] = "<br><b><i>You have been removed</i></b> from Quillwave chat by "
                            "Administrator <b>%s</b>! Reason: ";

DisconnectOutcome removal(const std::string &admin, const std::string &reason)
{
    DisconnectOutcome out;
    out.kind = 2;
    std::string html = REMOVED_HTML;
    html.replace(html.find("%s"), 2, irc_markup_escape(admin));
    out.html = html;
    out.reason = reason;
    out.extra = admin;
    out.extra2 = reason;
    return out;
}

std::string help_footer()
{
    return std::string("\r\n\r\nIf you are not sure what this means, please visit our forums at ") +
           QW_NETWORK_SITE + "\r\nand ask a question there.";
}

} // namespace

void connection_set_quiet_times(int probe_ms, int give_up_ms)
{
    quiet_probe_ms = probe_ms;
    quiet_give_up_ms = give_up_ms;
}

IrcRef *irc_ref_take(IrcRef *ref)
{
    return IRC_REF(g_object_ref(ref));
}

ServerEvent *new_server_event(EventKind kind, Connection *conn, IrcRef *ref)
{
    ServerEvent *ev = new ServerEvent();
    ev->kind = kind;
    ev->conn = conn;
    ev->ref = ref;
    return ev;
}

void free_server_event(ServerEvent *ev)
{
    delete ev;
}

void finish_server_event(ServerEvent *ev)
{
    if (ev->ref)
        g_object_unref(ev->ref);
    free_server_event(ev);
}

bool server_event_may_act(const ServerEvent *ev)
{
    return ev->conn->registered || ev->force;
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

int send_all(int fd, const char *data, size_t *len)
{
    size_t sent = 0;
    int status = 0;
    while (sent < *len) {
        ssize_t n = platform_send(fd, data + sent, *len - sent);
        if (n < 0) {
            status = -1;
            break;
        }
        sent += static_cast<size_t>(n);
    }
    *len = sent;
    return status;
}

namespace
{

// The bytes of one outgoing line: its text made one line, cut, and the line end.
std::string wire_line(const std::string &line)
{
    std::string text = line;
    for (char &c : text)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    text.resize(utf8_prefix_length(text, IRC_LINE_MAX));
    return text + "\n\r";
}

// A server that reads nothing while it makes the client answer would otherwise grow the
// queue without limit: the connection ends as lost instead. The thread wakes up from the
// shut-down socket.
void end_as_lost(Connection *conn)
{
    conn->send_overflow = true;
    conn->send_queue.clear();
    conn->send_queue.shrink_to_fit();
    conn->send_queue_done = 0;
    platform_shutdown(conn->socket);
    platform_wake_signal(conn->wake_fd);
}

void queue_bytes(Connection *conn, const std::string &bytes)
{
    if (conn->send_overflow)
        return;
    conn->send_queue += bytes;
    connection_flush_output(conn);
    const size_t waiting = conn->send_queue.size() - conn->send_queue_done;
    if (waiting > SEND_QUEUE_MAX)
        end_as_lost(conn);
    else if (waiting > 0)
        platform_wake_signal(conn->wake_fd);
}

} // namespace

void connection_flush_output(Connection *conn)
{
    while (conn->send_queue_done < conn->send_queue.size()) {
        const ssize_t n =
            transport_send_nowait(conn, conn->send_queue.data() + conn->send_queue_done,
                                  conn->send_queue.size() - conn->send_queue_done);
        if (n > 0) {
            conn->send_queue_done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // A failed send is not reported: the receive side notices the broken link.
        conn->send_queue_done = conn->send_queue.size();
    }
    if (conn->send_queue_done == conn->send_queue.size()) {
        conn->send_queue.clear();
        conn->send_queue_done = 0;
    } else if (conn->send_queue_done > 64 * 1024) {
        conn->send_queue.erase(0, conn->send_queue_done);
        conn->send_queue_done = 0;
    }
}

void irc_send_line(Connection *conn, const std::string &line)
{
    queue_bytes(conn, wire_line(line));
}

void irc_send_lines(Connection *conn, std::initializer_list<std::string> lines)
{
    std::string bytes;
    for (const std::string &line : lines)
        bytes += wire_line(line);
    queue_bytes(conn, bytes);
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

std::string connection_decode_chunk(Connection *conn, const char *data, size_t len)
{
    std::string bytes = conn->utf8_tail + std::string(data, len);
    conn->utf8_tail.clear();

    // A character cut by the read boundary would otherwise turn into "?" on both sides.
    size_t back = 0;
    while (back < 3 && back < bytes.size() &&
           (static_cast<unsigned char>(bytes[bytes.size() - 1 - back]) & 0xC0) == 0x80)
        ++back;
    if (back < bytes.size()) {
        const unsigned char lead = static_cast<unsigned char>(bytes[bytes.size() - 1 - back]);
        const size_t need = (lead & 0xE0) == 0xC0   ? 2
                            : (lead & 0xF0) == 0xE0 ? 3
                            : (lead & 0xF8) == 0xF0 ? 4
                                                    : 0;
        if (need > back + 1) {
            conn->utf8_tail = bytes.substr(bytes.size() - 1 - back);
            bytes.resize(bytes.size() - 1 - back);
        }
    }
    return utf8_repair_bytes(bytes.data(), bytes.size());
}

void assemble_lines(const std::string &text, Connection *conn, IrcRef *ref)
{
    if (text.empty())
        return;
    std::string line = std::move(conn->carry);
    for (char c : text) {
        if (c == '\n') {
            process_line(line, conn, ref);
            line.clear();
            conn->dropping_line_rest = false;
        } else if (conn->dropping_line_rest || c == '\r') {
            continue;
        } else if (c == '\0') {
            // A NUL ends the text of this line only; the next line is whole.
            conn->dropping_line_rest = true;
        } else {
            line += c;
            if (line.size() > CARRY_MAX) {
                // The start is what a line is about (its prefix, command and target): it
                // stays, cut before the character that crosses the bound.
                line.resize(utf8_prefix_length(line, CARRY_MAX));
                conn->dropping_line_rest = true;
            }
        }
    }
    conn->carry = std::move(line);
}

void process_line(const std::string &received, Connection *conn, IrcRef *ref)
{
    // Every text that reaches the handlers, and through them GTK, is valid UTF-8.
    const std::string whole = g_utf8_validate(received.data(), received.size(), nullptr)
                                  ? received
                                  : utf8_repair_bytes(received.data(), received.size());
    // The handlers see the line without its tags; they read them from the connection.
    const std::string line = strip_message_tags(whole, &conn->line_tags);
    std::string::size_type space = line.find(' ');
    if (space == std::string::npos) {
        conn->line_tags.clear();
        return;
    }
    ServerEvent *raw = new_server_event(EventKind::RawLine, conn, irc_ref_take(ref));
    raw->text = whole;
    irc_post_event(raw);
    const auto time_tag = conn->line_tags.find("time");
    conn->line_time = time_tag == conn->line_tags.end() ? 0 : parse_server_time(time_tag->second);

    const std::string command = line.substr(0, space);
    const std::string rest = line.substr(space + 1);
    if (ascii_equal(command, "PING")) {
        irc_send_line(conn, "PONG " + rest);
    } else if (ascii_equal(command, "ERROR") && !conn->welcomed) {
        // Not even greeted: what the server said is all the user can learn.
        registration_error(without_leading(rest, ':'), conn, ref);
    } else if (ascii_equal(command, "ERROR")) {
        std::vector<std::string> parts = split_max(rest, ' ', 4);
        if (parts.size() == 4)
            classify_disconnect(parts[3], conn, ref);
    } else if (ascii_equal(command, "AUTHENTICATE")) {
        cap_authenticate(rest, conn);
    } else {
        dispatch_server_line(line, conn, ref);
    }
    conn->line_tags.clear();
    conn->line_time = 0;
}

DisconnectReason classify_disconnect_reason(const std::string &reason)
{
    const DisconnectReason unknown{'0', "Unknown reason"};
    std::vector<std::string> parts = split_max(reason, ' ', 2);
    if (parts.size() < 2)
        return unknown;
    std::string word = parts[0];
    std::string rest = parts[1];
    if (word.empty() || word[0] != '(') {
        parts = split_max(reason, ' ', 3);
        if (parts.size() < 3)
            return unknown;
        word = parts[1];
        rest = parts[2];
    }
    if (!word.empty() && word[0] == ':')
        word.erase(0, 1);
    if (!word.empty() && word[0] == '(')
        word.erase(0, 1);
    if (word.empty())
        return unknown;

    if (ascii_equal(word, "Quit:"))
        return {'1', irc_strip_all(rest)};
    if (word[0] == '[')
        return {'2', irc_strip_all(rest)};
    if (ascii_equal(word, "Killed"))
        return {'3', irc_strip_all(rest)};
    if (ascii_equal(word, "User") || ascii_equal(word, "Banned"))
        return {'4', irc_strip_all(rest)};
    if (ascii_equal(word, "Z:lined"))
        return {'5', irc_strip_all(rest)};
    return {'0', irc_strip_all(word + " " + rest)};
}

void classify_disconnect(const std::string &reason, Connection *conn, IrcRef *ref)
{
    DisconnectReason r = classify_disconnect_reason(reason);
    ServerEvent *ev = new_server_event(EventKind::ServerError, conn, irc_ref_take(ref));
    ev->channel = std::string(1, r.cls);
    ev->text = r.text;
    irc_post_event(ev);
}

DisconnectOutcome disconnect_outcome(char cls, const std::string &text, bool user_quit)
{
    DisconnectOutcome out;
    if (cls == '1' && !user_quit) {
        out.kind = 1;
        out.html = "<br><b>You have quit Quillwave</b>, with the message: ";
        out.reason = strip_closing_parens(text, 1);
        return out;
    }
    if (cls == '2') {
        std::vector<std::string> parts = split_max(text, ' ', 5);
        if (parts.size() < 5)
            return out;
        return removal(parts[3], strip_closing_parens(skip_opening_paren(parts[4]), 2));
    }
    if (cls == '3') {
        std::vector<std::string> parts = split_max(text, ' ', 2);
        if (parts.size() < 2)
            return out;
        DisconnectOutcome killed = removal(skip_opening_paren(parts[0]),
                                           strip_closing_parens(skip_opening_paren(parts[1]), 3));
        killed.kind = 3;
        return killed;
    }
    if (cls == '4' || cls == '5') {
        out.kind = cls - '0';
        out.html = cls == '4'
                       ? "<br><b><i>You have been banned</i></b> from Quillwave chat! Reason: "
                       : "<br><b><i>You have been Z-lined</i></b> (fast-banned) from "
                         "Quillwave chat! Reason: ";
        out.reason = after_opening_paren(strip_closing_parens(text, 2));
        out.extra = out.reason;
        return out;
    }
    out.kind = 6;
    out.html = "<br><b><i>Lost connection:</i></b> You have lost your connection, reason: ";
    if (text == "Unknown reason") {
        out.reason = text;
    } else {
        std::string t = strip_closing_parens(text, 1);
        out.reason = ascii_equal(split_max(t, ' ', 2)[0], "Throttled:")
                         ? "you're trying to reconnect too fast! Wait awhile."
                         : after_opening_paren(t);
    }
    out.extra = out.reason;
    return out;
}

std::optional<DialogText> disconnect_dialog_text(int kind, const std::string &extra,
                                                 const std::string &extra2)
{
    switch (kind) {
    case 2:
    case 3:
        return DialogText{"You have been removed.",
                          "You've been removed from Quillwave by Administrator " + extra +
                              "\r\nReason: " + extra2 +
                              "\r\n\r\nIf you are not sure what this means, please reconnect and "
                              "join the help channel.\r\nHelp->Join help chat"};
    case 4:
        return DialogText{"You have been banned.",
                          "You've been banned from Quillwave!\r\nReason: " + extra + help_footer()};
    case 5:
        return DialogText{"You have been Z-lined (fast-banned).",
                          "You've been Z-lined (fast-banned) from Quillwave!\r\nReason: " + extra +
                              help_footer()};
    case 6:
        return DialogText{"Lost connection.",
                          "Lost connection to Quillwave\r\nReason: " + extra + help_footer()};
    default:
        return std::nullopt;
    }
}
