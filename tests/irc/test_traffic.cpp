/*
 * Checks the IRC traffic helpers against tables of inputs and expected outputs. It covers the
 * server command table, the sorting of quit messages into class characters, the HTML line and
 * reason built for each class, the shown kicker and reason for kicks, and the CTCP version reply.
 * Each table-driven test streams the failing input into its assertion message, so a failure names
 * the row that broke.
 */
#include "irc/dispatch.h"
#include "irc/traffic.h"
#include "qw_config.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

TEST(ServerCommands, NamesAreUniqueAndEveryRowHasAHandler)
{
    std::set<std::string> names;
    size_t rows = 0;
    // The table ends at a row whose name is null, and rows counts every row before it.
    for (const ServerCommand *row = server_commands; row->name; ++row, ++rows) {
        EXPECT_NE(row->handler, nullptr) << row->name;
        EXPECT_TRUE(names.insert(row->name).second) << "twice: " << row->name;
    }
    for (const char *name : {"JOIN", "PART", "PRIVMSG", "NOTICE", "353", "366", "332", "333",
                             "KICK", "QUIT", "TOPIC", "NICK"})
        EXPECT_TRUE(names.count(name)) << name;
    // If the set size matches the row count, every row added a new name, so no command is listed
    // twice.
    EXPECT_EQ(names.size(), rows);
}

// The first word alone picks the class, and at most one leading colon is skipped. A word that
// matches no pattern gives '0', with first and rest joined by one space: "bye" and "" give "bye ",
// and "Ping" with "timeout: 240 seconds" gives "Ping timeout: 240 seconds".
TEST(QuitClasses, FirstWordDecides)
{
    struct Case {
        const char *first, *rest;
        char cls;
        const char *text;
    } cases[] = {
        {"Quit:", "bye now", '1', "bye now"},
        {":Quit:", "bye", '1', "bye"}, // one more colon may lead the word
        {"quit:", "bye", '1', "bye"},
        {"[irc.localhost]", "Local kill by Admin (spam)", '2', "Local kill by Admin (spam)"},
        {"Killed", "(Admin (flood))", '3', "(Admin (flood))"},
        {"User", "has been banned from Quillwave (abuse)", '4',
         "has been banned from Quillwave (abuse)"},
        {"Banned", "(abuse)", '4', "(abuse)"},
        {"Z:lined", "(proxy)", '5', "(proxy)"},
        {"bye", "", '0', "bye "},
        {"Ping", "timeout: 240 seconds", '0', "Ping timeout: 240 seconds"},
    };
    for (const Case &c : cases) {
        const QuitClass q = classify_quit(c.first, c.rest);
        EXPECT_EQ(q.cls, c.cls) << c.first;
        EXPECT_EQ(q.text, c.text) << c.first;
    }
}

// Classes 2 and 3 must find both an administrator name and a parenthesised reason, or html and
// reason both stay empty. For example, "Local kill by Admin (spam)" names the administrator as the
// fourth word and gives the reason "spam" with its brackets removed.
TEST(QuitClasses, EachClassHasItsLineAndReason)
{
    struct Case {
        char cls;
        const char *text;
        const char *html;
        const char *reason;
    } cases[] = {
        {'1', "bye",
         "<br><b><i>-- Quit:</i> bob</b> has logged off Quillwave chat, with the "
         "message: ",
         "bye"},
        {'2', "Local kill by Admin (spam)",
         "<br><b><i>-- User removed:</i> bob</b> has been removed from Quillwave chat by "
         "Administrator <b>Admin</b>! Reason: ",
         "spam"},
        // Too few words to name an administrator and a reason: a quit message such as
        // "[Leaving]" is no removal, so nothing is shown at all.
        {'2', "Local kill by Admin", "", ""},
        {'2', "", "", ""},
        {'3', "(Admin (flood))",
         "<br><b><i>-- User removed:</i> bob</b> has been removed from Quillwave chat by "
         "Administrator <b>Admin</b>! Reason: ",
         "flood"},
        {'3', "(Admin", "", ""},
        {'3', "", "", ""},
        {'4', "has been banned from Quillwave (abuse)",
         "<br><b><i>-- User banned:</i> bob</b> has been banned from Quillwave chat! Reason: ",
         "abuse"},
        {'5', "(open proxy)",
         "<br><b><i>-- Z-lined:</i> bob</b> has been Z-lined (fast-ban) from Quillwave chat! "
         "Reason: ",
         "open proxy"},
        {'0', "bye ",
         "<br><b><i>-- Disconnected:</i> bob</b> has lost connection to Quillwave, reason: ",
         "bye "},
    };
    for (const Case &c : cases) {
        const QuitDisplay d = quit_display("bob", c.cls, c.text);
        EXPECT_EQ(d.html, c.html) << c.cls << " " << c.text;
        EXPECT_EQ(d.reason, c.reason) << c.cls << " " << c.text;
    }
}

TEST(QuitClasses, NamesFromTheNetworkAreEscaped)
{
    // Both the nickname and the administrator taken from the quit text come from the network, so
    // each must reach the HTML escaped.
    const QuitDisplay d = quit_display("<i>x", '2', "Local kill by <b>Evil (r)");
    EXPECT_NE(d.html.find("&lt;i&gt;x"), std::string::npos);
    EXPECT_NE(d.html.find("&lt;b&gt;Evil"), std::string::npos);
    EXPECT_EQ(d.html.find("<i>x"), std::string::npos);
}

// Any case of ChanServ, and the server name, are shown as "The server". The "SMARTBAN:" prefix is
// case-sensitive and counts as automatic only when text follows it; the shown reason then drops
// the prefix and the space after it.
TEST(KickDisplay, KickerAndAutomaticKicks)
{
    struct Case {
        const char *kicker, *reason;
        const char *shown_kicker;
        bool automatic;
        const char *shown_reason;
    } cases[] = {
        {"bob", "go away", "bob", false, "go away"},
        {"bob", "SMARTBAN: flooding", "bob", true, "flooding"},
        {"bob", "SMARTBAN:", "bob", false, "SMARTBAN:"},
        {"ChanServ", "SMARTBAN: flooding the room", "The server", true, "flooding the room"},
        {"chanserv", "bye", "The server", false, "bye"},
        {"irc.localhost", "bye", "The server", false, "bye"},
        {"bob", "smartban: x", "bob", false, "smartban: x"},
    };
    for (const Case &c : cases) {
        const KickDisplay k = kick_display(c.kicker, c.reason);
        EXPECT_EQ(k.kicker, c.shown_kicker) << c.kicker << " " << c.reason;
        EXPECT_EQ(k.automatic, c.automatic) << c.kicker << " " << c.reason;
        EXPECT_EQ(k.reason, c.shown_reason) << c.kicker << " " << c.reason;
    }
}

TEST(Ctcp, VersionTextNamesTheProgramAndItsSite)
{
    // The expected text is built from the QW_VERSION and QW_NETWORK_SITE configuration macros, so
    // it follows them when they change.
    EXPECT_EQ(ctcp_version_text(),
              std::string("Quillwave ") + QW_VERSION + " - IRC with style :: " + QW_NETWORK_SITE);
}
