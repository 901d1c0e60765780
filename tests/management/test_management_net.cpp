// The management tools against the test network: what the network's ChanServ holds shows
// in the panel, what the panel sends changes it, and a banned user gets back in.
#include "conversation/chat_cont.h"
#include "dialogs/dialogs.h"
#include "irc/connection.h"
#include "live_net.h"
#include "management/panel.h"
#include "qw_test.h"
#include "runtime/app_state.h"

#include <ctime>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

using namespace std::chrono_literals;
using testnet::AccessLevel;
using testnet::LineMatch;

namespace
{

// Fixture on the live test network: start() seeds accounts and the registered room, logs the
// client in and waits for identification; the static helpers read the panel's list stores and
// drive its setting checkboxes.
class ManagementNet : public LiveNet
{
  protected:
    // alice identifies as herself; the room #den is registered.
    void start(const std::string &founder)
    {
        // All three nicks are registered up front so either test can name them in access and ban
        // entries; the founder gets an account of its own only when it is not alice, who is
        // already registered.
        net_.register_nick("alice", "secret", "alice@example.org");
        net_.register_nick("bob", "bobpass", "bob@example.org");
        net_.register_nick("carl", "carlpass", "carl@example.org");
        if (founder != "alice")
            net_.register_nick(founder, "pass", founder + "@example.org");
        net_.register_room("#den", founder);
        // A zero id means the login failed; ASSERT inside a helper only leaves the helper, which
        // is why each test checks HasFatalFailure after calling start().
        id_ = login_completely();
        ASSERT_NE(id_, 0);
        // Services commands sent later must come from the identified alice, so nothing proceeds
        // until the connection reports identification.
        ASSERT_TRUE(pump_until([&] { return connection() && connection()->identified; }));
    }
    static int rows(GtkListStore *store)
    {
        // A null parent iterator asks for the number of top-level rows, which is every row in a
        // flat list store.
        return gtk_tree_model_iter_n_children(GTK_TREE_MODEL(store), nullptr);
    }
    static std::vector<std::string> column(GtkListStore *store, int c)
    {
        // Each cell copy from gtk_tree_model_get is freed after use, and a NULL cell becomes an
        // empty string, so the result always holds one entry per row, in row order.
        std::vector<std::string> out;
        GtkTreeIter it;
        for (gboolean ok = gtk_tree_model_get_iter_first(GTK_TREE_MODEL(store), &it); ok;
             ok = gtk_tree_model_iter_next(GTK_TREE_MODEL(store), &it)) {
            gchar *text = nullptr;
            gtk_tree_model_get(GTK_TREE_MODEL(store), &it, c, &text, -1);
            out.push_back(text ? text : "");
            g_free(text);
        }
        return out;
    }
    static bool ticked(ManagementPanel *p, char letter)
    {
        // The letter is looked up in PANEL_SETTING_TABLE to find its checkbox index; a letter with
        // no entry reads as unticked.
        for (int i = 0; i < PANEL_SETTINGS; ++i)
            if (PANEL_SETTING_TABLE[i].letter == letter)
                return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(p->checks[i]));
        return false;
    }
    static void tick(ManagementPanel *p, char letter)
    {
        // Only ticks, never unticks; an unknown letter changes nothing.
        for (int i = 0; i < PANEL_SETTINGS; ++i)
            if (PANEL_SETTING_TABLE[i].letter == letter)
                gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(p->checks[i]), TRUE);
    }
    static bool has(const std::vector<std::string> &v, const std::string &s)
    {
        return std::find(v.begin(), v.end(), s) != v.end();
    }

    // Passed to sent() so that only lines written by this client are matched.
    testnet::ClientId id_ = 0;
};

