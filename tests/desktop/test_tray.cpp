#include "buddylist/buddy_list.h"
#include "buddylist/tray.h"
#include "desktop/flash.h"
#include "desktop_support.h"
#include "irc/connection.h"
#include "live_net.h"
#include "qw_config.h"
#include "qw_test.h"
#include "runtime/app_state.h"

#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

using testnet::LineMatch;

namespace
{

// The urgency bit of the ICCCM's WM_HINTS flags.
constexpr long URGENCY_FLAG = 1L << 8;

bool iconified(GtkWidget *window)
{
    GdkWindow *w = gtk_widget_get_window(window);
    return w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_ICONIFIED);
}

std::string xid(GtkWidget *window)
{
    return std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(window)));
}

// Clicks that have reached the icon, by button and kind.
struct Clicks {
    int presses = 0;
    int double_presses = 0;
    int releases = 0;
};
Clicks clicks;

gboolean count_click(GSignalInvocationHint *, guint n, const GValue *values, gpointer)
{
    if (n < 2)
        return TRUE;
    auto *event = static_cast<GdkEventButton *>(g_value_get_boxed(&values[1]));
    if (event->type == GDK_BUTTON_PRESS)
        clicks.presses++;
    else if (event->type == GDK_2BUTTON_PRESS)
        clicks.double_presses++;
    else if (event->type == GDK_BUTTON_RELEASE)
        clicks.releases++;
    return TRUE;
}

// The program logged in as alice, with or without tray_opt, beside a notification area
// or not.
class Tray : public LiveNet
{
  protected:
    void SetUp() override {}

    void start(bool tray_opt, bool tray_host)
    {
        if (tray_host)
            start_host();
        std::string error;
        ASSERT_TRUE(net_.start(&error)) << error;
        std::string block = account_block(net_.port());
        block.insert(block.find("acc_block_end"),
                     std::string("acc_tray_opt/") + (tray_opt ? "1" : "0") + "\r\n");
        write_file(dir_.file("conf.lnk"), block);
        start_app_in(dir_);
        ASSERT_NE(tray_icon(), nullptr);
        for (const char *signal : {"button-press-event", "button-release-event"})
            g_signal_add_emission_hook(g_signal_lookup(signal, GTK_TYPE_STATUS_ICON), 0,
                                       count_click, nullptr, nullptr);
        ASSERT_NE(login_completely(), 0);
        bl_ = app_state.current_buddy_list;
        ASSERT_NE(bl_, nullptr);
        ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(bl_->window); }));
        keep_off_the_tray(bl_->window);
        if (tray_host) {
            ASSERT_TRUE(pump_until(tray_embedded)) << "the icon never reached the tray";
        }
    }

    void TearDown() override
    {
        LiveNet::TearDown();
        if (host_)
            end_process(host_);
    }

    void start_host()
    {
        host_ = start_tray_host();
        ASSERT_NE(host_, 0);
    }

    void stop_host()
    {
        end_process(host_);
        host_ = 0;
    }

    // No window manager places windows here: they open in the corner where the tray is,
    // and a click meant for the icon would land on them.
    static void keep_off_the_tray(GtkWidget *window)
    {
        gtk_window_move(GTK_WINDOW(window), 400, 200);
        gdk_display_sync(gdk_display_get_default());
        pump_pending();
    }

    // What a window manager does when the user minimises a window: it unmaps it. Waits
    // until the window itself has heard that it is minimised.
    void minimise()
    {
        int heard = 0;
        const gulong id = g_signal_connect(
            bl_->window, "window-state-event",
            G_CALLBACK(+[](GtkWidget *, GdkEventWindowState *event, int *count) -> gboolean {
                if (event->changed_mask & event->new_window_state & GDK_WINDOW_STATE_ICONIFIED)
                    ++*count;
                return FALSE;
            }),
            &heard);
        EXPECT_TRUE(run({"xdotool", "windowunmap", xid(bl_->window)}));
        EXPECT_TRUE(pump_until([&] { return heard > 0; }));
        g_signal_handler_disconnect(bl_->window, id);
        pump_pending();
    }

    // Clicks on the icon with the real pointer, and waits until GTK has handled it.
    void click_icon(const std::string &button, int times = 1)
    {
        GdkRectangle area;
        ASSERT_TRUE(gtk_status_icon_get_geometry(tray_icon(), nullptr, &area, nullptr));
        const int releases = clicks.releases + times;
        ASSERT_TRUE(run({"xdotool", "mousemove", std::to_string(area.x + area.width / 2),
                         std::to_string(area.y + area.height / 2), "click", "--repeat",
                         std::to_string(times), "--delay", "60", button}));
        ASSERT_TRUE(pump_until([&] { return clicks.releases >= releases; }));
        pump_pending();
    }

    bool in_tray() { return !gtk_widget_get_visible(bl_->window) && bl_->in_tray; }

    pid_t host_ = 0;
    BuddyList *bl_ = nullptr;
};

} // namespace

