// The converters and strippers on arbitrary bytes: inputs built at random (fixed seed)
// from the characters they react to, checked for properties that must hold for any text.
#include "markup/irc_codes.h"
#include "markup/irc_html.h"
#include "markup/markup_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{

// Every code, and the control characters no code names (which are dropped).
const char ALL_CODES[] =
    "\x01\x02\x03\x07\x08\x0E\x0F\x10\x11\x12\x13\x14\x15\x16\x17\x1B\x1D\x1E\x1F";

// Fragments are chosen to hit the converters' edge cases: every code, digits and commas for color
// parameters (the comma is listed twice to appear more often), tag and attribute words, entities,
// line breaks, and bytes at or above 0x80.
const char *const PIECES[] = {
    "\x02",  "\x03",     "\x07", "\x08",   "\x0E",     "\x0F",  "\x10",  "\x11",  "\x12",
    "\x13",  "\x14",     "\x15", "\x16",   "\x17",     "\x1F",  "0",     "1",     "2",
    "4",     "5",        "6",    "9",      ",",        ",",     "<",     ">",     "&",
    "\"",    "'",        "#",    "=",      " ",        "/",     "a",     "b",     "i",
    "u",     "font",     "body", "color=", "bgcolor=", "face=", "size=", "back=", "br",
    "&amp;", "&lt;",     "&gt;", "&quot;", "\r",       "\n",    "\xff",  "\xc3",  "\xe2\x82",
    "\x80",  "\xf0\x9f", "\x1D", "\x1E",   "\x01",     "\x1B",  "\t",
};

// Deterministic generator: the same seed yields the same sequence of inputs, so a failing round
// can be replayed.
class RandomText
{
  public:
    explicit RandomText(unsigned seed) : rng_(seed) {}

    std::string next(std::size_t max_pieces = 40)
    {
        // The count range includes 0, so empty inputs occur; fragments differ in length, so the
        // number of bytes varies more than the count does.
        std::uniform_int_distribution<std::size_t> count(0, max_pieces);
        std::uniform_int_distribution<std::size_t> piece(0, std::size(PIECES) - 1);
        std::string text;
        for (std::size_t n = count(rng_); n > 0; --n)
            text += PIECES[piece(rng_)];
        return text;
    }

    std::size_t below(std::size_t n)
    {
        // Uniform over 0 to n - 1; every caller here passes a positive size.
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
    }

  private:
    std::mt19937 rng_;
};

constexpr int ROUNDS = 4000;
// Each test adds its own offset to this seed, giving each test a different input stream that still
// repeats from run to run.
constexpr unsigned SEED = 20240611;

std::string without(const std::string &text, const char *bytes)
{
    // strchr also finds the terminating NUL of the byte set, so NUL bytes would match without the
    // explicit check; with it they are always kept.
    std::string out;
    for (char c : text)
        if (!std::strchr(bytes, c) || c == '\0')
            out += c;
    return out;
}

bool contains_any(const std::string &text, const char *bytes)
{
    // A size change means at least one byte from the set was removed.
    return without(text, bytes).size() != text.size();
}

// The order matters: the long-message test below expects color code 1 to come out as the name at
// index 1.
const char *const PALETTE[] = {"white",      "black",  "blue",   "dark green", "red",  "brown",
                               "purple",     "orange", "yellow", "green",      "teal", "cyan",
                               "light blue", "pink",   "grey",   "light grey"};

