/*
 * Checks the nickname helpers, the splitting of WATCH and JOIN lists into lines, and the readers
 * of a services INFO reply, each against a table of inputs and expected results. None of these
 * calls needs a connection, so every row stands alone. The random nickname is drawn many times to
 * check both its shape and its spread.
 */
#include "irc/registration.h"
#include "markup/text_helpers.h"

#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

TEST(RandomNick, SixLettersInTheirCases)
{
    const std::regex shape("[a-y][A-Y][a-y][A-Y][A-Y][A-Y]");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string nick = random_nick();
        EXPECT_TRUE(std::regex_match(nick, shape)) << nick;
        EXPECT_TRUE(nick_is_valid(nick)) << nick;
        seen.insert(nick);
    }
    // Draws may repeat, so 200 distinct names is not required; more than 150 distinct ones out of
    // 200 still catches a generator stuck on a few values.
    EXPECT_GT(seen.size(), 150u);
}

TEST(NickInUse, UnderscoresWhileTheServerTakesThatLong)
{
    struct Case {
        const char *desc, *wanted, *tried;
        size_t nick_len;
        const char *next; // "": none left, a random nickname follows
    } cases[] = {
        {"the account's nickname taken", "alice", "alice", 30, "alice_"},
        {"one more each time", "alice", "alice__", 30, "alice___"},
        {"up to the length exactly", "alice", "alice___", 9, "alice____"},
        {"past the length: none", "alice", "alice____", 9, ""},
        {"a nickname as long as allowed", "abcdefghi", "abcdefghi", 9, ""},
        {"case of the account's spelling", "Alice", "alice_", 30, "alice__"},
        {"a random one stays random", "alice", "lThWLT", 30, ""},
        {"other characters after it", "alice", "alice_x", 30, ""},
        {"a shorter one is no step", "alice", "alic", 30, ""},
    };
    // Traced from the rows: the refused name must be the wanted one, in any case, followed only by
    // underscores, and one more underscore is added to the refused spelling. With a limit of 9,
    // "alice___" (8 characters) gives "alice____" (9), while "alice____" has no step left.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.desc);
        EXPECT_EQ(next_free_nick(c.wanted, c.tried, c.nick_len), c.next);
    }
}

TEST(Batching, NothingToSendSendsNothing)
{
    EXPECT_TRUE(watch_lines({}).empty());
    EXPECT_TRUE(join_lines({}).empty());
    EXPECT_EQ(watch_lines({"bob", "carol"}), std::vector<std::string>{"WATCH +bob +carol"});
    EXPECT_EQ(join_lines({"lobby", "help"}), std::vector<std::string>{"JOIN #lobby,#help,"});
}

TEST(Batching, LinesStayUnderFiveHundredAndLoseNothing)
{
    struct Case {
        const char *name;
        std::vector<std::string> (*make)(const std::vector<std::string> &);
        const char *head;
        size_t extra; // what one item adds besides its name
    } cases[] = {{"watch", watch_lines, "WATCH", 2}, {"join", join_lines, "JOIN ", 2}};
    for (const Case &c : cases) {
        for (size_t len : {3u, 7u, 30u, 100u}) {
            std::vector<std::string> items;
            for (int i = 0; i < 200; ++i) {
                std::string n = std::to_string(i);
                // Each name is padded with 'n' to exactly len characters: with len 7, item 42 is
                // "nnnnn42". This makes the byte total checked below exact.
                items.push_back(std::string(len > n.size() ? len - n.size() : 0, 'n') + n);
            }
            const std::vector<std::string> lines = c.make(items);
            size_t total = 0;
            for (size_t i = 0; i < lines.size(); ++i) {
                EXPECT_LT(lines[i].size(), 500u) << c.name << " " << len;
                EXPECT_EQ(lines[i].rfind(c.head, 0), 0u);
                total += lines[i].size() - std::string(c.head).size();
                // A line is only cut when the next item would not have fitted.
                if (i + 1 < lines.size()) {
                    // Together with the bound above, a line is cut only once the next item would
                    // bring it to 500. With len 100, a line that ends early must already be at
                    // least 397 long.
                    EXPECT_GE(lines[i].size() + len + c.extra + 1, 500u) << c.name << " " << len;
                }
            }
            EXPECT_EQ(total, items.size() * (len + c.extra)) << c.name << " " << len;
        }
    }
    // An item that alone is too long still goes out, on a line of its own.
    const std::string huge(600, 'x');
    EXPECT_EQ(watch_lines({"a", huge, "b"}).size(), 3u);
}

TEST(NickServInfo, TheRowsTheClientReadsWhileItWaits)
{
    struct Case {
        const char *first, *second;
        bool address;
    };
    // The first word is any case of "email" or "e-mail", the second any case of "address:" with
    // its colon. A plural, a missing colon, another first word or the two swapped are rejected.
    const Case address_rows[] = {
        {"E-mail", "address:", true},   {"e-mail", "ADDRESS:", true},
        {"Email", "address:", true}, // Anope's wording
        {"Email", "addresses:", false}, {"E-mail", "address", false},
        {"Mail", "address:", false},    {"address:", "Email", false},
    };
    for (const Case &c : address_rows)
        EXPECT_EQ(info_is_email_line(c.first, c.second), c.address) << c.first << " " << c.second;

    struct End {
        const char *text;
        bool ends;
    };
    const End ends[] = {
        {"*** End of Info ***", true},
        {"*** END OF INFO ***", true},
        {"Options: Protection, Security, Auto-op", true}, // Anope's last row
        {"Nick \x02"
         "bob\x02 isn't registered.",
         true},
        {"Nick bob isn't registered.", true},
        {"alice is Tester", false},
        {"Time registered: 13 Dec 2026", false},
        {"Registered: 13 Dec 2026 (1 minute)", false},
        {"E-mail address: alice@example.org", false},
        {"No Options: here", false},
        {"Nick isn't registered.", false},
    };
    for (const End &e : ends)
        EXPECT_EQ(info_reply_ended(e.text), e.ends) << e.text;
}
