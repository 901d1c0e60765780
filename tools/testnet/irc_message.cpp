/*
 * Splits one IRC line into an upper-cased command and at most 15 parameters, skipping any leading
 * prefix, and cuts a byte stream into lines held under a length limit. The two are independent:
 * io.cpp passes socket bytes through LineCutter::feed and hands each line to dispatch_line, which
 * parses it with parse_message.
 */
#include "irc_message.h"

#include <glib.h>

namespace testnet
{

bool parse_message(const std::string &line, Message *out)
{
    out->command.clear();
    out->params.clear();
    size_t i = 0;
    auto skip_spaces = [&] {
        while (i < line.size() && line[i] == ' ')
            i++;
    };
    skip_spaces();
    // A ":prefix" word is skipped; a line that is nothing but a prefix fails.
    if (i < line.size() && line[i] == ':') {
        i = line.find(' ', i);
        if (i == std::string::npos)
            return false;
        skip_spaces();
    }
    size_t end = line.find(' ', i);
    if (end == std::string::npos)
        end = line.size();
    // A blank or all-space line has no command and fails.
    if (end == i)
        return false;
    out->command = line.substr(i, end - i);
    for (char &c : out->command)
        c = g_ascii_toupper(c);
    i = end;
    while (out->params.size() < 15) {
        skip_spaces();
        if (i >= line.size())
            break;
        // A trailing parameter, or the 15th of any kind, takes the rest of the line with its
        // spaces. For example, "privmsg #a :hi there" gives command PRIVMSG and parameters "#a"
        // and "hi there".
        if (line[i] == ':' || out->params.size() == 14) {
            out->params.push_back(line.substr(line[i] == ':' ? i + 1 : i));
            break;
        }
        end = line.find(' ', i);
        if (end == std::string::npos)
            end = line.size();
        out->params.push_back(line.substr(i, end - i));
        i = end;
    }
    return true;
}

std::vector<std::string> LineCutter::feed(const char *data, size_t len)
{
    std::vector<std::string> lines;
    for (size_t i = 0; i < len; i++) {
        char c = data[i];
        // CR and LF each end a line, so CRLF yields one line and empty lines are dropped.
        if (c == '\n' || c == '\r') {
            if (!partial_.empty())
                lines.push_back(std::move(partial_));
            partial_.clear();
            discarding_ = false;
        } else if (discarding_ || c == '\0') {
            continue;
        } else if (partial_.size() + 2 >= max_) {
            // Room for the two end bytes is part of the limit, as on every IRC server.
            lines.push_back(std::move(partial_));
            partial_.clear();
            discarding_ = true;
        } else {
            partial_ += c;
        }
    }
    return lines;
}

} // namespace testnet
