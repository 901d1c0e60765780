#include "markup/irc_html.h"

#include "markup/irc_codes.h"
#include "markup/irc_colours.h"
#include "markup/markup_scan.h"

#include <glib.h>

#include <algorithm>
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

// One tag of the composer: its name ("/b" for an end) and its first attribute.
struct Tag {
    std::string text, name, attribute, value;
};

// One tag's text, without "<" and ">". Only the first attribute counts, and its value is
// everything after the first "=", so the composer's one-attribute tags are what it reads.
Tag parse_tag(const std::string &tag)
{
    Tag out;
    out.text = tag;
    const std::string::size_type space = tag.find(' ');
    out.name = tag.substr(0, space);
    if (space != std::string::npos) {
        const std::string::size_type equals = tag.find('=', space + 1);
        out.attribute = tag.substr(space + 1, equals == std::string::npos ? std::string::npos
                                                                          : equals - space - 1);
        if (equals != std::string::npos)
            for (char c : tag.substr(equals + 1))
                if (c != '"' && c != '#')
                    out.value += c;
    }
    return out;
}

void append_tag_codes(std::string &out, const Tag &parsed, FontTrail *trail)
{
    const std::string &tag = parsed.text, &name = parsed.name, &attribute = parsed.attribute,
                      &value = parsed.value;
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

// What the standard codes have said so far, so that each change of a composed line
// becomes the code for just that change.
struct StandardTrail {
    const FontDefaults *defaults;
    bool bold = false, italic = false, underline = false, strike = false;
    // Per open font or background, the colour it sets (-1: none or the default), and for
    // which side; a face or size is kept as a no-op so that ends still pair up.
    struct Open {
        enum { FORE, BACK, OTHER } side;
        int colour;
    };
    std::vector<Open> fonts, bodies;
    int fore_sent = -1, back_sent = -1;
    // A comma or digit right after a colour code would be read as part of it.
    bool guard_next_text = false;
};

int colour_of(const std::vector<StandardTrail::Open> &stack, int side)
{
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (it->side == side)
            return it->colour;
    return -1;
}

void set_flag(std::string &out, bool &flag, bool on, char code)
{
    if (flag != on)
        out += code;
    flag = on;
}

std::string two_digits(int n)
{
    return std::string(1, char('0' + n / 10)) + char('0' + n % 10);
}

// Sends the colours now in effect when they differ from those sent.
void sync_colours(std::string &out, StandardTrail &t)
{
    const int fore = colour_of(t.fonts, StandardTrail::Open::FORE);
    int back = colour_of(t.fonts, StandardTrail::Open::BACK);
    if (back < 0)
        back = colour_of(t.bodies, StandardTrail::Open::BACK);
    if (fore == t.fore_sent && back == t.back_sent)
        return;
    if ((back < 0 && t.back_sent >= 0) || (fore < 0 && t.fore_sent >= 0)) {
        // No code takes back one colour alone: reset all, then say again what stays on.
        out += RESET;
        const bool bold = t.bold, italic = t.italic, underline = t.underline, strike = t.strike;
        t.bold = t.italic = t.underline = t.strike = false;
        set_flag(out, t.bold, bold, BOLD);
        set_flag(out, t.italic, italic, ITALIC_COMMON);
        set_flag(out, t.underline, underline, UNDERLINE);
        set_flag(out, t.strike, strike, STRIKE);
        t.fore_sent = t.back_sent = -1;
        if (fore < 0 && back < 0)
            return;
    }
    out += COLOR;
    // A background needs a text colour in front of it: the default one's.
    out += two_digits(fore >= 0 ? fore : std::max(0, nearest_irc_colour(t.defaults->color)));
    if (back >= 0)
        out += "," + two_digits(back);
    t.fore_sent = fore;
    t.back_sent = back;
    t.guard_next_text = true;
}

int standard_colour(const std::string &value, const std::string &default_value)
{
    if (value.empty() || same_nocase(value, default_value.c_str()))
        return -1;
    // The view names the base colours (a pasted line of another client carries them so):
    // each name is its own number.
    for (int n = 0; n < PALETTE_SIZE; ++n)
        if (same_nocase(value, PALETTE[n]))
            return n;
    return nearest_irc_colour(value);
}

void append_standard_codes(std::string &out, const Tag &tag, StandardTrail &t)
{
    using Open = StandardTrail::Open;
    const std::string &name = tag.name;
    if (same_nocase(name, "b") || same_nocase(name, "/b")) {
        set_flag(out, t.bold, name[0] != '/', BOLD);
    } else if (same_nocase(name, "i") || same_nocase(name, "/i")) {
        set_flag(out, t.italic, name[0] != '/', ITALIC_COMMON);
    } else if (same_nocase(name, "u") || same_nocase(name, "/u")) {
        set_flag(out, t.underline, name[0] != '/', UNDERLINE);
    } else if (same_nocase(name, "s") || same_nocase(name, "/s") || same_nocase(name, "strike") ||
               same_nocase(name, "/strike")) {
        set_flag(out, t.strike, name[0] != '/', STRIKE);
    } else if (same_nocase(name, "font") && !tag.attribute.empty()) {
        if (same_nocase(tag.attribute, "color"))
            t.fonts.push_back({Open::FORE, standard_colour(tag.value, t.defaults->color)});
        else if (same_nocase(tag.attribute, "back"))
            t.fonts.push_back({Open::BACK, standard_colour(tag.value, t.defaults->background)});
        else
            t.fonts.push_back({Open::OTHER, -1});
        sync_colours(out, t);
    } else if (same_nocase(name, "/font")) {
        if (!t.fonts.empty())
            t.fonts.pop_back();
        sync_colours(out, t);
    } else if (same_nocase(name, "body") && !tag.attribute.empty()) {
        t.bodies.push_back({Open::BACK, same_nocase(tag.attribute, "bgcolor")
                                            ? standard_colour(tag.value, t.defaults->background)
                                            : -1});
        sync_colours(out, t);
    } else if (same_nocase(name, "/body")) {
        if (!t.bodies.empty())
            t.bodies.pop_back();
        sync_colours(out, t);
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

void append_text(std::string &out, const std::string &html, std::string::size_type from,
                 std::string::size_type to, StandardTrail *standard)
{
    if (from >= to)
        return;
    if (standard && standard->guard_next_text) {
        const char first = html[from];
        // Two bold codes change nothing but end the colour's number.
        if (first == ',' || g_ascii_isdigit(first))
            out += std::string(2, BOLD);
        standard->guard_next_text = false;
    }
    out.append(html, from, to - from);
}

std::string convert_html(const std::string &html, FontTrail *trail, StandardTrail *standard)
{
    std::string out;
    out.reserve(html.size());
    std::string::size_type i = 0;
    while (i < html.size()) {
        const std::string::size_type open = html.find('<', i);
        if (open == std::string::npos) {
            append_text(out, html, i, html.size(), standard);
            break;
        }
        append_text(out, html, i, open, standard);
        // A tag without its ">" runs to the end of the input.
        std::string::size_type close = html.find('>', open + 1);
        if (close == std::string::npos)
            close = html.size();
        const Tag tag = parse_tag(html.substr(open + 1, close - open - 1));
        if (standard)
            append_standard_codes(out, tag, *standard);
        else
            append_tag_codes(out, tag, trail);
        i = close < html.size() ? close + 1 : close;
    }
    // Decoding comes after the tags are read, and only one level: "&lt;b&gt;" is the text
    // "<b>", not a bold code, and "&amp;lt;" stays "&lt;".
    return unescape(out);
}

} // namespace

std::string html_to_irc(const std::string &html)
{
    return convert_html(html, nullptr, nullptr);
}

std::string html_to_irc_wire(const std::string &html, const FontDefaults &defaults)
{
    FontTrail trail{&defaults, {}, {}};
    return convert_html(html, &trail, nullptr);
}

std::string html_to_irc_standard(const std::string &html, const FontDefaults &defaults)
{
    StandardTrail trail;
    trail.defaults = &defaults;
    return convert_html(html, nullptr, &trail);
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
