#include "markup/irc_html.h"

#include "markup/irc_codes.h"
#include "markup/markup_scan.h"

#include <glib.h>

#include <memory>
#include <vector>

namespace
{

using namespace irc_code;

// The numbers of 0x03 pick these names for the HTML; the view knows colours by name.
const char *const PALETTE[] = {
    "white",  "black", "blue", "dark green", "red",        "brown", "purple", "orange",
    "yellow", "green", "teal", "cyan",       "light blue", "pink",  "grey",   "light grey",
};
constexpr int PALETTE_SIZE = sizeof PALETTE / sizeof *PALETTE;

// Up to two decimal digits at i; -1 when none is there.
int read_color_number(const std::string &text, std::string::size_type &i)
{
    int value = -1;
    for (int n = 0; n < 2 && i < text.size() && g_ascii_isdigit(text[i]); ++n, ++i)
        value = (value < 0 ? 0 : value * 10) + (text[i] - '0');
    return value;
}

bool in_palette(int number)
{
    return number >= 0 && number < PALETTE_SIZE;
}

void append_color(std::string &out, int fore, int back)
{
    out += "<FONT COLOR=\"";
    out += PALETTE[fore];
    out += '"';
    if (in_palette(back)) {
        out += " BACK=\"";
        out += PALETTE[back];
        out += '"';
    }
    out += '>';
}

void toggle(std::string &out, bool &on, const char *open, const char *close)
{
    out += on ? close : open;
    on = !on;
}

// Bold, italic, underline, strike-through and palette colours. The reset code ends
// every one of them, as other clients read it. Formats left open stay open: the display
// closes them after each message.
std::string convert_common_codes(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    bool bold = false, italic = false, underline = false, strike = false, color_open = false;
    std::string::size_type i = 0;
    while (i < text.size()) {
        const char c = text[i++];
        switch (c) {
        case BOLD:
            toggle(out, bold, "<B>", "</B>");
            break;
        case ITALIC:
        case ITALIC_COMMON:
            toggle(out, italic, "<I>", "</I>");
            break;
        case UNDERLINE:
            toggle(out, underline, "<U>", "</U>");
            break;
        case STRIKE:
            toggle(out, strike, "<S>", "</S>");
            break;
        case RESET:
            if (color_open)
                toggle(out, color_open, "", "</FONT>");
            if (bold)
                toggle(out, bold, "", "</B>");
            if (italic)
                toggle(out, italic, "", "</I>");
            if (underline)
                toggle(out, underline, "", "</U>");
            if (strike)
                toggle(out, strike, "", "</S>");
            break;
        case BELL:
        case REVERSE:
            break;
        case COLOR: {
            const int fore = read_color_number(text, i);
            int back = -1;
            if (i < text.size() && text[i] == ',') {
                ++i;
                back = read_color_number(text, i);
            }
            if (color_open) {
                out += "</FONT>";
                color_open = false;
            }
            if (in_palette(fore)) {
                append_color(out, fore, back);
                color_open = true;
            }
            break;
        }
        default:
            out += c;
        }
    }
    return out;
}

// A control character that no code names would show as a box; line breaks and tabs are
// text, and the terminators of parameters are named (a stray one stays as it is).
bool is_stray_control(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != PARAM_END && c != BACKGROUND_END;
}

struct OwnCode {
    char code;
    char terminator; // of the parameter; 0 for a code without one
    const char *tag; // the parameter, escaped, goes between tag and "\">"
    const char *line_tag;
};

const OwnCode OWN_CODES[] = {
    {FONT_FACE, PARAM_END, "<FONT FACE=\"", "<FONT FACE=\""},
    {TEXT_COLOR, PARAM_END, "<FONT COLOR=\"", "<FONT COLOR=\""},
    {FONT_SIZE, PARAM_END, "<FONT SIZE=\"", "<FONT SIZE=\""},
    {BACKGROUND, BACKGROUND_END, "<BODY BGCOLOR=\"#", "<FONT BACK=\"#"},
    {CODE_15, 0, "</FONT>", "</FONT>"},
    {CODE_17, 0, "</BODY>", "</FONT>"},
};

const OwnCode *find_own_code(char c)
{
    for (const OwnCode &own : OWN_CODES)
        if (own.code == c)
            return &own;
    return nullptr;
}

// This network's own codes. Runs after the common ones, so a parameter may hold their
// tags; escaping the parameter keeps those inside the attribute value.
std::string convert_own_codes(const std::string &text, bool line_variant)
{
    std::string out;
    out.reserve(text.size());
    std::string::size_type i = 0;
    while (i < text.size()) {
        const char c = text[i++];
        const OwnCode *own = find_own_code(c);
        if (!own) {
            if (!is_stray_control(c))
                out += c;
            continue;
        }
        out += line_variant ? own->line_tag : own->tag;
        if (!own->terminator)
            continue;
        // A parameter without its terminator runs to the end of the text.
        std::string::size_type end = text.find(own->terminator, i);
        if (end == std::string::npos)
            end = text.size();
        out += irc_markup_escape(text.substr(i, end - i));
        out += "\">";
        i = end < text.size() ? end + 1 : end;
    }
    return out;
}

bool same_nocase(const std::string &a, const char *b)
{
    std::string::size_type i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (g_ascii_tolower(a[i]) != g_ascii_tolower(b[i]))
            return false;
    return i == a.size() && !b[i];
}

void append_parameter(std::string &out, char code, const std::string &value, char terminator)
{
    out += code;
    out += value;
    out += terminator;
}

// What the fonts of a composed line sent so far: for each font still open, whether its
// opening went out (and so its end must follow). Absent for plain conversions.
struct FontTrail {
    const FontDefaults *defaults;
    std::vector<bool> sent;
    std::vector<bool> backgrounds_sent;
};

// Closes the innermost open font or background of a trail: whether its opening went out.
bool end_was_opened(FontTrail *trail, std::vector<bool> FontTrail::*open)
{
    if (!trail || (trail->*open).empty())
        return true;
    const bool opened = (trail->*open).back();
    (trail->*open).pop_back();
    return opened;
}

bool is_default(const std::string &attribute, const std::string &value, const FontDefaults &d)
{
    return (same_nocase(attribute, "size") && value == d.size) ||
           (same_nocase(attribute, "color") && same_nocase(value, d.color.c_str())) ||
           (same_nocase(attribute, "face") && same_nocase(value, d.face.c_str()));
}

// One tag's text, without "<" and ">". Only the first attribute counts, and its value is
// everything after the first "=", so the composer's one-attribute tags are what it reads.
void append_tag_codes(std::string &out, const std::string &tag, FontTrail *trail)
{
    const std::string::size_type space = tag.find(' ');
    const std::string name = tag.substr(0, space);
    std::string attribute, value;
    if (space != std::string::npos) {
        const std::string::size_type equals = tag.find('=', space + 1);
        attribute = tag.substr(space + 1, equals == std::string::npos ? std::string::npos
                                                                      : equals - space - 1);
        if (equals != std::string::npos)
            for (char c : tag.substr(equals + 1))
                if (c != '"' && c != '#')
                    value += c;
    }

    if (same_nocase(name, "b") || same_nocase(tag, "/b")) {
        out += BOLD;
    } else if (same_nocase(name, "u") || same_nocase(tag, "/u")) {
        out += UNDERLINE;
    } else if (same_nocase(name, "i") || same_nocase(tag, "/i")) {
        out += ITALIC;
    } else if (same_nocase(name, "font") && !attribute.empty()) {
        const size_t before = out.size();
        // A text background ("back") has no code: it is never sent.
        if (!value.empty() && !(trail && is_default(attribute, value, *trail->defaults))) {
            if (same_nocase(attribute, "size"))
                append_parameter(out, FONT_SIZE, value, PARAM_END);
            else if (same_nocase(attribute, "color"))
                append_parameter(out, TEXT_COLOR, value, PARAM_END);
            else if (same_nocase(attribute, "face"))
                append_parameter(out, FONT_FACE, value, PARAM_END);
        }
        if (trail)
            trail->sent.push_back(out.size() != before);
    } else if (same_nocase(name, "/font")) {
        if (end_was_opened(trail, &FontTrail::sent))
            out += CODE_15;
    } else if (same_nocase(name, "/body")) {
        if (end_was_opened(trail, &FontTrail::backgrounds_sent))
            out += CODE_17;
    } else if (same_nocase(name, "body") && !attribute.empty()) {
        const size_t before = out.size();
        if (same_nocase(attribute, "bgcolor") && !value.empty() &&
            !(trail && same_nocase(value, trail->defaults->background.c_str())))
            append_parameter(out, BACKGROUND, value, BACKGROUND_END);
        if (trail)
            trail->backgrounds_sent.push_back(out.size() != before);
    }
}

std::string unescape(const std::string &text)
{
    std::unique_ptr<char, decltype(&g_free)> plain(qwhtml_unescape(text.c_str()), g_free);
    return plain.get();
}

} // namespace

