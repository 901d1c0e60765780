// Dialogs whose parent or connection goes while they wait, and causes that repeat while
// their dialog is open, against the test network. Under the address sanitizer (with
// G_SLICE=always-malloc) a dialog destroyed twice or read after its end is a failure.
#include "accounts/account.h"
#include "buddylist/buddy_list.h"
#include "conversation/chat_cont.h"
#include "dialogs/dialogs.h"
#include "gtk_criticals.h"
#include "irc/connection.h"
#include "live_net.h"
#include "qw_config.h"
#include "qw_test.h"
#include "runtime/app_state.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

using namespace std::chrono_literals;
using testnet::LineMatch;

namespace
{

// Prefix for lines the test network sends as if from the server; the trailing space lets a numeric
// reply be appended directly, as in SERVER + "324 alice #odd +l".
const std::string SERVER = ":irc.quillwave.test ";

// Each test starts logged in as alice with bob as a friend. criticals_ is built with the fixture,
// so every GTK, GDK or GLib critical or warning logged during the test is kept, and TearDown
// expects none.
class DialogLifetimes : public LiveNet
{
  protected:
    // The order matters: the network must run before its port goes into the account block, and
    // conf.lnk must be written before start_app_in reads the program folder.
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(net_.start(&error)) << error;
        std::string block = account_block(net_.port());
        // The friend line goes inside the account block, before its end marker. This gives the
        // buddy list a friend row and makes the client send WATCH +bob.
        block.insert(block.find("acc_block_end"), "acc_friend_add/bob\r\n");
        write_file(dir_.file("conf.lnk"), block);
        start_app_in(dir_);
        id_ = login();
        ASSERT_NE(id_, 0);
        // Setup waits until the client has sent this line, then until the connection has a buddy
        // list, so every test begins with a usable bl().
        ASSERT_TRUE(sent(id_, LineMatch::equals("MODE alice -Z")));
        ASSERT_TRUE(pump_until([&] { return bl() != nullptr; }));
    }

    // This returns null once the connection is gone, so pump_until predicates can poll it after a
    // drop.
    BuddyList *bl()
    {
        Connection *c = connection();
        return c ? c->buddy_list : nullptr;
    }

    // The menu item is activated directly, without popping the menu up. A failed ASSERT here
    // returns only from this helper, not from the calling test.
    void activate_menu(const char *menu, const char *item)
    {
        // Separators are menu items with no label, so they are skipped before comparing labels.
        GtkWidget *found = find_widget(bl()->menu_bar, [&](GtkWidget *w) {
            return GTK_IS_MENU_ITEM(w) && !GTK_IS_SEPARATOR_MENU_ITEM(w) &&
                   g_strcmp0(gtk_menu_item_get_label(GTK_MENU_ITEM(w)), menu) == 0;
        });
        ASSERT_NE(found, nullptr) << menu;
        GtkWidget *sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(found));
        GtkWidget *entry = find_widget(sub, [&](GtkWidget *w) {
            return GTK_IS_MENU_ITEM(w) && !GTK_IS_SEPARATOR_MENU_ITEM(w) &&
                   g_strcmp0(gtk_menu_item_get_label(GTK_MENU_ITEM(w)), item) == 0;
        });
        ASSERT_NE(entry, nullptr) << item;
        gtk_menu_item_activate(GTK_MENU_ITEM(entry));
    }

    // While the dialog titled title waits, the connection ends without a word from the
    // server: the dialog goes with the buddy list, and nothing touches it afterwards.
    void drop_connection_under(const std::string &title)
    {
        // seen_ is cleared first so that the test's later check proves this dialog appeared.
        seen_ = false;
        // This must be armed before the action that opens the dialog. The callback runs once a
        // window with this title shows and closes alice's socket with no QUIT or ERROR line.
        when_window(title, [this](GtkWidget *) {
            seen_ = true;
            net_.close_abruptly(id_);
        });
    }
    void connection_dropped(DialogRecorder &dialogs, const std::string &title)
    {
        // The checks run in order: the connection error is reported, every connection is gone, the
        // dialog window no longer exists, and no dialog is left in the open list.
        EXPECT_TRUE(dialogs.wait_for("(Error) Connection error"));
        EXPECT_TRUE(pump_until([] { return irc_state.connections.empty(); }));
        EXPECT_EQ(find_window_titled(title), nullptr);
        EXPECT_TRUE(pump_until([] { return app_state.open_dialogs.empty(); }));
        pump_for(700); // the keep-on-top timers free their entries
    }

    // The room window is looked up on each poll, and the last lookup is kept; if the join never
    // shows, the result is null after the EXPECT fails.
    ChatCont *join_room(const std::string &room)
    {
        send("JOIN #" + room);
        ChatCont *cont = nullptr;
        EXPECT_TRUE(pump_until([&] { return (cont = chat_cont_find(CHAT_CONT_ROOM, room)); }));
        return cont;
    }

    // Criticals are checked before the base teardown, so only messages logged up to the end of the
    // test body count.
    void TearDown() override
    {
        EXPECT_EQ(criticals_.messages(), std::vector<std::string>());
        LiveNet::TearDown();
    }

    // Client id of the current login. The refusal test replaces it with each new login.
    testnet::ClientId id_ = 0;
    bool seen_ = false; // the dialog under test was up
    GtkCriticals criticals_;
};

} // namespace