// Every tag text, between "<" and ">", that the converter writes for escaped input.
bool is_converter_tag(const std::string &tag)
{
    // Built once: the ten plain tags, 16 foreground-only color tags and 256
    // foreground-and-background pairs.
    static const std::set<std::string> fixed = [] {
        std::set<std::string> tags = {"B", "/B", "I", "/I", "U", "/U", "S", "/S", "/FONT", "/BODY"};
        for (const char *fore : PALETTE) {
            const std::string color = std::string("FONT COLOR=\"") + fore + "\"";
            tags.insert(color);
            for (const char *back : PALETTE)
                tags.insert(color + " BACK=\"" + back + "\"");
        }
        return tags;
    }();
    if (fixed.count(tag))
        return true;
    // Tags with free-form values are accepted when they start with one of these openers, end in a
    // quote and have a value without quotes or angle brackets. Example: FONT FACE="a" has an
    // opener of 11 bytes and a value of a.
    static const char *const WITH_PARAMETER[] = {"FONT FACE=\"", "FONT COLOR=\"", "FONT SIZE=\"",
                                                 "BODY BGCOLOR=\"#", "FONT BACK=\"#"};
    for (const char *opener : WITH_PARAMETER) {
        const std::size_t n = std::strlen(opener);
        // Requiring a size greater than the opener leaves room for the closing quote, so an empty
        // value is allowed but an opener alone is not.
        if (tag.size() > n && tag.compare(0, n, opener) == 0 && tag.back() == '"') {
            const std::string value = tag.substr(n, tag.size() - n - 1);
            return value.find_first_of("\"'<>") == std::string::npos;
        }
    }
    return false;
}

bool view_reads_as_format_tag(const char *after_open, std::size_t tag_size)
{
    QwhtmlTagKind kind;
    int consumed = 0;
    // The text after the opening bracket is handed to the view's own tag matcher; text it does not
    // take as a tag fails the check.
    if (!qwhtml_match_tag(after_open, &kind, &consumed, nullptr))
        return false;
    switch (kind) {
    case QWHTML_TAG_BOLD:
    case QWHTML_TAG_BOLD_END:
    case QWHTML_TAG_ITALIC:
    case QWHTML_TAG_ITALIC_END:
    case QWHTML_TAG_UNDERLINE:
    case QWHTML_TAG_UNDERLINE_END:
    case QWHTML_TAG_STRIKE:
    case QWHTML_TAG_STRIKE_END:
    case QWHTML_TAG_FONT:
    case QWHTML_TAG_FONT_END:
    case QWHTML_TAG_BODY:
    case QWHTML_TAG_BODY_END:
        // The consumed count includes the closing bracket, so for the tag B the view must consume
        // exactly 2 characters, which shows it ends the tag where this scan does.
        return static_cast<std::size_t>(consumed) == tag_size + 1;
    default:
        return false;
    }
}

// Checks irc_to_html's output for escaped network text: every tag is one the converter
// writes and the view reads it with the same bounds; the text between tags carries no
// markup and no codes but stray terminators. Bold, italic and underline alternate
// unless a parameter swallowed some of their tags.
void check_html_from_escaped(const std::string &html, bool alternating)
{
    std::string text;
    std::vector<std::string> simple_tags;
    std::size_t i = 0;
    while (i < html.size()) {
        if (html[i] != '<') {
            text += html[i++];
            continue;
        }
        const std::size_t close = html.find('>', i);
        // ASSERT in a void helper returns early, so later checks are skipped for this html only.
        ASSERT_NE(close, std::string::npos) << "unclosed tag at " << i;
        const std::string tag = html.substr(i + 1, close - i - 1);
        EXPECT_TRUE(is_converter_tag(tag)) << tag;
        EXPECT_TRUE(view_reads_as_format_tag(html.c_str() + i + 1, tag.size())) << tag;
        // Only tags of two characters or fewer (B, /B and the like) take part in the alternation
        // check; closing FONT and BODY tags are longer.
        if (tag.size() <= 2)
            simple_tags.push_back(tag);
        i = close + 1;
    }
    EXPECT_FALSE(contains_any(text, "<>\"'"));
    // The two terminator codes are removed before this check because they may appear as stray
    // bytes.
    EXPECT_FALSE(contains_any(without(text, "\x13\x14"), ALL_CODES));
    if (!alternating)
        return;
    for (const char *format : {"B", "I", "U", "S"}) {
        // For each format, an opening tag must follow a closing one or the start, and a closing
        // tag must follow an opening one.
        bool on = false;
        for (const std::string &tag : simple_tags) {
            if (tag == format) {
                EXPECT_FALSE(on) << format << " opened twice";
                on = true;
            } else if (tag == std::string("/") + format) {
                EXPECT_TRUE(on) << format << " closed while off";
                on = false;
            }
        }
    }
}

