// Tab completion of nicknames and the history of sent lines in the input box.
#include "conversation/chat_cont.h"
#include "conversation/compose.h"
#include "conversation/display.h"
#include "conversation/input_keys.h"
#include "paired_connection.h"
#include "qw_test.h"
#include "qwhtml/gtkqwhtml.h"
#include "runtime/app_state.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <map>

namespace
{

GtkTextBuffer *buffer(ChatCont *cont)
{
    return GTK_QWHTML(cont->input_view)->text_buffer;
}

void type(ChatCont *cont, const std::string &text)
{
    gtk_text_buffer_insert_interactive_at_cursor(buffer(cont), text.c_str(), -1, TRUE);
}

// A key pressed in the box, as the window system delivers it; whether it was handled.
bool press(ChatCont *cont, guint keyval)
{
    GdkEvent *event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(cont->input_view->window));
    event->key.keyval = keyval;
    event->key.time = GDK_CURRENT_TIME;
    const bool handled = gtk_widget_event(cont->input_view, event);
    gdk_event_free(event);
    return handled;
}

std::string box_markup(ChatCont *cont)
{
    char **lines = gtk_qwhtml_get_markup_lines(GTK_QWHTML(cont->input_view));
    std::string out;
    for (char **l = lines; l && *l; ++l)
        out += (l == lines ? "" : "\n") + std::string(*l);
    g_strfreev(lines);
    return out;
}

class InputKeys : public PairedConnection
{
  protected:
    void SetUp() override
    {
        PairedConnection::SetUp();
        room_ = chat_cont_new("lobby", &conn_, CHAT_CONT_ROOM);
        g_signal_emit_by_name(room_->input_view, "format_function_clear");
        for (const char *nick : {"me", "bob", "Bobby", "alice", "BOBO_x", "carol"})
            chat_cont_add_chatter(room_, nick);
    }
    void send_box()
    {
        ProtectLock protect;
        chat_cont_send(room_);
        sent();
    }
    void clear_box() { gtk_qwhtml_clear_all(GTK_QWHTML(room_->input_view)); }

    ChatCont *room_ = nullptr;
};

} // namespace

TEST(NickCompletions, PrefixesCaseAndRecentActivity)
{
    const std::vector<std::string> nicks = {"me", "bob", "Bobby", "alice", "BOBO_x", "carol"};
    const std::unordered_map<std::string, unsigned long> spoke = {{"bobby", 7}, {"bobo_x", 3}};
    const struct Case {
        const char *prefix;
        std::vector<std::string> expected;
    } cases[] = {
        // The most recently active first, then A to Z with case ignored.
        {"bo", {"Bobby", "BOBO_x", "bob"}},
        {"BOB", {"Bobby", "BOBO_x", "bob"}},
        {"bobb", {"Bobby"}},
        {"a", {"alice"}},
        {"C", {"carol"}},
        // The user's own nick is not offered.
        {"m", {}},
        {"z", {}},
        {"bobbyx", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.prefix);
        EXPECT_EQ(nick_completions(nicks, spoke, c.prefix, "ME"), c.expected);
    }
}

TEST_F(InputKeys, TabCompletesCyclesAndNeverInsertsATab)
{
    chat_cont_show_message(room_, "BOBO_x", "earlier");
    chat_cont_show_message(room_, "Bobby", "latest");
    const struct Case {
        const char *typed;
        int tabs;
        const char *expected;
    } cases[] = {
        {"bo", 1, "Bobby, "},    {"bo", 2, "BOBO_x, "},    {"bo", 3, "bob, "},
        {"bo", 4, "Bobby, "},    {"hi AL", 1, "hi alice"}, {"hi AL", 2, "hi alice"},
        {"hi c", 1, "hi carol"}, {"zz", 1, "zz"},          {"", 1, ""},
        {"hi ", 2, "hi "},       {"me", 1, "me"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " x" + std::to_string(c.tabs));
        clear_box();
        type(room_, c.typed);
        for (int n = 0; n < c.tabs; ++n)
            EXPECT_TRUE(press(room_, GDK_Tab));
        EXPECT_EQ(view_text(room_->input_view), c.expected);
    }
}

// A key typed after a completion starts a new one from the new word.
TEST_F(InputKeys, TypingEndsTheCycle)
{
    type(room_, "al");
    press(room_, GDK_Tab);
    EXPECT_EQ(view_text(room_->input_view), "alice, ");
    press(room_, GDK_b);
    EXPECT_EQ(view_text(room_->input_view), "alice, b");
    press(room_, GDK_Tab);
    EXPECT_EQ(view_text(room_->input_view), "alice, bob");
    press(room_, GDK_Tab);
    EXPECT_EQ(view_text(room_->input_view), "alice, Bobby");
}

TEST_F(InputKeys, UpAndDownWalkTheSentLinesWithTheirFormatting)
{
    std::map<std::string, std::string> markup; // of each line as it was sent
    const auto compose = [&](const std::string &name, const std::string &text, bool bold) {
        if (bold)
            g_signal_emit_by_name(room_->input_view, "format_function_toggle",
                                  gint(QWHTML_FMT_BOLD));
        type(room_, text);
        markup[name] = box_markup(room_);
    };
    compose("one", "one", false);
    send_box();
    compose("two", "two", true);
    ASSERT_NE(markup["two"].find("<b>"), std::string::npos) << markup["two"];
    send_box();
    compose("three", "/me three", false);
    send_box();
    compose("draft", "draft", false);

    const struct Step {
        guint key;
        const char *shown;
    } steps[] = {
        {GDK_Up, "three"},
        {GDK_Up, "two"},
        {GDK_Up, "one"},
        // Past the oldest: it stays.
        {GDK_Up, "one"},
        {GDK_Down, "two"},
        {GDK_Down, "three"},
        // Past the newest: what was being typed comes back, and stays.
        {GDK_Down, "draft"},
        {GDK_Down, "draft"},
        {GDK_Up, "three"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(std::string(s.key == GDK_Up ? "up to " : "down to ") + s.shown);
        press(room_, s.key);
        EXPECT_EQ(box_markup(room_), markup[s.shown]);
    }
    // A line recalled and sent again goes out as it was, formatting included.
    press(room_, GDK_Up);
    EXPECT_EQ(box_markup(room_), markup["two"]);
    ProtectLock protect;
    chat_cont_send(room_);
    EXPECT_EQ(sent(), "PRIVMSG #lobby :\x02two\x02\r\n");
}

TEST_F(InputKeys, HistoryKeepsTheLastHundredLines)
{
    for (int n = 0; n < 105; ++n) {
        type(room_, "line " + std::to_string(n));
        send_box();
    }
    for (int n = 0; n < 150; ++n)
        press(room_, GDK_Up);
    EXPECT_EQ(view_text(room_->input_view), "line 5");
    press(room_, GDK_Down);
    EXPECT_EQ(view_text(room_->input_view), "line 6");
}

// In a box of several lines Up and Down move the cursor, and walk the history only from
// the first or last line.
TEST_F(InputKeys, UpInsideSeveralLinesMovesTheCursor)
{
    type(room_, "sent");
    send_box();
    type(room_, "first\nsecond");
    // The cursor is on the second line: the lines stay.
    press(room_, GDK_Up);
    EXPECT_EQ(view_text(room_->input_view), "first\nsecond");
    GtkTextIter start;
    gtk_text_buffer_get_start_iter(buffer(room_), &start);
    gtk_text_buffer_place_cursor(buffer(room_), &start);
    press(room_, GDK_Up);
    EXPECT_EQ(view_text(room_->input_view), "sent");
}
