/*
 * Tests the buddy list window against a live test IRC server, logged in as alice. SetUp starts the
 * server, writes an account block with the server's port into conf.lnk, starts the app, and waits
 * until the connection has a buddy list and "MODE alice -Z" has gone out. Each test then drives
 * the list's widgets or helper calls and checks both the tree rows and the lines the server
 * received. tree() flattens the store into one string, so a whole tree is compared at once.
 * path_of finds a row by name for activation and menus. Direct calls that change friends,
 * favourites or presence run inside a ProtectLock scope; widget signals are driven without it.
 */
#include "accounts/account.h"
#include "buddylist/buddy_list.h"
#include "buddylist/status.h"
#include "conversation/chat_cont.h"
#include "irc/connection.h"
#include "live_net.h"
#include "qw_config.h"
#include "qw_test.h"
#include "qwhtml/gtkqwhtml.h"
#include "runtime/app_state.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <regex>

using namespace std::chrono_literals;
using testnet::LineMatch;

namespace
{

// A fixture over LiveNet: net_ is the test server, and id_ is the client that logged in.
class Buddies : public LiveNet
{
  protected:
    // Extra account lines, set by a test before SetUp runs.
    virtual std::string extra_account_lines() { return ""; }

    // Later tests rely on this order: server, config file, start-up, login, buddy list, first MODE
    // line.
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(net_.start(&error)) << error;
        std::string block = account_block(net_.port());
        // Inserted just before acc_block_end, so the extra lines fall inside the account block.
        block.insert(block.find("acc_block_end"), extra_account_lines());
        write_file(dir_.file("conf.lnk"), block);
        start_app_in(dir_);
        // 0 means no client connected, and the next line fails the test.
        id_ = login();
        ASSERT_NE(id_, 0);
        // The buddy list appears only after login has been processed, so it is waited for rather
        // than read at once.
        ASSERT_TRUE(pump_until([&] { return bl() != nullptr; }));
        // SetUp does not return until this line has been sent, so every test starts after it.
        ASSERT_TRUE(sent(id_, LineMatch::equals("MODE alice -Z")));
    }

    // Null when there is no connection or the connection has no buddy list, for example after
    // logging out.
    BuddyList *bl()
    {
        Connection *c = connection();
        return c ? c->buddy_list : nullptr;
    }

    // "name|status" of every row, children indented by two spaces.
    std::string tree()
    {
        // Walks only two levels: top rows and their children. For example, an empty list gives
        // "Friends list|\n  No friends added.|\n…".
        std::string out;
        GtkTreeModel *m = GTK_TREE_MODEL(bl()->store);
        GtkTreeIter top, child;
        for (gboolean ok = gtk_tree_model_get_iter_first(m, &top); ok;
             ok = gtk_tree_model_iter_next(m, &top)) {
            out += row(m, &top) + "\n";
            for (gboolean c = gtk_tree_model_iter_children(m, &child, &top); c;
                 c = gtk_tree_model_iter_next(m, &child))
                out += "  " + row(m, &child) + "\n";
        }
        return out;
    }

    static std::string row(GtkTreeModel *m, GtkTreeIter *it)
    {
        gchar *name = nullptr, *status = nullptr;
        // Reads columns 1 (name) and 2 (status); -1 ends the list. The strings returned are
        // copies, freed below.
        gtk_tree_model_get(m, it, 1, &name, 2, &status, -1);
        // A missing name or status shows as empty, so a label row reads "Friends list|".
        std::string out = std::string(name ? name : "") + "|" + (status ? status : "");
        g_free(name);
        g_free(status);
        return out;
    }

    // Sends a raw JOIN from the client, without going through the buddy list.
    void send_join(const std::string &room) { send("JOIN #" + room); }