std::string replace_all(std::string text, const std::string &from, const std::string &to)
{
    // The search resumes after the inserted text, so a replacement that contains the searched text
    // cannot loop forever.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST(CodesRandomInput, Strippers)
{
    RandomText random(SEED);
    for (int round = 0; round < ROUNDS; ++round) {
        const std::string in = random.next();
        SCOPED_TRACE(round);
        const std::string all = irc_strip_all(in);
        const std::string colors = irc_strip_colors(in);
        const std::string ibu = irc_strip_ibu(in);
        EXPECT_FALSE(contains_any(all, "\x02\x03\x08\x0E\x0F\x10\x11\x12\x15\x16\x17\x1D\x1E\x1F"));
        EXPECT_FALSE(contains_any(colors, "\x03\x0E\x10\x11\x12\x15\x17"));
        EXPECT_FALSE(contains_any(ibu, "\x02\x08\x1D\x1F"));
        // Stripping is idempotent, and removing everything from the color-stripped text gives the
        // same result as removing everything from the input.
        EXPECT_EQ(irc_strip_all(all), all);
        EXPECT_EQ(irc_strip_colors(colors), colors);
        EXPECT_EQ(irc_strip_all(colors), all);
        // The sizes must shrink or stay equal from input to color-stripped text to fully stripped
        // text.
        EXPECT_LE(all.size(), colors.size());
        EXPECT_LE(colors.size(), in.size());
        // Stripping never invents text: whatever is left is a subsequence of the input.
        std::size_t at = 0;
        for (char c : all) {
            // Greedy scan: each kept byte must occur in the input after the previous match.
            at = in.find(c, at);
            ASSERT_NE(at, std::string::npos);
            ++at;
        }
    }
}

TEST(CodesRandomInput, IrcToHtmlOfEscapedTextMakesOnlyItsOwnTags)
{
    RandomText random(SEED + 1);
    for (int round = 0; round < ROUNDS; ++round) {
        const std::string escaped = irc_markup_escape(random.next());
        SCOPED_TRACE(round);
        // Inputs with any of the four parameter openers may lose formatting tags inside a value,
        // so alternation is only required without them.
        const bool alternating = !contains_any(escaped, "\x0E\x10\x11\x12");
        const std::string html = irc_to_html(escaped);
        check_html_from_escaped(html, alternating);
        const std::string line = irc_to_html_line(escaped);
        check_html_from_escaped(line, alternating);
        // The line form must equal the full form apart from the background being written as FONT
        // BACK instead of BODY BGCOLOR.
        EXPECT_EQ(line, replace_all(replace_all(html, "<BODY BGCOLOR=", "<FONT BACK="), "</BODY>",
                                    "</FONT>"));
    }
}

TEST(CodesRandomInput, IrcToHtmlOfRawBytes)
{
    RandomText random(SEED + 2);
    for (int round = 0; round < ROUNDS; ++round) {
        const std::string in = random.next();
        SCOPED_TRACE(round);
        const std::string html = irc_to_html(in);
        // The result is not checked; the round exercises this call on raw bytes only.
        irc_to_html_line(in);
        // The codes without a parameter are gone everywhere, even inside a value.
        EXPECT_FALSE(contains_any(html, "\x02\x03\x07\x08\x0F\x16\x1D\x1E\x1F"));
        // Without codes, the text comes back as it is: escaping is the caller's.
        const std::string plain = without(in, ALL_CODES);
        EXPECT_EQ(irc_to_html(plain), plain);
        EXPECT_EQ(irc_to_html_line(plain), plain);
    }
}

TEST(CodesRandomInput, HtmlToIrc)
{
    RandomText random(SEED + 3);
    for (int round = 0; round < ROUNDS; ++round) {
        const std::string in = random.next();
        SCOPED_TRACE(round);
        // Raw input with codes is only run through the converter; the checks below use the input
        // with every code removed.
        html_to_irc(in);
        const std::string composed = without(in, ALL_CODES);
        const std::string irc = html_to_irc(composed);
        const bool no_entities = composed.find('&') == std::string::npos;
        // Without tags or entities there is nothing to convert, so the text must come back
        // unchanged.
        if (no_entities && composed.find('<') == std::string::npos) {
            EXPECT_EQ(irc, composed);
        }
        // Every parameter sent is terminated before the next code, and without entities
        // a "<" can only have come from inside a tag, into a parameter.
        char open = 0;
        for (char c : irc) {
            if (no_entities && !open) {
                EXPECT_NE(c, '<');
            }
            if (!std::strchr(ALL_CODES, c))
                continue;
            if (open) {
                // Every opener must be closed by its terminator before any other code: the fourth
                // opener by its own terminator, the other three by the shared one.
                EXPECT_EQ(c, open == '\x12' ? '\x14' : '\x13');
                open = 0;
            } else {
                EXPECT_TRUE(c != '\x13' && c != '\x14');
                if (c == '\x0E' || c == '\x10' || c == '\x11' || c == '\x12')
                    open = c;
            }
        }
        // No parameter may be left open at the end of the output.
        EXPECT_EQ(open, 0);
    }
}

// IRC text of the codes html_to_irc writes, with parameters free of markup characters.
std::string random_sendable_irc(RandomText &random)
{
    static const char *const TEXT[] = {"a",    "Z",    "7",    " ",    ",",
                                       "\x02", "\x08", "\x1F", "\x15", "\x17"};
    static const char *const OPENERS[] = {"\x0E", "\x10", "\x11"};
    static const char PARAMETER[] = "abcXYZ0189 ,.-=/";
    std::string irc;
    // Each step adds a text fragment with probability 4/6, otherwise a parameter: kind 0 picks one
    // of three openers closed by one terminator, kind 1 uses the fourth opener with the other
    // terminator.
    for (std::size_t n = random.below(30); n > 0; --n) {
        const std::size_t kind = random.below(6);
        if (kind >= 2) {
            irc += TEXT[random.below(std::size(TEXT))];
            continue;
        }
        irc += kind == 0 ? OPENERS[random.below(3)] : "\x12";
        for (std::size_t len = 1 + random.below(8); len > 0; --len)
            irc += PARAMETER[random.below(sizeof PARAMETER - 1)];
        irc += kind == 0 ? '\x13' : '\x14';
    }
    return irc;
}

TEST(CodesRandomInput, WhatIsSentSurvivesTheEcho)
{
    RandomText random(SEED + 4);
    for (int round = 0; round < ROUNDS; ++round) {
        const std::string irc = random_sendable_irc(random);
        SCOPED_TRACE(round);
        // Converting to HTML and back must reproduce the sent IRC text byte for byte.
        EXPECT_EQ(html_to_irc(irc_to_html(irc)), irc);
    }
}

TEST(CodesRandomInput, HundredKilobyteMessages)
{
    const std::size_t n = 100 * 1024;

    const std::string face(n, 'a');
    // An unterminated parameter still becomes a single tag holding the whole 100 KiB value.
    EXPECT_EQ(irc_to_html("\x0E" + face), "<FONT FACE=\"" + face + "\">");
    EXPECT_EQ(irc_strip_all("x\x0E" + face), "x");

    std::string colors, expected;
    // n / 2 pairs of 2 bytes each make n bytes; every color after the first closes the previous
    // FONT tag before opening its own.
    for (std::size_t i = 0; i < n / 2; ++i) {
        colors += "\x03"
                  "1";
        expected += i ? "</FONT><FONT COLOR=\"black\">" : "<FONT COLOR=\"black\">";
    }
    EXPECT_EQ(irc_to_html(colors), expected);
    // A trailing comma after the last color digit is stripped as well, so nothing is left.
    EXPECT_EQ(irc_strip_all(colors + ","), "");
    EXPECT_EQ(irc_strip_all("\x03" + std::string(n, '7') + "x"), "x");

    // An unclosed font tag becomes an opener whose parameter runs to the end of the input and is
    // then terminated.
    EXPECT_EQ(html_to_irc("<font color=" + face), "\x10" + face + "\x13");
    EXPECT_EQ(html_to_irc(std::string(n, '<')), "");
    std::string entities;
    // n / 5 copies of a 5-byte entity make n bytes of input, which decode to n / 5 ampersands.
    for (std::size_t i = 0; i < n / 5; ++i)
        entities += "&amp;";
    EXPECT_EQ(html_to_irc(entities), std::string(n / 5, '&'));
}

} // namespace
