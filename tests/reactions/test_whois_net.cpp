/*
 * These tests check how the client turns WHOIS replies into a "WhoIs" report window and where it
 * sends away replies. The replies are either injected as server numerics or come from real lookups
 * on the test network. WhoisNet sets the time zone to UTC before the base setup so that sign-on
 * times print predictably, then logs in completely. reply injects numerics addressed to alice, and
 * next_report waits for the report window, reads its text with rank pictures as {~name~} tokens,
 * and destroys it. Other helpers wait for text to appear, wait for the clock to pass a second, or
 * count occurrences.
 */
#include "conversation/chat_cont.h"
#include "conversation/compose.h"
#include "irc/connection.h"
#include "irc/whois.h"
#include "live_net.h"
#include "qw_test.h"
#include "qwhtml/gtkqwhtml.h"
#include "runtime/app_state.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <regex>

using namespace std::chrono_literals;
using testnet::LineMatch;

namespace
{

// A line break and the four spaces the report indents with.
const std::string INDENT = "\n    ";

// Searches the window's widget tree for the view that holds the report text.
GtkWidget *find_view(GtkWidget *root)
{
    return find_widget(root, [](GtkWidget *w) { return GTK_IS_QWHTML(w); });
}

// Logged in with the buddy list up; sign-on times read in UTC.
class WhoisNet : public LiveNet
{
  protected:
    void SetUp() override
    {
        // TZ is set and applied before the client starts, so the expected "… UTC" times match.
        setenv("TZ", "UTC", 1);
        tzset();
        LiveNet::SetUp();
        if (HasFatalFailure())
            return;
        id_ = login_completely();
        ASSERT_NE(id_, 0);
    }

    // A server reply to the client, as the network would word it.
    void reply(const std::string &numeric, const std::string &rest)
    {
        // For example, reply("311", "zed …") sends ":irc.quillwave.test 311 alice zed …".
        net_.send_line(id_, ":irc.quillwave.test " + numeric + " alice " + rest);
    }

    // The text of the next report window, which is closed afterwards.
    std::string next_report()
    {
        // A missing window or view gives a marker string instead of a failure, so the comparison
        // in the test shows what was missing. Destroying the window lets the next call wait for a
        // fresh report.
        GtkWidget *window = wait_window_titled("WhoIs");
        if (!window)
            return "(no WhoIs window)";
        GtkWidget *view = find_view(window);
        std::string text = view ? view_text_with_pictures(view) : "(no view)";
        gtk_widget_destroy(window);
        return text;
    }