    // Returns a copy of the first row, in tree order, whose name is exactly name; the caller frees
    // it. Returns null if there is none.
    GtkTreePath *path_of(const std::string &name)
    {
        GtkTreeModel *m = GTK_TREE_MODEL(bl()->store);
        GtkTreePath *found = nullptr;
        std::pair<std::string, GtkTreePath **> want(name, &found);
        gtk_tree_model_foreach(
            m,
            [](GtkTreeModel *model, GtkTreePath *path, GtkTreeIter *it, gpointer data) -> gboolean {
                auto *want = static_cast<std::pair<std::string, GtkTreePath **> *>(data);
                // Starts-with test on "name|". The '|' makes "bob" match only bob, never a row
                // such as "bobby".
                if (row(model, it).rfind(want->first + "|", 0) == 0) {
                    *want->second = gtk_tree_path_copy(path);
                    // TRUE ends the walk at the first match.
                    return TRUE;
                }
                return FALSE;
            },
            &want);
        return found;
    }

    testnet::ClientId id_ = 0;
};

} // namespace

TEST_F(Buddies, AfterLoginTheBuddyListIsTheMainWindow)
{
    // The title is the nick, the program name and QW_VERSION.
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(bl()->window)),
                 (std::string("alice - Quillwave Beta, ") + QW_VERSION).c_str());
    EXPECT_TRUE(gtk_widget_get_visible(bl()->window));
    EXPECT_FALSE(gtk_widget_get_visible(app_state.login_window));
    EXPECT_EQ(app_state.current_buddy_list, bl());
    // Both sections exist from the start, each holding a placeholder row while empty.
    EXPECT_EQ(tree(), "Friends list|\n  No friends added.|\nChats (favourites)|\n  No chats "
                      "added.|\n");
    // Both top-level rows are open.
    GtkTreePath *first = gtk_tree_path_new_from_string("0");
    // Paths "0" and "1" are the two top-level rows.
    GtkTreePath *second = gtk_tree_path_new_from_string("1");
    EXPECT_TRUE(gtk_tree_view_row_expanded(GTK_TREE_VIEW(bl()->tree_view), first));
    EXPECT_TRUE(gtk_tree_view_row_expanded(GTK_TREE_VIEW(bl()->tree_view), second));
    gtk_tree_path_free(first);
    gtk_tree_path_free(second);
    EXPECT_STREQ(gtk_combo_box_get_active_text(GTK_COMBO_BOX(bl()->status_selector)), "Available");
}

TEST_F(Buddies, AddingAndRemovingFriendsKeepsTreeAccountAndWatchInStep)
{
    {
        ProtectLock protect;
        add_friend("bob", bl());
        // Names compare without case: BOB adds no second row and no second WATCH.
        add_friend("BOB", bl()); // already there
        add_friend("carol", bl());
    }
    EXPECT_EQ(tree(), "Friends list|\n  bob|Off\n  carol|Off\nChats (favourites)|\n  No chats "
                      "added.|\n");
    // Lines arrive in order, so once carol's WATCH is there, bob's earlier one is too.
    ASSERT_TRUE(sent(id_, LineMatch::equals("WATCH +carol")));
    EXPECT_EQ(count_lines(id_, "WATCH +bob"), 1u);
    EXPECT_EQ(count_lines(id_, "WATCH +BOB"), 0u);
    // The server reports bob online: the row follows.
    ASSERT_TRUE(net_.add_user("bob"));
    {
        ProtectLock protect;
        // "1" marks the friend online, and the row's status changes to Online.
        friend_presence(connection(), "bob", "1");
    }
    EXPECT_NE(tree().find("  bob|Online\n"), std::string::npos) << tree();
    {
        ProtectLock protect;
        remove_friend("bob", bl());
        // Removing a name that is not on the list sends no WATCH.
        remove_friend("nobody", bl());
        remove_friend("carol", bl());
    }
    ASSERT_TRUE(sent(id_, LineMatch::equals("WATCH -carol")));
    EXPECT_EQ(count_lines(id_, "WATCH -nobody"), 0u);
    EXPECT_EQ(tree(), "Friends list|\n  No friends added.|\nChats (favourites)|\n  No chats "
                      "added.|\n");
    // The account's own list empties too, not just the tree.
    EXPECT_TRUE(connection()->account->friends.empty());
}

