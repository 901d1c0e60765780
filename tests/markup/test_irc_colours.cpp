// The standard colour numbers and the composer's HTML in the codes other clients read.
#include "markup/irc_codes.h"
#include "markup/irc_colours.h"
#include "markup/irc_html.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{

std::string hex(unsigned rgb)
{
    char text[8];
    std::snprintf(text, sizeof text, "%06X", rgb);
    return text;
}

const FontDefaults DEFAULTS{"sans", "3", "000000", "FFFFFF"};

std::string standard(const std::string &html)
{
    return html_to_irc_standard(html, DEFAULTS);
}

} // namespace

TEST(IrcColours, TheSixteenBaseColoursAreTheirOwnNearest)
{
    for (int n = 0; n < 16; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(nearest_irc_colour(hex(irc_colour_rgb(n))), n);
        EXPECT_EQ(nearest_irc_colour("#" + hex(irc_colour_rgb(n))), n);
    }
}

TEST(IrcColours, OtherValuesGoToTheirNearest)
{
    const struct Case {
        const char *value;
        int expected;
    } cases[] = {
        // A mid-grey is as near to 14 (7F7F7F) as to 94 (818181): the lower number wins.
        {"808080", 14},
        // Orange lies between 7 (FC7F00) and 65 (FFB459); 53 (FF8C00) is nearer than both.
        {"FFA500", 53},
        {"ffa500", 53},
        // Each extended colour is its own nearest unless an older one has the same value.
        {"B5B500", 42},
        {"131313", 89},
        {"9C9CFF", 84},
        // Near black and white: the base numbers.
        {"010101", 1},
        {"FEFEFE", 0},
        // Not a colour value.
        {"", -1},
        {"red", -1},
        {"FF00", -1},
        {"GG0000", -1},
        {"FF00001", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(nearest_irc_colour(c.value), c.expected);
    }
}

// Each toolbar state as the composer writes it, in the standard codes.
TEST(IrcColours, ComposerHtmlInStandardCodes)
{
    const struct Case {
        const char *what;
        const char *html;
        std::string codes;
    } cases[] = {
        {"plain", "hello", "hello"},
        {"bold", "a<b>b</b>c",
         "a\x02"
         "b\x02"
         "c"},
        {"italic", "<i>it</i>", "\x1Dit\x1D"},
        {"underline", "<u>u</u>", "\x1Fu\x1F"},
        {"strike-through", "<s>gone</s>", "\x1Egone\x1E"},
        {"red text, then none", "<font color=\"#FF0000\">red</font> plain",
         "\x03"
         "04red\x0F plain"},
        {"the default colour is not sent", "<font color=\"#000000\">x</font>", "x"},
        {"face and size are not sent", "<font face=\"Serif\"><font size=\"5\">big</font></font>",
         "big"},
        {"text background", "<font back=\"#FFFF00\">hi</font>",
         "\x03"
         "01,08hi\x0F"},
        {"colour and background", "<font color=\"#0000FC\"><font back=\"#FFFF00\">x</font></font>",
         "\x03"
         "12\x03"
         "12,08x\x0F\x03"
         "12\x0F"},
        {"paragraph background", "<body bgcolor=\"#FF0000\">a</body>",
         "\x03"
         "01,04a\x0F"},
        {"the default background is not sent", "<body bgcolor=\"#FFFFFF\">a</body>", "a"},
        {"inner colour ends, outer one comes back",
         "<font color=\"#FF0000\">r<font color=\"#00FC00\">g</font>r</font>",
         "\x03"
         "04r\x03"
         "09g\x03"
         "04r\x0F"},
        {"bold stays on after a colour ends", "<b><font color=\"#FF0000\">r</font>b</b>",
         "\x02\x03"
         "04r\x0F\x02"
         "b\x02"},
        {"a digit or comma after a colour is kept apart from its number",
         "<font color=\"#FF0000\">5 apples</font><font color=\"#FF0000\">,2</font>",
         "\x03"
         "04\x02\x02"
         "5 apples\x0F\x03"
         "04\x02\x02,2\x0F"},
        {"entities decoded once", "&lt;b&gt; &amp;amp;", "<b> &amp;"},
        // What the view shows of another client's colours, pasted back into the input box.
        {"a named base colour is its own number", "<b><font color=\"red\">bold red</font></b>",
         "\x02\x03"
         "04bold red\x0F\x02\x02"},
        {"a two-word name", "<font color=\"light grey\">x</font>",
         "\x03"
         "15x\x0F"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(standard(c.html), c.codes) << testing::PrintToString(standard(c.html));
    }
}

// What other clients read is what the composer meant: stripping every code leaves the
// text, and Quillwave's own reading of the codes shows the same formats.
TEST(IrcColours, StandardCodesReadBackAsTheSameFormats)
{
    const std::string html =
        "<b>bold</b> <i>it</i> <u>under</u> <font color=\"#FF0000\">red</font>";
    const std::string codes = standard(html);
    EXPECT_EQ(irc_strip_all(codes), "bold it under red");
    const std::string shown = irc_to_html(codes);
    for (const char *tag : {"<B>bold</B>", "<I>it</I>", "<U>under</U>", "red\">red"})
        EXPECT_NE(shown.find(tag), std::string::npos) << tag << " in " << shown;
}
