#include "markup/linkify.h"

#include "markup/markup_scan.h"

#include <glib.h>

#include <cstring>

namespace
{

// "(" and ")" do not end an address: "(see http://host/page)" needs the depth count to
// tell a closing parenthesis of the sentence from one of the address, which it could
// not do if they were separators.
bool is_separator(char c)
{
    return c == '\0' || std::strchr("\n \"'*+,<>[]|", c) != nullptr;
}

bool starts_nocase(const std::string &s, std::size_t at, const char *prefix)
{
    const std::size_t n = std::strlen(prefix);
    return s.size() - at >= n && g_ascii_strncasecmp(s.c_str() + at, prefix, n) == 0;
}

// Where an angle bracket or a double quote stood before escaping.
bool is_entity_boundary(const std::string &s, std::size_t at)
{
    return starts_nocase(s, at, "&lt;") || starts_nocase(s, at, "&gt;") ||
           starts_nocase(s, at, "&quot;");
}

bool is_email_neighbour(char c)
{
    return std::strchr("!@#$%^&*()[]{}/|\\<>\":;\r\n ", c) != nullptr;
}

char at(const std::string &s, std::size_t i)
{
    return i < s.size() ? s[i] : '\0';
}

// End of an address that starts at from: up to a separator or an entity boundary; web
// addresses keep a comma that is not followed by a space.
std::size_t scan_address(const std::string &s, std::size_t from, bool comma_rule)
{
    std::size_t j = from;
    while (j < s.size() && !is_entity_boundary(s, j)) {
        const char c = s[j];
        if (comma_rule && c == ',' && at(s, j + 1) != ' ') {
            j++;
            continue;
        }
        // Bytes of other scripts end an address: international names are not linked.
        if (is_separator(c) || static_cast<unsigned char>(c) >= 0x80)
            break;
        j++;
    }
    return j;
}

std::size_t trim_address(const std::string &s, std::size_t from, std::size_t end, int depth)
{
    if (end > from && s[end - 1] == '.')
        end--;
    if (depth > 0 && end > from && s[end - 1] == ')')
        end--;
    return end;
}

// The address as the anchor's HREF. The view decodes the attribute's entities once, as
// it decodes the visible text once: the HREF is the address as it stands in the markup,
// so that the link opens exactly what it shows ("&amp;#64;" shows and opens "&#64;",
// never "@"). A quote or angle bracket is written as an entity, so that no message text
// can end the attribute or the tag.
std::string href_of(const std::string &address)
{
    std::string out;
    for (char c : address) {
        switch (c) {
        case '"':
            out += "&quot;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

void append_anchor(std::string &out, const char *scheme, const std::string &address)
{
    out += "<A HREF=\"";
    out += scheme;
    out += href_of(address);
    out += "\">";
    out += address;
    out += "</A>";
}

// The ";" at i ends one of the entities that stand for an angle bracket or a quote.
bool ends_boundary_entity(const std::string &s, std::size_t i)
{
    if (i >= 3 && (starts_nocase(s, i - 3, "&lt;") || starts_nocase(s, i - 3, "&gt;")))
        return true;
    return i >= 5 && starts_nocase(s, i - 5, "&quot;");
}

} // namespace

std::string linkify(const std::string &html)
{
    const std::string &s = html;
    std::string out;
    out.reserve(s.size() + s.size() / 4);
    bool in_tag = false;
    char quote = 0;
    int depth = 0;
    // The output copies the input verbatim from verbatim_in on, where it was
    // verbatim_out long; the e-mail walk may only take back such characters.
    std::size_t verbatim_in = 0, verbatim_out = 0;
    std::size_t i = 0;
    auto linked = [&](std::size_t end) {
        i = end;
        verbatim_in = i;
        verbatim_out = out.size();
    };
    while (i < s.size()) {
        if (s[i] == '(' && !in_tag) {
            depth++;
            out += s[i++];
            if (i >= s.size())
                break;
        }
        const char c = s[i];
        if (in_tag) {
            if (c == '>') {
                in_tag = false;
            } else if (c == '"' || c == '\'') {
                if (!quote)
                    quote = c;
                else if (quote == c)
                    quote = 0;
            }
            // No e-mail detection inside a tag: an anchor there would break the tag.
            out += s[i++];
            continue;
        }
        bool link = false;
        if (c == '<') {
            in_tag = true;
            if (starts_nocase(s, i, "<A")) {
                std::size_t j = i;
                while (j < s.size() && !starts_nocase(s, j, "/A>"))
                    j++;
                out.append(s, i, j - i);
                i = j;
                if (i >= s.size())
                    break;
                out += s[i++];
                continue;
            }
        } else if (starts_nocase(s, i, "http://") || starts_nocase(s, i, "https://")) {
            const std::size_t end = trim_address(s, i, scan_address(s, i, true), depth);
            append_anchor(out, "", s.substr(i, end - i));
            linked(end);
            link = true;
        } else if (starts_nocase(s, i, "www.") && at(s, i + 4) != '.') {
            const std::size_t scanned = scan_address(s, i, true);
            if (scanned - i > 4) {
                const std::size_t end = trim_address(s, i, scanned, depth);
                append_anchor(out, "http://", s.substr(i, end - i));
                linked(end);
                link = true;
            }
        } else if (starts_nocase(s, i, "ftp://")) {
            const std::size_t end = trim_address(s, i, scan_address(s, i, false), depth);
            append_anchor(out, "", s.substr(i, end - i));
            linked(end);
            link = true;
        } else if (starts_nocase(s, i, "ftp.") && at(s, i + 4) != '.') {
            const std::size_t scanned = scan_address(s, i, false);
            if (scanned - i > 4) {
                const std::size_t end = trim_address(s, i, scanned, depth);
                append_anchor(out, "ftp://", s.substr(i, end - i));
                linked(end);
                link = true;
            }
        } else if (starts_nocase(s, i, "mailto:")) {
            std::size_t end = scan_address(s, i, false);
            if (end > i && s[end - 1] == '.')
                end--;
            append_anchor(out, "", s.substr(i, end - i));
            linked(end);
            link = true;
        }
        if (!link && c == '@' && i > 0 && !is_email_neighbour(s[i - 1]) && i + 1 < s.size() &&
            !is_email_neighbour(s[i + 1])) {
            std::size_t from = i;
            while (from > verbatim_in) {
                const unsigned char b = static_cast<unsigned char>(s[from - 1]);
                if (is_separator(b) || b == '(' || b >= 0x7F ||
                    (b == ';' && ends_boundary_entity(s, from - 1)))
                    break;
                from--;
            }
            out.resize(verbatim_out + (from - verbatim_in));
            std::size_t end = i + 1;
            while (end < s.size()) {
                const unsigned char b = static_cast<unsigned char>(s[end]);
                if (is_separator(b) || b == ')' || b >= 0x7F || is_entity_boundary(s, end))
                    break;
                end++;
            }
            while (end > i + 1 && s[end - 1] == '.')
                end--;
            const std::string address = s.substr(from, end - from);
            char *plain = qwhtml_unescape(address.c_str());
            if (email_is_valid(plain))
                append_anchor(out, "mailto:", address);
            else
                out += address;
            g_free(plain);
            linked(end);
        }
        if (i < s.size() && s[i] == ')') {
            depth--;
            out += s[i++];
        }
        if (i < s.size())
            out += s[i++];
    }
    return out;
}

bool email_is_valid(const char *address)
{
    if (!address)
        return false;
    const char *p = address;
    // Local part.
    while (true) {
        if (*p == '"' && (p == address || p[-1] == '.' || p[-1] == '"')) {
            p++;
            while (*p != '"') {
                const unsigned char c = static_cast<unsigned char>(*p);
                if (c == '\0')
                    return false;
                if (c == '\\') {
                    const unsigned char next = static_cast<unsigned char>(p[1]);
                    if (next == '\0' || next == '\r' || next == '\n' || next >= 127)
                        return false;
                    p += 2;
                    continue;
                }
                if (c < ' ' || c >= 127)
                    return false;
                p++;
            }
            p++;
            if (*p == '@')
                break;
            if (*p != '.')
                return false;
            p++;
            continue;
        }
        if (*p == '@')
            break;
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c <= ' ' || c >= 127 || std::strchr("()<>@,;:\\\"[]", c))
            return false;
        p++;
    }
    if (p == address)
        return false;
    // Domain.
    const char *domain = p + 1;
    const std::size_t length = std::strlen(domain);
    if (length <= 3)
        return false;
    char before = 0;
    for (const char *d = domain; *d; d++) {
        const char c = *d;
        if (c == '.') {
            if (d == domain || before == '.' || before == '-')
                return false;
        } else if (c == '-') {
            if (before == '.')
                return false;
        } else if (!g_ascii_isalnum(c)) {
            return false;
        }
        before = c;
    }
    return before != '-';
}
