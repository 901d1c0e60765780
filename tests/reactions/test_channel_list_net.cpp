/*
 * Drives the chat-room list window from a live test network. The fixture logs alice in fully, then
 * fakes the server's LIST replies: 321 starts a list, 322 gives one room and 323 ends it. It then
 * reads back what the window's tree view shows. list_reply waits on
 * app_state.channel_list_filling, so every check after it sees a finished list. The tests cover
 * how rows are sorted and parsed, a second start before the end, Refresh, joining from a row or by
 * a typed name, and how closing the window or quitting forgets the list.
 */
#include "accounts/account.h"
#include "app/session.h"
#include "conversation/chat_cont.h"
#include "irc/channel_list.h"
#include "irc/connection.h"
#include "live_net.h"
#include "qw_test.h"
#include "runtime/app_state.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

using namespace std::chrono_literals;
using testnet::LineMatch;

namespace
{

// Returns the first tree view under root; tree() relies on it being the list's view.
GtkWidget *find_tree_view(GtkWidget *root)
{
    return find_widget(root, [](GtkWidget *w) { return GTK_IS_TREE_VIEW(w); });
}

// Logged in with the buddy list up.
class ChannelListNet : public LiveNet
{
  protected:
    void SetUp() override
    {
        // LiveNet::SetUp starts the network; a fatal failure there must end SetUp, or
        // login_completely would run without a network.
        LiveNet::SetUp();
        if (HasFatalFailure())
            return;
        id_ = login_completely();
        // A zero id means the login never reached the network.
        ASSERT_NE(id_, 0);
    }

    void reply(const std::string &numeric, const std::string &rest)
    {
        // Every reply is addressed to alice with the server's name as prefix, as a real numeric
        // would be; rest holds the parameters after the nick.
        net_.send_line(id_, ":irc.quillwave.test " + numeric + " alice " + rest);
    }

    // Sends a whole list reply and waits until its end has been taken in.
    void list_reply(const std::vector<std::string> &entries)
    {
        reply("321", "Channel :Users  Name");
        for (const std::string &e : entries)
            reply("322", e);
        end_list();
    }

    void end_list()
    {
        reply("323", ":End of /LIST");
        // The 323 is sent on the network side and takes effect only while pump_until runs the main
        // loop, so both the window and the cleared filling flag are waited for.
        ASSERT_TRUE(pump_until(
            [] { return app_state.channel_list_window && !app_state.channel_list_filling; }));
    }

    GtkTreeView *tree() { return GTK_TREE_VIEW(find_tree_view(app_state.channel_list_window)); }

    // "room|people|topic" of every row in the order shown.
    std::vector<std::string> shown_rows()
    {
        std::vector<std::string> out;
        // Reads the view's model, not channel_list_store, so the rows come in the sorted order the
        // user sees.
        GtkTreeModel *m = gtk_tree_view_get_model(tree());
        GtkTreeIter it;
        for (gboolean ok = gtk_tree_model_get_iter_first(m, &it); ok;
             ok = gtk_tree_model_iter_next(m, &it)) {
            gchar *room = nullptr, *people = nullptr, *topic = nullptr;
            // Columns 0, 1 and 2 are room, people and topic, all read as strings, so people comes
            // back as text such as "100".
            gtk_tree_model_get(m, &it, 0, &room, 1, &people, 2, &topic, -1);
            out.push_back(std::string(room) + "|" + people + "|" + topic);
            g_free(room);
            g_free(people);
            g_free(topic);
        }
        return out;
    }

    void click(const char *label)
    {
        GtkWidget *b = find_button(app_state.channel_list_window, label);
        ASSERT_NE(b, nullptr) << label;
        gtk_button_clicked(GTK_BUTTON(b));
    }

    testnet::ClientId id_ = 0;
};

} // namespace

TEST_F(ChannelListNet, RoomsAreSortedByPeopleAsTextDescending)
{
    // In the shown rows the names lose their "#" and the topics their "[+nt]" mode prefix.
    list_reply({"#nine 9 :[+nt] Nine people", "#ten 10 :[+nt] Ten people",
                "#two 2 :[+nt] Two people", "#hundred 100 :[+nt] A hundred"});
    GtkWidget *window = app_state.channel_list_window;
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "List of chat rooms");
    EXPECT_TRUE(gtk_widget_get_visible(window));
    // As text, "9" sorts after "2", "2" after "100" and "100" after "10", because characters
    // compare from the left; descending gives nine, two, hundred, ten, where a numeric sort would
    // start with hundred.
    EXPECT_EQ(shown_rows(),
              (std::vector<std::string>{"nine|9|Nine people", "two|2|Two people",
                                        "hundred|100|A hundred", "ten|10|Ten people"}));
    // The rows are kept as they came; only the view is sorted.
    ASSERT_NE(app_state.channel_list_store, nullptr);
    // The store still holds all four rows in arrival order; the sort lives only in the model the
    // view reads.
    EXPECT_EQ(gtk_tree_model_iter_n_children(GTK_TREE_MODEL(app_state.channel_list_store), nullptr),
              4);
    gint column = -1;
    GtkSortType order = GTK_SORT_ASCENDING;
    ASSERT_TRUE(gtk_tree_sortable_get_sort_column_id(
        GTK_TREE_SORTABLE(gtk_tree_view_get_model(tree())), &column, &order));
    EXPECT_EQ(column, 1);
    EXPECT_EQ(order, GTK_SORT_DESCENDING);
    const char *titles[] = {"Chat's name", "# People", "Chat's topic"};
    for (int i = 0; i < 3; ++i)
        EXPECT_STREQ(gtk_tree_view_column_get_title(gtk_tree_view_get_column(tree(), i)),
                     titles[i]);
    EXPECT_NE(label_texts(window).find("List of chat rooms"), std::string::npos);
}

