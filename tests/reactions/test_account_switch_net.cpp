// Signing off and logging in with another account while conversations stay open: the
// conversations move between windows and tabs by the new account's choice and go on
// with its connection, and nothing freed is used on the way.
#include "accounts/account.h"
#include "conversation/chat_cont.h"
#include "irc/connection.h"
#include "irc/irc_state.h"
#include "live_net.h"
#include "qw_test.h"
#include "runtime/app_state.h"
#include "runtime/session_control.h"

#include "../dialogs/gtk_criticals.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

using namespace std::chrono_literals;
using testnet::LineMatch;

namespace
{

// alice reads her conversations in windows and in the Adwaita theme, carol in tabs and
// in Raleigh.
class AccountSwitch : public LiveNet
{
  protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(net_.start(&error)) << error;
        ASSERT_TRUE(net_.add_user("bob"));
        const std::string port = std::to_string(net_.port());
        // Each with a theme of its own: the themes' engines come and go with the switch.
        std::string alice = account_block(net_.port());
        alice.insert(alice.find("acc_block_end"), "acc_theme_name/Adwaita\r\n");
        write_file(dir_.file("conf.lnk"),
                   alice +
                       "acc_block_begin/carol\r\nacc_email/carol@example.org\r\n"
                       "acc_password/frperg\r\nacc_use_tabs/1\r\nacc_theme_name/Raleigh\r\n"
                       "acc_port/" +
                       port + "\r\nacc_block_end/carol\r\n");
        start_app_in(dir_);
    }

    void choose_account(const std::string &nick)
    {
        GtkComboBox *combo = GTK_COMBO_BOX(app_state.account_selector);
        GtkTreeModel *model = gtk_combo_box_get_model(combo);
        const int count = gtk_tree_model_iter_n_children(model, nullptr);
        for (int i = 0; i < count; ++i) {
            gtk_combo_box_set_active(combo, i);
            gchar *text = gtk_combo_box_get_active_text(combo);
            const bool found = text && nick == text;
            g_free(text);
            if (found)
                return;
        }
        ADD_FAILURE() << "no account " << nick;
    }

    // Logs in as nick through the login window and waits for the end of the login and the
    // rooms it joins again.
    void log_in_as(const std::string &nick)
    {
        choose_account(nick);
        click_login();
        const auto id = net_.wait_client(10s);
        ASSERT_TRUE(id.has_value());
        ASSERT_TRUE(sent(*id, LineMatch::equals("MODE " + nick + " -Z")));
        ASSERT_TRUE(pump_until([] {
            ProtectLock protect;
            return !irc_state.connections.empty() && irc_state.connections.front()->registered &&
                   irc_state.connections.front()->buddy_list != nullptr;
        }));
        id_ = *id;
    }

    void sign_off()
    {
        {
            ProtectLock protect;
            session().sign_off(irc_state.connections.front(), "switching");
        }
        ASSERT_TRUE(pump_until([] { return irc_state.connections.empty(); }));
    }

    // The lobby once the new login has joined it again and its nick list is back, on the
    // new connection; null after a failure.
    ChatCont *rejoined_lobby()
    {
        if (!sent(id_, LineMatch::prefix("JOIN #lobby")))
            return nullptr;
        ChatCont *room = nullptr;
        const bool back = pump_until([&] {
            room = chat_cont_find(CHAT_CONT_ROOM, "lobby");
            return room && room->conn == irc_state.connections.front() && !room->chatters.empty();
        });
        return back ? room : nullptr;
    }

    testnet::ClientId id_ = 0;
};

} // namespace

TEST_F(AccountSwitch, ConversationsSurviveSwitchingAccountsBothWays)
{
    GtkCriticals criticals;
    log_in_as("alice");
    send("JOIN #lobby");
    ASSERT_TRUE(pump_until([] { return chat_cont_find(CHAT_CONT_ROOM, "lobby") != nullptr; }));
    {
        ProtectLock protect;
        chat_cont_open_private("bob", irc_state.connections.front());
    }
    pump_for(200);
    for (const char *nick : {"carol", "alice", "carol"}) {
        SCOPED_TRACE(nick);
        sign_off();
        pump_for(200);
        log_in_as(nick);
        ChatCont *room = rejoined_lobby();
        ASSERT_NE(room, nullptr);
        ChatCont *talk = chat_cont_find(CHAT_CONT_PRIVATE, "bob");
        ASSERT_NE(talk, nullptr);
        EXPECT_EQ(talk->conn, irc_state.connections.front());
        // Each shows in the new account's way: carol's tabs, alice's windows.
        const bool tabs = std::string(nick) == "carol";
        EXPECT_EQ(GTK_WIDGET(chat_cont_toplevel(room)) == app_state.tabs_window, tabs);
        EXPECT_EQ(GTK_WIDGET(chat_cont_toplevel(talk)) == app_state.tabs_window, tabs);
        pump_for(300);
    }
    EXPECT_TRUE(criticals.messages().empty()) << ::testing::PrintToString(criticals.messages());
}

// The next login may begin while the last connection is still closing: its final
// clean-up then runs under the new account's conversations.
TEST_F(AccountSwitch, LoggingInAgainWhileTheLastConnectionCloses)
{
    GtkCriticals criticals;
    log_in_as("alice");
    send("JOIN #lobby");
    ASSERT_TRUE(pump_until([] { return chat_cont_find(CHAT_CONT_ROOM, "lobby") != nullptr; }));
    {
        ProtectLock protect;
        chat_cont_open_private("bob", irc_state.connections.front());
        session().sign_off(irc_state.connections.front(), "switching");
    }
    log_in_as("carol");
    ASSERT_TRUE(pump_until([] { return irc_state.connections.size() == 1; }));
    ChatCont *room = rejoined_lobby();
    ASSERT_NE(room, nullptr);
    ChatCont *talk = chat_cont_find(CHAT_CONT_PRIVATE, "bob");
    ASSERT_NE(talk, nullptr);
    EXPECT_EQ(talk->conn, irc_state.connections.front());
    EXPECT_EQ(GTK_WIDGET(chat_cont_toplevel(room)), app_state.tabs_window);
    pump_for(300);
    EXPECT_TRUE(criticals.messages().empty()) << ::testing::PrintToString(criticals.messages());
}
