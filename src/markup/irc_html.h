#pragma once

#include <string>

// Conversions between IRC formatting codes and the view's HTML subset. They work byte by
// byte on any NUL-free text, so invalid UTF-8 passes through unchanged.
//
// irc_to_html leaves ordinary text as it is: text that came from the network must go
// through irc_markup_escape first, or its "<" would become tags in the view. Only the
// parameters of the font, colour, size and background codes are escaped here, because
// they end up inside attribute values.

// Codes to HTML; a background code colours the whole paragraph ("<BODY BGCOLOR=...>").
std::string irc_to_html(const std::string &text);
// The same, except that a background colours only the text ("<FONT BACK=...>"), for
// layouts that put the sender in front of every line.
std::string irc_to_html_line(const std::string &text);
// The composer's HTML to codes, then "&amp;", "&lt;", "&gt;", "&quot;" and "&apos;"
// decoded one level.
std::string html_to_irc(const std::string &html);

// The face, size, text colour and background a new account composes in.
struct FontDefaults {
    std::string face, size, color, background;
};
// The composer's HTML line as it travels: like html_to_irc, except that a font whose
// value is the default of its kind is not sent, nor a background of the default colour,
// and the end of a font or background only when its opening was (a text background never
// is). A line in the default format is then plain
// text for every client, and a Quillwave client shows it in its own default format.
std::string html_to_irc_wire(const std::string &html, const FontDefaults &defaults);

// The composer's HTML line in the codes every IRC client reads: bold 0x02, italic 0x1D,
// underline 0x1F, strike-through 0x1E, and colours as 0x03 with the numbers of the nearest
// standard text and background colours (see nearest_irc_colour). Faces and sizes are not
// sent, nor a colour or background of the default; where a colour ends and none is left,
// 0x0F resets and the formats still on are sent again. Entities decoded as html_to_irc.
std::string html_to_irc_standard(const std::string &html, const FontDefaults &defaults);

// "&", "<", ">", '"' and "'" as entities; every other byte, the formatting codes
// included, is kept. GLib's markup escaping would turn the codes into character
// references that irc_to_html no longer sees.
std::string irc_markup_escape(const std::string &text);
