// Tests that need the keyboard focus of the display to themselves: their program runs
// alone (see tests/CMakeLists.txt), since the windows of tests running beside them would
// take the focus at any moment.
#include "dialogs/dialogs.h"
#include "qw_test.h"
#include "runtime/app_state.h"

#include <functional>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace
{

// Whether cond holds without a break for steady_ms at some time within timeout_ms,
// running the main loop meanwhile.
bool held_for(int steady_ms, int timeout_ms, const std::function<bool()> &cond)
{
    const gint64 end = g_get_monotonic_time() + gint64(timeout_ms) * 1000;
    gint64 since = 0;
    while (g_get_monotonic_time() < end) {
        pump_for(50);
        const gint64 now = g_get_monotonic_time();
        if (!cond())
            since = 0;
        else if (since == 0)
            since = now;
        else if (now - since >= gint64(steady_ms) * 1000)
            return true;
    }
    return false;
}

class KeepOnTop : public ::testing::Test
{
  protected:
    void SetUp() override { start_app_in(dir_); }
    TempProgramDir dir_;
};

} // namespace

TEST_F(KeepOnTop, OnlyTheNewestOfNestedDialogsIsKeptOnTop)
{
    static bool inner_active, outer_active_after, outer_raised_again;
    inner_active = outer_active_after = outer_raised_again = false;
    after_ms(200, [] {
        after_ms(300, [] {
            GtkWidget *outer = find_window_titled("Outer");
            GtkWidget *inner = find_window_titled("Inner");
            ASSERT_NE(outer, nullptr);
            ASSERT_NE(inner, nullptr);
            ASSERT_EQ(app_state.open_dialogs.size(), 2u);
            EXPECT_EQ(app_state.open_dialogs.front()->dialog, inner);
            // Hand the focus to the older one; the registry must take it back and keep it
            // there over several of its rounds. Other programs on the same display may take
            // the focus for a moment, so a steady stretch is waited for, not one sample.
            gtk_window_present(GTK_WINDOW(outer));
            inner_active = held_for(1200, 8000, [inner, outer] {
                return gtk_window_is_active(GTK_WINDOW(inner)) &&
                       !gtk_window_is_active(GTK_WINDOW(outer));
            });
            gtk_dialog_response(GTK_DIALOG(inner), GTK_RESPONSE_CANCEL);
        });
        message_dialog("Inner", "newer", nullptr);
        GtkWidget *outer = find_window_titled("Outer");
        outer_raised_again =
            held_for(600, 8000, [outer] { return gtk_window_is_active(GTK_WINDOW(outer)); });
        gtk_dialog_response(GTK_DIALOG(outer), GTK_RESPONSE_CANCEL);
    });
    message_dialog("Outer", "older", nullptr);
    EXPECT_TRUE(inner_active);
    EXPECT_TRUE(outer_raised_again);
    EXPECT_TRUE(app_state.open_dialogs.empty());
    pump_for(700); // the timers see their entries closed and free them
}
