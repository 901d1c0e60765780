// The find bar of a conversation: Ctrl+F and "Find..." open it, typing finds the newest
// match, Return and Shift+Return go on to older and newer ones, Escape closes it.
#include "conversation/chat_cont.h"
#include "conversation/display.h"
#include "conversation/find_bar.h"
#include "paired_connection.h"
#include "qw_test.h"
#include "qwhtml/gtkqwhtml.h"
#include "runtime/locks.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

namespace
{

// A key pressed in the conversation's window, as the window system delivers it.
void press(ChatCont *cont, guint keyval, guint state = 0)
{
    ASSERT_TRUE(send_key(GTK_WIDGET(chat_cont_toplevel(cont)), keyval, state));
}

std::string selected_line(ChatCont *cont)
{
    GtkTextBuffer *buffer = GTK_QWHTML(cont->output_view)->text_buffer;
    GtkTextIter start, end;
    if (!gtk_text_buffer_get_selection_bounds(buffer, &start, &end))
        return "";
    gtk_text_iter_set_line_offset(&start, 0);
    if (!gtk_text_iter_ends_line(&end))
        gtk_text_iter_forward_to_line_end(&end);
    char *text = gtk_text_iter_get_text(&start, &end);
    std::string out = text;
    g_free(text);
    return out;
}

std::string status(ChatCont *cont)
{
    return gtk_label_get_text(GTK_LABEL(cont->find_status));
}

// In the tabs window and in a window of its own.
class FindBar : public PairedConnection, public ::testing::WithParamInterface<bool>
{
  protected:
    void SetUp() override
    {
        PairedConnection::SetUp();
        account_->use_tabs = GetParam();
        room_ = chat_cont_new("lobby", &conn_, CHAT_CONT_ROOM);
        {
            ProtectLock protect;
            for (const char *line : {"first hello there", "nothing here", "second Hello",
                                     "more nothing", "third hello"})
                chat_cont_write(room_, std::string("<br>") + line, false);
        }
        GtkWidget *window = GTK_WIDGET(chat_cont_toplevel(room_));
        gtk_window_present(GTK_WINDOW(window));
        ASSERT_TRUE(pump_until([&] {
            return gtk_qwhtml_is_shown(GTK_QWHTML(room_->output_view)) &&
                   view_text(room_->output_view).find("third hello") != std::string::npos;
        }));
        keep_selection_local(room_->output_view);
        pump_pending();
    }
    void type(const char *text)
    {
        gtk_entry_set_text(GTK_ENTRY(room_->find_entry), text);
        pump_pending();
    }

    ChatCont *room_ = nullptr;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Hosts, FindBar, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "Tabs" : "Windows";
                         });

TEST_P(FindBar, CtrlFOpensItAndTypingFindsTheNewestMatch)
{
    EXPECT_FALSE(gtk_widget_get_visible(room_->find_bar));
    gtk_widget_grab_focus(room_->input_view);
    press(room_, GDK_f, GDK_CONTROL_MASK);
    ASSERT_TRUE(gtk_widget_get_visible(room_->find_bar));
    EXPECT_TRUE(gtk_widget_is_focus(room_->find_entry));
    // Nothing to find yet: nothing to go on to.
    EXPECT_FALSE(gtk_widget_is_sensitive(room_->find_older));
    EXPECT_FALSE(gtk_widget_is_sensitive(room_->find_newer));

    type("HELLO");
    EXPECT_EQ(selected_line(room_), "third hello");
    EXPECT_EQ(status(room_), "");
    EXPECT_TRUE(gtk_widget_is_sensitive(room_->find_older));
    EXPECT_TRUE(gtk_widget_is_sensitive(room_->find_newer));

    const struct {
        guint state;
        const char *line;
        const char *status;
    } steps[] = {
        {0, "second Hello", ""},
        {0, "first hello there", ""},
        {0, "third hello", "Reached the top, continued from the bottom"},
        {GDK_SHIFT_MASK, "first hello there", "Reached the bottom, continued from the top"},
        {GDK_SHIFT_MASK, "second Hello", ""},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.line);
        press(room_, GDK_Return, step.state);
        EXPECT_EQ(selected_line(room_), step.line);
        EXPECT_EQ(status(room_), step.status);
        EXPECT_TRUE(gtk_widget_is_focus(room_->find_entry));
    }

    // The buttons do what the keys do.
    gtk_button_clicked(GTK_BUTTON(room_->find_older));
    EXPECT_EQ(selected_line(room_), "first hello there");
    gtk_button_clicked(GTK_BUTTON(room_->find_newer));
    EXPECT_EQ(selected_line(room_), "second Hello");

    type("goodbye");
    EXPECT_EQ(status(room_), "No matches");
    type("");
    EXPECT_EQ(status(room_), "");
    EXPECT_FALSE(gtk_widget_is_sensitive(room_->find_older));
}

TEST_P(FindBar, EscapeClosesItAndTheNextOpeningStartsFromTheNewestLine)
{
    press(room_, GDK_f, GDK_CONTROL_MASK);
    type("hello");
    press(room_, GDK_Return);
    ASSERT_EQ(selected_line(room_), "second Hello");

    press(room_, GDK_Escape);
    EXPECT_FALSE(gtk_widget_get_visible(room_->find_bar));
    EXPECT_TRUE(gtk_widget_is_focus(room_->input_view));

    // Opened again (Ctrl+F is the first test's), the last text stays, selected, so that
    // typing replaces it. Read at once: an entry that loses the display's PRIMARY selection
    // to a test beside this one deselects its text.
    {
        ProtectLock protect;
        find_bar_open(room_);
    }
    int start = 0, end = 0;
    EXPECT_TRUE(gtk_editable_get_selection_bounds(GTK_EDITABLE(room_->find_entry), &start, &end));
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 5);
    EXPECT_TRUE(gtk_widget_get_visible(room_->find_bar));
    EXPECT_TRUE(gtk_widget_is_focus(room_->find_entry));
    press(room_, GDK_Return);
    EXPECT_EQ(selected_line(room_), "third hello");
}

// The same keys in the input box still type and send as before.
TEST_P(FindBar, TheBarLeavesTheInputBoxAlone)
{
    gtk_widget_grab_focus(room_->input_view);
    press(room_, GDK_x);
    press(room_, GDK_Escape);
    EXPECT_FALSE(gtk_widget_get_visible(room_->find_bar));
    EXPECT_EQ(view_text(room_->input_view), "x");
}
