// Long messages in parts: where the cuts fall and how long a part may be.
#include "irc/message_split.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace
{

// Whether the parts are the text cut at most at one blank each, every part within max
// and whole UTF-8.
void expect_parts_of(const std::string &text, const std::vector<std::string> &parts, size_t max)
{
    size_t at = 0;
    for (const std::string &part : parts) {
        EXPECT_LE(part.size(), max) << part;
        EXPECT_TRUE(g_utf8_validate(part.data(), gssize(part.size()), nullptr)) << part;
        ASSERT_EQ(text.compare(at, part.size(), part), 0) << part;
        at += part.size();
        if (at < text.size() && text[at] == ' ')
            ++at;
    }
    EXPECT_EQ(at, text.size());
}

} // namespace

TEST(MessageSplit, CutsAtBlanksAndWholeCharacters)
{
    const struct Case {
        const char *text;
        size_t max;
        std::vector<std::string> parts;
    } cases[] = {
        {"hello world", 11, {"hello world"}},
        {"hello world", 5, {"hello", "world"}},
        {"hello world", 8, {"hello", "world"}},
        {"one two three", 8, {"one two", "three"}},
        {"abcd efgh", 4, {"abcd", "efgh"}},
        {"abcd ", 4, {"abcd"}},
        {"aaaaaaaaaa", 4, {"aaaa", "aaaa", "aa"}},
        {"h\xc3\xa9llo w\xc3\xb6rld", 6, {"h\xc3\xa9llo", "w\xc3\xb6rld"}},
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
         5,
         {"\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9", "\xc3\xa9"}},
        {"\xe2\x82\xac\xe2\x82\xac", 4, {"\xe2\x82\xac", "\xe2\x82\xac"}},
        {"\xf0\x9f\x98\x80\xf0\x9f\x98\x80", 5, {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"}},
        {"", 10, {""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<std::string> got = irc_split_text(c.text, c.max);
        EXPECT_EQ(got, c.parts);
        expect_parts_of(c.text, got, c.max);
    }
}

// Every limit cuts a mixed text into whole characters that give the text back.
TEST(MessageSplit, EveryLimitGivesTheTextBack)
{
    const std::string text = "Gr\xc3\xbc\xc3\x9f"
                             "e an alle \xe2\x80\x94 "
                             "\xf0\x9f\x8c\xbb\xf0\x9f\x8c\xbb\xf0\x9f\x8c\xbb sunflowers "
                             "everywhere, averyveryverylongwordwithoutanyblank and  two blanks";
    for (size_t max = 4; max <= text.size() + 1; ++max) {
        SCOPED_TRACE(max);
        const std::vector<std::string> parts = irc_split_text(text, max);
        expect_parts_of(text, parts, max);
        EXPECT_EQ(parts.size() == 1, text.size() <= max);
    }
}

// The text bound leaves room for the longest prefix the server may put in front: the
// relayed line with it is exactly 512 bytes, one more byte would be too many.
TEST(MessageSplit, TheBoundFitsTheRelayedLine)
{
    const struct Case {
        const char *nick, *command, *target;
        size_t framing;
    } cases[] = {
        {"me", "PRIVMSG", "#lobby", 0},
        {"a_rather_long_nick", "NOTICE", "bob", 0},
        {"me", "PRIVMSG", "#lobby", CTCP_ACTION_FRAMING},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        const size_t max = irc_message_text_max(c.nick, c.command, c.target, c.framing);
        const std::string relayed = ":" + std::string(c.nick) + "!" + std::string(10, 'u') + "@" +
                                    std::string(63, 'h') + " " + c.command + " " + c.target + " :" +
                                    std::string(c.framing, 'f') + std::string(max, 't') + "\r\n";
        EXPECT_EQ(relayed.size(), 512u);
    }
    EXPECT_EQ(irc_message_text_max(std::string(600, 'n'), "PRIVMSG", "#lobby"), 1u);
}