// Every refusal whose dialog sits over the buddy list, each on a login of its own.
TEST_F(DialogLifetimes, AWrongPasswordClosesTheBuddyListUnderARefusal)
{
    // Each pair is a server reply and the title of the refusal dialog it raises.
    const struct {
        const char *line;
        const char *title;
    } refusals[] = {
        {"471 alice #full :Cannot join channel (+l)", "(Error) Chatroom is full."},
        {"473 alice #club :Cannot join channel (+i)", "(Error) Chatroom is invite only."},
        {"474 alice #vip :Cannot join channel (+b)", "You're banned."},
        {"405 alice #many :You have joined too many channels", "(Error) Too many chatrooms"},
        {"447 alice :Cannot change nickname", "(Error) Cannot change nickname"},
        {"512 alice carol :Maximum size for WATCH-list is 128 entries",
         "(Error) Too many friends added"},
    };
    // The first login comes from SetUp. Each later pass logs in again because the wrong password
    // ended the previous connection.
    bool first = true;
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.line);
        if (!first) {
            id_ = login();
            ASSERT_NE(id_, 0);
            ASSERT_TRUE(pump_until([&] { return bl() != nullptr; }));
        }
        first = false;
        // The refusal dialog is left unanswered, so the password notice arrives while it still
        // waits.
        DialogRecorder dialogs({{r.title, DialogRecorder::LEAVE_OPEN}});
        // The callback captures this login's id, not the member that the next pass overwrites.
        const testnet::ClientId id = id_;
        seen_ = false;
        when_window(r.title, [this, id](GtkWidget *) {
            seen_ = true;
            net_.send_line(id,
                           ":NickServ!services@quillwave.test NOTICE alice :Password incorrect.");
        });
        // This reply raises the refusal dialog, and its appearance sends the NickServ notice.
        net_.send_line(id_, SERVER + r.line);
        ASSERT_TRUE(dialogs.wait_for("(Error) Error authorizing"));
        EXPECT_TRUE(seen_);
        EXPECT_TRUE(pump_until([] { return irc_state.connections.empty(); }));
        EXPECT_EQ(find_window_titled(r.title), nullptr);
        // After the failed authorisation the login window is shown again.
        EXPECT_TRUE(gtk_widget_get_visible(app_state.login_window));
        EXPECT_TRUE(pump_until([] { return app_state.open_dialogs.empty(); }));
        pump_for(700);
    }
}

TEST_F(DialogLifetimes, TheConnectionDropsUnderQuit)
{
    DialogRecorder dialogs({{"Quit?", DialogRecorder::LEAVE_OPEN}});
    drop_connection_under("Quit?");
    // A synthetic delete event on the buddy list window asks it to close, which raises Quit?. The
    // window is referenced because gdk_event_free drops the event's reference to it.
    GdkEvent *ev = gdk_event_new(GDK_DELETE);
    ev->any.window = GDK_WINDOW(g_object_ref(bl()->window->window));
    gtk_main_do_event(ev);
    gdk_event_free(ev);
    connection_dropped(dialogs, "Quit?");
    EXPECT_TRUE(seen_);
}

TEST_F(DialogLifetimes, TheConnectionDropsUnderServerInformation)
{
    DialogRecorder dialogs({{"Server information", DialogRecorder::LEAVE_OPEN}});
    drop_connection_under("Server information");
    activate_menu("Edit/Tools", "Server information");
    connection_dropped(dialogs, "Server information");
    EXPECT_TRUE(seen_);
}