TEST_F(ChannelListNet, AnEntryNeedsFourWordsAndKeepsEverythingAfterTheThird)
{
    // "#three 3 :[+nt]" has no topic word and is left out. The \x02 bold marks are dropped but the
    // double space stays, and "&" is taken off a name as "#" is. The literal is split after \x02
    // so the hex escape does not swallow the B of Big.
    list_reply({"#three 3 :[+nt]",
                "#four 4 :[+nt] \x02"
                "Big\x02 news  today",
                "&local 1 :[+] x"});
    EXPECT_EQ(shown_rows(), (std::vector<std::string>{"four|4|Big news  today", "local|1|x"}));
}

TEST_F(ChannelListNet, ASecondStartBeforeTheEndKeepsTheList)
{
    reply("321", "Channel :Users  Name");
    reply("322", "#first 1 :[+] one");
    ASSERT_TRUE(pump_until([] {
        return app_state.channel_list_store &&
               gtk_tree_model_iter_n_children(GTK_TREE_MODEL(app_state.channel_list_store),
                                              nullptr) == 1;
    }));
    GtkWidget *window = app_state.channel_list_window;
    // A 321 while a list is still filling does not start over: the same window stays and #second
    // is added beside #first.
    reply("321", "Channel :Users  Name");
    reply("322", "#second 2 :[+] two");
    end_list();
    EXPECT_EQ(app_state.channel_list_window, window);
    // Sorted by people as text, "2" comes before "1".
    EXPECT_EQ(shown_rows(), (std::vector<std::string>{"second|2|two", "first|1|one"}));
    // Entries after the end belong to no list.
    reply("322", "#late 5 :[+] late");
    reply("322", "#later 6 :[+] later");
    // syncbot's private message is sent after the two late entries, so once its conversation opens
    // those entries have been read too and could have been added.
    ASSERT_TRUE(net_.add_user("syncbot"));
    net_.user_say("syncbot", "alice", "sync");
    ASSERT_TRUE(pump_until([] { return !app_state.conversations.empty(); }));
    EXPECT_EQ(shown_rows().size(), 2u);

    // Refresh asks the network again, and its answer opens a fresh window.
    net_.set_topic("#real", "A real room", "ChanServ");
    click("Refresh");
    ASSERT_TRUE(sent(id_, LineMatch::equals("LIST")));
    // Compared against the old window pointer: the new answer must replace the window, not refill
    // it.
    ASSERT_TRUE(pump_until([&] {
        return app_state.channel_list_window && app_state.channel_list_window != window &&
               !app_state.channel_list_filling;
    }));
    EXPECT_EQ(find_window_titled("List of chat rooms"), app_state.channel_list_window);
    const std::vector<std::string> rows = shown_rows();
    EXPECT_NE(std::find(rows.begin(), rows.end(), "real|0|A real room"), rows.end())
        << ::testing::PrintToString(rows);
    EXPECT_EQ(std::find(rows.begin(), rows.end(), "first|1|one"), rows.end());
}

TEST_F(ChannelListNet, JoiningFromTheListByButtonAndByActivation)
{
    // In view order the rows are nine, two, ten, since "9" > "2" > "10" as text; path "2" is ten
    // and path "1" is two.
    list_reply({"#nine 9 :[+nt] Nine", "#two 2 :[+nt] Two", "#ten 10 :[+nt] Ten"});
    GtkTreeSelection *selection = gtk_tree_view_get_selection(tree());
    gtk_tree_selection_unselect_all(selection);
    click("Join selected"); // nothing selected: nothing to join
    GtkTreePath *third = gtk_tree_path_new_from_string("2");
    gtk_tree_selection_select_path(selection, third);
    click("Join selected");
    ASSERT_TRUE(sent(id_, LineMatch::equals("JOIN #ten")));

    GtkTreePath *second = gtk_tree_path_new_from_string("1");
    gtk_tree_view_row_activated(tree(), second, gtk_tree_view_get_column(tree(), 0));
    ASSERT_TRUE(sent(id_, LineMatch::equals("JOIN #two")));
    gtk_tree_path_free(second);
    gtk_tree_path_free(third);

    // Collecting every JOIN shows that the click with nothing selected sent none and that each
    // later action sent exactly one.
    std::vector<std::string> joins;
    for (const std::string &l : net_.lines(id_))
        if (l.rfind("JOIN ", 0) == 0)
            joins.push_back(l);
    EXPECT_EQ(joins, (std::vector<std::string>{"JOIN #ten", "JOIN #two"}));
}