TEST_F(Buddies, FavouriteChatsAreJoinedByActivation)
{
    {
        ProtectLock protect;
        buddy_list_add_favourite_chat(bl(), "lobby");
        // A second spelling that differs only in case is ignored; the first spelling stays.
        buddy_list_add_favourite_chat(bl(), "LOBBY");
    }
    EXPECT_EQ(tree(), "Friends list|\n  No friends added.|\nChats (favourites)|\n  lobby|\n");
    GtkTreeView *view = GTK_TREE_VIEW(bl()->tree_view);
    // Activating a fixed row does nothing; a chat row joins it.
    for (const char *name : {"Friends list", "No friends added.", "lobby"}) {
        GtkTreePath *path = path_of(name);
        ASSERT_NE(path, nullptr) << name;
        gtk_tree_selection_select_path(gtk_tree_view_get_selection(view), path);
        // Activates on column 1, the name column. The fixed rows do nothing; lobby sends a JOIN.
        gtk_tree_view_row_activated(view, path, gtk_tree_view_get_column(view, 1));
        gtk_tree_path_free(path);
    }
    ASSERT_TRUE(sent(id_, LineMatch::equals("JOIN #lobby")));
    EXPECT_TRUE(pump_until([] { return chat_cont_find(CHAT_CONT_ROOM, "lobby") != nullptr; }));
    // No fixed row's label may ever reach the server.
    for (const std::string &l : net_.lines(id_))
        EXPECT_EQ(l.find("Friends list"), std::string::npos);
    {
        ProtectLock protect;
        buddy_list_remove_favourite_chat(bl(), "lobby");
    }
    EXPECT_EQ(tree(), "Friends list|\n  No friends added.|\nChats (favourites)|\n  No chats "
                      "added.|\n");
}

// A room is joined by its name from the buddy list, with or without "#", and does not
// become a favourite; the button works only while a usable name is typed.
TEST_F(Buddies, RoomNameJoinsWithoutAddingAFavourite)
{
    // One row: the label, the entry and the button.
    const RoomNameControls controls = room_name_controls(bl()->window);
    ASSERT_NE(controls.entry, nullptr);
    GtkWidget *room_name = controls.entry;
    GtkWidget *join = controls.join;
    ASSERT_EQ(join, find_button(bl()->window, "Join"));
    EXPECT_FALSE(gtk_widget_is_sensitive(join));
    // typed is the entry text, and by_return chooses Return over the button. wire is the expected
    // line, and room the room name. For "#Shed", the '#' is not doubled on the wire, and the room
    // is found as "Shed".
    const struct Case {
        const char *typed;
        bool by_return;
        const char *wire;
        const char *room;
    } cases[] = {
        {"garden", false, "JOIN #garden", "garden"},
        {"#Shed", true, "JOIN #Shed", "Shed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        gtk_entry_set_text(GTK_ENTRY(room_name), c.typed);
        EXPECT_TRUE(gtk_widget_is_sensitive(join));
        if (c.by_return)
            gtk_widget_activate(room_name);
        else
            gtk_button_clicked(GTK_BUTTON(join));
        ASSERT_TRUE(sent(id_, LineMatch::equals(c.wire)));
        EXPECT_TRUE(pump_until([&] { return chat_cont_find(CHAT_CONT_ROOM, c.room) != nullptr; }));
        // After a join, the entry is emptied and the button disabled again.
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(room_name)), "");
        EXPECT_FALSE(gtk_widget_is_sensitive(join));
    }
    // Joining this way leaves the account's favourites empty.
    EXPECT_TRUE(connection()->account->chats.empty());
    EXPECT_EQ(tree(), "Friends list|\n  No friends added.|\nChats (favourites)|\n  No chats "
                      "added.|\n");

    // A name no room can have cannot be joined; Return says why, and nothing is sent.
    const size_t before = net_.lines(id_).size();
    // A space makes the name unusable, so the button goes insensitive, but Return is still
    // handled.
    gtk_entry_set_text(GTK_ENTRY(room_name), "two words");
    EXPECT_FALSE(gtk_widget_is_sensitive(join));
    DialogRecorder dialogs;
    gtk_widget_activate(room_name);
    ASSERT_TRUE(dialogs.wait_for("(Error) Invalid room name", 3000));
    // Nothing new reached the server, and the typed text stays for correction.
    EXPECT_EQ(net_.lines(id_).size(), before);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(room_name)), "two words");
}

