/*
 * Reads the IRCv3 tag prefix of a received line and the "time" tag's value. strip_message_tags
 * cuts the "@..." word and the spaces after it off the line, parse_message_tags splits that word
 * at ";" and "=", and unescape_tag_value undoes the escapes in each value. parse_server_time walks
 * the value with the digits and expect helpers, checks each field's range and turns the date into
 * seconds with days_from_civil.
 */
#include "irc/message_tags.h"

#include <cctype>

std::string unescape_tag_value(const std::string &escaped)
{
    std::string out;
    out.reserve(escaped.size());
    for (size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        // A lone backslash at the very end adds nothing, so "a\\" (one backslash) gives "a".
        if (++i == escaped.size())
            break;
        switch (escaped[i]) {
        case ':':
            out += ';';
            break;
        case 's':
            out += ' ';
            break;
        case 'r':
            out += '\r';
            break;
        case 'n':
            out += '\n';
            break;
        default:
            out += escaped[i];
        }
    }
    return out;
}

MessageTags parse_message_tags(const std::string &text)
{
    MessageTags tags;
    size_t start = 0;
    // The "<=" visits the empty item after a final ";": "a;" gives items "a" and "", and the empty
    // key is skipped. An empty text yields one empty item and no tags.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = text.substr(start, end - start);
        const size_t eq = item.find('=');
        // Without "=", eq is npos and the whole item is the key.
        const std::string key = item.substr(0, eq);
        if (!key.empty())
            tags[key] =
                eq == std::string::npos ? std::string() : unescape_tag_value(item.substr(eq + 1));
        start = end + 1;
    }
    return tags;
}

std::string strip_message_tags(const std::string &line, MessageTags *tags)
{
    tags->clear();
    if (line.empty() || line[0] != '@')
        return line;
    const size_t space = line.find(' ');
    *tags = parse_message_tags(
        line.substr(1, space == std::string::npos ? std::string::npos : space - 1));
    if (space == std::string::npos)
        return std::string();
    // Skips every space between the tags and the prefix, not just one.
    const size_t rest = line.find_first_not_of(' ', space);
    return rest == std::string::npos ? std::string() : line.substr(rest);
}

namespace
{

// Reads exactly n digits at *pos into *out.
bool digits(const std::string &s, size_t *pos, size_t n, int *out)
{
    if (*pos + n > s.size())
        return false;
    int v = 0;
    for (size_t i = 0; i < n; ++i) {
        const char c = s[*pos + i];
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        // At most four digits are read, so v stays far below int's range.
        v = v * 10 + (c - '0');
    }
    *pos += n;
    *out = v;
    return true;
}

bool expect(const std::string &s, size_t *pos, char c)
{
    if (*pos >= s.size() || s[*pos] != c)
        return false;
    ++*pos;
    return true;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
long long days_from_civil(int y, int m, int d)
{
    // Counts years from March, which puts the leap day at a year's end. Trace for 1970-01-01: y
    // 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

bool leap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

} // namespace

long long parse_server_time(const std::string &value)
{
    size_t pos = 0;
    int y, mo, d, h, mi, s;
    if (!digits(value, &pos, 4, &y) || !expect(value, &pos, '-') || !digits(value, &pos, 2, &mo) ||
        !expect(value, &pos, '-') || !digits(value, &pos, 2, &d) || !expect(value, &pos, 'T') ||
        !digits(value, &pos, 2, &h) || !expect(value, &pos, ':') || !digits(value, &pos, 2, &mi) ||
        !expect(value, &pos, ':') || !digits(value, &pos, 2, &s))
        return 0;
    // A fraction needs at least one digit; its digits are checked and then dropped, since the
    // result is in whole seconds.
    if (pos < value.size() && value[pos] == '.') {
        ++pos;
        const size_t first = pos;
        while (pos < value.size() && std::isdigit(static_cast<unsigned char>(value[pos])))
            ++pos;
        if (pos == first)
            return 0;
    }
    if (!expect(value, &pos, 'Z') || pos != value.size())
        return 0;
    static const int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Seconds up to 60 let a leap second through. February allows 29 days only in leap years.
    if (y < 1970 || mo < 1 || mo > 12 || d < 1 ||
        d > month_days[mo - 1] + (mo == 2 && leap(y) ? 1 : 0) || h > 23 || mi > 59 || s > 60)
        return 0;
    return days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
}
