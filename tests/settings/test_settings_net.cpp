/*
 * Tests, against a live test network with a logged-in account, how the control panel and the
 * ignore commands change the account, the tab layout, the configuration file and the buddy list.
 * The commands are reached from the menus of the buddy list and of the conversations. Each test
 * drives the GTK menus directly: the local menu_item finds a labelled item under a labelled top
 * menu, and DialogRecorder records message dialogs and answers them from a timer. when_window acts
 * on the control panel from a timer while the panel's modal run holds the activation call.
 * friend_status reads the buddy list's store to check what the rebuilt list shows for a friend.
 */
#include "accounts/account.h"
#include "buddylist/buddy_list.h"
#include "conversation/chat_cont.h"
#include "irc/connection.h"
#include "live_net.h"
#include "qw_test.h"
#include "runtime/app_state.h"
#include "settings/control_panel.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace
{

// The item label of a menu bar's menu, found through the submenus.
GtkWidget *menu_item(GtkWidget *bar, const std::string &menu, const std::string &label)
{
    // The top menu is the first menu item, in depth-first order under the bar, whose child is a
    // GtkLabel with exactly the menu text; items whose child is not a label never match.
    GtkWidget *top = find_widget(bar, [&](GtkWidget *w) {
        GtkWidget *l = GTK_IS_MENU_ITEM(w) ? gtk_bin_get_child(GTK_BIN(w)) : nullptr;
        return l && GTK_IS_LABEL(l) && menu == gtk_label_get_text(GTK_LABEL(l));
    });
    if (!top)
        return nullptr;
    // Only this submenu is searched, so an item with the same label in another menu is not found.
    // With no submenu this is null: the predicate and find_widget's container check both fail on
    // null, and the result is nullptr.
    GtkWidget *sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(top));
    return find_widget(sub, [&](GtkWidget *w) {
        GtkWidget *l = GTK_IS_MENU_ITEM(w) ? gtk_bin_get_child(GTK_BIN(w)) : nullptr;
        return l && GTK_IS_LABEL(l) && label == gtk_label_get_text(GTK_LABEL(l));
    });
}

// The first GtkMenuBar found depth-first under the window, or nullptr.
GtkWidget *menu_bar_of(GtkWidget *window)
{
    return find_widget(window, [](GtkWidget *w) { return GTK_IS_MENU_BAR(w); });
}

class SettingsNet : public LoggedInNet
{
  protected:
    // Null while there is no connection, or before login has built the buddy list.
    BuddyList *bl() { return connection() ? connection()->buddy_list : nullptr; }

    // The status column of the friend's buddy list row.
    std::string friend_status(const std::string &nick)
    {
        GtkTreeModel *m = GTK_TREE_MODEL(bl()->store);
        GtkTreeIter child;
        // Returned when no row under the friends node has the nick, so a failed comparison shows
        // that the row is missing rather than an empty status.
        std::string out = "(no row)";
        // Only the direct children of the friends row are walked; column 1 holds the nick and
        // column 2 the status text.
        for (gboolean ok = gtk_tree_model_iter_children(m, &child, &bl()->friends_row); ok;
             ok = gtk_tree_model_iter_next(m, &child)) {
            gchar *name = nullptr, *status = nullptr;
            gtk_tree_model_get(m, &child, 1, &name, 2, &status, -1);
            // If the nick appears twice the last row wins; a null status reads as "".
            if (nick == name)
                out = status ? status : "";
            g_free(name);
            g_free(status);
        }
        return out;
    }
};

