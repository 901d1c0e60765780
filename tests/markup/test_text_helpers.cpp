/*
 * Table-driven checks of the text helpers. duration_text truncates a second count to its largest
 * whole unit, and the prefix helpers split an IRC source into nick and host. utf8_repair and the
 * UTF-16 converters handle broken byte sequences, and split_max caps the number of parts. The
 * three irc_strip functions remove different sets of control codes, and fill_placeholders puts
 * values into %s slots. Each case table is walked in a loop that streams the input into the
 * failure message, so a failing row names itself.
 */
#include "markup/irc_codes.h"
#include "markup/text_helpers.h"

#include <gtest/gtest.h>

TEST(DurationText, OneUnitTruncated)
{
    // Each row pairs a second count with the expected text. 90 seconds shows truncation: it gives
    // "1 minute", not two. The year row uses 31556926 seconds, so twice that must give exactly "2
    // years". A negative count keeps its sign and stays in seconds.
    struct Case {
        std::int64_t seconds;
        const char *text;
    } cases[] = {
        {0, "0 seconds"},     {1, "1 second"},           {59, "59 seconds"},   {60, "1 minute"},
        {90, "1 minute"},     {120, "2 minutes"},        {3599, "59 minutes"}, {3600, "1 hour"},
        {86399, "23 hours"},  {86400, "1 day"},          {604800, "1 week"},   {2629744, "1 month"},
        {31556926, "1 year"}, {2 * 31556926, "2 years"}, {-5, "-5 seconds"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(duration_text(c.seconds), c.text) << c.seconds;
}

TEST(Prefix, NickAndHost)
{
    EXPECT_EQ(prefix_nick(":alice!al@host.example"), "alice");
    // The leading ':' is optional; the nick is the text before '!'.
    EXPECT_EQ(prefix_nick("alice!al@host"), "alice");
    // A prefix without '!' is taken as a server name: the nick helper returns all of it, while the
    // host helper below returns empty.
    EXPECT_EQ(prefix_nick(":irc.server.example"), "irc.server.example");
    EXPECT_EQ(prefix_nick(""), "");
    EXPECT_EQ(prefix_host(":alice!al@host.example"), "host.example");
    EXPECT_EQ(prefix_host(":irc.server.example"), "");
    // Only the first '@' splits, so the host keeps any later '@'.
    EXPECT_EQ(prefix_host("a@b@c"), "b@c");
}

TEST(Utf8Repair, InvalidBytesBecomeQuestionMarks)
{
    // in is the raw bytes and out is the repaired text, where each byte not part of a whole valid
    // sequence becomes one '?'. A bad byte never swallows the valid sequence after it. A lead byte
    // cut off by the end, or by another lead, costs one '?' per byte.
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"caf\xe9!", "caf?!"},                        // a Latin-1 byte alone
        {"a\xf0\x9f\x98\x80z", "a\xf0\x9f\x98\x80z"}, // valid four-byte character stays
        {"a\xf8\x9f\x98\x80z", "a????z"},             // a broken lead with its continuations
        {"\xe9\xc3\xa9", "?\xc3\xa9"},                // a two-byte lead after it starts anew
        {"\x80\x80", "??"},
        {"ab\xc3", "ab?"}, // cut at the end
        // Valid characters right after a broken byte stay whole.
        {"\xe9\xf0\x9f\x98\x80", "?\xf0\x9f\x98\x80"},
        {"\x80\xf0\x9f\x98\x80z", "?\xf0\x9f\x98\x80z"},
        {"\xff\xe2\x98\x83", "?\xe2\x98\x83"},
        {"\xf0\x9f\xf0\x9f\x98\x80", "??\xf0\x9f\x98\x80"}, // a cut one, then a whole one
    };
    for (const auto &c : cases)
        EXPECT_EQ(utf8_repair(c.in).value_or("<none>"), c.out) << c.in;
}

TEST(Utf8Repair, NullIsACallersBug)
{
    // A null input makes utf8_repair print an assertion message and return no value; capturing
    // stderr lets the test check both.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(utf8_repair(nullptr).has_value());
    std::string err = testing::internal::GetCapturedStderr();
    // Only the fixed parts of the message are matched, not the line number that follows "line ".
    EXPECT_NE(err.find("file stdfuncs: line "), std::string::npos) << err;
    EXPECT_NE(err.find("assertion `str != NULL' failed"), std::string::npos) << err;
}

TEST(Utf16, RoundTripAndFailures)
{
    auto u16 = utf8_to_utf16("h\xc3\xa9llo \xf0\x9f\x98\x80");
    ASSERT_TRUE(u16.has_value());
    // Six one-unit characters plus the two units of the pair make 8.
    EXPECT_EQ(u16->size(), 8u); // the emoji is a surrogate pair
    EXPECT_EQ(utf16_to_utf8(*u16).value_or(""), "h\xc3\xa9llo \xf0\x9f\x98\x80");
    EXPECT_FALSE(utf8_to_utf16("bad\xff").has_value());
    // A lone high surrogate has no partner, so converting back to UTF-8 gives no value instead of
    // bytes.
    EXPECT_FALSE(utf16_to_utf8(std::u16string(1, char16_t(0xD800))).has_value());
}

