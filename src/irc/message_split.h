#pragma once

#include <string>
#include <vector>

// Messages longer than a server relays whole go out as several.

// Bytes of the CTCP framing of an action: "\001ACTION " and the closing "\001".
constexpr size_t CTCP_ACTION_FRAMING = 9;

// The longest text of a message (command "PRIVMSG" or "NOTICE") from nick to target that
// reaches the other side whole, framing bytes (an action's) left aside. At least 1.
size_t irc_message_text_max(const std::string &nick, const std::string &command,
                            const std::string &target, size_t framing = 0);

// The text in parts of at most max_bytes bytes (max_bytes at least 4), cut at the last
// blank that keeps a part within the limit (that blank goes), or, in a word longer than
// a part, at the last whole UTF-8 character. An empty text is one empty part; no other
// part is empty.
std::vector<std::string> irc_split_text(const std::string &text, size_t max_bytes);