TEST_F(ChannelListNet, ClosingTheWindowOrQuittingForgetsTheList)
{
    reply("321", "Channel :Users  Name");
    reply("322", "#nine 9 :[+nt] Nine");
    ASSERT_TRUE(pump_until([] { return app_state.channel_list_window != nullptr; }));
    click("Okay/close");
    // Closing clears the window, store and filling flag at once, without pumping the loop.
    EXPECT_EQ(app_state.channel_list_window, nullptr);
    EXPECT_EQ(app_state.channel_list_store, nullptr);
    EXPECT_EQ(app_state.channel_list_filling, 0);
    EXPECT_EQ(find_window_titled("List of chat rooms"), nullptr);

    // The rest of that reply no longer fills anything; the next list opens again.
    reply("322", "#ten 10 :[+nt] Ten");
    list_reply({"#two 2 :[+nt] Two"});
    EXPECT_EQ(shown_rows(), (std::vector<std::string>{"two|2|Two"}));

    {
        ProtectLock protect;
        // user_quit marks the disconnect as the user's own; the list window goes with the
        // connection at once.
        connection()->user_quit = 1;
        disconnect_with_quit(connection(), "bye");
    }
    EXPECT_EQ(app_state.channel_list_window, nullptr);
    EXPECT_EQ(find_window_titled("List of chat rooms"), nullptr);
}

// A room the list does not show is joined by its name, as "/join" joins it: it opens and
// does not become a favourite. "Join" works only for a name a room can have.
TEST_F(ChannelListNet, ARoomIsJoinedByItsName)
{
    list_reply({"#nine 9 :[+nt] Nine"});
    const RoomNameControls row = room_name_controls(app_state.channel_list_window);
    ASSERT_NE(row.entry, nullptr);
    // An empty entry leaves Join insensitive from the start.
    EXPECT_FALSE(gtk_widget_is_sensitive(row.join));
    // typed goes into the entry; usable is the expected sensitivity of Join; by_return activates
    // the entry instead, which reaches the handler even for a name Join refuses; room is the
    // conversation the join should open.
    const struct Case {
        const char *typed;
        bool usable;
        bool by_return;
        const char *wire; // nullptr: nothing is sent
        const char *room;
    } cases[] = {
        {"", false, true, nullptr, nullptr},
        {"#", false, false, nullptr, nullptr},
        {"two words", false, true, nullptr, nullptr},
        {"a,b", false, true, nullptr, nullptr},
        {"tab\there", false, false, nullptr, nullptr},
        {"garden", true, false, "JOIN #garden", "garden"},
        {"#Shed", true, true, "JOIN #Shed", "Shed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        // Counting lines before each case lets a refused name prove it sent nothing.
        const size_t before = net_.line_count(id_);
        gtk_entry_set_text(GTK_ENTRY(row.entry), c.typed);
        EXPECT_EQ(gtk_widget_is_sensitive(row.join), c.usable);
        DialogRecorder dialogs;
        // Return is tried even for unusable names, but the button is clicked only when sensitive,
        // as a user could.
        if (c.by_return)
            gtk_widget_activate(row.entry);
        else if (gtk_widget_is_sensitive(row.join))
            gtk_button_clicked(GTK_BUTTON(row.join));
        if (!c.wire) {
            // Return explains a typed name that cannot be a room's; nothing goes out.
            if (c.by_return && *c.typed) {
                EXPECT_TRUE(dialogs.wait_for("(Error) Invalid room name", 3000));
            }
            pump_for(50);
            EXPECT_EQ(net_.line_count(id_), before);
            // A refused name stays in the entry so it can be corrected.
            EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(row.entry)), c.typed);
            continue;
        }
        // "garden" gains a "#" on the wire and "#Shed" keeps its case; the conversation is found
        // by the name without "#".
        ASSERT_TRUE(sent(id_, LineMatch::equals(c.wire)));
        EXPECT_TRUE(pump_until([&] { return chat_cont_find(CHAT_CONT_ROOM, c.room) != nullptr; }));
        // Success empties the entry, and the empty entry makes Join insensitive again.
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(row.entry)), "");
        EXPECT_FALSE(gtk_widget_is_sensitive(row.join));
        EXPECT_TRUE(dialogs.seen().empty());
    }
    ProtectLock protect;
    // Read under ProtectLock; the account's chats stay empty after both joins.
    EXPECT_TRUE(connection()->account->chats.empty());
}
