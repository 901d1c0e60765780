#pragma once

#include <map>
#include <string>

// The tags of one received line ("@key=value;key2 :prefix COMMAND ..."), by key, their
// values unescaped. A key given twice keeps its last value; a key without "=" has an
// empty value.
using MessageTags = std::map<std::string, std::string>;

// A tag value as sent ("\:" for ";", "\s" for a space, "\\", "\r", "\n") in plain text.
// A backslash before any other character stands for that character; one at the end is
// dropped.
std::string unescape_tag_value(const std::string &escaped);
// The tags of the text between "@" and the first space.
MessageTags parse_message_tags(const std::string &text);
// line without its leading "@tags " (and the spaces after it); the tags go to *tags,
// which is emptied for a line without them. A line that is all tags gives "".
std::string strip_message_tags(const std::string &line, MessageTags *tags);

// The moment a "time" tag names ("2026-12-14T01:02:03.456Z", UTC) in whole seconds since
// 1970, or 0 when the value is no such time.
long long parse_server_time(const std::string &value);