std::string irc_to_html(const std::string &text)
{
    return convert_own_codes(convert_common_codes(text), false);
}

std::string irc_to_html_line(const std::string &text)
{
    return convert_own_codes(convert_common_codes(text), true);
}

namespace
{

std::string convert_html(const std::string &html, FontTrail *trail)
{
    std::string out;
    out.reserve(html.size());
    std::string::size_type i = 0;
    while (i < html.size()) {
        const std::string::size_type open = html.find('<', i);
        if (open == std::string::npos) {
            out.append(html, i, std::string::npos);
            break;
        }
        out.append(html, i, open - i);
        // A tag without its ">" runs to the end of the input.
        std::string::size_type close = html.find('>', open + 1);
        if (close == std::string::npos)
            close = html.size();
        append_tag_codes(out, html.substr(open + 1, close - open - 1), trail);
        i = close < html.size() ? close + 1 : close;
    }
    // Decoding comes after the tags are read, and only one level: "&lt;b&gt;" is the text
    // "<b>", not a bold code, and "&amp;lt;" stays "&lt;".
    return unescape(out);
}

} // namespace

std::string html_to_irc(const std::string &html)
{
    return convert_html(html, nullptr);
}

std::string html_to_irc_wire(const std::string &html, const FontDefaults &defaults)
{
    FontTrail trail{&defaults, {}, {}};
    return convert_html(html, &trail);
}

std::string irc_markup_escape(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}