TEST_F(Buddies, AwayAndBackAreAnnouncedInEveryRoom)
{
    send_join("one");
    send_join("two");
    ASSERT_TRUE(pump_until([] {
        return chat_cont_find(CHAT_CONT_ROOM, "one") && chat_cont_find(CHAT_CONT_ROOM, "two");
    }));
    // Index 4 of the selector sends AWAY with reason School and an ACTION to each joined room.
    gtk_combo_box_set_active(GTK_COMBO_BOX(bl()->status_selector), 4); // School
    ASSERT_TRUE(sent(id_, LineMatch::equals("AWAY :School")));
    for (const char *room : {"one", "two"})
        EXPECT_TRUE(sent(id_, LineMatch::equals(std::string("PRIVMSG #") + room +
                                                " :\x01"
                                                "ACTION is now away - reason: School\x01")));
    ChatCont *one = chat_cont_find(CHAT_CONT_ROOM, "one");
    EXPECT_NE(view_text(one->output_view).find(" * alice is now away - reason: School"),
              std::string::npos);
    gtk_combo_box_set_active(GTK_COMBO_BOX(bl()->status_selector), 0);
    ASSERT_TRUE(sent(id_, LineMatch::equals("AWAY")));
    // "seconds?" accepts both "1 second" and "N seconds".
    EXPECT_TRUE(sent(id_, LineMatch::regex("^PRIVMSG #two :\x01"
                                           "ACTION is now back, and was "
                                           "gone for [0-9]+ seconds? - reason: School\x01$")));
    // Being back clears the stored away message.
    EXPECT_FALSE(connection()->away_message.has_value());
}

TEST_F(Buddies, GoingAwayAndBackLeavesUnreadMarksAsTheyWere)
{
    send_join("one");
    send_join("two");
    ASSERT_TRUE(pump_until([] {
        return chat_cont_find(CHAT_CONT_ROOM, "one") && chat_cont_find(CHAT_CONT_ROOM, "two");
    }));
    ChatCont *one = chat_cont_find(CHAT_CONT_ROOM, "one");
    ASSERT_TRUE(net_.add_user("bob"));
    net_.user_join("bob", "#one");
    net_.user_say("bob", "#one", "alice: the seeds came");
    // The message addressed to alice leaves one unread mark in room one.
    ASSERT_TRUE(pump_until([&] { return one->unread == 1; }));
    const int activity = one->activity;
    ASSERT_GE(activity, ACTIVITY_MESSAGE);
    // 4 is away (School), 0 is back; both announcements are written into room one itself.
    for (int status : {4, 0}) { // away (School), then back
        SCOPED_TRACE(status);
        gtk_combo_box_set_active(GTK_COMBO_BOX(bl()->status_selector), status);
        ASSERT_TRUE(sent(id_, LineMatch::prefix("PRIVMSG #one :\x01"
                                                "ACTION is now " +
                                                std::string(status ? "away" : "back"))));
        ASSERT_TRUE(pump_until([&] {
            return view_text(one->output_view).find(status ? "is now away" : "is now back") !=
                   std::string::npos;
        }));
        // Only looking at the room clears the mark the message left there.
        EXPECT_EQ(one->activity, activity);
        EXPECT_EQ(one->unread, 1);
    }
}