    ::testing::AssertionResult shows(ChatCont *cont, const std::string &text)
    {
        if (pump_until(
                [&] { return view_text(cont->output_view).find(text) != std::string::npos; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "not shown: " << text << "\nthe view:\n"
                                             << view_text(cont->output_view);
    }

    // Waits until the network's clock has passed the second of the user's last
    // command, so that the user reads as idle.
    static void let_a_second_pass()
    {
        // Takes the current whole second and waits until it changes, so the idle time can no
        // longer read 0. The regex below requires it to start with 1–9.
        const gint64 second = g_get_real_time() / G_USEC_PER_SEC;
        ASSERT_TRUE(pump_until([&] { return g_get_real_time() / G_USEC_PER_SEC > second; }));
    }

    static size_t occurrences(const std::string &text, const std::string &what)
    {
        size_t n = 0;
        // The search resumes one character past each match, so overlapping matches are counted
        // too.
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    testnet::ClientId id_ = 0;
};

} // namespace

TEST_F(WhoisNet, ReportOfAUserInRoomsWithRanksIdleAndAway)
{
    ASSERT_TRUE(net_.add_user("carol"));
    ASSERT_TRUE(net_.add_user("bob", "bobuser", "bob.example", "Bob the Builder"));
    // bob is first in #den, so he owns it. He gets +o in #hall and is a plain member in #plain.
    // This gives three different rank pictures.
    net_.user_join("bob", "#den"); // first in: chat owner
    net_.user_join("carol", "#hall");
    net_.user_join("bob", "#hall");
    net_.server_mode("#hall", "+o bob");
    net_.user_join("carol", "#plain");
    net_.user_join("bob", "#plain");
    net_.user_away("bob", "gone fishing");
    let_a_second_pass();

    send("WHOIS bob");
    const std::string report = next_report();
    EXPECT_EQ(report.rfind("WhoIs on bob - connecting from bob.example" + INDENT +
                               "Comment: Bob the Builder" + INDENT +
                               "Using server irc.quillwave.test - Quillwave test network" + INDENT +
                               "is in chat rooms: ",
                           0),
              0u)
        << report;
    // Each room behind the picture of the user's rank there; the network lists the
    // rooms in name order.
    EXPECT_NE(report.find("is in chat rooms:  {~rankchat-owner~} den  - {~rankoperator~} hall  - "
                          "{~ranknormal-chatter~} plain " +
                          INDENT),
              std::string::npos)
        << report;
    EXPECT_NE(report.find(INDENT + "is away - reason: gone fishing" + INDENT), std::string::npos)
        << report;
    // The idle count must be nonzero, and the sign-on time must be in month-day, 12-hour clock,
    // year and UTC form, followed by the end line.
    const std::regex idle(INDENT + "has been idle for [1-9][0-9]* seconds? - logged in at "
                                   "[A-Z][a-z]{2} [0-3][0-9] [01][0-9]:[0-5][0-9]:[0-5][0-9] "
                                   "[AP]M 20[0-9]{2} UTC\n"
                                   "End of WhoIs$");
    EXPECT_TRUE(std::regex_search(report, idle)) << report;
    EXPECT_EQ(report.find("registered account"), std::string::npos) << report;
    EXPECT_EQ(report.find("Other information"), std::string::npos) << report;
    ProtectLock protect;
    // Once the report is shown, the connection no longer holds WHOIS state.
    EXPECT_EQ(connection()->whois, nullptr);
}

TEST_F(WhoisNet, RoomsOfTwoRepliesAndAdditionalLinesMakeOneReport)
{
    reply("311", "zed zuser zed.example * :Zed");
    // The rooms come in two 319 replies but must end up in one list. "@" gives the operator
    // picture, "+" the citizen picture, and no prefix the normal one.
    reply("319", "zed :@#a #b");
    reply("319", "zed :+#c");
    // 307 adds the registered-account line. 378 and 320 go under "Other information", and the bold
    // codes in 320 are stripped.
    reply("307", "zed :is identified for this nick");
    reply("378", "zed :is connecting from *@10.1.2.3");
    reply("320", "zed :is a \x02"
                 "friendly\x02 bot");
    reply("318", "zed :End of /WHOIS list.");
    const std::string report = next_report();
    EXPECT_EQ(report, "WhoIs on zed - connecting from zed.example" + INDENT + "Comment: Zed" +
                          INDENT + "is using a registered account" + INDENT +
                          "is in chat rooms:  {~rankoperator~} a  - {~ranknormal-chatter~} b   "
                          "{~rankcitizen~} c " +
                          INDENT + "Other information:" + INDENT + "is connecting from *@10.1.2.3" +
                          INDENT + "is a friendly bot" + "\nEnd of WhoIs");
}

TEST_F(WhoisNet, IdleTimeShowsOnlyWithASignOnTime)
{
    reply("311", "zed zuser zed.example * :Zed");
    // A sign-on time of 0 leaves out the whole idle line.
    reply("317", "zed 500 0 :seconds idle, signon time");
    reply("318", "zed :End of /WHOIS list.");
    std::string report = next_report();
    EXPECT_EQ(report.find("idle"), std::string::npos) << report;
    EXPECT_NE(report.find("End of WhoIs"), std::string::npos) << report;

    reply("311", "zed zuser zed.example * :Zed");
    reply("317", "zed 500 1234567890 :seconds idle, signon time");
    reply("318", "zed :End of /WHOIS list.");
    report = next_report();
    // 500 seconds is 8 minutes and 20 seconds, which shows as "8 minutes".
    EXPECT_NE(report.find(INDENT + "has been idle for 8 minutes - logged in at Feb 13 11:31:30 "
                                   "PM 2009 UTC\nEnd of WhoIs"),
              std::string::npos)
        << report;
}

TEST_F(WhoisNet, EndWithoutTheUserLineSaysNoSuchUser)
{
    send("WHOIS nobody");
    // The server ends the lookup without a 311, so the report only says there is no such user.
    EXPECT_EQ(next_report(), "\nNo such user; could not WHOIS");
    // Parts that come without their 311 are not kept for the next report.
    reply("312", "zed irc.quillwave.test :stray");
    reply("301", "zed :stray away");
    reply("318", "zed :End of /WHOIS list.");
    EXPECT_EQ(next_report(), "\nNo such user; could not WHOIS");
}

TEST_F(WhoisNet, AwayReplyGoesToAnOpenPrivateConversationOnly)
{
    ASSERT_TRUE(net_.add_user("bob"));
    ASSERT_TRUE(net_.add_user("carol"));
    net_.user_say("bob", "alice", "hello alice");
    ChatCont *cont = nullptr;
    ASSERT_TRUE(pump_until([&] { return (cont = chat_cont_find(CHAT_CONT_PRIVATE, "bob")); }));
    net_.user_away("bob", "out \x02to\x02 lunch");
    net_.user_away("carol", "elsewhere");

    // Both users are away. carol's reply comes first and opens no conversation, and bob's reply
    // appears in his open conversation with the bold stripped.
    send("PRIVMSG carol :are you there?");
    send("PRIVMSG bob :are you there?");
    ASSERT_TRUE(shows(cont, "\nChatter is away: out to lunch"));
    // carol's answer came first: it opened nothing.
    EXPECT_EQ(chat_cont_find(CHAT_CONT_PRIVATE, "carol"), nullptr);

    // Inside a WHOIS the away text belongs to the report, not to the conversation.
    send("WHOIS bob");
    const std::string report = next_report();
    EXPECT_NE(report.find("is away - reason: out to lunch"), std::string::npos) << report;
    // During the WHOIS, bob's away text goes into the report, so the conversation still shows
    // exactly one away line.
    EXPECT_EQ(occurrences(view_text(cont->output_view), "Chatter is away"), 1u)
        << view_text(cont->output_view);
}

TEST_F(WhoisNet, ALookupTypedInARoomLeavesTheKeyboardInItsInputBox)
{
    ASSERT_TRUE(net_.add_user("bob"));
    send("JOIN #lobby");
    ChatCont *room = nullptr;
    ASSERT_TRUE(pump_until([&] { return (room = chat_cont_find(CHAT_CONT_ROOM, "lobby")); }));
    GtkWindow *window = chat_cont_toplevel(room);
    ASSERT_NE(window, nullptr);
    gtk_window_present(window);
    gtk_widget_grab_focus(room->input_view);
    // The command is inserted as if typed at the cursor and sent through the input box, so the
    // report is opened from a room.
    gtk_text_buffer_insert_interactive_at_cursor(GTK_QWHTML(room->input_view)->text_buffer,
                                                 "/whois bob", -1, TRUE);
    {
        ProtectLock protect;
        chat_cont_send(room);
    }
    GtkWidget *report = wait_window_titled("WhoIs");
    ASSERT_NE(report, nullptr);
    // The report asks not to be given the keyboard when it appears: the next command
    // typed goes where the last one was.
    EXPECT_FALSE(gtk_window_get_focus_on_map(GTK_WINDOW(report)));
    // The keyboard focus stays on the room's input box after the report window is mapped.
    EXPECT_EQ(gtk_window_get_focus(window), room->input_view);
    gtk_widget_destroy(report);
}
