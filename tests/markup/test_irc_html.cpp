/*
 * Tests the conversions between IRC control codes and HTML. irc_to_html and irc_to_html_line read
 * network text into tags, and they differ only in how a background band is shown. html_to_irc
 * turns composer HTML into codes, html_to_irc_wire also drops fonts that match a FontDefaults, and
 * irc_markup_escape makes network text safe to feed to irc_to_html. Most tests are tables of named
 * cases run in a loop, and every byte string is passed through visible() so that a failure message
 * shows control codes instead of hiding them.
 */
#include "markup/irc_html.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>

namespace
{

// Printable form of a converter's input or output for failure messages.
std::string visible(const std::string &text)
{
    // Bytes below 0x20 and from 0x7f up are written as a \xNN escape, so bold (0x02) prints as
    // "\x02" and a stray 0xFF prints as "\xFF". Reading each byte as unsigned char keeps bytes of
    // 0x80 and above from turning negative, which is what lets the c >= 0x7f test catch them. The
    // buffer of eight holds the four characters of the escape plus the terminator.
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            g_snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// One reading case: the IRC input, what irc_to_html must give, and what irc_to_html_line must give
// when it differs.
struct ToHtmlCase {
    const char *what;
    std::string irc;
    std::string html;
    // Because an empty line means "same as html", a case cannot expect an empty line result unless
    // html is empty too; the "empty" case meets that rule.
    std::string line; // irc_to_html_line; empty: the same as html
};

// Literals are split after each code, as in "\x03" "4,1hi", because a hex escape keeps eating hex
// digits: "\x034" would be read as one character. The cases pin these rules: palette numbers 0 to
// 15 have names, a number takes at most two digits, and a comma is consumed even when no digits
// follow it. 0x03 closes only a colour that is still open. Bold, italic, underline and strike each
// toggle, and 0x0F closes everything open at that point. Face (0x0E), colour (0x10) and size
// (0x11) parameters end at 0x13, the background (0x12) ends at 0x14, and 0x15 and 0x17 close them.
const ToHtmlCase TO_HTML_CASES[] = {
    {"plain text is not escaped here", "a < b & \"c\" > 'd'", "a < b & \"c\" > 'd'", ""},
    {"empty", "", "", ""},
    {"fore and back, then a new colour closes the old one",
     "\x03"
     "4,1hi\x03"
     "2x",
     "<FONT COLOR=\"red\" BACK=\"black\">hi</FONT><FONT COLOR=\"blue\">x", ""},
    {"16 is outside the palette",
     "\x03"
     "16a",
     "a", ""},
    {"two digits at most",
     "\x03"
     "123",
     "<FONT COLOR=\"light blue\">3", ""},
    {"leading zero",
     "\x03"
     "09x",
     "<FONT COLOR=\"green\">x", ""},
    {"two digits then a third shown as text",
     "\x03"
     "099",
     "<FONT COLOR=\"green\">9", ""},
    {"lowest and highest palette entries",
     "\x03"
     "00a\x03"
     "15,15b",
     "<FONT COLOR=\"white\">a</FONT><FONT COLOR=\"light grey\" BACK=\"light grey\">b", ""},
    {"every palette name",
     "\x03"
     "3a\x03"
     "5b\x03"
     "6c\x03"
     "7d\x03"
     "8e\x03"
     "10f\x03"
     "11g\x03"
     "13h\x03"
     "14i",
     "<FONT COLOR=\"dark green\">a</FONT><FONT COLOR=\"brown\">b</FONT><FONT COLOR=\"purple\">c"
     "</FONT><FONT COLOR=\"orange\">d</FONT><FONT COLOR=\"yellow\">e</FONT><FONT "
     "COLOR=\"teal\">f</FONT><FONT COLOR=\"cyan\">g</FONT><FONT COLOR=\"pink\">h</FONT><FONT "
     "COLOR=\"grey\">i",
     ""},
    {"99 appends nothing",
     "\x03"
     "99x",
     "x", ""},
    {"back outside the palette is left out",
     "\x03"
     "4,16x",
     "<FONT COLOR=\"red\">x", ""},
    {"back reads two digits at most",
     "\x03"
     "4,123",
     "<FONT COLOR=\"red\" BACK=\"light blue\">3", ""},
    {"fore outside the palette ignores a valid back",
     "\x03"
     "16,4x",
     "x", ""},
    {"comma without fore is consumed", "\x03,5x", "x", ""},
    {"comma without back digits is consumed",
     "\x03"
     "4,x",
     "<FONT COLOR=\"red\">x", ""},
    {"0x03 alone closes the open colour",
     "\x03"
     "4a\x03"
     "b",
     "<FONT COLOR=\"red\">a</FONT>b", ""},
    {"a colour outside the palette still closes",
     "\x03"
     "1a\x03"
     "16b",
     "<FONT COLOR=\"black\">a</FONT>b", ""},
    {"0x03 with nothing open adds nothing", "\x03\x03x", "x", ""},
    {"0x03 followed by a letter",
     "\x03"
     "a",
     "a", ""},
    {"text ends after the digits",
     "x\x03"
     "1",
     "x<FONT COLOR=\"black\">", ""},
    {"text ends after the comma",
     "x\x03"
     "1,",
     "x<FONT COLOR=\"black\">", ""},
    {"text ends at 0x03", "x\x03", "x", ""},
    {"bold alternates and the last stays open",
     "\x02"
     "a\x02"
     "b\x02",
     "<B>a</B>b<B>", ""},
    {"italic and underline alternate on their own", "\x08i\x1Fu\x08\x1F", "<I>i<U>u</I></U>", ""},
    {"bell and reverse are dropped; reset ends bold",
     "\x02"
     "a\x07"
     "b\x0F"
     "c\x16"
     "d",
     "<B>ab</B>cd", ""},
    {"reset ends every format open at that point",
     "\x03"
     "4,8\x02\x08\x1F\x1E"
     "all\x0F"
     "plain\x0F",
     "<FONT COLOR=\"red\" BACK=\"yellow\"><B><I><U><S>all</FONT></B></I></U></S>plain", ""},
    {"a colour ended by reset leaves the rest visible",
     "\x03"
     "0bench\x0F lazy memory",
     "<FONT COLOR=\"white\">bench</FONT> lazy memory", ""},
    {"other clients' italic and strike-through",
     "\x1D"
     "it\x1D \x1E"
     "gone\x1E",
     "<I>it</I> <S>gone</S>", ""},
    {"both italic codes share one switch",
     "\x08"
     "a\x1D"
     "b",
     "<I>a</I>b", ""},
    {"control characters no code names are dropped, tabs and line ends kept",
     "a\x01"
     "b\x04"
     "c\x1B"
     "d\x05"
     "e\x1C"
     "f\tg\r\nh",
     "abcdef\tg\r\nh", ""},
    {"font face",
     "\x0E"
     "Arial\x13x\x15",
     "<FONT FACE=\"Arial\">x</FONT>", ""},
    {"text colour as sent, without #",
     "\x10"
     "ff0000\x13red\x15",
     "<FONT COLOR=\"ff0000\">red</FONT>", ""},
    {"font size",
     "\x11"
     "4\x13"
     "big\x15",
     "<FONT SIZE=\"4\">big</FONT>", ""},
    {"background gets a # and its own end",
     "\x12"
     "ffff00\x14"
     "band\x17",
     "<BODY BGCOLOR=\"#ffff00\">band</BODY>", "<FONT BACK=\"#ffff00\">band</FONT>"},
    {"face without terminator runs to the end",
     "\x0E"
     "Comic Sans",
     "<FONT FACE=\"Comic Sans\">", ""},
    {"background ends at 0x14, not 0x13",
     "\x12"
     "ab\x13"
     "cd\x14x",
     "<BODY BGCOLOR=\"#ab\x13"
     "cd\">x",
     "<FONT BACK=\"#ab\x13"
     "cd\">x"},
    {"colour parameter ends at 0x13, not 0x14",
     "\x10"
     "ab\x14"
     "cd\x13x",
     "<FONT COLOR=\"ab\x14"
     "cd\">x",
     ""},
    {"parameters are escaped",
     "\x0E"
     "a<b>&\"'\x13",
     "<FONT FACE=\"a&lt;b&gt;&amp;&quot;&apos;\">", ""},
    {"an escaped parameter is escaped again",
     "\x0E"
     "a&amp;b\x13",
     "<FONT FACE=\"a&amp;amp;b\">", ""},
    {"nested font codes",
     "\x0E"
     "Arial\x13\x10"
     "00ff00\x13\x11"
     "5\x13t\x15\x15\x15",
     "<FONT FACE=\"Arial\"><FONT COLOR=\"00ff00\"><FONT SIZE=\"5\">t</FONT></FONT></FONT>", ""},
    {"a code inside a parameter belongs to it",
     "\x0E"
     "a\x10"
     "b\x13x",
     "<FONT FACE=\"a\x10"
     "b\">x",
     ""},
    {"a palette colour inside a parameter stays inside the value",
     "\x0E"
     "a\x03"
     "4b\x13",
     "<FONT FACE=\"a&lt;FONT COLOR=&quot;red&quot;&gt;b\">", ""},
    {"empty parameter", "\x10\x13x", "<FONT COLOR=\"\">x", ""},
    {"stray terminators are text",
     "a\x13"
     "b\x14",
     "a\x13"
     "b\x14",
     ""},
    {"ends of fonts and backgrounds without an opening", "\x15\x17", "</FONT></BODY>",
     "</FONT></FONT>"},
    {"line breaks and invalid UTF-8 pass through", "a\r\n\xff\xc3", "a\r\n\xff\xc3", ""},
};

// Every case goes through both readers, and the two traces name the case and show its input in
// printable form.
TEST(IrcToHtml, Table)
{
    for (const ToHtmlCase &c : TO_HTML_CASES) {
        SCOPED_TRACE(c.what);
        SCOPED_TRACE(visible(c.irc));
        EXPECT_EQ(visible(irc_to_html(c.irc)), visible(c.html));
        // An empty line field falls back to the html expectation, so only the background cases
        // need a separate value here.
        EXPECT_EQ(visible(irc_to_html_line(c.irc)), visible(c.line.empty() ? c.html : c.line));
    }
}

// The state of each format starts off in every call.
TEST(IrcToHtml, NoStateCarriesOverBetweenCalls)
{
    // The first call leaves both bold and red open at its end.
    EXPECT_EQ(irc_to_html("\x02"
                          "a\x03"
                          "4b"),
              "<B>a<FONT COLOR=\"red\">b");
    // If the colour from the previous call were still open, this 0x03 would produce a closing
    // </FONT>; here it adds nothing, and bold opens afresh.
    EXPECT_EQ(irc_to_html("\x02"
                          "c\x03"
                          "d"),
              "<B>cd");
}

// One writing case: composer HTML and the codes html_to_irc must give for it.
struct ToIrcCase {
    const char *what;
    std::string html;
    std::string irc;
};

// The cases pin these rules: tag names match in any case, and only the first attribute of a font
// tag is looked at. Its value runs to the end of the tag with double quotes removed, but single
// quotes are kept, and a # before a colour is dropped. A text background sends nothing on opening,
// yet its </font> still sends 0x15. Unknown tags vanish but their text stays. Only the five
// lower-case named entities are decoded, and only one level deep.
const ToIrcCase TO_IRC_CASES[] = {
    {"plain text", "hello > world", "hello > world"},
    {"bold, italic, underline", "<b>b</b><i>i</i><u>u</u>",
     "\x02"
     "b\x02\x08i\x08\x1Fu\x1F"},
    {"tag names in any case", "<B>x</B><FoNt CoLoR=\"red\">y</FONT>", "\x02x\x02\x10red\x13y\x15"},
    {"colour with # and six digits", "<font color=\"#ff0000\">x</font>",
     "\x10"
     "ff0000\x13x\x15"},
    {"face and size", "<font face=\"Comic Sans\">a</font><font size=\"4\">b</font>",
     "\x0E"
     "Comic Sans\x13"
     "a\x15\x11"
     "4\x13"
     "b\x15"},
    {"unquoted value", "<font size=3>x",
     "\x11"
     "3\x13x"},
    {"single quotes are kept", "<font color='red'>", "\x10'red'\x13"},
    {"background band", "<body bgcolor=\"#ffff00\">x</body>",
     "\x12"
     "ffff00\x14x\x17"},
    {"a line break tag joins the words", "one<br>two", "onetwo"},
    {"text background is never sent", "<font back=\"#00ff00\">x</font>", "x\x15"},
    {"unknown font attribute", "<font sml=\"x\">", ""},
    {"several attributes: the value runs to the end of the tag",
     "<font face=\"Comic Sans\" size=\"4\">",
     "\x0E"
     "Comic Sans size=4\x13"},
    {"only the first attribute is looked at", "<font back=\"#fff\" color=\"red\">", ""},
    {"empty values give nothing",
     "<font color=\"\"><font color=#><body bgcolor=\"\"><font color><font>", ""},
    {"body without bgcolor", "<body><body text=\"red\">", ""},
    {"links, images and other tags go; their text stays",
     "<a href=\"http://x.example/\">link</a><img src=\"s.gif\"><p>para</p>", "linkpara"},
    {"closing tags with attributes", "</font x></body y>", "\x15\x17"},
    {"a bold tag with attributes", "<b class=x>", "\x02"},
    {"a closing bold tag with attributes is not bold", "</b x>", ""},
    {"an open tag runs to the end of the input", "a<font color=red", "a\x10red\x13"},
    {"a lone < is a tag", "a<", "a"},
    {"a lone > is text", "a>b", "a>b"},
    {"a value ends at the first >", "<font color=\"a>b\">",
     "\x10"
     "a\x13"
     "b\">"},
    {"entities decoded", "&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
    {"one level only", "&amp;lt;&amp;amp;", "&lt;&amp;"},
    {"an escaped tag becomes text, not a code", "&lt;b&gt;x&lt;br&gt;", "<b>x<br>"},
    {"entities inside a value are decoded", "<font face=\"a&amp;b\">",
     "\x0E"
     "a&b\x13"},
    {"other entities and upper case stay", "&nbsp;&AMP;&#65;", "&nbsp;&AMP;&#65;"},
};

// The HTML input is added to the failure message, since the case name alone may not show which
// byte differs.
TEST(HtmlToIrc, Table)
{
    for (const ToIrcCase &c : TO_IRC_CASES) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(visible(html_to_irc(c.html)), visible(c.irc)) << visible(c.html);
    }
}

// What the composer sends comes back as the same HTML in the echo.
TEST(HtmlToIrc, ColourTravelsWithoutHash)
{
    // Text colour loses its # on the way out and irc_to_html does not add it back, so the echo
    // shows 00ff00 without #.
    EXPECT_EQ(irc_to_html(html_to_irc("<font color=\"#00ff00\">x</font>")),
              "<FONT COLOR=\"00ff00\">x</FONT>");
    // The background also travels without #, but irc_to_html gives it one when reading, so the
    // echo matches what was composed.
    EXPECT_EQ(irc_to_html(html_to_irc("<body bgcolor=\"#ffff00\">x</body>")),
              "<BODY BGCOLOR=\"#ffff00\">x</BODY>");
}

// Only the five markup characters are escaped; control codes, their parameters and the invalid
// byte 0xFF pass through unchanged.
TEST(IrcMarkupEscape, KeepsCodesEscapesMarkup)
{
    EXPECT_EQ(irc_markup_escape("\x02<b>&\"'\x03"
                                "4\x0E"
                                "f\x13\xff"),
              "\x02&lt;b&gt;&amp;&quot;&apos;\x03"
              "4\x0E"
              "f\x13\xff");
    // Escaped network text keeps its formatting but can no longer make tags of its own.
    EXPECT_EQ(irc_to_html(irc_markup_escape("\x02<i>x</i>")), "<B>&lt;i&gt;x&lt;/i&gt;");
}

} // namespace

// The defaults here are face sans, size 3, colour 000000 and background FFFFFF, which are the four
// values the first case wraps around "hello". A font that matches a default is dropped together
// with its end, and the match ignores case and a leading #. A changed face inside a default colour
// keeps only its own 0x15, and an end with no matching opening is still sent.
TEST(HtmlToIrcWire, FontsOfTheDefaultFormatStayHome)
{
    const FontDefaults defaults{"sans", "3", "000000", "FFFFFF"};
    const struct {
        const char *what;
        const char *html;
        const char *irc;
    } cases[] = {
        {"a line in the default format is plain text",
         "<body bgcolor=\"#FFFFFF\"><font color=\"000000\"><font face=\"sans\"><font "
         "size=\"3\"><font back=\"#FFFFFF\">hello</font></font></font></font></body>",
         "hello"},
        {"another background travels with its end", "<body bgcolor=\"#FFFF00\">x</body>",
         "\x12"
         "FFFF00\x14x\x17"},
        {"bold, italic and underline are kept",
         "<font color=\"000000\"><b>b</b><i>i</i><u>u</u></font>",
         "\x02"
         "b\x02\x08i\x08\x1Fu\x1F"},
        {"a changed colour travels", "<font color=\"FF0000\">red</font>",
         "\x10"
         "FF0000\x13red\x15"},
        {"inside a default font, a changed face travels with its own end only",
         "<font color=\"000000\"><font face=\"Serif\">x</font>y</font>",
         "\x0E"
         "Serif\x13x\x15y"},
        {"defaults are compared without regard to case, a # ignored",
         "<font color=\"#000000\"><font face=\"SANS\">z</font></font>", "z"},
        {"another size travels", "<font size=\"4\">big</font>",
         "\x11"
         "4\x13"
         "big\x15"},
        {"a text background never travels, nor does its end", "<font back=\"#FFFF00\">m</font>",
         "m"},
        {"an end without a font is sent as before", "a</font>b",
         "a\x15"
         "b"},
        {"entities are decoded one level", "<font size=\"3\">&amp;lt;</font>", "&lt;"},
    };
    // Output is compared in printable form so that a missing 0x13 or 0x15 shows up in the message.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(visible(html_to_irc_wire(c.html, defaults)), visible(c.irc));
    }
    // Without defaults to leave out, it is html_to_irc.
    EXPECT_EQ(html_to_irc("<font color=\"000000\">x</font>"), "\x10"
                                                              "000000\x13x\x15");
}