TEST_F(ManagementNet, AnOperatorManagesTheRoomThroughThePanel)
{
    start("alice");
    if (HasFatalFailure())
        return;
    net_.set_access("#den", "bob", AccessLevel::AOP);
    // Seeded straight into the network so the panel's first list request returns exactly one ban;
    // the column checks below read its nick, expiry text, reason and mask.
    net_.add_smartban("#den", {"*!*@bad.host", "troll", "alice", AccessLevel::Founder,
                               static_cast<int64_t>(std::time(nullptr)), 0, "be nice"});
    send("JOIN #den");
    ChatCont *den = nullptr;
    // Polled because the room container appears only after the JOIN is processed, and the manage
    // button must be sensitive before it can be clicked.
    ASSERT_TRUE(pump_until([&] {
        den = chat_cont_find(CHAT_CONT_ROOM, "den");
        return den && den->manage_button && gtk_widget_get_sensitive(den->manage_button);
    }));
    net_.server_mode("#den", "+kl key 10");
    // Waiting for the notice guarantees the client has applied +kl before the panel is opened, so
    // the k and l boxes must already be ticked.
    ASSERT_TRUE(shows(den, "set chatroom password to be: key"));
    ManagementPanel *p = den->panel;

    gtk_button_clicked(GTK_BUTTON(den->manage_button));
    // Opening the panel must send both list requests; the rows then arrive asynchronously.
    ASSERT_TRUE(sent(id_, LineMatch::equals("CS SMARTBAN LIST #den")));
    ASSERT_TRUE(sent(id_, LineMatch::equals("CS ACCESS #den LIST")));
    EXPECT_TRUE(gtk_widget_get_visible(p->window));
    // On failure the streamed counts show which list fell short.
    ASSERT_TRUE(pump_until([&] { return rows(p->bans_store) == 1 && rows(p->access_store) == 1; }))
        << rows(p->bans_store) << " " << rows(p->access_store);
    EXPECT_EQ(column(p->bans_store, 0), std::vector<std::string>{"troll"});
    EXPECT_EQ(column(p->bans_store, 1), std::vector<std::string>{"never"});
    EXPECT_EQ(column(p->bans_store, 3), std::vector<std::string>{"be nice"});
    EXPECT_EQ(column(p->bans_store, 5), std::vector<std::string>{"*!*@bad.host"});
    EXPECT_EQ(column(p->access_store, 1), std::vector<std::string>{"bob"});
    EXPECT_TRUE(ticked(p, 'k'));
    EXPECT_TRUE(ticked(p, 'l'));
    EXPECT_FALSE(ticked(p, 'i'));

    // Settings: the MODE line, then the panel after the server's reply.
    tick(p, 'i');
    // The limit was 10 from the server mode; the entry now asks for 20 alongside the newly ticked
    // i.
    gtk_entry_set_text(GTK_ENTRY(p->entries[PANEL_LIMIT]), "20");
    gtk_button_clicked(GTK_BUTTON(p->ok));
    // The MODE line is compared exactly, so any change to how the panel groups letters or orders
    // parameters breaks this check.
    ASSERT_TRUE(sent(id_, LineMatch::equals("MODE #den -+il 20")));
    EXPECT_FALSE(gtk_widget_get_visible(p->window));
    // The panel only reflects a setting once the server echoes it, hence polling instead of
    // reading it right after the click.
    ASSERT_TRUE(pump_until([&] {
        return ticked(p, 'i') &&
               std::string(gtk_entry_get_text(GTK_ENTRY(p->entries[PANEL_LIMIT]))) == "20";
    }));

    // A ban added elsewhere is announced; the hidden panel asks for nothing, and asks for
    // the list again when it is opened.
    send("CS SMARTBAN ADD #den *!*@c.host carl 1h flooding the room");
    ASSERT_TRUE(shows(den, "-- Ban added: alice added chatroom ban intended for carl, expires in"));
    // The panel is hidden, so the announcement must not refresh its list: the count stays at the
    // seeded one.
    EXPECT_EQ(rows(p->bans_store), 1);
    gtk_button_clicked(GTK_BUTTON(den->manage_button));
    // Reopening the panel asks for the list again, and the new ban shows up as a second row.
    ASSERT_TRUE(pump_until([&] { return rows(p->bans_store) == 2; }));
    EXPECT_TRUE(has(column(p->bans_store, 3), "flooding the room"));

    // ... and removed through the panel.
    GtkTreeIter it;
    GtkTreeModel *model = GTK_TREE_MODEL(p->bans_store);
    // Finds the row whose mask column holds the new ban and selects it; the loop stops at the
    // first match.
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &it); ok;
         ok = gtk_tree_model_iter_next(model, &it)) {
        gchar *mask = nullptr;
        gtk_tree_model_get(model, &it, 5, &mask, -1);
        const bool chosen = g_strcmp0(mask, "*!*@c.host") == 0;
        g_free(mask);
        if (chosen) {
            gtk_tree_selection_select_iter(gtk_tree_view_get_selection(GTK_TREE_VIEW(p->bans_view)),
                                           &it);
            break;
        }
    }
    gtk_button_clicked(GTK_BUTTON(p->delete_ban));
    ASSERT_TRUE(sent(id_, LineMatch::equals("CS SMARTBAN DEL #den *!*@c.host")));
    ASSERT_TRUE(shows(den, "-- Ban removed: alice removed chatroom ban intended for carl"));
    ASSERT_TRUE(pump_until([&] { return rows(p->bans_store) == 1; }));
    // The network's own list confirms that only the seeded ban is left.
    EXPECT_EQ(net_.smartbans("#den").size(), 1u);

    // Access: carl added as operator, then removed; a refusal here would be a misread
    // success.
    DialogRecorder dialogs;
    gtk_entry_set_text(GTK_ENTRY(p->access_entry), "carl");
    // Combo index 1 is the entry that makes the panel send the AOP command expected below.
    gtk_combo_box_set_active(GTK_COMBO_BOX(p->level_combo), 1);
    gtk_button_clicked(GTK_BUTTON(p->add_access));
    ASSERT_TRUE(sent(id_, LineMatch::equals("CS AOP #den ADD carl")));
    ASSERT_TRUE(pump_until([&] { return has(column(p->access_store, 1), "carl"); }));
    gtk_entry_set_text(GTK_ENTRY(p->access_entry), "carl");
    gtk_button_clicked(GTK_BUTTON(p->remove_access));
    ASSERT_TRUE(sent(id_, LineMatch::equals("CS VOP #den DEL carl")));
    // The list is emptied when its new copy starts: wait for the whole of it.
    ASSERT_TRUE(
        pump_until([&] { return column(p->access_store, 1) == std::vector<std::string>{"bob"}; }));
    // Gives late replies time to raise a dialog before the recorder is checked.
    pump_for(200);
    // gtest evaluates the streamed message only when the check fails, which is the only time
    // seen() has an element to index.
    EXPECT_TRUE(dialogs.seen().empty()) << dialogs.seen()[0].title;
}