TEST(SplitMax, KeepsEmptyPartsAndTheRest)
{
    using V = std::vector<std::string>;
    // With a maximum of 4, the first three separators split and the last part keeps the rest,
    // separators included.
    EXPECT_EQ(split_max("a b c d e", ' ', 4), (V{"a", "b", "c", "d e"}));
    // Adjacent separators give an empty part; they are not merged.
    EXPECT_EQ(split_max("a  b", ' ', 3), (V{"a", "", "b"}));
    EXPECT_EQ(split_max("ab", ' ', 2), (V{"ab"}));
    // An empty input still yields one empty part, not an empty vector.
    EXPECT_EQ(split_max("", ' ', 2), (V{""}));
}

TEST(IrcStrip, Table)
{
    // Names for the control bytes the rows combine. FACE, TCOL, SIZE and BG open runs that END or
    // BGEND close, and a run with no closer lasts to the end of the text.
    const std::string B = "\x02", C = "\x03", I = "\x08", U = "\x1f", O = "\x0f", R = "\x16";
    const std::string FACE = "\x0e", TCOL = "\x10", SIZE = "\x11", BG = "\x12", END = "\x13",
                      BGEND = "\x14", BELL = "\x07";
    struct Case {
        std::string in, all, colors, ibu;
    } cases[] = {
        {B + "bold" + B, "bold", B + "bold" + B, "bold"},
        {C + "123text", "text", "text", C + "123text"},
        {C + "4,12hi", "hi", "hi", C + "4,12hi"},
        {C + "4,123", "3", "3", C + "4,123"},
        {C + ",5x", ",5x", ",5x", C + ",5x"}, // a comma right after 0x03 stays
        {C + "4,x", "x", "x", C + "4,x"},
        {C, "", "", C}, // ends inside the code
        {"a" + C + "1\r\n2b", "a\r\nb", "a\r\nb", "a" + C + "1\r\n2b"},
        {FACE + "Arial" + END + "t", "t", "t", FACE + "Arial" + END + "t"},
        {TCOL + "FF0000" + END + "r", "r", "r", TCOL + "FF0000" + END + "r"},
        {SIZE + "4", "", "", SIZE + "4"}, // no terminator: runs to the end
        {BG + "00FF00" + BGEND + "g", "g", "g", BG + "00FF00" + BGEND + "g"},
        {FACE + "a\nb" + END + "c", "\nc", "\nc", FACE + "a\nb" + END + "c"},
        {I + "i" + U + "u" + O + R + BELL, "iu" + BELL, I + "i" + U + "u" + O + R + BELL,
         "iu" + O + R + BELL},
        {"\x15x\x17", "x", "x", "\x15x\x17"},
    };
    for (const auto &c : cases) {
        // PrintToString shows the control bytes escaped in the trace when a row fails.
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(irc_strip_all(c.in), c.all);
        EXPECT_EQ(irc_strip_colors(c.in), c.colors);
        EXPECT_EQ(irc_strip_ibu(c.in), c.ibu);
    }
}

TEST(FillPlaceholders, EachPlaceholderTakesTheNextValueAndValuesStayText)
{
    // Each %s in the format takes the next value in order. A value goes in as text, so a %s inside
    // it is not filled again. Extra values are ignored, and a %s with no value left stays as it
    // is.
    struct Case {
        const char *format;
        std::initializer_list<std::string> values;
        const char *expected;
    } cases[] = {
        {"<b>%s</b> gave %s", {"bob", "carol"}, "<b>bob</b> gave carol"},
        {"%s%s", {"%s", "x"}, "%sx"}, // a value's own placeholder is not filled again
        {"only %s", {"one", "two"}, "only one"},
        {"%s and %s", {"one"}, "one and %s"},
        {"none", {}, "none"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fill_placeholders(c.format, c.values), c.expected) << c.format;
}

TEST(SmallTextHelpers, LeadingCharacterAndWhiteSpace)
{
    EXPECT_EQ(without_leading(":nick", ':'), "nick");
    // Only one leading character is removed, even when it repeats.
    EXPECT_EQ(without_leading("::nick", ':'), ":nick"); // one only
    EXPECT_EQ(without_leading("nick", ':'), "nick");
    EXPECT_EQ(without_leading("", '#'), "");
    EXPECT_EQ(without_leading("#room", '#'), "room");
    // trim_space removes spaces, tabs, CR and LF at both ends and keeps the inner spaces.
    EXPECT_EQ(trim_space(" \t hello there \r\n"), "hello there");
    EXPECT_EQ(trim_space(" \t\r\n"), "");
    EXPECT_EQ(trim_space("x"), "x");
}
