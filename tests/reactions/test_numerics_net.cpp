/*
 * Checks how the client reacts to server numerics and related events on a live test network: the
 * greeting's server information, friend presence, services state, refusal dialogs, the offer to
 * list bans, room passwords and muted rooms. The Numerics fixture starts the network and the app
 * with an account that lists bob as a friend but does not log in. Each test calls log_in, which
 * waits for the client's closing MODE line and for the buddy list. Tests then send raw lines to
 * alice's client id and watch the dialog recorder, the buddy list model or a room's output.
 */
#include "accounts/account.h"
#include "buddylist/buddy_list.h"
#include "conversation/chat_cont.h"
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

// A user logged in with one friend, bob; the buddy list is up.
class Numerics : public LiveNet
{
  protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(net_.start(&error)) << error;
        std::string block = account_block(net_.port());
        // The friend line is inserted just before acc_block_end so that it lands inside the
        // account block. If the marker were absent, find would give npos and std::string::insert
        // would throw.
        block.insert(block.find("acc_block_end"), "acc_friend_add/bob\r\n");
        write_file(dir_.file("conf.lnk"), block);
        // The config is written into the test directory before the app starts in it.
        start_app_in(dir_);
    }

    void log_in()
    {
        id_ = login();
        ASSERT_NE(id_, 0);
        // The reconnect tests treat this line as the login's completion, so seeing it means alice
        // is fully logged in.
        ASSERT_TRUE(sent(id_, LineMatch::equals("MODE alice -Z")));
        // The buddy list appears only after login, so the loop pumps until it does.
        ASSERT_TRUE(pump_until([&] { return connection()->buddy_list != nullptr; }));
    }

    // Looks up nick among the children of the friends row: column 1 holds the name and column 2
    // the status text. Returns "(no row)" when nick is not listed, and an empty string for a row
    // with no status.
    std::string friend_status(const std::string &nick)
    {
        BuddyList *bl = connection()->buddy_list;
        GtkTreeModel *m = GTK_TREE_MODEL(bl->store);
        GtkTreeIter child;
        for (gboolean ok = gtk_tree_model_iter_children(m, &child, &bl->friends_row); ok;
             ok = gtk_tree_model_iter_next(m, &child)) {
            gchar *name = nullptr, *status = nullptr;
            gtk_tree_model_get(m, &child, 1, &name, 2, &status, -1);
            const bool match = name && nick == name;
            std::string out = status ? status : "";
            g_free(name);
            g_free(status);
            if (match)
                return out;
        }
        return "(no row)";
    }

    // Activates each non-separator item labelled item under the top menu labelled menu, as a click
    // would. Separators are skipped because they have no label to compare. If either label is not
    // found, nothing happens.
    void activate_menu(const char *menu, const char *item)
    {
        GList *tops = gtk_container_get_children(GTK_CONTAINER(connection()->buddy_list->menu_bar));
        for (GList *t = tops; t; t = t->next) {
            if (gtk_menu_item_get_label(GTK_MENU_ITEM(t->data)) != std::string(menu))
                continue;
            GtkWidget *sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(t->data));
            GList *items = gtk_container_get_children(GTK_CONTAINER(sub));
            for (GList *i = items; i; i = i->next) {
                const char *label = GTK_IS_SEPARATOR_MENU_ITEM(i->data)
                                        ? nullptr
                                        : gtk_menu_item_get_label(GTK_MENU_ITEM(i->data));
                if (label && label == std::string(item))
                    gtk_menu_item_activate(GTK_MENU_ITEM(i->data));
            }
            g_list_free(items);
        }
        g_list_free(tops);
    }

    testnet::ClientId id_ = 0;
};

} // namespace

TEST_F(Numerics, ServerInformationComesFromTheGreeting)
{
    log_in();
    DialogRecorder dialogs;
    activate_menu("Edit/Tools", "Server information");
    ASSERT_TRUE(dialogs.wait_for("Server information"));
    const std::string text = dialogs.seen().back().text;
    // The lock is held for the rest of the test while the connection's fields are read.
    ProtectLock protect;
    Connection *c = connection();
    ASSERT_TRUE(c->server_info_host && c->server_info_created && c->server_info_users);
    // rfind at position 0 checks a prefix: the text must start with the header, then host, created
    // and users, each separated by CRLF.
    EXPECT_EQ(text.rfind("Server information:\r\n" + *c->server_info_host + "\r\n" +
                             *c->server_info_created + "\r\n" + *c->server_info_users,
                         0),
              0u)
        << text;
    // The host line keeps the greeting's own wording.
    EXPECT_NE(c->server_info_host->find("Your host is"), std::string::npos);
}