TEST_F(Buddies, TheRawWindowCollectsReceivedLines)
{
    // A server notice that should appear in the raw window's text.
    net_.send_line(id_, ":irc.quillwave.test NOTICE alice :raw <marker>");
    ASSERT_TRUE(pump_until(
        [&] { return buddy_list_raw_text(bl()).find("raw <marker>") != std::string::npos; }));
    // The raw window starts hidden; lines wait in raw_pending until it is shown.
    EXPECT_FALSE(gtk_widget_get_visible(bl()->raw));
    // Hidden, the view has not been given the text yet; opening it shows every line.
    EXPECT_EQ(view_text(bl()->raw_view).find("raw <marker>"), std::string::npos);
    gtk_window_present(GTK_WINDOW(bl()->raw));
    ASSERT_TRUE(pump_until(
        [&] { return view_text(bl()->raw_view).find("raw <marker>") != std::string::npos; }));
    // Open, a new line goes straight in.
    net_.send_line(id_, ":irc.quillwave.test NOTICE alice :second <marker>");
    ASSERT_TRUE(pump_until(
        [&] { return view_text(bl()->raw_view).find("second <marker>") != std::string::npos; }));
    // Once the window is shown, nothing is left pending.
    EXPECT_TRUE(bl()->raw_pending.empty());
}

TEST_F(Buddies, TheRawWindowKeepsOnlyTheMostRecentLines)
{
    // Example: total = RAW_LINES_KEPT + 1500. After the window is hidden, RAW_LINES_KEPT + 10 more
    // lines arrive. Pending keeps only the newest RAW_LINES_KEPT of them, so numbered(total)
    // through numbered(total + 9) are dropped. The oldest kept line is last - RAW_LINES_KEPT + 1.
    auto numbered = [](size_t i) { return "line " + std::to_string(i) + " end"; };
    const size_t total = RAW_LINES_KEPT + 1500;
    // Half arrive while the window is hidden, the rest while it is open.
    for (size_t i = 0; i < total / 2; ++i)
        buddy_list_append_raw(bl(), numbered(i));
    // Every line sent while the window was hidden is still pending at this point.
    EXPECT_EQ(bl()->raw_pending.size(), total / 2);
    gtk_window_present(GTK_WINDOW(bl()->raw));
    // Waits until the view is shown, so the next lines go straight in rather than to pending.
    ASSERT_TRUE(pump_until([&] { return gtk_qwhtml_is_shown(GTK_QWHTML(bl()->raw_view)); }));
    for (size_t i = total / 2; i < total; ++i)
        buddy_list_append_raw(bl(), numbered(i));
    gtk_widget_hide(bl()->raw);
    for (size_t i = total; i < total + RAW_LINES_KEPT + 10; ++i)
        buddy_list_append_raw(bl(), numbered(i));
    EXPECT_EQ(bl()->raw_pending.size(), RAW_LINES_KEPT);
    gtk_window_present(GTK_WINDOW(bl()->raw));
    ASSERT_TRUE(pump_until([&] { return bl()->raw_pending.empty(); }));

    const std::string text = view_text(bl()->raw_view);
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(bl()->raw_view));
    // The view may hold up to a tenth more than RAW_LINES_KEPT lines, plus one, before it is cut
    // back.
    EXPECT_LE(size_t(gtk_text_buffer_get_line_count(buffer)),
              RAW_LINES_KEPT + RAW_LINES_KEPT / 10 + 1);
    const size_t last = total + RAW_LINES_KEPT + 9;
    EXPECT_NE(text.find(numbered(last)), std::string::npos);
    EXPECT_NE(text.find(numbered(last - RAW_LINES_KEPT + 1)), std::string::npos);
    EXPECT_EQ(text.find(numbered(0)), std::string::npos);
    EXPECT_EQ(text.find(numbered(total)), std::string::npos);
}