TEST_F(Tray, TheIconSitsInTheNotificationAreaWithItsTip)
{
    start(false, true);
    GtkStatusIcon *icon = tray_icon();
    EXPECT_TRUE(gtk_status_icon_is_embedded(icon));
    EXPECT_TRUE(gtk_status_icon_get_visible(icon));
    gchar *tip = gtk_status_icon_get_tooltip_text(icon);
    EXPECT_STREQ(tip, (std::string("Quillwave Beta, version ") + QW_VERSION).c_str());
    g_free(tip);
    GdkRectangle area;
    ASSERT_TRUE(gtk_status_icon_get_geometry(icon, nullptr, &area, nullptr));
    EXPECT_GT(area.width, 0);
    EXPECT_GT(area.height, 0);
    // The program's own picture.
    GdkPixbuf *shown = gtk_status_icon_get_pixbuf(icon);
    ASSERT_NE(shown, nullptr);
    GdkPixbuf *file = gdk_pixbuf_new_from_file(dir_.file("imgs/quillwave.ico").c_str(), nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(shown), gdk_pixbuf_get_width(file));
    g_object_unref(file);
}

// Minimising with and without the option; each case is a program of its own.
class TrayMinimise : public Tray, public ::testing::WithParamInterface<bool>
{
};

TEST_P(TrayMinimise, HidesTheBuddyListOnlyWithTheOption)
{
    const bool option = GetParam();
    start(option, true);
    minimise();
    pump_pending();
    if (option) {
        EXPECT_TRUE(in_tray());
        EXPECT_FALSE(gtk_widget_get_mapped(bl_->window));
    } else {
        EXPECT_TRUE(iconified(bl_->window));
        EXPECT_TRUE(gtk_widget_get_visible(bl_->window)) << "not left on the taskbar";
        EXPECT_EQ(bl_->in_tray, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(TrayOption, TrayMinimise, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "On" : "Off";
                         });

TEST_F(Tray, OnlyADoubleClickBringsTheBuddyListBack)
{
    start(true, true);
    minimise();
    ASSERT_TRUE(in_tray());
    for (const char *button : {"1", "2", "3"}) {
        SCOPED_TRACE(std::string("single click of button ") + button);
        click_icon(button);
        EXPECT_TRUE(in_tray());
    }
    EXPECT_EQ(clicks.double_presses, 0);
    click_icon("1", 2);
    EXPECT_EQ(clicks.double_presses, 1);
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(bl_->window); }));
    EXPECT_EQ(bl_->in_tray, 0);
    EXPECT_FALSE(iconified(bl_->window));
    // Presented: in front with the keyboard.
    EXPECT_TRUE(pump_until([&] { return gtk_window_is_active(GTK_WINDOW(bl_->window)) != 0; }));

    // And the next minimise takes it into the tray again.
    minimise();
    EXPECT_TRUE(in_tray());
}

