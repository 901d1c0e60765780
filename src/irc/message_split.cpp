#include "irc/message_split.h"

#include "markup/text_helpers.h"

namespace
{

// A line on the wire is at most 512 bytes with its CR LF (RFC 1459, 2.3). The server
// relays our message with our prefix in front, ":nick!user@host ", which it adds, not us:
// its user and host we cannot know for sure (a cloak, an ident lookup), so the bound
// assumes the longest the usual servers allow, as HexChat does: a user name of 10
// (ident with its "~", USERLEN) and a host of 63 (HOSTLEN). What is left for the text
// is then safe on any of them, at the cost of a few dozen bytes per part.
constexpr size_t WIRE_LINE_BYTES = 512 - 2;
constexpr size_t USER_MAX = 10;
constexpr size_t HOST_MAX = 63;

} // namespace

size_t irc_message_text_max(const std::string &nick, const std::string &command,
                            const std::string &target, size_t framing)
{
    // ":" nick "!" user "@" host " " command " " target " :"
    const size_t around = 1 + nick.size() + 1 + USER_MAX + 1 + HOST_MAX + 1 + command.size() + 1 +
                          target.size() + 2 + framing;
    return around + 1 < WIRE_LINE_BYTES ? WIRE_LINE_BYTES - around : 1;
}

std::vector<std::string> irc_split_text(const std::string &text, size_t max_bytes)
{
    // Below a 4-byte character no cut could keep it whole.
    if (max_bytes < 4)
        max_bytes = 4;
    std::vector<std::string> parts;
    std::string rest = text;
    while (rest.size() > max_bytes) {
        const size_t fits = utf8_prefix_length(rest, max_bytes);
        // A blank right after what fits ends a word too.
        const size_t blank = rest.rfind(' ', fits);
        if (blank != std::string::npos && blank > 0) {
            parts.push_back(rest.substr(0, blank));
            rest.erase(0, blank + 1);
        } else {
            parts.push_back(rest.substr(0, fits));
            rest.erase(0, fits);
        }
    }
    // A cut at a final blank leaves nothing to send after it.
    if (!rest.empty() || parts.empty())
        parts.push_back(rest);
    return parts;
}