TEST_F(Numerics, FriendsComeAndGo)
{
    // bob is online before alice logs in, so his friend row must read Online. A message from him
    // opens the private conversation that later gets the offline notice.
    ASSERT_TRUE(net_.add_user("bob"));
    log_in();
    ASSERT_TRUE(pump_until([&] { return friend_status("bob") == "Online"; }))
        << friend_status("bob");
    net_.user_say("bob", "alice", "hi");
    ChatCont *priv = nullptr;
    ASSERT_TRUE(pump_until([&] { return (priv = chat_cont_find(CHAT_CONT_PRIVATE, "bob")); }));
    net_.user_quit("bob", "gone");
    ASSERT_TRUE(pump_until([&] { return friend_status("bob") == "Off"; }));
    EXPECT_TRUE(pump_until([&] {
        return view_text(priv->output_view).find("Friend is now offline") != std::string::npos;
    }));
    // A message to somebody who is not there.
    send("PRIVMSG bob :still there?");
    // The server's answer to a message for an absent nick is shown in that nick's conversation.
    EXPECT_TRUE(pump_until([&] {
        return view_text(priv->output_view).find("Unable to send message(s): bob is offline") !=
               std::string::npos;
    }));
}

TEST_F(Numerics, ServicesLeavingEndsIdentification)
{
    // Registering the nick lets the login identify alice.
    net_.register_nick("alice", "secret", "alice@example.org");
    log_in();
    ASSERT_TRUE(pump_until([&] {
        ProtectLock protect;
        return connection()->identified == 1;
    }));
    net_.set_services_online(false);
    // Losing services must clear both identified and services_online. Bringing them back below is
    // checked only for services_online.
    ASSERT_TRUE(pump_until([&] {
        ProtectLock protect;
        return connection()->identified == 0 && connection()->services_online == 0;
    }));
    net_.set_services_online(true);
    ASSERT_TRUE(pump_until([&] {
        ProtectLock protect;
        return connection()->services_online == 1;
    }));
    // No friend row appears for this nick.
    EXPECT_EQ(friend_status("Ra^Ruzodi"), "(no row)");
}

TEST_F(Numerics, RefusalsAreExplained)
{
    log_in();
    DialogRecorder dialogs;
    // Each case is one numeric from the server and the dialog it must raise. The text is matched
    // as a substring, so only the part shaped by the line is given. Room names appear without '#',
    // and 974 without a room gives the general wording.
    struct Case {
        std::string line, title, text;
    } cases[] = {
        {"471 alice #full :Cannot join channel (+l)", "(Error) Chatroom is full.",
         "Chatroom full is full.\r\n\r\nThe chatroom admins set a limit to how many people may "
         "be in full at once.\r\n\r\nCannot join."},
        {"473 alice #club :Cannot join channel (+i)", "(Error) Chatroom is invite only.",
         "Chatroom club is invite only.\r\n\r\nCannot join."},
        {"405 alice #many :You have joined too many channels", "(Error) Too many chatrooms",
         "You're on too many chatrooms; cannot join many\r\n\r\nTry leaving some."},
        {"447 alice :Cannot change nickname", "(Error) Cannot change nickname",
         "You cannot change your nickname."},
        {"512 alice carol :Maximum size for WATCH-list is 128 entries",
         "(Error) Too many friends added", "Friend carol will not be shown as online"},
        {"972 alice :Cannot kick", "(Error) Couldn't kick",
         "Couldn't kick that chatter - he/she has a\r\nhigher access level than you."},
        {"482 alice #lobby :You're not channel operator", "(Error) Your access is too low.",
         "change some or all of the\r\nchatroom lobby's setting(s), kick, or ban chatters."},
        {"974 alice x :Not allowed", "(Error) Your access is too low.",
         "change some or all of the\r\nchatroom's setting(s), kick, or ban chatters."},
        {"468 alice #lobby :Only servers can change that mode",
         "(Error) Only 'The Server' may change that setting.",
         "Only 'The server' may change that setting."},
    };
    for (const Case &c : cases) {
        // Taking the count first lets each case wait for its own dialog rather than an earlier
        // one.
        const size_t before = dialogs.seen().size();
        net_.send_line(id_, ":irc.quillwave.test " + c.line);
        ASSERT_TRUE(pump_until([&] { return dialogs.seen().size() > before; })) << c.line;
        EXPECT_EQ(dialogs.seen().back().title, c.title) << c.line;
        EXPECT_NE(dialogs.seen().back().text.find(c.text), std::string::npos)
            << c.line << "\n"
            << dialogs.seen().back().text;
    }
    // Too short to say which room: nothing to explain.
    const size_t before = dialogs.seen().size();
    net_.send_line(id_, ":irc.quillwave.test 471 alice #full");
    net_.send_line(id_, ":irc.quillwave.test 972 alice :Cannot kick");
    // A valid kick line follows the short one, and waiting for exactly one new dialog shows that
    // the short line raised none.
    ASSERT_TRUE(pump_until([&] { return dialogs.seen().size() == before + 1; }));
    EXPECT_EQ(dialogs.seen().back().title, "(Error) Couldn't kick");
}