TEST_F(Buddies, ClosingTheWindowAsksAndNoKeepsEverything)
{
    // The default recorder answers no to every dialog.
    DialogRecorder dialogs; // answers no
    // A synthetic delete event stands for closing the window. A reference is taken because
    // gdk_event_free drops one.
    GdkEvent *ev = gdk_event_new(GDK_DELETE);
    ev->any.window = GDK_WINDOW(g_object_ref(bl()->window->window));
    gtk_main_do_event(ev);
    gdk_event_free(ev);
    ASSERT_TRUE(dialogs.wait_for("Quit?"));
    EXPECT_NE(dialogs.seen().back().text.find("Are you sure you want to quit Quillwave?"),
              std::string::npos);
    // Gives a close that wrongly went ahead time to happen before the checks.
    pump_for(100);
    ASSERT_NE(bl(), nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(bl()->window));
}

TEST_F(Buddies, LoggingOutClosesTheBuddyListAndShowsTheLoginWindow)
{
    // Index 6 logs out: QUIT goes out, the list closes, and the login window returns.
    gtk_combo_box_set_active(GTK_COMBO_BOX(bl()->status_selector), 6);
    ASSERT_TRUE(sent(id_, LineMatch::prefix("QUIT :")));
    EXPECT_TRUE(pump_until([] { return app_state.current_buddy_list == nullptr; }));
    EXPECT_TRUE(gtk_widget_get_visible(app_state.login_window));
    EXPECT_TRUE(pump_until([] { return irc_state.connections.empty(); }));
}

TEST_F(Buddies, ACustomAwayMessageIsAskedFor)
{
    // Registered before the selector changes, so the handler is ready when the dialog opens.
    when_window("Set custom away message", [](GtkWidget *dialog) {
        gtk_entry_set_text(GTK_ENTRY(first_visible_entry(dialog)), "Lunch");
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    });
    gtk_combo_box_set_active(GTK_COMBO_BOX(bl()->status_selector), 2);
    ASSERT_TRUE(sent(id_, LineMatch::equals("AWAY :Lunch")));
    // Cancelled, the away state still changes, with the reason it was not given.
    gtk_combo_box_set_active(GTK_COMBO_BOX(bl()->status_selector), 0);
    when_window("Set custom away message", [](GtkWidget *dialog) {
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    });
    gtk_combo_box_set_active(GTK_COMBO_BOX(bl()->status_selector), 2);
    ASSERT_TRUE(sent(id_, LineMatch::equals("AWAY :No reason specified.")));
}