// Choosing the control panel from the buddy list's menu opens it over the buddy list; OK applies
// an added ignore and a tab side change at once and writes both to the configuration file.
TEST_F(SettingsNet, TheBuddyListOpensThePanelAndOkAppliesIgnoresAndTabsAtOnce)
{
    ASSERT_NE(bl(), nullptr);
    Account &acc = *connection()->account;
    account_add_friend(acc, "QuillBot");
    buddy_list_rebuild(bl());
    // The friend's status before any ignore, the baseline for the "Ignored" check below.
    ASSERT_EQ(friend_status("QuillBot"), "Off");

    GtkWidget *item = menu_item(bl()->menu_bar, "Edit/Tools", "Control panel");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(gtk_widget_get_sensitive(item));
    // LEAVE_OPEN makes the recorder note the panel without cancelling it, so only the when_window
    // action answers it.
    DialogRecorder dialogs({{CONTROL_PANEL_TITLE, DialogRecorder::LEAVE_OPEN}});
    GtkWindow *parent = nullptr;
    bool opened = false;
    // The action runs from a recursing timer inside the panel's dialog loop, which activation
    // starts, so it must be queued before the activation.
    when_window(CONTROL_PANEL_TITLE, [&](GtkWidget *w) {
        opened = true;
        ControlPanel *cp = control_panel_of(w);
        parent = gtk_window_get_transient_for(GTK_WINDOW(w));
        control_panel_add_ignore(cp, "quillbot");
        // Index 3 is the choice the assertions below expect to become GTK_POS_RIGHT in the
        // notebook and "acc_side_tabs/3" in the file.
        gtk_combo_box_set_active(GTK_COMBO_BOX(cp->tab_side), 3);
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_OK);
    });
    // The panel waits inside the activation; it has ended when the activation returns.
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    ASSERT_TRUE(opened);
    // The panel can still be a visible toplevel right after the activation returns, so the loop
    // runs until no visible window has its title.
    ASSERT_TRUE(pump_until([] { return !find_window_titled(CONTROL_PANEL_TITLE); }));
    // Captured inside the action because the window is gone by now.
    EXPECT_EQ(parent, GTK_WINDOW(bl()->window));
    EXPECT_EQ(gtk_notebook_get_tab_pos(GTK_NOTEBOOK(app_state.tabs_notebook)), GTK_POS_RIGHT);
    EXPECT_EQ(friend_status("QuillBot"), "Ignored") << "the buddy list is rebuilt";
    const std::string conf = read_file(dir_.file("conf.lnk"));
    EXPECT_NE(conf.find("acc_side_tabs/3\r\n"), std::string::npos);
    // The ignore was entered in lower case, yet the mixed-case friend shows "Ignored" above. The
    // entry is saved as the nick followed by "!".
    EXPECT_NE(conf.find("acc_ignore_add/quillbot!\r\n"), std::string::npos);
}

// "Ignore user" in a private conversation ignores the other party; a second use finds the existing
// ignore, shows a different message and adds nothing.
TEST_F(SettingsNet, IgnoreUserInAPrivateConversationIgnoresTheOtherPartyOnce)
{
    Account &acc = *connection()->account;
    account_add_friend(acc, "syncbot");
    buddy_list_rebuild(bl());
    ChatCont *priv = nullptr;
    {
        // The lock covers only the open call; the menu activations below must run with no lock
        // held.
        ProtectLock protect;
        priv = chat_cont_open_private("syncbot", connection());
    }
    ASSERT_NE(priv, nullptr);
    GtkWidget *bar = menu_bar_of(GTK_WIDGET(chat_cont_toplevel(priv)));
    ASSERT_NE(bar, nullptr);
    GtkWidget *item = menu_item(bar, "Conversation", "Ignore user");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(gtk_widget_get_sensitive(item));
    DialogRecorder dialogs;
    // Each activation shows a message dialog that the recorder cancels from its timer, which lets
    // the activation return.
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    ASSERT_EQ(dialogs.seen().size(), 2u);
    EXPECT_EQ(dialogs.seen()[0].title, "Added to ignore");
    EXPECT_NE(dialogs.seen()[0].text.find("Added syncbot to ignore list."), std::string::npos);
    EXPECT_EQ(dialogs.seen()[1].title, "Ignore already exists");
    EXPECT_NE(dialogs.seen()[1].text.find("Ignore on user syncbot already exists"),
              std::string::npos);
    // Still one entry after two activations: the duplicate was refused.
    ASSERT_EQ(acc.ignores.size(), 1u);
    EXPECT_EQ(acc.ignores.front().nick, "syncbot");
    EXPECT_EQ(friend_status("syncbot"), "Ignored");
}