TEST_F(DialogLifetimes, TheConnectionDropsUnderDeleteFriend)
{
    DialogRecorder dialogs({{"Delete friend?", DialogRecorder::LEAVE_OPEN}});
    // The first child of the friends row is bob from the config. Selecting it and emitting
    // popup-menu builds the row menu, which the view keeps under "qw-row-menu".
    GtkTreeView *view = GTK_TREE_VIEW(bl()->tree_view);
    GtkTreeModel *m = GTK_TREE_MODEL(bl()->store);
    GtkTreeIter child;
    ASSERT_TRUE(gtk_tree_model_iter_children(m, &child, &bl()->friends_row));
    gtk_tree_selection_select_iter(gtk_tree_view_get_selection(view), &child);
    gboolean handled = FALSE;
    g_signal_emit_by_name(view, "popup-menu", &handled);
    auto *menu = GTK_WIDGET(g_object_get_data(G_OBJECT(view), "qw-row-menu"));
    ASSERT_NE(menu, nullptr);
    GtkWidget *del = find_widget(menu, [](GtkWidget *w) {
        return GTK_IS_MENU_ITEM(w) && g_strcmp0(gtk_menu_item_get_label(GTK_MENU_ITEM(w)),
                                                "-> Delete user from list") == 0;
    });
    ASSERT_NE(del, nullptr);
    // The drop is armed only after the menu item is found, just before the item opens the
    // question.
    drop_connection_under("Delete friend?");
    gtk_menu_item_activate(GTK_MENU_ITEM(del));
    connection_dropped(dialogs, "Delete friend?");
    EXPECT_TRUE(seen_);
    // The question went unanswered: the friend stays in the account.
    ProtectLock protect;
    ASSERT_EQ(app_state.accounts.size(), 1u);
    EXPECT_EQ(app_state.accounts.front()->friends.size(), 1u);
}

TEST_F(DialogLifetimes, ARoomWindowClosesUnderInvalidProtocol)
{
    ASSERT_TRUE(net_.add_user("syncbot"));
    ChatCont *cont = join_room("odd");
    ASSERT_NE(cont, nullptr);
    ASSERT_NE(chat_cont_toplevel(cont), nullptr);
    DialogRecorder dialogs({{"(Error) Invalid protocol", DialogRecorder::LEAVE_OPEN}});
    // The callback destroys the room's window while the error dialog over it is still open.
    when_window("(Error) Invalid protocol", [this, cont](GtkWidget *) {
        seen_ = true;
        gtk_widget_destroy(GTK_WIDGET(chat_cont_toplevel(cont)));
    });
    // A limit without its number.
    net_.send_line(id_, SERVER + "324 alice #odd +l");
    ASSERT_TRUE(pump_until([this] { return seen_; }));
    EXPECT_TRUE(pump_until([] { return chat_cont_find(CHAT_CONT_ROOM, "odd") == nullptr; }));
    EXPECT_TRUE(pump_until([] { return app_state.open_dialogs.empty(); }));
    sync("after invalid protocol");
    pump_for(700);
}

TEST_F(DialogLifetimes, ARoomWindowClosesUnderAHighlight)
{
    ASSERT_TRUE(net_.add_user("bob"));
    ASSERT_TRUE(net_.add_user("syncbot"));
    ChatCont *cont = join_room("hl");
    ASSERT_NE(cont, nullptr);
    net_.user_join("bob", "#hl");
    {
        ProtectLock protect;
        // This highlight has no sound and shows a dialog titled "Wake up" when a line contains
        // "alarm".
        connection()->account->highlights.push_back(
            Highlight{"alarm", std::nullopt, std::string("Wake up")});
    }
    DialogRecorder dialogs({{"Wake up", DialogRecorder::LEAVE_OPEN}});
    when_window("Wake up", [this, cont](GtkWidget *) {
        seen_ = true;
        gtk_widget_destroy(GTK_WIDGET(chat_cont_toplevel(cont)));
    });
    // Bob's line contains "alarm", so it fires the highlight inside the room.
    net_.user_say("bob", "#hl", "the alarm rings");
    ASSERT_TRUE(pump_until([this] { return seen_; }));
    EXPECT_TRUE(pump_until([] { return chat_cont_find(CHAT_CONT_ROOM, "hl") == nullptr; }));
    EXPECT_TRUE(pump_until([] { return app_state.open_dialogs.empty(); }));
    sync("after highlight");
    pump_for(700);
}