TEST_F(Tray, WithoutANotificationAreaTheBuddyListStaysReachable)
{
    start(true, false);
    EXPECT_FALSE(tray_embedded());
    minimise();
    pump_pending();
    EXPECT_TRUE(iconified(bl_->window));
    EXPECT_TRUE(gtk_widget_get_visible(bl_->window)) << "hidden with no icon to bring it back";
    EXPECT_EQ(bl_->in_tray, 0);

    // A tray that appears takes in the minimised buddy list.
    start_host();
    ASSERT_TRUE(pump_until(tray_embedded));
    ASSERT_TRUE(pump_until([&] { return in_tray(); }));

    // A tray that goes away gives it back.
    stop_host();
    ASSERT_TRUE(pump_until([] { return !tray_embedded(); }));
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_visible(bl_->window) != 0; }));
    EXPECT_EQ(bl_->in_tray, 0);

    // When the tray comes back (a desktop session restarting its panel), so does the
    // icon, and minimising takes the buddy list into it again.
    start_host();
    ASSERT_TRUE(pump_until(tray_embedded));
    minimise();
    ASSERT_TRUE(pump_until([&] { return in_tray(); }));
}

TEST_F(Tray, ADoubleClickWithoutABuddyListDoesNothing)
{
    start_host();
    std::string error;
    ASSERT_TRUE(net_.start(&error)) << error;
    start_app_in(dir_);
    keep_off_the_tray(app_state.login_window);
    ASSERT_TRUE(pump_until(tray_embedded));
    for (const char *signal : {"button-press-event", "button-release-event"})
        g_signal_add_emission_hook(g_signal_lookup(signal, GTK_TYPE_STATUS_ICON), 0, count_click,
                                   nullptr, nullptr);
    click_icon("1", 2);
    EXPECT_EQ(clicks.double_presses, 1);
    EXPECT_EQ(app_state.current_buddy_list, nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(app_state.login_window));
}

TEST(Flash, TheUrgencyHintLastsUntilTheWindowHasTheFocus)
{
    gtk_init(nullptr, nullptr);
    GtkWidget *other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(window);
    gtk_widget_show(other);
    gtk_window_present(GTK_WINDOW(other));
    ASSERT_TRUE(pump_until([&] { return gtk_window_is_active(GTK_WINDOW(other)) != 0; }));

    // The hint as the desktop reads it: the urgency flag of the window's WM_HINTS.
    auto urgent_on_x = [&] {
        gdk_display_sync(gdk_display_get_default());
        GdkAtom hints = gdk_atom_intern_static_string("WM_HINTS");
        GdkAtom type;
        gint format = 0, length = 0;
        guchar *data = nullptr;
        bool urgent = false;
        if (gdk_property_get(gtk_widget_get_window(window), hints, hints, 0, 9, FALSE, &type,
                             &format, &length, &data) &&
            format == 32 && length >= int(sizeof(long)))
            urgent = reinterpret_cast<long *>(data)[0] & URGENCY_FLAG;
        g_free(data);
        return urgent;
    };
    EXPECT_FALSE(urgent_on_x());
    flash_window(window);
    EXPECT_TRUE(gtk_window_get_urgency_hint(GTK_WINDOW(window)));
    EXPECT_TRUE(urgent_on_x());
    // Still asking while something else has the focus.
    pump_for(300);
    EXPECT_TRUE(urgent_on_x());

    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(pump_until([&] { return gtk_window_is_active(GTK_WINDOW(window)) != 0; }));
    EXPECT_FALSE(gtk_window_get_urgency_hint(GTK_WINDOW(window)));
    EXPECT_FALSE(urgent_on_x());

    // A window that has the focus already is not flashed.
    flash_window(window);
    EXPECT_FALSE(urgent_on_x());
    gtk_widget_destroy(window);
    gtk_widget_destroy(other);
}
