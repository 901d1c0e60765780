// The keys that move between conversations: Alt+1..9 and Alt+0 pick a tab, Ctrl+PgUp/PgDn
// and Ctrl+Tab/Ctrl+Shift+Tab go round, Ctrl+W closes; all from the input box.
#include "conversation/chat_cont.h"
#include "conversation/windows.h"
#include "paired_connection.h"
#include "qw_test.h"
#include "runtime/app_state.h"
#include "runtime/locks.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

// conversation_key is checked on its own, with no widgets. Alt with digit d selects index d-1, and
// Alt+0 selects index 9. Ctrl with a digit, or Alt+Shift with a digit, gives NONE, so the key
// stays with the input box.
TEST(ConversationKeys, WhatEachKeyAsksFor)
{
    using K = ConversationKey;
    const guint ctrl = GDK_CONTROL_MASK, shift = GDK_SHIFT_MASK, alt = GDK_MOD1_MASK;
    struct Case {
        const char *desc;
        guint keyval, mods;
        K::Action action;
        // Read only for SELECT rows; other rows carry 0 there, and it is never compared.
        int index;
    } cases[] = {
        {"Alt+1 is the first tab", GDK_1, alt, K::SELECT, 0},
        {"Alt+9 the ninth", GDK_9, alt, K::SELECT, 8},
        {"Alt+0 the tenth", GDK_0, alt, K::SELECT, 9},
        {"Ctrl+1 is no choice", GDK_1, ctrl, K::NONE, 0},
        {"Alt+Shift+1 neither", GDK_1, alt | shift, K::NONE, 0},
        {"Ctrl+Page Down", GDK_Page_Down, ctrl, K::NEXT, 0},
        {"Ctrl+Tab", GDK_Tab, ctrl, K::NEXT, 0},
        {"Ctrl+Page Up", GDK_Page_Up, ctrl, K::PREVIOUS, 0},
        {"Ctrl+Shift+Tab as X sends it", GDK_ISO_Left_Tab, ctrl | shift, K::PREVIOUS, 0},
        {"Ctrl+Shift+Tab as a plain Tab", GDK_Tab, ctrl | shift, K::PREVIOUS, 0},
        {"Tab alone completes nicks", GDK_Tab, 0, K::NONE, 0},
        {"Page Down alone scrolls", GDK_Page_Down, 0, K::NONE, 0},
        {"Ctrl+W", GDK_w, ctrl, K::CLOSE, 0},
        {"Ctrl+Shift+W is not it", GDK_W, ctrl | shift, K::NONE, 0},
        {"W alone is typing", GDK_w, 0, K::NONE, 0},
    };
    for (const Case &c : cases) {
        // Each failure is reported with the row's description.
        SCOPED_TRACE(c.desc);
        const K got = conversation_key(c.keyval, c.mods);
        EXPECT_EQ(got.action, c.action);
        // For actions other than SELECT the returned index is not checked.
        if (c.action == K::SELECT) {
            EXPECT_EQ(got.index, c.index);
        }
    }
}

namespace
{

// Rooms are opened through chat_cont_new on the paired connection, so real tabs or windows take
// the keys.
class Keys : public PairedConnection
{
  protected:
    // Rooms r1..rn, in tabs or in windows of their own.
    void open(int n, bool tabs)
    {
        // Set before any room exists, because the rooms' placement in tabs or in their own windows
        // depends on it.
        account_->use_tabs = tabs;
        for (int i = 1; i <= n; ++i)
            rooms_.push_back(chat_cont_new("r" + std::to_string(i), &conn_, CHAT_CONT_ROOM));
        // Lets the new tabs or windows appear before a test picks a page or gives focus.
        pump_pending();
    }

    int current_tab()
    {
        // The tests rely on page i holding rooms_[i], because the rooms are opened in that order.
        return gtk_notebook_get_current_page(GTK_NOTEBOOK(app_state.tabs_notebook));
    }

    // A key pressed while the keyboard is in the current tab's input box.
    void press_in_tabs(guint keyval, guint state)
    {
        ChatCont *cont = rooms_[static_cast<size_t>(current_tab())];
        // The key must arrive while the input box has the keyboard. The ASSERT leaves the helper
        // if focus was not taken.
        gtk_widget_grab_focus(cont->input_view);
        ASSERT_TRUE(gtk_widget_is_focus(cont->input_view));
        // Sent to the tabs window itself. A failed ASSERT in a void helper only returns from the
        // helper, so the calling test goes on.
        ASSERT_TRUE(send_key(app_state.tabs_window, keyval, state));
    }

    // The rooms in the order they were opened, r1 first.
    std::vector<ChatCont *> rooms_;
};

} // namespace