// In a room the command ignores the selected nicklist entry; with nothing selected it shows an
// error and the account's ignore list stays empty.
TEST_F(SettingsNet, IgnoreUserInARoomNeedsASelectedNick)
{
    ChatCont *room = nullptr;
    {
        ProtectLock protect;
        room = chat_cont_open_room("lobby", connection());
    }
    ASSERT_NE(room, nullptr);
    GtkWidget *item =
        menu_item(menu_bar_of(GTK_WIDGET(chat_cont_toplevel(room))), "Conversation", "Ignore user");
    ASSERT_NE(item, nullptr);
    DialogRecorder dialogs;
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    ASSERT_EQ(dialogs.seen().size(), 1u);
    EXPECT_EQ(dialogs.seen()[0].title, "(Error) Select a nick");
    EXPECT_NE(dialogs.seen()[0].text.find("Please select a nickname from the nicklist to ignore."),
              std::string::npos);
    EXPECT_TRUE(connection()->account->ignores.empty());
}

// The nick menu's ignore and unignore show in the buddy list at once.
TEST_F(SettingsNet, IgnoringAndUnignoringFromTheNickMenuRebuildTheBuddyList)
{
    account_add_friend(*connection()->account, "bob");
    buddy_list_rebuild(bl());
    ChatCont *room = nullptr;
    {
        ProtectLock protect;
        room = chat_cont_open_room("lobby", connection());
        // The only chatter in the room, so the first row of the nick model below is this one.
        chat_cont_add_chatter(room, "bob");
    }
    ASSERT_EQ(friend_status("bob"), "Off");
    // An ASSERT inside the lambda returns only from the lambda; its failure is recorded and the
    // test goes on.
    auto choose = [room](const std::string &label) {
        GtkTreeIter it;
        ASSERT_TRUE(gtk_tree_model_get_iter_first(room->nick_sorted, &it));
        gtk_tree_selection_select_iter(gtk_tree_view_get_selection(GTK_TREE_VIEW(room->nick_view)),
                                       &it);
        gboolean handled = FALSE;
        // Emitting popup-menu builds the nick menu for the selection; the view keeps it as object
        // data under "qw-nick-menu", read next.
        g_signal_emit_by_name(room->nick_view, "popup-menu", &handled);
        GtkWidget *menu = GTK_WIDGET(g_object_get_data(G_OBJECT(room->nick_view), "qw-nick-menu"));
        ASSERT_NE(menu, nullptr);
        GtkWidget *item = find_widget(menu, [&](GtkWidget *w) {
            GtkWidget *l = GTK_IS_MENU_ITEM(w) ? gtk_bin_get_child(GTK_BIN(w)) : nullptr;
            return l && GTK_IS_LABEL(l) && label == gtk_label_get_text(GTK_LABEL(l));
        });
        ASSERT_NE(item, nullptr) << label;
        // force_deactivate TRUE closes the menu as a click would before the item's handler runs.
        gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), item, TRUE);
    };
    DialogRecorder dialogs;
    choose("Ignore chatter");
    // The confirmation is awaited by running the loop rather than being assumed to have appeared
    // inside the activation.
    ASSERT_TRUE(dialogs.wait_for("Added ignore"));
    EXPECT_EQ(friend_status("bob"), "Ignored");
    choose("Unignore chatter");
    ASSERT_TRUE(dialogs.wait_for("Removed ignore"));
    // Unignoring returns the row to its baseline status and leaves no ignore on the account.
    EXPECT_EQ(friend_status("bob"), "Off");
    EXPECT_TRUE(connection()->account->ignores.empty());
}

// The Tools menu of a conversation opens the control panel for the connection that the
// conversation belongs to.
TEST_F(SettingsNet, TheConversationToolsMenuOpensThePanelOfItsConnection)
{
    ChatCont *priv = nullptr;
    {
        ProtectLock protect;
        priv = chat_cont_open_private("syncbot", connection());
    }
    GtkWidget *item =
        menu_item(menu_bar_of(GTK_WIDGET(chat_cont_toplevel(priv))), "Tools", "Control panel");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(gtk_widget_get_sensitive(item));
    DialogRecorder dialogs({{CONTROL_PANEL_TITLE, DialogRecorder::LEAVE_OPEN}});
    Connection *shown_for = nullptr;
    when_window(CONTROL_PANEL_TITLE, [&](GtkWidget *w) {
        shown_for = control_panel_of(w)->conn;
        // Cancel closes the panel without applying anything.
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
    });
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    // shown_for is set from a timer, so the loop runs until the action has fired.
    ASSERT_TRUE(pump_until([&] { return shown_for != nullptr; }));
    EXPECT_EQ(shown_for, connection());
}

} // namespace