// A second end of the greeting is a server's fault, not a second login.
TEST_F(DialogLifetimes, LoginCompletesOncePerConnection)
{
    ASSERT_TRUE(net_.add_user("syncbot"));
    // The baseline shows that the first greeting sent registration exactly once.
    const size_t registers = count_lines(id_, "NS REGISTER secret alice@example.org");
    ASSERT_EQ(registers, 1u);
    // Both end-of-greeting replies arrive on a connection that has already logged in. Each login
    // step must still appear only once afterwards.
    net_.send_line(id_, SERVER + "376 alice :End of /MOTD command.");
    net_.send_line(id_, SERVER + "422 alice :MOTD File is missing");
    sync("after the second greeting");
    pump_for(300);
    EXPECT_EQ(count_lines(id_, "NS REGISTER secret alice@example.org"), 1u);
    EXPECT_EQ(count_lines(id_, "ISON NickServ"), 1u);
    EXPECT_EQ(count_lines(id_, "MODE alice -Z"), 1u);
    EXPECT_EQ(count_lines(id_, "WATCH +bob"), 1u);
    int buddy_windows = 0;
    GList *all = gtk_window_list_toplevels();
    for (GList *l = all; l; l = l->next) {
        const char *t = gtk_window_get_title(GTK_WINDOW(l->data));
        // rfind at position 0 is a prefix test. It counts windows whose title starts with the
        // buddy list's title.
        buddy_windows += t && std::string(t).rfind("alice - Quillwave Beta", 0) == 0;
    }
    g_list_free(all);
    EXPECT_EQ(buddy_windows, 1);
}

// A cause repeated while its dialog is open opens no second dialog.
TEST_F(DialogLifetimes, RepeatedCausesDoNotStackDialogs)
{
    ASSERT_TRUE(net_.add_user("syncbot"));
    struct Case {
        const char *desc;
        std::string title;
        std::function<void()> repeat;
    } cases[] = {
        {"nickname taken after registration", "(Error) Nickname taken",
         [&] { net_.send_line(id_, SERVER + "433 alice bob :Nickname is already in use"); }},
        {"system notice", "System message",
         [&] { net_.system_notice("alice", "Maintenance at noon"); }},
        {"room password", "Enter chatroom password",
         [&] { net_.send_line(id_, SERVER + "475 alice #locked :Cannot join channel (+k)"); }},
        {"banned", "You're banned.",
         [&] { net_.send_line(id_, SERVER + "474 alice #vip :Cannot join channel (+b)"); }},
    };
    {
        // Without the rule each repeat would wait inside the previous one's loop.
        StackedDialogs stacked;
        for (const Case &c : cases) {
            SCOPED_TRACE(c.desc);
            // Resetting per case makes most_open count only this case's dialogs.
            stacked.reset();
            // The callback keeps its own copy of the repeat action.
            auto repeat = c.repeat;
            // The first dialog waits while its cause comes twenty times more, then is
            // answered.
            when_window(c.title, [repeat](GtkWidget *) {
                for (int i = 0; i < 20; ++i)
                    repeat();
                // After 2.5 s the newest open dialog is cancelled, unless it is already closed, so
                // each case ends with no dialog open.
                after_ms(2500, [] {
                    if (!app_state.open_dialogs.empty() && !app_state.open_dialogs.back()->closed)
                        gtk_dialog_response(GTK_DIALOG(app_state.open_dialogs.back()->dialog),
                                            GTK_RESPONSE_CANCEL);
                });
            });
            // The first occurrence opens the dialog, and its callback sends the twenty repeats.
            c.repeat();
            // This waits, up to 20 s, until at least one dialog has opened and all have closed.
            ASSERT_TRUE(pump_until(
                [&] { return stacked.most_open() > 0 && app_state.open_dialogs.empty(); }, 20000));
            sync(std::string("after ") + c.desc);
            // A count of one means no repeat opened a dialog over the first.
            EXPECT_EQ(stacked.most_open(), 1u);
        }
    }
    // Answered, the same cause opens its dialog again.
    DialogRecorder dialogs;
    // With the StackedDialogs scope over, the cause from the first case is sent again and must
    // open its dialog anew.
    net_.send_line(id_, SERVER + "433 alice bob :Nickname is already in use");
    EXPECT_TRUE(dialogs.wait_for("(Error) Nickname taken"));
    pump_for(700);
}
