// Tests that look at what the program draws. They leave their screenshots in
// <build>/e2e-shots for a person to look at.
#include "accounts/account.h"
#include "conversation/chat_cont.h"
#include "conversation/display.h"
#include "conversation/nick_list.h"
#include "conversation/windows.h"
#include "irc/connection.h"
#include "qw_test.h"
#include "runtime/app_state.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace
{

// Starts the app in a temporary program directory. Gives it one account with nick "me" and a
// Connection that points at that account, for rooms to be built on.
class RoomScreens : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        start_app_in(dir_);
        account_ = account_new();
        account_->nick = "me";
        conn_.account = account_.get();
    }
    void TearDown() override
    {
        // The loop walks a copy, so it stays valid even if destroying a window takes its
        // conversation out of app_state.conversations.
        const std::list<ChatCont *> open = app_state.conversations;
        for (ChatCont *c : open) {
            // The fixture's connection is unhooked from each conversation before its window is
            // destroyed.
            c->conn = nullptr;
            gtk_widget_destroy(c->root);
        }
    }
    TempProgramDir dir_;
    std::unique_ptr<Account> account_;
    Connection conn_;
};

} // namespace
namespace
{

// How many pixels of the window are close to the colour.
int pixels_near(GtkWidget *window, guint8 r, guint8 g, guint8 b, const char *shot)
{
    // Lets pending resizes and draws run before the window is rendered.
    pump_for(300);
    // A snapshot renders the widgets afresh, so another window over this one (tests may
    // run side by side on one display) cannot spoil the picture.
    GdkPixmap *snapshot = gtk_widget_get_snapshot(window, nullptr);
    if (!snapshot)
        return 0;
    int w = 0, h = 0;
    gdk_drawable_get_size(snapshot, &w, &h);
    GdkPixbuf *pb = gdk_pixbuf_get_from_drawable(nullptr, snapshot, nullptr, 0, 0, 0, 0, w, h);
    g_object_unref(snapshot);
    if (!pb)
        return 0;
    // Every shot is also written under the build folder. A later call with the same name
    // overwrites the earlier picture.
    const std::string dir = std::string(QW_BUILD_DIR) + "/e2e-shots";
    g_mkdir_with_parents(dir.c_str(), 0755);
    gdk_pixbuf_save(pb, (dir + "/" + shot).c_str(), "png", nullptr, nullptr);
    int count = 0;
    const int stride = gdk_pixbuf_get_rowstride(pb), n = gdk_pixbuf_get_n_channels(pb);
    const guint8 *px = gdk_pixbuf_get_pixels(pb);
    // Counts pixels whose red, green and blue each differ from the target by less than 40. For
    // example, for target (255,255,0), the pixel (230,250,30) counts, with differences 25, 5 and
    // 30.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Uses the row stride, since rows may be padded past w*n bytes. n is 3 without alpha
            // and 4 with alpha.
            const guint8 *p = px + y * stride + x * n;
            count += std::abs(p[0] - r) < 40 && std::abs(p[1] - g) < 40 && std::abs(p[2] - b) < 40;
        }
    g_object_unref(pb);
    return count;
}

} // namespace

TEST_F(RoomScreens, FormattedMessagesRenderInBothModes)
{
    ChatCont *room = chat_cont_new("lobby", &conn_, CHAT_CONT_ROOM);
    for (const char *nick : {"alice", "bob", "carol"})
        chat_cont_add_chatter(room, nick);
    chat_cont_open_room("lobby", &conn_);
    chat_cont_show_message(room, "alice",
                           "Hello \x02"
                           "everyone\x02, welcome!");
    chat_cont_show_message(room, "bob",
                           "\x03"
                           "4,8red on yellow\x03 and \x1funderlined\x1f");
    // A message in the client's own colour format. The tabs check below expects it to show blue
    // text.
    chat_cont_show_message(room, "bob",
                           "\x10"
                           "0000FF\x13"
                           "blue by our own code");
    chat_cont_show_action("carol", room, "waves at everybody");
    chat_cont_show_message(room, "carol", "\x08italic\x08 and plain");
    GtkWidget *window = GTK_WIDGET(chat_cont_toplevel(room));
    gtk_window_resize(GTK_WINDOW(window), 700, 420);
    // More than 50 near-yellow pixels show that the background of bob's "red on yellow" text was
    // drawn.
    EXPECT_GT(pixels_near(window, 255, 255, 0, "room-window.png"), 50) << "yellow background";

    // The same room is then shown as a tab. The tabs window is unmaximized first so that the
    // 700x420 resize takes effect.
    windows_to_tabs();
    gtk_window_unmaximize(GTK_WINDOW(app_state.tabs_window));
    gtk_window_resize(GTK_WINDOW(app_state.tabs_window), 700, 420);
    EXPECT_GT(pixels_near(app_state.tabs_window, 255, 255, 0, "room-tabs.png"), 50);
    EXPECT_GT(pixels_near(app_state.tabs_window, 0, 0, 255, "room-tabs.png"), 20) << "blue text";
}

TEST_F(RoomScreens, EveryRankHasItsBadgeInTheNickList)
{
    ChatCont *room = chat_cont_new("lobby", &conn_, CHAT_CONT_ROOM);
    // The great operator is set as "olga" for the chatter added as "Olga". The red count below
    // needs that lookup to find her.
    for (const char *nick : {"zara", "quinn", "Olga", "hank", "vic", "adam", "me", "Bea"})
        chat_cont_add_chatter(room, nick);
    chat_cont_set_chat_owner(room, "quinn", 1);
    chat_cont_set_great_operator(room, "olga", 1);
    chat_cont_set_operator(room, "me", 1);
    chat_cont_set_half_operator(room, "hank", 1);
    chat_cont_set_citizen(room, "vic", 1);
    chat_cont_open_room("lobby", &conn_);
    GtkWidget *window = GTK_WIDGET(chat_cont_toplevel(room));
    gtk_window_resize(GTK_WINDOW(window), 600, 400);
    // The badges' own colours: the owner's gold crown, the great operator's red and the
    // half-operator's green.
    EXPECT_GT(pixels_near(window, 252, 204, 40, "room-ranks.png"), 5) << "owner's crown";
    EXPECT_GT(pixels_near(window, 214, 36, 40, "room-ranks.png"), 10) << "great operator";
    EXPECT_GT(pixels_near(window, 50, 180, 70, "room-ranks.png"), 10) << "half-operator";
}
