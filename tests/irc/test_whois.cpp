/*
 * Feeds WHOIS numeric replies through the server dispatch table into an unconnected Connection,
 * then checks the record gathered in conn_.whois and the HTML that whois_report builds from it.
 * Each reply is framed the way a server sends it, with a server prefix, the numeric and the own
 * nick, before the given parameters. The tests cover these points: a 311 user line with all its
 * fields is what starts a record; later parts fill or clear fields of that record; IRC formatting
 * codes are converted or stripped; and all network text comes out HTML-escaped. Tests that run
 * several cases free and reset the record before each one.
 */
#include "irc/connection.h"
#include "irc/dispatch.h"
#include "irc/whois.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

// Separator that the report puts in front of each line after the first.
const std::string NBSP4 = "<br>&nbsp;&nbsp;&nbsp;&nbsp;";

// A connection that is never connected: the WHOIS parts that only collect are fed to
// it through the dispatch table as the server would send them.
class WhoisParts : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Sign-on times are printed in local time. Forcing UTC, and calling tzset so it takes
        // effect, makes 1234567890 print as "Feb 13 11:31:30 PM 2009 UTC" on any host.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override { whois_free(conn_.whois); }

    void feed(const std::string &numeric, const std::string &rest)
    {
        // The third argument is passed as nullptr for every line fed here.
        dispatch_server_line(":irc.quillwave.test " + numeric + " alice " + rest, &conn_, nullptr);
    }

    // whois_report returns the report in pieces, and they are joined here so that whole-report
    // strings can be compared.
    std::string report() const
    {
        std::string out;
        for (const std::string &piece : whois_report(conn_.whois))
            out += piece;
        return out;
    }

    Connection conn_;
};

} // namespace

// The report order is fixed whatever order the replies arrive in. Bold codes become <B> tags,
// while colour codes with their digits and underline codes are dropped. A 307 reply prints a fixed
// "registered account" line, whatever its text. An idle time of 3700 seconds prints as "1 hour",
// so the leftover 100 seconds are not shown.
TEST_F(WhoisParts, EveryPartLandsInItsPlaceOfTheReport)
{
    feed("311", "bob bobuser bob.example * :Bob \x02the\x02 Builder");
    feed("312", "bob irc.quillwave.test :Quillwave \x03"
                "4test\x03 network");
    feed("307", "bob :is identified for this nick");
    feed("319", "bob :~#den @#hall #plain");
    feed("378", "bob :is connecting from *@10.0.0.1");
    feed("313", "bob :is an \x1fIRC operator\x1f");
    feed("301", "bob :gone \x02"
                "fishing");
    feed("317", "bob 3700 1234567890 :seconds idle, signon time");
    ASSERT_NE(conn_.whois, nullptr);
    EXPECT_EQ(report(), "<b>WhoIs</b> on <b>bob</b> - connecting from bob.example" + NBSP4 +
                            "<b>Comment</b>: Bob <B>the</B> Builder" + NBSP4 +
                            "Using server irc.quillwave.test - Quillwave test network" + NBSP4 +
                            "is using a registered account" + NBSP4 + "is in chat rooms: " +
                            "<B> ~rankchat-owner~ den </B> -<B> ~rankoperator~ hall </B> -<B> "
                            "~ranknormal-chatter~ plain </B>" +
                            NBSP4 + "<b>Other information</b>:" + NBSP4 +
                            "is connecting from *@10.0.0.1" + NBSP4 + "is an IRC operator" + NBSP4 +
                            "is away - reason: gone fishing" + NBSP4 +
                            "has been idle for 1 hour - logged in at Feb 13 11:31:30 PM 2009 UTC"
                            "<br><b>End of WhoIs</b>");
}

// Parts that arrive before a user line are dropped. A user line missing its trailing comment field
// also starts no record, and the report then says that no such user exists. Once a full user line
// arrives, the fields fed earlier are still empty or zero.
TEST_F(WhoisParts, OnlyTheUserLineWithItsFiveFieldsMakesAReport)
{
    feed("312", "bob irc.quillwave.test :early");
    feed("307", "bob :is identified");
    feed("319", "bob :#den");
    feed("317", "bob 10 20 :idle");
    EXPECT_EQ(conn_.whois, nullptr);
    feed("311", "bob bobuser bob.example *");
    EXPECT_EQ(conn_.whois, nullptr);
    EXPECT_EQ(report(), "<br><b>No such user</b>; could not WHOIS");

    feed("311", "bob bobuser bob.example * :Bob");
    ASSERT_NE(conn_.whois, nullptr);
    EXPECT_EQ(conn_.whois->nick, "bob");
    EXPECT_FALSE(conn_.whois->server);
    EXPECT_FALSE(conn_.whois->registered_nick);
    EXPECT_FALSE(conn_.whois->channels);
    EXPECT_EQ(conn_.whois->idle_seconds, 0);
}

