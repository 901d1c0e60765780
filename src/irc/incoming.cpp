// What the server sends: each read made valid UTF-8, cut into lines (a piece without its
// line end waits for the next read), and each line dispatched on the connection thread.
#include "irc/connection.h"

#include "irc/capabilities.h"
#include "irc/dispatch.h"
#include "irc/front_end.h"
#include "irc/irc_state.h"
#include "irc/registration.h"
#include "markup/text_helpers.h"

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
    size_t message_at = conn->carry_message_at;
    for (char c : text) {
        if (c == '\n') {
            process_line(line, conn, ref);
            line.clear();
            message_at = 0;
            conn->dropping_line_rest = false;
            conn->dropping_tags_rest = false;
            continue;
        }
        if (conn->dropping_line_rest || c == '\r')
            continue;
        if (c == '\0') {
            // A NUL ends the text of this line only; the next line is whole.
            conn->dropping_line_rest = true;
            continue;
        }
        if (line.empty() && c == '@')
            message_at = std::string::npos;
        if (message_at == std::string::npos) {
            if (c == ' ') {
                line += c;
                message_at = line.size();
                conn->dropping_tags_rest = false;
            } else if (!conn->dropping_tags_rest) {
                line += c;
                // The bound counts the space that ends the section.
                if (line.size() > LINE_TAGS_MAX - 1) {
                    line.resize(utf8_prefix_length(line, LINE_TAGS_MAX - 1));
                    conn->dropping_tags_rest = true;
                }
            }
            continue;
        }
        line += c;
        if (line.size() - message_at > LINE_MESSAGE_MAX) {
            // The start is what a message is about (its prefix, command and target): it
            // stays, cut before the character that crosses the bound.
            line.resize(message_at + utf8_prefix_length(line.substr(message_at), LINE_MESSAGE_MAX));
            conn->dropping_line_rest = true;
        }
    }
    conn->carry = std::move(line);
    conn->carry_message_at = message_at;
}

void process_line(const std::string &received, Connection *conn, IrcRef *ref)
{
    // Every text that reaches the handlers, and through them GTK, is valid UTF-8.
    const std::string whole = g_utf8_validate(received.data(), received.size(), nullptr)
                                  ? received
                                  : utf8_repair_bytes(received.data(), received.size());
    // The handlers see the line without its tags; they read them from the connection.
    const std::string line = strip_message_tags(whole, &conn->line_tags);
    // The prefix is optional: a line without one comes from the server itself. A line
    // needs a command, and one without a prefix something more.
    const bool prefixed = !line.empty() && line[0] == ':';
    const size_t prefix_end = prefixed ? line.find(' ') : 0;
    const size_t command_start = prefix_end == std::string::npos ? line.size()
                                 : prefixed                      ? prefix_end + 1
                                                                 : 0;
    const size_t space = line.find(' ', command_start);
    if (command_start >= line.size() || (!prefixed && space == std::string::npos)) {
        conn->line_tags.clear();
        return;
    }
    ServerEvent *raw = new_server_event(EventKind::RawLine, conn, irc_ref_take(ref));
    raw->text = whole;
    irc_post_event(raw);
    const auto time_tag = conn->line_tags.find("time");
    conn->line_time = time_tag == conn->line_tags.end() ? 0 : parse_server_time(time_tag->second);

    const std::string command = line.substr(command_start, space - command_start);
    const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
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
    conn->line_tags.clear();
    conn->line_time = 0;
}
