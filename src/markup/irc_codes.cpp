/*
 * Removes IRC formatting codes from text, but keeps line breaks that sit inside a code's
 * parameter. One scanner walks the text once. Colour codes and codes with a text parameter are
 * passed to helpers, and each helper returns the index just after the code. The first two public
 * functions give the scanner the set of codes without a parameter that they also drop.
 */
#include "markup/irc_codes.h"

#include <glib.h>

namespace
{

using namespace irc_code;

bool is_line_break(char c)
{
    return c == '\r' || c == '\n';
}

// Skips a parameter up to and including its terminator; line breaks inside it are
// text the user should still see.
std::string::size_type skip_parameter(const std::string &text, std::string::size_type i,
                                      char terminator, std::string &out)
{
    while (i < text.size() && text[i] != terminator) {
        if (is_line_break(text[i]))
            out += text[i];
        ++i;
    }
    // A parameter with no terminator takes the rest of the text with it, and only the line breaks
    // in it are kept.
    return i < text.size() ? i + 1 : i;
}

// Skips the digits after 0x03: any number of them, then, only if one came, a comma and
// at most two more digits.
std::string::size_type skip_color(const std::string &text, std::string::size_type i,
                                  std::string &out)
{
    bool any_digit = false;
    for (; i < text.size(); ++i) {
        if (is_line_break(text[i]))
            out += text[i];
        else if (g_ascii_isdigit(text[i]))
            any_digit = true;
        else
            break;
    }
    // Without a digit the comma stays as text, so 0x03 followed by ",5" leaves ",5". With digits,
    // "12,345" loses "12,34" and leaves "5".
    if (!any_digit || i >= text.size() || text[i] != ',')
        return i;
    ++i;
    int digits = 0;
    for (; i < text.size() && digits < 2; ++i) {
        if (is_line_break(text[i]))
            out += text[i];
        else if (g_ascii_isdigit(text[i]))
            ++digits;
        else
            break;
    }
    return i;
}

std::string strip(const std::string &text, const char *plain_codes)
{
    std::string out;
    out.reserve(text.size());
    std::string::size_type i = 0;
    while (i < text.size()) {
        const char c = text[i++];
        switch (c) {
        case COLOR:
            i = skip_color(text, i, out);
            break;
        case FONT_FACE:
        case TEXT_COLOR:
        case FONT_SIZE:
            i = skip_parameter(text, i, PARAM_END, out);
            break;
        case BACKGROUND:
            i = skip_parameter(text, i, BACKGROUND_END, out);
            break;
        default:
            // strchr also matches the list's terminating null, so a null byte is tested first to
            // keep it as text.
            if (c == '\0' || !strchr(plain_codes, c))
                out += c;
        }
    }
    return out;
}

} // namespace

std::string irc_strip_all(const std::string &text)
{
    static const char codes[] = {BOLD,    ITALIC,        RESET,  CODE_15,   REVERSE,
                                 CODE_17, ITALIC_COMMON, STRIKE, UNDERLINE, 0};
    return strip(text, codes);
}

std::string irc_strip_colors(const std::string &text)
{
    // Only these two codes come off the list. Colour and parameter codes are removed by strip
    // itself, whatever the list holds.
    static const char codes[] = {CODE_15, CODE_17, 0};
    return strip(text, codes);
}

std::string irc_strip_ibu(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    // Works byte by byte and skips no parameters, so colour codes and their digits pass through
    // untouched.
    for (char c : text)
        if (c != BOLD && c != ITALIC && c != ITALIC_COMMON && c != UNDERLINE)
            out += c;
    return out;
}