// While a record exists, a second user line does not change its nick, host or comment. A room
// reply for a different nick is still added to that same record.
TEST_F(WhoisParts, ASecondUserLineMergesIntoTheFirstReport)
{
    feed("311", "bob bobuser bob.example * :Bob");
    feed("311", "carol c carol.example * :Carol");
    feed("319", "carol :#attic");
    ASSERT_NE(conn_.whois, nullptr);
    EXPECT_EQ(conn_.whois->nick, "bob");
    EXPECT_EQ(conn_.whois->host, "bob.example");
    EXPECT_EQ(conn_.whois->comment, "Bob");
    EXPECT_EQ(conn_.whois->channels.value_or("(none)"), "\x02 ~ranknormal-chatter~ attic \x02");
}

// Each rank character maps to a rank name, and rooms with no rank character are "normal-chatter".
// Rooms within one reply are joined with " -". A further reply is appended after one space, with
// no dash. Only one rank character and one '#' are removed, so "@##x" shows "#x" and "+@#y" shows
// as a citizen in "@#y".
TEST_F(WhoisParts, RoomRepliesJoinWithOneSpaceEachStartingWithItsOwnFirstRoom)
{
    struct Case {
        const char *what;
        std::vector<std::string> replies;
        const char *channels; // nullptr: no room text
    } cases[] = {
        {"every rank",
         {"bob :~#a &#b @#c %#d +#e #f"},
         "\x02 ~rankchat-owner~ a \x02 -\x02 ~rankgreat-operator~ b \x02 -\x02 ~rankoperator~ c "
         "\x02 -\x02 ~rankhalf-operator~ d \x02 -\x02 ~rankcitizen~ e \x02 -\x02 "
         "~ranknormal-chatter~ f \x02"},
        {"two replies",
         {"bob :@#a #b", "bob :+#c"},
         "\x02 ~rankoperator~ a \x02 -\x02 ~ranknormal-chatter~ b \x02 \x02 ~rankcitizen~ c "
         "\x02"},
        {"spaces around the reply", {"  bob :#a   "}, "\x02 ~ranknormal-chatter~ a \x02"},
        {"one rank character, then one #",
         {"bob :@##x +@#y"},
         "\x02 ~rankoperator~ #x \x02 -\x02 ~rankcitizen~ @#y \x02"},
        {"an empty room list discards the text", {"bob :#a", "bob :"}, nullptr},
        {"a reply without a room list is ignored",
         {"bob :#a", "bob"},
         "\x02 ~ranknormal-chatter~ a \x02"},
    };
    for (const Case &c : cases) {
        // The record is freed and reset so that each case starts from a fresh user line.
        whois_free(conn_.whois);
        conn_.whois = nullptr;
        feed("311", "bob u h * :Bob");
        for (const std::string &reply : c.replies)
            feed("319", reply);
        ASSERT_NE(conn_.whois, nullptr) << c.what;
        if (c.channels)
            EXPECT_EQ(conn_.whois->channels.value_or("(none)"), c.channels) << c.what;
        else
            EXPECT_FALSE(conn_.whois->channels) << c.what;
    }
}

// An idle line needs at least two numbers, both nonzero. For example, 59 and 86400 give "59
// seconds" and a login of Jan 02 1970 at midnight UTC, while a zero in either number leaves the
// line out.
TEST_F(WhoisParts, IdleLineNeedsBothIdleTimeAndSignOn)
{
    struct Case {
        const char *reply;
        const char *line; // nullptr: no idle line
    } cases[] = {
        {"bob 3700 1234567890 :idle",
         "has been idle for 1 hour - logged in at Feb 13 11:31:30 PM 2009 UTC"},
        {"bob 59 86400 :idle", "has been idle for 59 seconds - logged in at Jan 02 12:00:00 AM "
                               "1970 UTC"},
        {"bob 500 0 :idle", nullptr},
        {"bob 0 1234567890 :idle", nullptr},
        {"bob 500", nullptr}, // too few parameters: nothing is taken
    };
    for (const Case &c : cases) {
        whois_free(conn_.whois);
        conn_.whois = nullptr;
        feed("311", "bob u h * :Bob");
        feed("317", c.reply);
        const std::string r = report();
        if (c.line)
            EXPECT_NE(r.find(NBSP4 + c.line + "<br><b>End of WhoIs</b>"), std::string::npos)
                << c.reply << "\n"
                << r;
        else
            EXPECT_EQ(r.find("idle"), std::string::npos) << c.reply << "\n" << r;
    }
}

