/*
 * Drives the logging menu items of a logged-in session against a live test network. One test
 * toggles Automatic logging from a chat window's menu bar and checks the room's log, the account
 * flag and both notice dialogs. The other has a second user speak in the room, closes every log,
 * then goes from the buddy list's Open logs item through the viewer list to the shown log. The
 * fixture joins the default room and pumps the main loop until its container exists, and
 * menu_item_in finds a menu item by label, submenus included.
 */
#include "accounts/account.h"
#include "buddylist/buddy_list.h"
#include "conversation/chat_cont.h"
#include "conversation/chat_log.h"
#include "irc/connection.h"
#include "live_net.h"
#include "logging/log_writer.h"
#include "logviewer/log_viewer.h"
#include "qw_config.h"
#include "qwhtml/gtkqwhtml.h"
#include "runtime/app_state.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace
{

// The menu item with this label anywhere in a window's menu bar, submenus included.
GtkWidget *menu_item_in(GtkWidget *root, const std::string &label)
{
    GtkWidget *found = nullptr;
    // The predicate rejects every widget once found is set, and a match inside a submenu counts as
    // a hit, so the outer walk stops.
    find_widget(root, [&](GtkWidget *w) {
        if (!GTK_IS_MENU_ITEM(w) || found)
            return false;
        GtkWidget *child = gtk_bin_get_child(GTK_BIN(w));
        if (child && GTK_IS_LABEL(child) && label == gtk_label_get_text(GTK_LABEL(child))) {
            found = w;
            return true;
        }
        // A menu item's submenu is a separate GtkMenu rather than a child in the widget tree, so
        // the walk reaches it only through this recursive call.
        if (GtkWidget *sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(w)))
            found = menu_item_in(sub, label);
        return found != nullptr;
    });
    return found;
}

class LogMenus : public LoggedInNet
{
  protected:
    ChatCont *lobby()
    {
        send("JOIN #" QW_DEFAULT_CHAT);
        ChatCont *room = nullptr;
        // The assignment inside the predicate keeps the latest lookup, so room is whatever
        // chat_cont_find returned when pump_until stopped, and null if the join never arrived.
        pump_until([&] { return (room = chat_cont_find(CHAT_CONT_ROOM, QW_DEFAULT_CHAT)); });
        return room;
    }
};

} // namespace

TEST_F(LogMenus, AutomaticLoggingFlipsEveryConversationAndSaysSo)
{
    ChatCont *room = lobby();
    ASSERT_NE(room, nullptr);
    ASSERT_NE(room->log, nullptr); // a new account logs
    GtkWindow *window = chat_cont_toplevel(room);
    ASSERT_NE(window, nullptr);
    GtkWidget *item = menu_item_in(GTK_WIDGET(window), "Automatic logging");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(gtk_widget_get_sensitive(item));

    // Made before the first activation so both notice dialogs are recorded.
    DialogRecorder dialogs;
    // A new account starts with logging on, so the first activation turns it off and the second
    // turns it back on, leaving the account as it began.
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    EXPECT_EQ(room->log, nullptr);
    EXPECT_EQ(connection()->account->auto_logging, 0);
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    EXPECT_NE(room->log, nullptr);
    EXPECT_EQ(connection()->account->auto_logging, 1);
    ASSERT_EQ(dialogs.seen().size(), 2u);
    EXPECT_EQ(dialogs.seen()[0].title, "Automatic logging");
    // rfind with position 0 is a prefix test: the dialog text may go on after its first sentence.
    EXPECT_EQ(dialogs.seen()[0].text.rfind("Automatic logging has been disabled.", 0), 0u);
    EXPECT_EQ(dialogs.seen()[1].text.rfind("Automatic logging has been enabled.", 0), 0u);
}

TEST_F(LogMenus, OpenLogsListsTheRoomLoggedSinceLogin)
{
    ChatCont *room = lobby();
    ASSERT_NE(room, nullptr);
    net_.add_user("bob");
    net_.user_join("bob", "#" QW_DEFAULT_CHAT);
    net_.user_command("bob", "PRIVMSG #" QW_DEFAULT_CHAT " :hello from bob");
    ASSERT_TRUE(shows(room, "hello from bob"));
    // Closing the logs puts the room's closing line into the file, and the shown log is checked
    // below for both the opened and the closed line.
    log_close_all(); // as Quit does

    GtkWidget *item = menu_item_in(connection()->buddy_list->window, "Open logs");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(gtk_widget_get_sensitive(item));
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    GtkWidget *list = log_viewer_window();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(list)),
              GTK_WINDOW(connection()->buddy_list->window));
    GtkTreeView *tree =
        GTK_TREE_VIEW(find_widget(list, [](GtkWidget *w) { return GTK_IS_TREE_VIEW(w); }));
    GtkTreeModel *model = gtk_tree_view_get_model(tree);
    // Exactly one row, since only the default room has been logged since login.
    ASSERT_EQ(gtk_tree_model_iter_n_children(model, nullptr), 1);
    // The View button acts on the selected row, so the first one is selected first.
    GtkTreePath *first = gtk_tree_path_new_first();
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(tree), first);
    gtk_tree_path_free(first);
    gtk_button_clicked(GTK_BUTTON(find_button(list, "View selected log")));
    GtkWidget *shown = find_window_titled("Chat log of " QW_DEFAULT_CHAT);
    ASSERT_NE(shown, nullptr);
    const std::string text =
        view_text(find_widget(shown, [](GtkWidget *w) { return GTK_IS_QWHTML(w); }));
    EXPECT_NE(text.find("Chatroom log of " QW_DEFAULT_CHAT " opened."), std::string::npos) << text;
    EXPECT_NE(text.find("hello from bob"), std::string::npos) << text;
    EXPECT_NE(text.find("Chatroom log of " QW_DEFAULT_CHAT " closed."), std::string::npos) << text;
    gtk_widget_destroy(shown);
    gtk_widget_destroy(list);
}
