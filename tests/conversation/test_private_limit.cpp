// How many new private conversations incoming messages may open, and what the user is
// told about the messages held back.
#include "conversation/private_limit.h"

#include <gtest/gtest.h>

TEST(PrivateOpenLimit, TenNewConversationsInTenSecondsThenTheRestIsCounted)
{
    PrivateOpenLimit limit;
    const std::int64_t s = 1000 * 1000;
    for (int i = 0; i < PRIVATE_OPEN_LIMIT; ++i)
        EXPECT_TRUE(limit.admit("user" + std::to_string(i), 100 * s + i)) << i;
    EXPECT_FALSE(limit.holding());
    // Two messages of one sender (in two letter cases) and one of another.
    EXPECT_FALSE(limit.admit("late", 101 * s));
    EXPECT_FALSE(limit.admit("LATE", 102 * s));
    EXPECT_FALSE(limit.admit("other", 103 * s));
    EXPECT_TRUE(limit.holding());
    EXPECT_EQ(limit.held_messages(), 3u);
    EXPECT_EQ(limit.held_senders(), 2u);
    EXPECT_EQ(limit.named(), (std::vector<std::string>{"late", "other"}));
    // Ten seconds after the first opened, room for one more.
    EXPECT_FALSE(limit.admit("x", 110 * s - 1));
    EXPECT_TRUE(limit.admit("x", 110 * s));
    const std::string summary = limit.take_summary();
    EXPECT_EQ(summary.rfind("4 private messages from 3 senders", 0), 0u) << summary;
    EXPECT_NE(summary.find("late, other, x"), std::string::npos) << summary;
    EXPECT_FALSE(limit.holding());
    EXPECT_EQ(limit.held_senders(), 0u);
}

TEST(PrivateOpenLimit, ManySendersAreNamedOnlyAFewAndCountedAll)
{
    PrivateOpenLimit limit;
    for (int i = 0; i < PRIVATE_OPEN_LIMIT; ++i)
        limit.admit("first" + std::to_string(i), 0);
    for (int i = 0; i < 5000; ++i)
        EXPECT_FALSE(limit.admit("flood" + std::to_string(i), 1000 + i));
    EXPECT_EQ(limit.held_senders(), 5000u);
    EXPECT_EQ(limit.named().size(), PRIVATE_HELD_NAMED);
    const std::string summary = limit.take_summary();
    EXPECT_EQ(summary.rfind("5000 private messages from 5000 senders", 0), 0u) << summary;
    EXPECT_NE(summary.find(", ..."), std::string::npos);
}