TEST_F(Keys, InTheTabsWindowEachKeyPicksItsTabFromTheInputBox)
{
    open(10, true);
    // Starts on the third tab, so that the first Alt+5 has to move.
    gtk_notebook_set_current_page(GTK_NOTEBOOK(app_state.tabs_notebook), 2);
    const guint ctrl = GDK_CONTROL_MASK, alt = GDK_MOD1_MASK;
    // In order: each starts where the one before left the tabs.
    struct Step {
        const char *desc;
        guint keyval, state;
        int tab_after;
    } steps[] = {
        {"Alt+5", GDK_5, alt, 4},
        {"Alt+1", GDK_1, alt, 0},
        {"Alt+0: the tenth", GDK_0, alt, 9},
        {"Ctrl+Page Down past the last goes round", GDK_Page_Down, ctrl, 0},
        {"Ctrl+Page Up before the first goes round", GDK_Page_Up, ctrl, 9},
        {"Ctrl+Tab", GDK_Tab, ctrl, 0},
        {"Ctrl+Tab again", GDK_Tab, ctrl, 1},
        {"Ctrl+Shift+Tab", GDK_ISO_Left_Tab, ctrl | GDK_SHIFT_MASK, 0},
        {"Alt+9", GDK_9, alt, 8},
    };
    // Traced: Alt+0 leaves tab 9, Ctrl+PgDn wraps to 0, Ctrl+PgUp wraps back to 9, Ctrl+Tab goes
    // to 0 and then 1, and Ctrl+Shift+Tab returns to 0.
    for (const Step &s : steps) {
        SCOPED_TRACE(s.desc);
        press_in_tabs(s.keyval, s.state);
        EXPECT_EQ(current_tab(), s.tab_after);
        // The keyboard follows into the chosen tab's input box.
        EXPECT_TRUE(gtk_widget_is_focus(rooms_[static_cast<size_t>(current_tab())]->input_view));
        // The key went to the tabs, not into the box.
        EXPECT_EQ(view_text(rooms_[static_cast<size_t>(current_tab())]->input_view), "");
    }
}

TEST_F(Keys, AltWithATabNumberBeyondTheLastChangesNothing)
{
    open(3, true);
    gtk_notebook_set_current_page(GTK_NOTEBOOK(app_state.tabs_notebook), 1);
    // With three tabs the highest index is 2. Alt+4 asks for 3, Alt+9 for 8 and Alt+0 for 9, so
    // tab 1 stays current for each key.
    for (guint keyval : {GDK_4, GDK_9, GDK_0}) {
        press_in_tabs(keyval, GDK_MOD1_MASK);
        EXPECT_EQ(current_tab(), 1);
    }
}

TEST_F(Keys, CtrlWClosesTheCurrentTabAndLeavesItsRoom)
{
    open(3, true);
    gtk_notebook_set_current_page(GTK_NOTEBOOK(app_state.tabs_notebook), 1);
    // Drains what the connection has sent so far, so the later sent() holds only what Ctrl+W
    // caused.
    sent();
    press_in_tabs(GDK_w, GDK_CONTROL_MASK);
    // The closed tab's room can no longer be found, while its neighbours remain.
    EXPECT_EQ(chat_cont_find(CHAT_CONT_ROOM, "r2"), nullptr);
    EXPECT_NE(chat_cont_find(CHAT_CONT_ROOM, "r1"), nullptr);
    EXPECT_NE(chat_cont_find(CHAT_CONT_ROOM, "r3"), nullptr);
    EXPECT_EQ(sent(), "PART #r2\r\n");
}

TEST_F(Keys, InWindowsTheKeysGoRoundTheWindowsAndCtrlWAsksFirst)
{
    open(3, false);
    // With tabs off each room has a toplevel of its own, distinct from the tabs window.
    GtkWidget *first = GTK_WIDGET(chat_cont_toplevel(rooms_[0]));
    ASSERT_NE(first, app_state.tabs_window);
    gtk_widget_grab_focus(rooms_[0]->input_view);
    // Ctrl+PgDn from r1 moves to r2's window and puts its input box in focus.
    ASSERT_TRUE(send_key(first, GDK_Page_Down, GDK_CONTROL_MASK));
    GtkWindow *second = chat_cont_toplevel(rooms_[1]);
    EXPECT_EQ(gtk_window_get_focus(second), rooms_[1]->input_view);
    ASSERT_TRUE(send_key(GTK_WIDGET(second), GDK_Page_Up, GDK_CONTROL_MASK));
    // Ctrl+PgUp from r2 goes back to r1, and from r1 it wraps round to r3.
    ASSERT_TRUE(send_key(first, GDK_Page_Up, GDK_CONTROL_MASK));
    EXPECT_EQ(gtk_window_get_focus(chat_cont_toplevel(rooms_[2])), rooms_[2]->input_view);

    // The window's own question; no keeps it.
    {
        // The recorder answers the question with Cancel, so r1 stays open.
        DialogRecorder dialogs({{"Close window?", GTK_RESPONSE_CANCEL}});
        ASSERT_TRUE(send_key(first, GDK_w, GDK_CONTROL_MASK));
        EXPECT_TRUE(dialogs.saw("Close window?"));
        EXPECT_NE(chat_cont_find(CHAT_CONT_ROOM, "r1"), nullptr);
    }
    // Drains the output so that only the PART from the accepted close is compared.
    sent();
    {
        // Answering OK closes the window, which removes r1 and sends its PART.
        DialogRecorder dialogs({{"Close window?", GTK_RESPONSE_OK}});
        ASSERT_TRUE(send_key(first, GDK_w, GDK_CONTROL_MASK));
        EXPECT_TRUE(dialogs.saw("Close window?"));
    }
    EXPECT_EQ(chat_cont_find(CHAT_CONT_ROOM, "r1"), nullptr);
    EXPECT_EQ(sent(), "PART #r1\r\n");
}