// Replies 378, 379, 310, 320 and 313 all add lines to the same "Other information" block, in order
// of arrival. The first reply with empty text closes the block, so later lines are ignored. If
// that empty reply comes first, the block never appears at all.
TEST_F(WhoisParts, OtherInformationStopsAtTheFirstEmptyLine)
{
    struct Case {
        std::vector<std::pair<std::string, std::string>> replies;
        const char *shown; // what follows the comment up to the end line
    } cases[] = {
        {{{"378", "bob :from here"},
          {"379", "bob :uses modes +i"},
          {"310", "bob :helps"},
          {"320", "bob :is \x02unusual\x02"}},
         "<b>Other information</b>:<br>&nbsp;&nbsp;&nbsp;&nbsp;from "
         "here<br>&nbsp;&nbsp;&nbsp;&nbsp;uses modes +i<br>&nbsp;&nbsp;&nbsp;&nbsp;helps<br>&"
         "nbsp;&nbsp;&nbsp;&nbsp;is unusual"},
        {{{"313", "bob :first"}, {"313", "bob :"}, {"313", "bob :hidden"}},
         "<b>Other information</b>:<br>&nbsp;&nbsp;&nbsp;&nbsp;first"},
        {{{"313", "bob :"}, {"313", "bob :hidden"}}, ""},
        {{{"313", "bob"}}, ""}, // no text after the nickname: nothing kept
    };
    for (const Case &c : cases) {
        whois_free(conn_.whois);
        conn_.whois = nullptr;
        feed("311", "bob u h * :Bob");
        for (const auto &reply : c.replies)
            feed(reply.first, reply.second);
        // The separator goes before the block only when the case expects one, so a case with no
        // block ends right after the comment.
        EXPECT_EQ(report(), "<b>WhoIs</b> on <b>bob</b> - connecting from h" + NBSP4 +
                                "<b>Comment</b>: Bob" + (*c.shown ? NBSP4 : std::string()) +
                                c.shown + "<br><b>End of WhoIs</b>");
    }
}

// A 301 reply with no text clears the away reason. Only the first colon is removed, so "::-)" is
// kept as ":-)".
TEST_F(WhoisParts, AwayInsideAWhoisWithAndWithoutText)
{
    feed("311", "bob u h * :Bob");
    feed("301", "bob :out to lunch");
    EXPECT_EQ(conn_.whois->away.value_or("(none)"), "out to lunch");
    feed("301", "bob");
    EXPECT_FALSE(conn_.whois->away);
    feed("301", "bob ::-)");
    EXPECT_EQ(conn_.whois->away.value_or("(none)"), ":-)");
}

// Every field taken from the network is escaped, including '&' itself, which is why "&amp;" comes
// out as "&amp;amp;". The first loop checks that no raw tag survives, and the second checks that
// each escaped form does appear.
TEST_F(WhoisParts, NetworkTextNeverBecomesMarkup)
{
    feed("311", "<i>x u <b>host</b> * :<script>&amp;");
    feed("312", "<i>x <srv> :<u>info</u>");
    feed("319", "<i>x :@#<a>");
    feed("301", "<i>x :<br>");
    feed("378", "<i>x :<hr>");
    const std::string r = report();
    for (const char *raw : {"<i>x", "<b>host</b>", "<script>", "<srv>", "<u>", "<a>", "<hr>"})
        EXPECT_EQ(r.find(raw), std::string::npos) << raw << "\n" << r;
    for (const char *escaped :
         {"<b>&lt;i&gt;x</b>", "&lt;b&gt;host&lt;/b&gt;", "&lt;script&gt;&amp;amp;", "&lt;srv&gt;",
          "&lt;u&gt;info", "~rankoperator~ &lt;a&gt; ", "reason: &lt;br&gt;", "&lt;hr&gt;"})
        EXPECT_NE(r.find(escaped), std::string::npos) << escaped << "\n" << r;
}
