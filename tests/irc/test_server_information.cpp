/*
 * Feeds each sample text to the handlers for the 002, 003 and 266 replies and checks that all
 * three store the same kept text on the connection. Whole-number words before a " :" are dropped
 * together with it. Text with a non-number before the colon, or with no count at all, is kept
 * whole.
 */
#include "irc/connection.h"
#include "irc/numerics.h"

#include <gtest/gtest.h>
#include <string>

// What "Server information" shows of the 002, 003 and 266 replies: their text, without
// the counts some servers put in front of it.
TEST(ServerInformation, KeepsTheTextOfEachReply)
{
    const struct {
        const char *rest;
        const char *kept;
    } cases[] = {
        {"5 5 :Current global users 5, max 5", "Current global users 5, max 5"},
        {"12 :Current global users 12", "Current global users 12"},
        {"Current global users: 5  Max: 7", "Current global users: 5  Max: 7"},
        {"Your host is irc.example, running version 3",
         "Your host is irc.example, running version 3"},
        {"5 x :words after a word", "5 x :words after a word"},
        {" :starts with the colon", " :starts with the colon"},
        {"7 8 :", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rest);
        // A fresh connection for each row keeps an earlier result out; an empty kept text is
        // stored as empty, not left unset.
        Connection conn;
        numeric_server_host("irc.example", "alice", c.rest, &conn, nullptr);
        numeric_server_created("irc.example", "alice", c.rest, &conn, nullptr);
        numeric_server_users("irc.example", "alice", c.rest, &conn, nullptr);
        EXPECT_EQ(conn.server_info_host.value_or("(none)"), c.kept);
        EXPECT_EQ(conn.server_info_created.value_or("(none)"), c.kept);
        EXPECT_EQ(conn.server_info_users.value_or("(none)"), c.kept);
    }
}
