/*
 * Small text helpers for IRC and message handling: duration wording, nickname and host extraction
 * from a prefix, UTF-8 repair and truncation, conversion between UTF-8 and UTF-16, bounded
 * splitting, parenthesis trimming, "%s" substitution, trimming, case-insensitive comparison and
 * nickname checks. Each function stands alone, and none keeps state between calls.
 */
#include "markup/text_helpers.h"

#include <algorithm>
#include <cstring>
#include <glib.h>
#include <string_view>

namespace
{

struct Unit {
    const char *name;
    std::int64_t seconds;
};

// Largest first, so duration_text can stop at the first unit the value reaches.
const Unit UNITS[] = {
    {"year", 31556926}, {"month", 2629744}, {"week", 604800}, {"day", 86400},
    {"hour", 3600},     {"minute", 60},     {"second", 1},
};

// Plural unless the count is exactly 1, so 0 gives "0 seconds".
std::string count_of(std::int64_t count, const char *unit)
{
    return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
}

} // namespace

// Integer division drops the remainder. Example: 3599 gives "59 minutes" and 90 gives "1 minute".
// A value below 1, zero or negative, falls through to the seconds form, such as "0 seconds".
std::string duration_text(std::int64_t seconds)
{
    for (const Unit &u : UNITS)
        if (seconds >= u.seconds)
            return count_of(seconds / u.seconds, u.name);
    return count_of(seconds, "second");
}

std::string prefix_nick(const std::string &prefix)
{
    std::string::size_type start = !prefix.empty() && prefix[0] == ':' ? 1 : 0;
    std::string::size_type bang = prefix.find('!', start);
    // Example: ":nick!user@host" gives start 1 and bang 5, so the length is 4 and the result is
    // "nick". Without "!", npos takes the rest.
    return prefix.substr(start, bang == std::string::npos ? bang : bang - start);
}

std::string prefix_host(const std::string &prefix)
{
    // The first "@" anywhere counts, even one before a "!".
    std::string::size_type at = prefix.find('@');
    return at == std::string::npos ? std::string() : prefix.substr(at + 1);
}

std::optional<std::string> utf8_repair(const char *text)
{
    if (!text) {
        g_log(G_LOG_DOMAIN, G_LOG_LEVEL_CRITICAL, "file %s: line %d: assertion `%s' failed",
              "stdfuncs", __LINE__, "str != NULL");
        return std::nullopt;
    }
    return utf8_repair_bytes(text, strlen(text));
}

std::string utf8_repair_bytes(const char *data, size_t len)
{
    std::string out;
    out.reserve(len);
    const char *p = data;
    const char *end = data + len;
    while (p < end) {
        const char *valid_end = nullptr;
        // With an explicit length, g_utf8_validate also stops at a NUL byte, so valid_end can
        // point at a NUL rather than at a broken byte.
        g_utf8_validate(p, end - p, &valid_end);
        out.append(p, valid_end);
        p = valid_end;
        if (p >= end)
            break;
        // Only the byte where the encoding breaks is replaced: whatever follows it is
        // judged afresh, so a whole character right after a broken one stays whole.
        out += *p == '\0' ? '\0' : '?';
        ++p;
    }
    return out;
}

// text[max_bytes] is the first byte that would be cut off. If it continues a character, the cut
// moves back to that character's lead byte. Example: "a" followed by a two-byte character with
// max_bytes 2 steps back once and returns 1.
size_t utf8_prefix_length(const std::string &text, size_t max_bytes)
{
    if (text.size() <= max_bytes)
        return text.size();
    // A character is at most four bytes: never look further back than its lead.
    size_t n = max_bytes;
    while (n > 0 && max_bytes - n < 3 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    // If no lead byte is found within three steps, the text is not well formed there, and
    // max_bytes is returned unchanged.
    return (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80 ? max_bytes : n;
}

std::optional<std::u16string> utf8_to_utf16(const std::string &text)
{
    glong written = 0;
    GError *error = nullptr;
    gunichar2 *out =
        g_utf8_to_utf16(text.data(), static_cast<glong>(text.size()), nullptr, &written, &error);
    // Any conversion error makes the whole result empty, and the partial buffer is released.
    if (!out || error) {
        g_clear_error(&error);
        g_free(out);
        return std::nullopt;
    }
    std::u16string result(reinterpret_cast<const char16_t *>(out), static_cast<size_t>(written));
    g_free(out);
    return result;
}

std::optional<std::string> utf16_to_utf8(const std::u16string &text)
{
    glong written = 0;
    GError *error = nullptr;
    gchar *out = g_utf16_to_utf8(reinterpret_cast<const gunichar2 *>(text.data()),
                                 static_cast<glong>(text.size()), nullptr, &written, &error);
    if (!out || error) {
        g_clear_error(&error);
        g_free(out);
        return std::nullopt;
    }
    std::string result(out, static_cast<size_t>(written));
    g_free(out);
    return result;
}

// Example: "a b c" with ' ' and max_parts 2 gives "a" and "b c". Any max_parts below 2 yields the
// whole text as one part, and empty text yields one empty part.
std::vector<std::string> split_max(const std::string &text, char sep, size_t max_parts)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (parts.size() + 1 < max_parts) {
        std::string::size_type at = text.find(sep, start);
        if (at == std::string::npos)
            break;
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

std::string strip_closing_parens(std::string text, int times)
{
    for (int i = 0; i < times && !text.empty() && text.back() == ')'; ++i)
        text.pop_back();
    return text;
}

std::string skip_opening_paren(const std::string &text)
{
    return !text.empty() && text[0] == '(' ? text.substr(1) : text;
}

std::string after_opening_paren(const std::string &text)
{
    const std::string::size_type at = text.find('(');
    return at == std::string::npos ? std::string() : text.substr(at + 1);
}

std::string fill_placeholders(const char *format, std::initializer_list<std::string> values)
{
    std::string out = format;
    std::string::size_type at = 0;
    for (const std::string &v : values) {
        at = out.find("%s", at);
        if (at == std::string::npos)
            break;
        out.replace(at, 2, v);
        // Searching resumes after the inserted value, so a "%s" inside a value stays text. Surplus
        // values are dropped, and surplus "%s" remain in the output.
        at += v.size();
    }
    return out;
}

std::string without_leading(const std::string &text, char lead)
{
    return !text.empty() && text[0] == lead ? text.substr(1) : text;
}

std::string trim_space(const std::string &text)
{
    const char *space = " \t\r\n\v\f";
    const std::string::size_type first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

bool ascii_equal(const std::string &a, const std::string &b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return g_ascii_tolower(x) == g_ascii_tolower(y);
           });
}

bool nick_is_valid(const std::string &nick)
{
    // A nickname may not start with a digit or "-". Every character must be an ASCII letter or
    // digit, or one of "-[]^_`{}".
    if (!nick.empty() && (g_ascii_isdigit(nick[0]) || nick[0] == '-'))
        return false;
    for (char c : nick)
        if (!g_ascii_isalnum(c) && std::string_view("-[]^_`{}").find(c) == std::string_view::npos)
            return false;
    return true;
}
