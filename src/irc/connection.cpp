#include "irc/connection.h"

#include "accounts/account.h"
#include "accounts/login_window.h"
#include "app/app_state.h"
#include "app/startup.h"
#include "buddylist/buddy_list.h"
#include "conversation/chat_cont.h"
#include "conversation/display.h"
#include "conversation/windows.h"
#include "dialogs/dialogs.h"
#include "irc/channel_list.h"
#include "irc/dispatch.h"
#include "irc/registration.h"
#include "irc/whois.h"
#include "markup/irc_codes.h"
#include "markup/irc_html.h"
#include "markup/text_helpers.h"
#include "platform/socket.h"
#include "qw_config.h"

#include <cerrno>
#include <cstring>
#include <poll.h>

namespace
{

const size_t READ_SIZE = 1024;

// --- connection life ---------------------------------------------------------------

struct ConnectFailure {
    const char *title;
    const char *text;
};

gboolean show_connect_failure(gpointer data)
{
    auto *failure = static_cast<ConnectFailure *>(data);
    GdkLock gdk;
    ProtectLock protect;
    login_window_show();
    error_dialog(failure->title, failure->text, login_window_parent());
    gdk_flush();
    delete failure;
    return FALSE;
}

// The end of a thread: the count that stop_connection_threads waits on. m_protect held.
void thread_ends()
{
    --app_state.connection_threads;
}

// A connection that never got as far as the network; m_protect held. Leaving the program
// is no failure to tell the user about.
void fail_connect(Connection *conn, const char *title, const char *text)
{
    app_state.starting_connections.remove(conn);
    if (!app_state.shutting_down)
        g_idle_add(show_connect_failure, new ConnectFailure{title, text});
    platform_close(conn->socket);
    platform_close(conn->wake_fd);
    delete conn;
    thread_ends();
}

// Every chat room, then every private conversation, in list order.
template <typename F> void for_each_conversation(F f)
{
    for (int kind : {CHAT_CONT_ROOM, CHAT_CONT_PRIVATE}) {
        const std::list<ChatCont *> all = app_state.conversations;
        for (ChatCont *cont : all)
            if (cont->kind == kind)
                f(cont);
    }
}

void on_socket_closed(void *payload)
{
    auto *ev = static_cast<ServerEvent *>(payload);
    ev->conn->registered = 0;
    finish_server_event(ev);
}

void on_final_cleanup(void *payload)
{
    auto *ev = static_cast<ServerEvent *>(payload);
    Connection *conn = ev->conn;
    // Conversations a Disconnect already took offline no longer point here.
    for_each_conversation([conn](ChatCont *cont) {
        if (cont->conn == conn)
            mark_conversation_offline(cont, conn);
    });
    if (conn->buddy_list)
        gtk_widget_destroy(conn->buddy_list->window);
    channel_list_close_for(conn);
    release_connection_dialogs(conn);
    app_state.connections.remove(conn);
    registration_stop_timer(conn);
    whois_free(conn->whois);
    platform_close(conn->socket);
    platform_close(conn->wake_fd);
    const bool explained = conn->user_quit != 0;
    delete conn;
    free_server_event(ev);
    if (!explained) {
        login_window_show();
        error_dialog("Connection error",
                     "Connection error! You've been disconnected.\r\nTry another server, or try "
                     "again later.\r\n\r\nYou might be trying to reconnect too fast! Just try "
                     "again in a minute or so.",
                     login_window_parent());
    }
}

gboolean post_final_cleanup(gpointer data)
{
    ProtectLock protect;
    GdkLock gdk;
    post_event(on_final_cleanup, new_server_event(static_cast<Connection *>(data), nullptr));
    protect.unlock();
    gdk_flush();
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
};

// The receive loop: waits for the socket (and for lines the GUI thread could not send at
// once) without m_protect, and takes the lock only to process what it read and to send.
void receive_loop(Connection *conn, IrcRef *ref)
{
    bool want_write = false;
    bool held = false;
    for (;;) {
        // While the GUI thread is far behind, the socket is not read (a flood waits in the
        // network's buffers); lines to send still go out. The wake-up comes when the queue
        // is short again. A socket not asked for anything is left out of the poll, or a
        // closed one would report itself over and over.
        const bool reading = event_queue_has_room(&held);
        const short wanted = short((reading ? POLLIN : 0) | (want_write ? POLLOUT : 0));
        pollfd fds[2] = {{wanted ? conn->socket : -1, wanted, 0}, {conn->wake_fd, POLLIN, 0}};
        if (poll(fds, conn->wake_fd >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents & POLLIN)
            platform_wake_clear(conn->wake_fd);
        bool closed = false;
        std::string text;
        if (reading && (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
            char buf[READ_SIZE];
            const ssize_t n = platform_recv_nowait(conn->socket, buf, READ_SIZE);
            if (n > 0)
                text = connection_decode_chunk(conn, buf, static_cast<size_t>(n));
            else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                closed = true;
        }
        ProtectLock protect;
        if (app_state.shutting_down)
            break;
        connection_flush_output(conn);
        assemble_lines(text, conn, ref);
        if (closed || conn->send_overflow)
            break;
        want_write = conn->send_queue.size() > conn->send_queue_done;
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
        if (conn->socket >= 0)
            target = ConnectTarget{conn->account->host.value_or(""),
                                   static_cast<unsigned short>(conn->account->port)};
        else
            fail_connect(conn, "Couldn't connect",
                         "Couldn't connect: invalid socket.\r\nTry another server.");
    }
    if (!target)
        return nullptr;

    // A name lookup and a connect can take long: nobody waits for m_protect meanwhile.
    in_addr addr;
    const bool resolved = platform_resolve_ipv4(target->host, &addr);
    const bool connected = resolved && platform_connect(conn->socket, addr, target->port);

    ProtectLock protect;
    if (!resolved || !connected || app_state.shutting_down) {
        if (!resolved)
            fail_connect(conn, "Couldn't find server", "Couldn't find server, try another.");
        else
            fail_connect(conn, "Couldn't connect",
                         "Couldn't connect: connect error.\r\nTry another server.");
        return nullptr;
    }
    Account *acc = conn->account;
    conn->nick = acc->nick;
    app_state.starting_connections.remove(conn);
    app_state.connections.push_front(conn);
    registration_start_timer(conn);
    // USER has exactly four parameters, the real name last: ngircd refuses the line with
    // any other number, and InspIRCd would take the server label for the real name.
    irc_send_lines(conn, {"NICK " + acc->nick, "USER Quillwave localhost " +
                                                   acc->host.value_or("") + " :" + acc->comment});
    IrcRef *ref = irc_ref_new(conn);
    g_object_weak_ref(G_OBJECT(ref), on_ircref_gone, conn);
    protect.unlock();

    receive_loop(conn, ref);

    ProtectLock closing;
    post_event(on_socket_closed, new_server_event(conn, irc_ref_take(ref)));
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

void on_error_event(void *payload)
{
    auto *ev = static_cast<ServerEvent *>(payload);
    if (server_event_may_act(ev)) {
        ev->aux = 0;
        Connection *conn = ev->conn;
        DisconnectOutcome outcome = disconnect_outcome(ev->channel.value_or("0")[0],
                                                       ev->text.value_or(""), conn->user_quit);
        for_each_conversation([&](ChatCont *cont) {
            if (outcome.kind != 0) {
                chat_cont_write(cont, outcome.html, false);
                chat_cont_show_notice(outcome.reason, cont);
            }
            chat_cont_clear_chatters(cont);
        });
        ev->aux = static_cast<std::uintptr_t>(outcome.kind);
        ev->extra = outcome.extra;
        ev->extra2 = outcome.extra2;
        auto dialog = disconnect_dialog_text(outcome.kind, outcome.extra, outcome.extra2);
        if (dialog) {
            login_window_show();
            error_dialog(dialog->title, dialog->text, login_window_parent());
            conn->user_quit = 1;
        }
    }
    finish_server_event(ev);
}

void on_buddy_list_closing(void *payload)
{
    auto *ev = static_cast<ServerEvent *>(payload);
    if (auto *bl = reinterpret_cast<BuddyList *>(ev->aux))
        gtk_widget_destroy(bl->window);
    free_server_event(ev);
}

void on_raw_line(void *payload)
{
    auto *ev = static_cast<ServerEvent *>(payload);
    if (server_event_may_act(ev) && ev->conn->buddy_list)
        buddy_list_append_raw(ev->conn->buddy_list, ev->text.value_or(""));
    finish_server_event(ev);
}

} // namespace

IrcRef *irc_ref_take(IrcRef *ref)
{
    return IRC_REF(g_object_ref(ref));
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
    for (Connection *conn : app_state.connections)
        platform_wake_signal(conn->wake_fd);
}

} // namespace

void start_connection(Account *acc)
{
    event_queue_set_room_notifier(wake_connections);
    // Known from the start, so that a deleted account or the program's end reaches the
    // connection while its thread is still connecting.
    auto *conn = new Connection();
    conn->account = acc;
    GThread *thread = nullptr;
    {
        ProtectLock protect;
        app_state.starting_connections.push_front(conn);
        ++app_state.connection_threads;
        GError *error = nullptr;
        thread = g_thread_try_new("irc-connection", connection_thread_main, conn, &error);
        g_clear_error(&error);
        if (!thread) {
            app_state.starting_connections.remove(conn);
            --app_state.connection_threads;
            delete conn;
        }
    }
    if (!thread) {
        error_dialog("Connection initialization",
                     "Could not create an IRC thread. Please report this bug.\r\n  ...somehow.",
                     nullptr);
        emergency_shutdown();
        return;
    }
    g_thread_unref(thread); // never joined: it ends with its connection or the process
    if (acc->use_tabs)
        windows_to_tabs();
    else
        tabs_to_windows();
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
            platform_send_nowait(conn->socket, conn->send_queue.data() + conn->send_queue_done,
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

void connections_let_go_of_account(Account *acc)
{
    for (const auto *list : {&app_state.connections, &app_state.starting_connections})
        for (Connection *conn : *list)
            if (conn->account == acc && !conn->own_account) {
                conn->own_account = std::make_unique<Account>(*acc);
                conn->account = conn->own_account.get();
            }
}

bool stop_connection_threads(int timeout_ms)
{
    {
        ProtectLock protect;
        app_state.shutting_down = true;
        for (const auto *list : {&app_state.connections, &app_state.starting_connections})
            for (Connection *conn : *list) {
                platform_shutdown(conn->socket);
                platform_wake_signal(conn->wake_fd);
            }
    }
    const gint64 deadline = g_get_monotonic_time() + gint64(timeout_ms) * 1000;
    for (;;) {
        {
            ProtectLock protect;
            if (app_state.connection_threads == 0)
                return true;
        }
        if (g_get_monotonic_time() >= deadline)
            return false;
        g_usleep(5000);
    }
}

void disconnect_with_quit(Connection *conn, const std::string &quit_message)
{
    const std::string line = "QUIT :" + quit_message;
    conn->registered = 0;
    if (conn->user_quit)
        for_each_conversation([&](ChatCont *cont) {
            chat_cont_write(cont, "<br><b>You have quit Quillwave</b>, with the message: ", false);
            chat_cont_show_notice(irc_strip_all(quit_message), cont);
        });
    for_each_conversation([conn](ChatCont *cont) {
        if (cont->conn == conn)
            mark_conversation_offline(cont, conn);
    });
    // Later: the user may be inside one of the buddy list's own handlers right now.
    ServerEvent *closing = new_server_event(conn, nullptr);
    closing->aux = reinterpret_cast<std::uintptr_t>(conn->buddy_list);
    post_event(on_buddy_list_closing, closing);
    conn->buddy_list = nullptr;
    channel_list_close_for(conn);
    irc_send_line(conn, line);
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
    const std::string line = g_utf8_validate(received.data(), received.size(), nullptr)
                                 ? received
                                 : utf8_repair_bytes(received.data(), received.size());
    std::string::size_type space = line.find(' ');
    if (space == std::string::npos)
        return;
    ServerEvent *raw = new_server_event(conn, irc_ref_take(ref));
    raw->text = line;
    post_event(on_raw_line, raw);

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
    } else {
        dispatch_server_line(line, conn, ref);
    }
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
    ServerEvent *ev = new_server_event(conn, irc_ref_take(ref));
    ev->channel = std::string(1, r.cls);
    ev->text = r.text;
    post_event(on_error_event, ev);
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
