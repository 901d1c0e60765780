// What the client sends: each line made one wire line and queued; the queue is written as
// far as the socket takes it, from whichever thread produced the line, under m_protect.
#include "irc/connection.h"

#include "irc/irc_state.h"
#include "irc/tls.h"
#include "markup/text_helpers.h"
#include "platform/socket.h"

#include <cerrno>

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

// The bytes of one outgoing line: its text made one line, cut, and CR LF, the only line
// end every server splits at.
std::string wire_line(const std::string &line)
{
    std::string text = line;
    for (char &c : text)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    text.resize(utf8_prefix_length(text, IRC_LINE_MAX));
    return text + "\r\n";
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