TEST_F(Numerics, ABannedUserMayListTheBansMatchingThem)
{
    log_in();
    // The recorder answers OK to the ban question, which makes the client send the ban check to
    // services.
    DialogRecorder dialogs({{"You're banned.", GTK_RESPONSE_OK}});
    net_.send_line(id_, ":irc.quillwave.test 474 alice #vip :Cannot join channel (+b)");
    ASSERT_TRUE(sent(id_, LineMatch::equals("CS SMARTBAN CHECKME #vip")));
    EXPECT_NE(dialogs.seen().back().text.find("You're banned from chatroom vip\r\n\r\nWould you "
                                              "like to list the bans matching you?"),
              std::string::npos);
    // ChanServ's answer is answered first: a dialog opened while it waits would only be
    // counted.
    ASSERT_TRUE(dialogs.wait_for("Cannot list bans - temporary chatroom"));
    {
        ProtectLock protect;
        // With services marked offline, the same refusal gives an error dialog instead, and no
        // second check goes out, so the count stays at 1.
        connection()->services_online = 0;
    }
    net_.send_line(id_, ":irc.quillwave.test 474 alice #vip :Cannot join channel (+b)");
    ASSERT_TRUE(dialogs.wait_for("(Error) Cannot list bans"));
    EXPECT_EQ(count_lines(id_, "CS SMARTBAN CHECKME #vip"), 1u);
}

TEST_F(Numerics, ARoomWithAPasswordAsksForIt)
{
    ASSERT_TRUE(net_.add_user("owner"));
    net_.user_join("owner", "#secret");
    net_.user_mode("owner", "#secret", "+k sesame");
    log_in();
    // The password prompt is answered as soon as it opens, and the client then retries the join
    // with the key.
    when_window("Enter chatroom password", [](GtkWidget *dialog) {
        gtk_entry_set_text(GTK_ENTRY(first_visible_entry(dialog)), "sesame");
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    });
    send("JOIN #secret");
    ASSERT_TRUE(sent(id_, LineMatch::equals("JOIN #secret sesame")));
    EXPECT_TRUE(pump_until([] { return chat_cont_find(CHAT_CONT_ROOM, "secret") != nullptr; }));
}

TEST_F(Numerics, AMutedRoomSaysSo)
{
    log_in();
    send("JOIN #quiet");
    ChatCont *cont = nullptr;
    ASSERT_TRUE(pump_until([&] { return (cont = chat_cont_find(CHAT_CONT_ROOM, "quiet")); }));
    // The 404 arrives after the join, and the client shows it in the room as a possible mute.
    net_.send_line(id_, ":irc.quillwave.test 404 alice #quiet :Cannot send to channel");
    EXPECT_TRUE(pump_until([&] {
        return view_text(cont->output_view).find("-- Cannot send: This chatroom could be muted") !=
               std::string::npos;
    }));
}