TEST_F(Buddies, TheRowMenuMessagesFriendsAndDeletesAfterAsking)
{
    {
        ProtectLock protect;
        add_friend("bob", bl());
        buddy_list_add_favourite_chat(bl(), "lobby");
    }
    GtkTreeView *view = GTK_TREE_VIEW(bl()->tree_view);
    // The menu the menu key builds for a row; whether it could pop up does not matter
    // (tests side by side on one display compete for the pointer grab).
    auto menu_for = [&](const char *name) -> GtkWidget * {
        // Cleared first, so a row that builds no menu reads as null rather than the previous menu.
        g_object_set_data(G_OBJECT(view), "qw-row-menu", nullptr);
        GtkTreePath *path = path_of(name);
        EXPECT_NE(path, nullptr) << name;
        if (!path)
            return nullptr;
        gtk_tree_selection_select_path(gtk_tree_view_get_selection(view), path);
        gtk_tree_path_free(path);
        gboolean handled = FALSE;
        // "popup-menu" is the menu-key signal; handled reports whether the view took it.
        g_signal_emit_by_name(view, "popup-menu", &handled);
        EXPECT_TRUE(handled);
        return GTK_WIDGET(g_object_get_data(G_OBJECT(view), "qw-row-menu"));
    };
    auto item = [](GtkWidget *menu, const std::string &label) {
        return find_widget(menu, [&](GtkWidget *w) {
            return GTK_IS_MENU_ITEM(w) && GTK_IS_LABEL(gtk_bin_get_child(GTK_BIN(w))) &&
                   label == gtk_label_get_text(GTK_LABEL(gtk_bin_get_child(GTK_BIN(w))));
        });
    };
    // Fixed rows build no menu.
    EXPECT_EQ(menu_for("Friends list"), nullptr); // fixed rows have no menu

    GtkWidget *menu = menu_for("bob");
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(item(menu, "-> Message user..."), nullptr);
    gtk_menu_item_activate(GTK_MENU_ITEM(item(menu, "-> Message user...")));
    EXPECT_NE(chat_cont_find(CHAT_CONT_PRIVATE, "bob"), nullptr);

    // No keeps the friend; yes deletes it and tells the server.
    {
        // Answers no, so bob stays on the list.
        DialogRecorder no;
        gtk_menu_item_activate(GTK_MENU_ITEM(item(menu_for("bob"), "-> Delete user from list")));
        ASSERT_TRUE(no.wait_for("Delete friend?"));
        EXPECT_NE(no.seen().back().text.find("Do you want to delete bob from your friends list?"),
                  std::string::npos);
    }
    EXPECT_NE(tree().find("  bob|"), std::string::npos);
    {
        // Answers OK to both delete questions; any other dialog gets the default answer.
        DialogRecorder yes(
            {{"Delete friend?", GTK_RESPONSE_OK}, {"Delete chat?", GTK_RESPONSE_OK}});
        gtk_menu_item_activate(GTK_MENU_ITEM(item(menu_for("bob"), "-> Delete user from list")));
        ASSERT_TRUE(sent(id_, LineMatch::equals("WATCH -bob")));
        GtkWidget *chat_menu = menu_for("lobby");
        ASSERT_NE(item(chat_menu, "-> Join chat..."), nullptr);
        gtk_menu_item_activate(GTK_MENU_ITEM(item(chat_menu, "-> Delete from list")));
        ASSERT_TRUE(yes.wait_for("Delete chat?"));
    }
    EXPECT_EQ(tree(), "Friends list|\n  No friends added.|\nChats (favourites)|\n  No chats "
                      "added.|\n");
}

// away-notify: a friend's row follows the AWAY lines of the server, without polling; an
// arrival starts from "Online" again.
TEST_F(Buddies, AFriendsRowFollowsAwayNotify)
{
    ASSERT_TRUE(net_.add_user("bob"));
    {
        ProtectLock protect;
        add_friend("bob", bl());
    }
    // The WATCH reply says bob is online.
    ASSERT_TRUE(pump_until([&] { return tree().find("  bob|Online\n") != std::string::npos; }))
        << tree();
    // A null line means bob goes offline and comes back, which resets his row to Online. The last
    // step comes from carol, who is not a friend, so bob's row must not change.
    struct Step {
        const char *line; // from the server; none: bob goes offline and comes back
        const char *row;
    } steps[] = {
        {":bob!b@bob.example AWAY :out for lunch", "  bob|Away\n"},
        {":bob!b@bob.example AWAY", "  bob|Online\n"},
        {":bob!b@bob.example AWAY :again", "  bob|Away\n"},
        {nullptr, "  bob|Online\n"},
        {":carol!c@h AWAY :not a friend", "  bob|Online\n"},
    };
    int n = 0;
    for (const Step &s : steps) {
        if (s.line) {
            net_.send_line(id_, s.line);
        } else {
            ProtectLock protect;
            friend_presence(connection(), "bob", "0");
            friend_presence(connection(), "bob", "1");
        }
        // Answered in order: once the PONG is out, the line before it was read.
        const std::string token = "step" + std::to_string(++n);
        // The server answers in order: once the PONG has gone out, the step's line has been read.
        net_.send_line(id_, "PING :" + token);
        ASSERT_TRUE(sent(id_, LineMatch::equals("PONG :" + token)));
        // The row check waits up to 3000 ms for each step.
        EXPECT_TRUE(pump_until([&] { return tree().find(s.row) != std::string::npos; }, 3000))
            << (s.line ? s.line : "off and on") << "\n"
            << tree();
    }
}