TEST_F(ManagementNet, ABannedUserSeesTheBansAndGetsBackIn)
{
    // The founder is owner, so alice has only the access given below.
    start("owner");
    if (HasFatalFailure())
        return;
    // alice holds half-operator access, which lets her lift bans she is equal to; the
    // room's own ban keeps her out all the same.
    net_.set_access("#den", "alice", AccessLevel::HOP);
    // owner is brought online and into the room before the channel ban is set.
    ASSERT_TRUE(net_.add_user("owner"));
    net_.user_join("owner", "#den");
    net_.server_mode("#den", "+b alice!*@*");
    net_.add_smartban("#den", {"alice!*@*", "alice", "owner", AccessLevel::HOP,
                               static_cast<int64_t>(std::time(nullptr)), 0, "cool down"});

    std::vector<std::vector<std::string>> shown;
    // The callback fires on each window with this title: it copies all seven columns of every row
    // into shown, then answers OK itself.
    when_window("Viewing your bans from chatroom den", [&](GtkWidget *viewer) {
        GtkWidget *view =
            find_widget(viewer, [](GtkWidget *w) { return GTK_IS_TREE_VIEW(w) != 0; });
        GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(view));
        GtkTreeIter it;
        for (gboolean ok = gtk_tree_model_get_iter_first(model, &it); ok;
             ok = gtk_tree_model_iter_next(model, &it)) {
            std::vector<std::string> row;
            for (int c = 0; c < 7; ++c) {
                gchar *text = nullptr;
                gtk_tree_model_get(model, &it, c, &text, -1);
                row.push_back(text ? text : "");
                g_free(text);
            }
            shown.push_back(row);
        }
        gtk_dialog_response(GTK_DIALOG(viewer), GTK_RESPONSE_OK);
    });
    // The viewer is answered by the test above, never by the recorder.
    DialogRecorder dialogs({{"You're banned.", GTK_RESPONSE_OK},
                            {"All of your bans removed", GTK_RESPONSE_OK},
                            {"Viewing your bans from chatroom den", DialogRecorder::LEAVE_OPEN}});
    send("JOIN #den");
    // The refused JOIN raises this dialog, and the client is then expected to send both the check
    // and the clear requests.
    ASSERT_TRUE(dialogs.wait_for("You're banned."));
    ASSERT_TRUE(sent(id_, LineMatch::equals("CS SMARTBAN CHECKME #den")));
    ASSERT_TRUE(sent(id_, LineMatch::equals("CS SMARTBAN CLEARME #den")));
    ASSERT_EQ(shown.size(), 2u);
    // Column 4 is compared with itself, so any value passes here; the next check only requires
    // that it is not empty.
    EXPECT_EQ(shown[0], (std::vector<std::string>{"alice", "never", "owner", "cool down",
                                                  shown[0][4], "alice!*@*", "den"}));
    EXPECT_FALSE(shown[0][4].empty());
    // This row has only its mask and room filled in, with every other column showing Unknown.
    EXPECT_EQ(shown[1], (std::vector<std::string>{"Unknown", "Unknown", "Unknown", "Unknown",
                                                  "Unknown", "alice!*@*", "den"}));
    ASSERT_TRUE(dialogs.wait_for("All of your bans removed"));
    // After the bans are cleared the client is back in the room, and the network's smartban list
    // is empty.
    ASSERT_TRUE(pump_until([] { return chat_cont_find(CHAT_CONT_ROOM, "den") != nullptr; }));
    EXPECT_TRUE(net_.smartbans("#den").empty());
}

} // namespace
