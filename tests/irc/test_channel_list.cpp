/*
 * Checks the two helpers behind the room list. channel_list_compare_people orders people counts as
 * case-insensitive text and puts a null count below any present one. channel_list_parse_entry
 * turns one list line into room, count and topic, or rejects it. Each test walks a table, so a new
 * case is one more row.
 */
#include "irc/channel_list.h"

#include <gtest/gtest.h>

TEST(ChannelListOrder, PeopleCountsCompareAsTextWithoutCase)
{
    struct Case {
        const char *a, *b;
        // Only the sign of the comparison is checked (-1, 0 or 1), so any negative or positive
        // return passes for its row.
        int sign;
    } cases[] = {
        {"10", "9", -1},    // text, not numbers
        {"9", "10", 1},     //
        {"100", "10", 1},   // a longer text after its own beginning
        {"2", "100", 1},    //
        {"5", "5", 0},      //
        {"abc", "ABC", 0},  // case ignored
        {"a", "B", -1},     // ... also for the order
        {"", "0", -1},      // an empty count is still a count
        {nullptr, "1", -1}, // a missing count sorts below a present one
        {"1", nullptr, 1},  {nullptr, "", -1}, {nullptr, nullptr, 0},
    };
    for (const Case &c : cases) {
        const int got = channel_list_compare_people(c.a, c.b);
        // (got > 0) - (got < 0) reduces any result to its sign: got = 7 gives 1 - 0 = 1 and got =
        // -3 gives 0 - 1 = -1.
        EXPECT_EQ((got > 0) - (got < 0), c.sign)
            << (c.a ? c.a : "(none)") << " vs " << (c.b ? c.b : "(none)");
    }
}

// One leading '#' or '&' is removed, so "##double" keeps one '#'. The word after the count is
// dropped with one space, so "x  two  spaces " leaves " two  spaces ". "#empty 0 :[+] " gives an
// empty topic, but "#three 3 :[+nt]" has no space after its third word and gives no row.
TEST(ChannelListEntries, FourPartsMakeARow)
{
    struct Case {
        const char *text;
        bool row;
        const char *room, *people, *topic;
    } cases[] = {
        {"#lobby 12 :[+nt] Welcome to the lobby", true, "lobby", "12", "Welcome to the lobby"},
        {"&local 3 :[+] x", true, "local", "3", "x"},
        {"##double 1 :[+] x", true, "#double", "1", "x"},
        {"plain 7 :[+] x", true, "plain", "7", "x"},
        {"#fmt 2 :[+] \x02"
         "bold\x02 \x03"
         "4red\x03 \x1funder\x1f",
         true, "fmt", "2", "bold red under"},
        {"#empty 0 :[+] ", true, "empty", "0", ""},
        {"#spaces 5 x  two  spaces ", true, "spaces", "5", " two  spaces "},
        {"#three 3 :[+nt]", false, "", "", ""},
        {"#two 2", false, "", "", ""},
        {"", false, "", "", ""},
    };
    for (const Case &c : cases) {
        const std::optional<ChannelListEntry> e = channel_list_parse_entry(c.text);
        // ASSERT ends this test at the first wrong row/no-row answer, so e is never dereferenced
        // when it is empty.
        ASSERT_EQ(e.has_value(), c.row) << c.text;
        if (!e)
            continue;
        EXPECT_EQ(e->room, c.room) << c.text;
        EXPECT_EQ(e->people, c.people) << c.text;
        EXPECT_EQ(e->topic, c.topic) << c.text;
    }
}
