#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

// "%d %s%s": one unit only, the largest the value reaches ("1 minute", "59 minutes").
std::string duration_text(std::int64_t seconds);

// The nickname of an IRC prefix: one leading ":" skipped, up to the first "!".
std::string prefix_nick(const std::string &prefix);
// The host of an IRC prefix: after the first "@", empty when there is none.
std::string prefix_host(const std::string &prefix);

// Valid UTF-8: every byte that breaks the encoding becomes "?". A null argument is a
// caller's bug: it is reported as a critical message and gives none.
std::optional<std::string> utf8_repair(const char *text);
// The same for len bytes that may hold NUL bytes: they are valid and stay.
std::string utf8_repair_bytes(const char *data, size_t len);
// The length of the longest start of text that has at most max_bytes bytes and does not
// end inside a UTF-8 character.
size_t utf8_prefix_length(const std::string &text, size_t max_bytes);

// The whole text in the other encoding; none when any of it does not convert.
std::optional<std::u16string> utf8_to_utf16(const std::string &text);
std::optional<std::string> utf16_to_utf8(const std::u16string &text);

// Splits at every sep into at most max_parts parts, the last holding the rest; empty
// parts between adjacent separators are kept.
std::vector<std::string> split_max(const std::string &text, char sep, size_t max_parts);

// Reasons of server texts come wrapped in parentheses: up to times closing ones at the
// very end removed; one opening one at the start skipped; the text after the first
// opening one (empty without one).
std::string strip_closing_parens(std::string text, int times);
std::string skip_opening_paren(const std::string &text);
std::string after_opening_paren(const std::string &text);

// format with each "%s" replaced in turn by the next value (printf's "%s" without its
// dangers: a value's own "%" stays text).
std::string fill_placeholders(const char *format, std::initializer_list<std::string> values);

// text without one leading lead character (IRC's ":" of a trailing parameter, a room's
// "#"), if it has one.
std::string without_leading(const std::string &text, char lead);
// text without white space at both ends.
std::string trim_space(const std::string &text);

// Nicknames, room names and account keys compare without regard to ASCII case.
bool ascii_equal(const std::string &a, const std::string &b);

// The network's nickname rule shared by every dialog that takes a nickname.
bool nick_is_valid(const std::string &nick);
