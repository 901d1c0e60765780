/*
 * Tests the conversation menus of a logged-in client against a live test network, running each
 * test twice: once with conversations in tabs and once in windows of their own. The fixture starts
 * the server and writes the account file with its port. It then joins syncbot to #lobby and logs
 * alice in completely. Tests use choose or choose_expecting_dialog to activate menu-bar items,
 * answering any dialog through a when_window handler registered beforehand. lines_from then
 * gathers exactly what the client sent by ending the run with a unique PING marker. The final
 * sweep compares a text fingerprint before and after every item to prove each one has an effect
 * the user can see.
 */
#include "accounts/account.h"
#include "app/session.h"
#include "buddylist/buddy_list.h"
#include "conversation/chat_cont.h"
#include "conversation/display.h"
#include "conversation/windows.h"
#include "irc/connection.h"
#include "live_net.h"
#include "menus.h"
#include "qw_config.h"
#include "qw_test.h"
#include "qwhtml/gtkqwhtml.h"
#include "runtime/app_state.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <set>

using testnet::LineMatch;

namespace
{

// URLs handed to the hook installed in SetUp instead of being opened. It is cleared in SetUp and
// before each offline row, and its size is part of fingerprint.
std::vector<std::string> opened_urls;

// Installed through qwhtml_set_url_hook, so a menu item that opens a link only adds its URL here.
void record_url(const char *url)
{
    opened_urls.push_back(url);
}

// The texts a dialog shows above its buttons.
std::string message_of(GtkWidget *dialog)
{
    // The vbox also holds the action area with the buttons; skipping it keeps button captions out
    // of the text. Non-empty label texts are joined with newlines, so labels "A" and "B" give
    // "A\nB".
    std::string out;
    // gtk_container_get_children returns a new list that must be freed (done below), but the
    // widgets in it are not owned by the caller.
    GList *children = gtk_container_get_children(GTK_CONTAINER(GTK_DIALOG(dialog)->vbox));
    for (GList *l = children; l; l = l->next) {
        if (GTK_WIDGET(l->data) == GTK_DIALOG(dialog)->action_area)
            continue;
        const std::string texts = label_texts(GTK_WIDGET(l->data));
        if (!texts.empty())
            out += (out.empty() ? "" : "\n") + texts;
    }
    g_list_free(children);
    return out;
}

// A dialog as it was shown: its title, its labels and the window it belongs to.
struct Shown {
    // An empty title means no dialog was caught; choose_expecting_dialog leaves it empty on
    // timeout.
    std::string title, text;
    // Stays null when the dialog has no transient parent, so tests can compare it with the window
    // they expect.
    GtkWindow *parent = nullptr;
};

// alice logged in, with the room "lobby" (syncbot in it) and a private conversation with
// syncbot open, in tabs or in windows of their own as the parameter says.
class Menus : public LiveNet, public ::testing::WithParamInterface<bool>
{
  protected:
    // The server starts first because the account block needs its port. The tabs option goes in
    // just before the block's end marker. syncbot joins #lobby before login, so the room already
    // has him when alice joins.
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(net_.start(&error)) << error;
        std::string block = account_block(net_.port());
        if (tabs())
            block.insert(block.find("acc_block_end"), "acc_use_tabs/1\r\n");
        write_file(dir_.file("conf.lnk"), block);
        start_app_in(dir_);
        ASSERT_TRUE(net_.add_user("syncbot"));
        net_.user_join("syncbot", "#lobby");
        // login_completely returns the server-side client id; 0 means the login failed.
        id_ = login_completely();
        ASSERT_NE(id_, 0);
        // The hook is installed only after login, and the URL list is emptied so each test starts
        // with none recorded.
        qwhtml_set_url_hook(record_url);
        opened_urls.clear();
    }
    void TearDown() override
    {
        // The hook is removed before the base teardown, so later code does not write into this
        // test's list.
        qwhtml_set_url_hook(nullptr);
        LiveNet::TearDown();
    }

    // The parameter from ::testing::Bool(): true runs the tabs host, false runs separate windows.
    bool tabs() const { return GetParam(); }

    // Pumps until the room container exists and syncbot is in its nick list, so callers can select
    // him. On timeout the EXPECT fails and the result may be null, which every caller asserts
    // against.
    ChatCont *open_room()
    {
        send("JOIN #lobby");
        ChatCont *room = nullptr;
        EXPECT_TRUE(pump_until([&] {
            room = chat_cont_find(CHAT_CONT_ROOM, "lobby");
            return room && get_ircr_of_nick_chat_cont(room, "syncbot");
        }));
        return room;
    }
    ChatCont *open_private()
    {
        ProtectLock protect;
        // The call runs under ProtectLock, as host_of and the writes in the sweep do.
        return chat_cont_open_private("syncbot", connection());
    }

    // The window whose menu bar acts on cont (its tab made the current one).
    GtkWidget *host_of(ChatCont *cont)
    {
        ProtectLock protect;
        // In tabs, one menu bar serves every conversation; presenting cont makes its tab current
        // so the bar acts on it.
        chat_cont_present(cont);
        return GTK_WIDGET(chat_cont_toplevel(cont));
    }
    // The two hosts label the same item differently, so tests look it up through this.
    std::string lookup_label() const { return tabs() ? "Look up user" : "Lookup user"; }

    // Chooses an item of the menu bar that acts on cont.
    void choose(ChatCont *cont, const std::string &menu, const std::string &label)
    {
        // A failed ASSERT here returns from choose only; the calling test goes on to its next
        // checks.
        GtkWidget *item = menu_item(host_of(cont), menu, label);
        ASSERT_NE(item, nullptr) << menu << " / " << label;
        ASSERT_TRUE(gtk_widget_is_sensitive(item)) << label;
        activate(item);
    }

    // Chooses the item and returns the dialog it showed (answered at once), or an empty
    // title when none showed.
    Shown choose_expecting_dialog(ChatCont *cont, const std::string &menu, const std::string &label,
                                  const std::string &title)
    {
        Shown shown;
        // The handler is registered before the item is activated, so the dialog is caught as soon
        // as it appears. It records title, labels and parent, then answers Cancel.
        when_window(title, [&](GtkWidget *d) {
            shown.title = gtk_window_get_title(GTK_WINDOW(d));
            shown.text = message_of(d);
            shown.parent = gtk_window_get_transient_for(GTK_WINDOW(d));
            gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
        });
        choose(cont, menu, label);
        // The pump result is ignored. On timeout the title stays empty, and the caller's
        // comparisons of text and parent fail instead.
        pump_until([&] { return !shown.title.empty(); }, 3000);
        return shown;
    }

    // Lines the client sends from here on, up to a marker it sends after them.
    std::vector<std::string> lines_from(size_t before)
    {
        // Each call uses a new marker: the first is "PING :menus-1", the next "PING :menus-2". An
        // older marker can never end a later slice.
        const std::string marker = "PING :menus-" + std::to_string(++markers_);
        send(marker);
        // Waiting until the server has recorded the marker guarantees every line the client sent
        // earlier is already in the list.
        EXPECT_TRUE(sent(id_, LineMatch::equals(marker)));
        std::vector<std::string> all = net_.lines(id_), out;
        for (size_t i = before; i < all.size() && all[i] != marker; ++i)
            out.push_back(all[i]);
        return out;
    }

    // Counts occurrences that may overlap, because each search restarts one character after the
    // last hit; "aaa" holds "aa" twice.
    static size_t count(const std::string &text, const std::string &part)
    {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }

    // Client id of the current connection; the sweep reassigns it after (Re)connect makes a new
    // one.
    testnet::ClientId id_ = 0;
    // Numbers the markers of lines_from.
    int markers_ = 0;
};

// Gives the instances the suffixes InTabs and InWindows.
std::string host_name(const ::testing::TestParamInfo<bool> &info)
{
    return info.param ? "InTabs" : "InWindows";
}

// Every row of the conversation menus, and whether it needs the connection. Rows whose
// target comes with another part of the program are marked: while insensitive they are
// skipped here; once sensitive they are held to the same rule.
struct Row {
    const char *menu, *label;
    // True when activating the row without a connection must show the "You must be connected"
    // refusal.
    bool needs_connection;
};
// Rows are walked in this order by the offline test, which needs Close/Leave chat last. The row
// written "(lookup)" is matched with lookup_label() where it is used.
const Row ROWS[] = {
    {"File", "Re-join chatroom", true},
    {"File", "Add to Friends & Chat", true},
    {"File", "Remove from Friends & Chat", true},
    {"File", "Automatic logging", true},
    {"Conversation", "Strip fonts/colors", true},
    {"Conversation", "Strip bold/italic/underline", true},
    {"Conversation", "Disable/enable smilies", true},
    {"Conversation", "Ignore user", true},
    {"Conversation", "Invite...", true},
    {"Conversation", "Chat management", true},
    {"Conversation", "Add to Friends & Chat", true},
    {"Conversation", "Remove from Friends & Chat", true},
    {"Conversation", "Find...", false},
    {"Conversation", "Clear chat text", false},
    {"Tools", "Control panel", true},
    {"Tools", "Edit account...", true},
    {"Tools", "Display RAW", true},
    {"Tools", "Send RAW", true},
    {"Tools", "Server information", true},
    {"Tools", "Your information", true},
    {"Tools", "(lookup)", true},
    {"Help", "Keyboard shortcuts", false},
    {"Help", "I've been banned!", false},
    {"Help", "Join help chat", true},
    {"Help", "Visit the website", false},
    {"Help", "About Quillwave Beta", false},
    // Last: it ends the conversation.
    {"File", "Close/Leave chat", false},
};

} // namespace

// Runs every TEST_P twice, with false and true.
INSTANTIATE_TEST_SUITE_P(Hosts, Menus, ::testing::Bool(), host_name);

// Lists the bar of a room's host in order, with insensitive items marked " (off)". Only "Invite
// to" and "Guide" are expected off. The same list holds for both hosts apart from the lookup
// label.
TEST_P(Menus, BothBarsOfferEveryItemInOrder)
{
    ChatCont *room = open_room();
    ASSERT_NE(room, nullptr);
    std::vector<std::string> seen;
    // menu_rows flattens the bar into menu/label/item rows in display order.
    for (const MenuRow &r : menu_rows(menu_bar_in(host_of(room))))
        seen.push_back(r.menu + "/" + r.label + (gtk_widget_is_sensitive(r.item) ? "" : " (off)"));
    const std::vector<std::string> expected = {
        "File/Re-join chatroom",
        "File/Add to Friends & Chat",
        "File/Remove from Friends & Chat",
        "File/Automatic logging",
        "File/Close/Leave chat",
        "Conversation/Strip fonts/colors",
        "Conversation/Strip bold/italic/underline",
        "Conversation/Disable/enable smilies",
        "Conversation/Ignore user",
        "Conversation/Invite...",
        "Conversation/Invite to (off)",
        "Conversation/Chat management",
        "Conversation/Add to Friends & Chat",
        "Conversation/Remove from Friends & Chat",
        "Conversation/Find...",
        "Conversation/Clear chat text",
        "Tools/Control panel",
        "Tools/Edit account...",
        "Tools/Display RAW",
        "Tools/Send RAW",
        "Tools/Server information",
        "Tools/Your information",
        "Tools/" + lookup_label(),
        "Help/Guide (off)",
        "Help/Keyboard shortcuts",
        "Help/I've been banned!",
        "Help/Join help chat",
        "Help/Visit the website",
        "Help/About Quillwave Beta",
    };
    EXPECT_EQ(seen, expected);
}

// For a room and then a private conversation, the connection is dropped while the conversation
// stays open. Every item must stay sensitive and show the refusal exactly when its row needs the
// connection; items that need none must still do their work.
TEST_P(Menus, WithoutAConnectionOnlyTheOfflineCommandsRun)
{
    for (bool private_chat : {false, true}) {
        SCOPED_TRACE(private_chat ? "private" : "room");
        // The room round leaves no connection, so the private round logs in again and takes the
        // new client id.
        if (irc_state.connections.empty()) {
            id_ = login_completely();
            ASSERT_NE(id_, 0);
        }
        ChatCont *cont = private_chat ? open_private() : open_room();
        ASSERT_NE(cont, nullptr);
        {
            ProtectLock protect;
            Connection *conn = connection();
            // user_quit is set before disconnecting; the test then requires the conversation to
            // survive with its conn cleared.
            conn->user_quit = 1;
            disconnect_with_quit(conn, "offline now");
        }
        ASSERT_TRUE(pump_until([] { return irc_state.connections.empty(); }));
        ASSERT_EQ(cont->conn, nullptr);
        // Rooms refuse with the longer text, since they also need to be joined.
        const std::string refusal = private_chat ? "(Error) You must be connected"
                                                 : "(Error) You must be connected and joined";
        for (const Row &row : ROWS) {
            const std::string label =
                std::string(row.label) == "(lookup)" ? lookup_label() : row.label;
            SCOPED_TRACE(label);
            GtkWidget *item = menu_item(host_of(cont), row.menu, label);
            ASSERT_NE(item, nullptr);
            ASSERT_TRUE(gtk_widget_is_sensitive(item)) << "insensitive";
            // A fresh recorder per row makes saw() cover only the dialogs this row showed.
            DialogRecorder dialogs;
            opened_urls.clear();
            activate(item);
            // A fixed wait rather than pump_until, because a row that must show no refusal has
            // nothing to wait for.
            pump_for(50);
            EXPECT_EQ(dialogs.saw(refusal), row.needs_connection);
            // Close/Leave chat is the last row, so cont is not used after it is gone.
            if (label == "Close/Leave chat") {
                EXPECT_EQ(chat_cont_find(private_chat ? CHAT_CONT_PRIVATE : CHAT_CONT_ROOM,
                                         private_chat ? "syncbot" : "lobby"),
                          nullptr);
            }
            if (label == "Clear chat text") {
                EXPECT_EQ(view_text(cont->output_view), "");
            }
            if (label == "Find...") {
                EXPECT_TRUE(gtk_widget_get_visible(cont->find_bar));
                EXPECT_TRUE(gtk_widget_is_focus(cont->find_entry));
            }
            if (label == "Visit the website") {
                EXPECT_EQ(opened_urls, std::vector<std::string>{QW_NETWORK_SITE});
            }
            if (label == "I've been banned!") {
                EXPECT_TRUE(dialogs.saw("Banned?"));
            }
            if (label == "Keyboard shortcuts") {
                EXPECT_TRUE(dialogs.saw("Keyboard shortcuts"));
            }
            if (label == "About Quillwave Beta") {
                EXPECT_TRUE(dialogs.saw("About Quillwave"));
            }
        }
    }
}

// Only the tabs host has a window with no conversation in it. No conversation is opened here, so
// every sensitive item of its bar must refuse with the same message, parented to the tabs window.
// None may send a line or open a link.
TEST_P(Menus, WithNoTabOpenEveryTabsCommandSaysSo)
{
    if (!tabs())
        GTEST_SKIP() << "the tabs window only";
    ASSERT_EQ(gtk_notebook_get_n_pages(GTK_NOTEBOOK(app_state.tabs_notebook)), 0);
    // Taken before any item, so lines_from covers the whole run.
    const size_t before = net_.line_count(id_);
    size_t items = 0;
    for (const MenuRow &r : menu_rows(menu_bar_in(app_state.tabs_window))) {
        if (!gtk_widget_is_sensitive(r.item))
            continue;
        SCOPED_TRACE(r.label);
        Shown shown;
        GtkWindow *parent = nullptr;
        when_window("(Error) No tabs open", [&](GtkWidget *d) {
            shown.text = message_of(d);
            parent = gtk_window_get_transient_for(GTK_WINDOW(d));
            gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
        });
        activate(r.item);
        ASSERT_TRUE(pump_until([&] { return !shown.text.empty(); }, 3000));
        EXPECT_EQ(shown.text, "You must have atleast one tab open to do this");
        EXPECT_EQ(parent, GTK_WINDOW(app_state.tabs_window));
        ++items;
    }
    // The count guards against the bar losing most of its sensitive items without any failure
    // showing.
    EXPECT_GE(items, 17u);
    EXPECT_TRUE(lines_from(before).empty());
    EXPECT_TRUE(opened_urls.empty());
}

TEST_P(Menus, RoomCommands)
{
    ChatCont *room = open_room();
    ASSERT_NE(room, nullptr);
    GtkWindow *window = chat_cont_toplevel(room);
    BuddyList *bl = connection()->buddy_list;
    Account &acc = *connection()->account;

    // Re-join: one write with both lines; the conversation stays and joins again.
    ASSERT_TRUE(shows(room, "Joined chatroom"));
    // The join ends with the room's modes asked for; what comes after is the menu's.
    ASSERT_TRUE(sent(id_, LineMatch::equals("MODE #lobby")));
    // The line count and the number of "Joined chatroom" texts are taken now, so re-joining must
    // add exactly one more.
    size_t before = net_.line_count(id_);
    const size_t joined = count(view_text(room->output_view), "Joined chatroom");
    choose(room, "File", "Re-join chatroom");
    std::vector<std::string> rejoin = lines_from(before);
    // The new join asks for the room's modes in turn; the server may answer the JOIN before
    // the marker goes out.
    if (rejoin.size() == 3 && rejoin[2] == "MODE #lobby")
        rejoin.pop_back();
    EXPECT_EQ(rejoin, (std::vector<std::string>{"PART #lobby", "JOIN #lobby"}));
    ASSERT_TRUE(pump_until(
        [&] { return count(view_text(room->output_view), "Joined chatroom") == joined + 1; }));
    EXPECT_EQ(chat_cont_find(CHAT_CONT_ROOM, "lobby"), room);
    ASSERT_TRUE(pump_until([&] { return get_ircr_of_nick_chat_cont(room, "syncbot") != nullptr; }));

    // Adding a favourite: shown also when it is one already, and added once.
    for (const char *menu : {"File", "Conversation"}) {
        SCOPED_TRACE(menu);
        Shown s = choose_expecting_dialog(room, menu, "Add to Friends & Chat", "Added chat");
        EXPECT_EQ(s.text, "Added chat to favourites.");
        EXPECT_EQ(s.parent, window);
        ASSERT_EQ(acc.chats.size(), 1u);
        EXPECT_EQ(acc.chats.front().name, "lobby");
        EXPECT_FALSE(acc.chats.front().autojoin);
        EXPECT_FALSE(bl->no_chats_row.present);
    }
    Shown removed =
        choose_expecting_dialog(room, "Conversation", "Remove from Friends & Chat", "Removed chat");
    EXPECT_EQ(removed.text, "Removed chat from favourites.");
    EXPECT_TRUE(acc.chats.empty());
    // Removing the only favourite brings the empty-chats row back.
    EXPECT_TRUE(bl->no_chats_row.present);

    // Looking up: the selected nick, or a request to select one.
    Shown select = choose_expecting_dialog(room, "Tools", lookup_label(), "(Error) Select a nick");
    EXPECT_EQ(select.text, "Please select a nickname from the nicklist to lookup.");
    EXPECT_EQ(select.parent, window);
    GtkTreeIter it;
    // Column 1 of the sorted nick model holds the nick. The loop stops at syncbot's row or at the
    // model's end.
    ASSERT_TRUE(gtk_tree_model_get_iter_first(room->nick_sorted, &it));
    bool selected = false;
    do {
        gchar *name = nullptr;
        gtk_tree_model_get(room->nick_sorted, &it, 1, &name, -1);
        if (g_strcmp0(name, "syncbot") == 0) {
            gtk_tree_selection_select_iter(
                gtk_tree_view_get_selection(GTK_TREE_VIEW(room->nick_view)), &it);
            selected = true;
        }
        g_free(name);
    } while (!selected && gtk_tree_model_iter_next(room->nick_sorted, &it));
    ASSERT_TRUE(selected);
    struct Sends {
        const char *menu, *label;
        std::vector<std::string> lines;
    };
    // Each item must send exactly these lines and nothing more; the lookup sends the selected
    // nick, "Your information" sends alice's own.
    const Sends sends[] = {
        {"Tools", "(lookup)", {"WHOIS syncbot"}},
        {"Tools", "Your information", {"WHOIS alice"}},
        {"Help", "Join help chat", {"JOIN #helpdesk"}},
    };
    for (const Sends &s : sends) {
        SCOPED_TRACE(s.label);
        DialogRecorder dialogs; // a WHOIS reply or a join may explain itself
        before = net_.line_count(id_);
        choose(room, s.menu, std::string(s.label) == "(lookup)" ? lookup_label() : s.label);
        EXPECT_EQ(lines_from(before), s.lines);
    }
    // The help room's join ends with its modes asked for; what comes after is the menu's.
    ASSERT_TRUE(sent(id_, LineMatch::equals("MODE #helpdesk")));

    // Clearing the display needs no server.
    ASSERT_FALSE(view_text(room->output_view).empty());
    before = net_.line_count(id_);
    choose(room, "Conversation", "Clear chat text");
    EXPECT_EQ(view_text(room->output_view), "");
    EXPECT_EQ(lines_from(before), std::vector<std::string>{});

    // Leaving ends the conversation and the room.
    before = net_.line_count(id_);
    // Leaving must send a single PART and remove the room container at once.
    choose(room, "File", "Close/Leave chat");
    EXPECT_EQ(chat_cont_find(CHAT_CONT_ROOM, "lobby"), nullptr);
    EXPECT_EQ(lines_from(before), std::vector<std::string>{"PART #lobby"});
}

// Private conversations refuse re-joining and send nothing. Friends are added and removed through
// WATCH, and the lookup needs no selection because the other nick is known.
TEST_P(Menus, PrivateCommands)
{
    ChatCont *chat = open_private();
    ASSERT_NE(chat, nullptr);
    GtkWindow *window = chat_cont_toplevel(chat);
    Account &acc = *connection()->account;

    size_t before = net_.line_count(id_);
    Shown rejoin =
        choose_expecting_dialog(chat, "File", "Re-join chatroom", "(Error) Must be chatroom");
    EXPECT_EQ(rejoin.text, "You can only rejoin a chatroom.");
    EXPECT_EQ(rejoin.parent, window);
    EXPECT_TRUE(lines_from(before).empty());

    for (const char *menu : {"File", "Conversation"}) {
        SCOPED_TRACE(menu);
        before = net_.line_count(id_);
        // Both menus run a full add and remove, so the friends list is empty again before the next
        // round.
        Shown added = choose_expecting_dialog(chat, menu, "Add to Friends & Chat", "Added friend");
        EXPECT_EQ(added.text, "Added friend to friends list.");
        EXPECT_EQ(added.parent, window);
        ASSERT_EQ(acc.friends.size(), 1u);
        EXPECT_EQ(acc.friends.front().name, "syncbot");
        Shown removed =
            choose_expecting_dialog(chat, menu, "Remove from Friends & Chat", "Removed friend");
        EXPECT_EQ(removed.text, "Removed friend from friends list.");
        EXPECT_TRUE(acc.friends.empty());
        EXPECT_EQ(lines_from(before),
                  (std::vector<std::string>{"WATCH +syncbot", "WATCH -syncbot"}));
    }

    // Answers any dialog that the WHOIS reply brings up.
    DialogRecorder whois;
    before = net_.line_count(id_);
    choose(chat, "Tools", lookup_label());
    EXPECT_EQ(lines_from(before), std::vector<std::string>{"WHOIS syncbot"});
}

// A room asks whom to invite; a private conversation offers the rooms of its connection.
// Both send what "/invite" sends, and the server's answers show.
TEST_P(Menus, InvitingFromTheMenus)
{
    ASSERT_TRUE(net_.add_user("bob"));
    ChatCont *chat = open_private();
    ASSERT_NE(chat, nullptr);
    // Opening the Conversation menu brings its invitation items up to date.
    auto open_menu = [&](ChatCont *cont) {
        GtkWidget *top = nullptr;
        GList *tops = gtk_container_get_children(GTK_CONTAINER(menu_bar_in(host_of(cont))));
        for (GList *l = tops; l; l = l->next)
            if (g_strcmp0(gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)), "Conversation") == 0)
                top = GTK_WIDGET(l->data);
        g_list_free(tops);
        ASSERT_NE(top, nullptr);
        gtk_menu_item_select(GTK_MENU_ITEM(top));
        gtk_menu_item_deselect(GTK_MENU_ITEM(top));
    };
    auto invite_to_rows = [&](ChatCont *cont) {
        GtkWidget *item = menu_item(host_of(cont), "Conversation", "Invite to");
        EXPECT_NE(item, nullptr);
        // An empty list means either no submenu rows or no item at all; the EXPECT above tells the
        // two apart.
        return item ? popup_rows(gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)))
                    : std::vector<MenuRow>();
    };

    // No room yet: nothing to invite to.
    open_menu(chat);
    // With no room open on the connection, neither invitation item is sensitive and the submenu is
    // empty.
    EXPECT_FALSE(gtk_widget_is_sensitive(menu_item(host_of(chat), "Conversation", "Invite to")));
    EXPECT_FALSE(gtk_widget_is_sensitive(menu_item(host_of(chat), "Conversation", "Invite...")));
    EXPECT_TRUE(invite_to_rows(chat).empty());

    ChatCont *room = open_room();
    ASSERT_NE(room, nullptr);
    open_menu(room);
    EXPECT_TRUE(gtk_widget_is_sensitive(menu_item(host_of(room), "Conversation", "Invite...")));
    // In a room, "Invite..." asks for a nick, while "Invite to" stays insensitive.
    EXPECT_FALSE(gtk_widget_is_sensitive(menu_item(host_of(room), "Conversation", "Invite to")));
    // Fills the dialog's first visible entry with bob and confirms it, before the item is chosen.
    when_window("Invite", [&](GtkWidget *d) {
        gtk_entry_set_text(GTK_ENTRY(first_visible_entry(d)), "bob");
        gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
    });
    size_t before = net_.line_count(id_);
    choose(room, "Conversation", "Invite...");
    EXPECT_EQ(lines_from(before), std::vector<std::string>{"INVITE bob #lobby"});
    EXPECT_TRUE(shows(room, "You invited bob to #lobby."));

    // From the private conversation with syncbot, who is in the room already.
    open_menu(chat);
    ASSERT_TRUE(gtk_widget_is_sensitive(menu_item(host_of(chat), "Conversation", "Invite to")));
    std::vector<MenuRow> rooms = invite_to_rows(chat);
    // Only #lobby is open on the connection, so the submenu must list exactly it.
    ASSERT_EQ(rooms.size(), 1u);
    EXPECT_EQ(rooms[0].label, "#lobby");
    // The recorder answers the refusals; the "Invite" prompts are the test's to fill in.
    DialogRecorder dialogs({{"Invite", DialogRecorder::LEAVE_OPEN}});
    before = net_.line_count(id_);
    // syncbot is in #lobby already, yet the INVITE is still sent; the server's refusal comes back
    // as an error dialog.
    activate(rooms[0].item);
    EXPECT_EQ(lines_from(before), std::vector<std::string>{"INVITE syncbot #lobby"});
    ASSERT_TRUE(dialogs.wait_for("(Error) Already in the chatroom"));
    EXPECT_NE(dialogs.seen().back().text.find("syncbot is already in chatroom lobby."),
              std::string::npos);

    // In an invite-only room only its operators invite; other refusals keep their dialog.
    // Back to the room: a tab in the background shows what came only once it is visited.
    chat_cont_present(room);
    // syncbot sets +i on the room; alice is not an operator there, so her next invite is refused.
    net_.user_mode("syncbot", "#lobby", "+i");
    ASSERT_TRUE(shows(room, "set chatroom to be invite only"));
    // when_window is registered again for the second prompt.
    when_window("Invite", [&](GtkWidget *d) {
        gtk_entry_set_text(GTK_ENTRY(first_visible_entry(d)), "bob");
        gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
    });
    open_menu(room);
    before = net_.line_count(id_);
    choose(room, "Conversation", "Invite...");
    EXPECT_EQ(lines_from(before), std::vector<std::string>{"INVITE bob #lobby"});
    ASSERT_TRUE(dialogs.wait_for("(Error) Cannot invite"));
    EXPECT_NE(dialogs.seen().back().text.find("invite people to chatroom lobby"),
              std::string::npos);
    // A mode change alice is not allowed to make produces a different refusal. The count below
    // then shows that "Cannot invite" appeared only for the invite.
    send("MODE #lobby +m");
    ASSERT_TRUE(dialogs.wait_for("(Error) Your access is too low."));
    size_t refusals = 0;
    for (const DialogRecorder::Seen &d : dialogs.seen())
        refusals += d.title == "(Error) Cannot invite";
    EXPECT_EQ(refusals, 1u);
}

TEST_P(Menus, OptionsFlipAndSayWhichWayTheyWent)
{
    ChatCont *room = open_room();
    ASSERT_NE(room, nullptr);
    Account &acc = *connection()->account;
    struct Flip {
        const char *label, *title;
        // Pointer to the Account field each item flips, read and checked through acc.*f.option.
        int Account::*option;
        const char *off, *on;
    };
    const Flip flips[] = {
        {"Strip fonts/colors", "Strip fonts/colors", &Account::opt_enable_fonts,
         "Disabled fonts/colors.", "Fonts/colors are now enabled."},
        {"Strip bold/italic/underline", "Strip bold/italic/underline", &Account::opt_enable_ibu,
         "Disabled bold, italic, and underlined formatting.",
         "Bold, italic, and underlined formatting is now enabled."},
        {"Disable/enable smilies", "Smiley settings", &Account::opt_enable_smiles,
         "Smilies are now disabled.", "Smilies are now enabled."},
    };
    for (const Flip &f : flips) {
        SCOPED_TRACE(f.label);
        // Each option must start enabled. One choice disables it and a second enables it again,
        // each with its own dialog text.
        ASSERT_EQ(acc.*f.option, 1);
        Shown off = choose_expecting_dialog(room, "Conversation", f.label, f.title);
        EXPECT_EQ(off.text, f.off);
        EXPECT_EQ(acc.*f.option, 0);
        Shown on = choose_expecting_dialog(room, "Conversation", f.label, f.title);
        EXPECT_EQ(on.text, f.on);
        EXPECT_EQ(acc.*f.option, 1);
    }
}

TEST_P(Menus, ToolsReachTheConnection)
{
    ChatCont *chat = open_private();
    ASSERT_NE(chat, nullptr);
    GtkWindow *window = chat_cont_toplevel(chat);
    Connection *conn = connection();

    // Each part the server has not given is shown as "No information available". Lines are joined
    // with "\r\n", and the test builds the same text from the connection's optional fields.
    Shown info = choose_expecting_dialog(chat, "Tools", "Server information", "Server information");
    const char *none = "No information available";
    EXPECT_EQ(info.text, "Server information:\r\n" + conn->server_info_host.value_or(none) +
                             "\r\n" + conn->server_info_created.value_or(none) + "\r\n" +
                             conn->server_info_users.value_or(none));
    EXPECT_EQ(info.parent, window);

    BuddyList *bl = conn->buddy_list;
    // The RAW view of the buddy list starts hidden, and the menu item must show it.
    ASSERT_FALSE(gtk_widget_get_visible(bl->raw));
    choose(chat, "Tools", "Display RAW");
    EXPECT_TRUE(gtk_widget_get_visible(bl->raw));

    // The raw command dialog belongs to the conversation's window.
    Shown raw = choose_expecting_dialog(chat, "Tools", "Send RAW", "Raw command");
    EXPECT_EQ(raw.text, "Type in a raw command");
    EXPECT_EQ(raw.parent, window);

    // alice never identified on this network: the account cannot be edited now.
    Shown edit =
        choose_expecting_dialog(chat, "Tools", "Edit account...", "(Error) Cannot edit account");
    EXPECT_EQ(edit.parent, GTK_WINDOW(bl->window));

    Shown banned = choose_expecting_dialog(chat, "Help", "I've been banned!", "Banned?");
    EXPECT_EQ(banned.parent, window);
    Shown about = choose_expecting_dialog(chat, "Help", "About Quillwave Beta", "About Quillwave");
    EXPECT_EQ(about.parent, window);
    choose(chat, "Help", "Visit the website");
    EXPECT_EQ(opened_urls, std::vector<std::string>{QW_NETWORK_SITE});
}

namespace
{

// Everything an item can change that the user could notice, in one text.
std::string fingerprint(Menus *, testnet::Testnet &net, testnet::ClientId id,
                        const DialogRecorder &dialogs)
{
    // Counts of client lines, dialogs seen, URLs and connections come first; any item that adds
    // one of these changes the text.
    std::string out = "lines " + std::to_string(net.line_count(id)) + "\ndialogs " +
                      std::to_string(dialogs.seen().size()) + "\nurls " +
                      std::to_string(opened_urls.size()) + "\nconnections " +
                      std::to_string(irc_state.connections.size()) + "\n";
    // Visible toplevel titles go into a sorted multiset, so the order GTK lists windows in does
    // not matter, while two windows with one title still count twice.
    std::multiset<std::string> windows;
    GList *all = gtk_window_list_toplevels();
    for (GList *l = all; l; l = l->next)
        if (gtk_widget_get_visible(GTK_WIDGET(l->data))) {
            const char *title = gtk_window_get_title(GTK_WINDOW(l->data));
            windows.insert(title ? title : "(untitled)");
        }
    g_list_free(all);
    for (const std::string &w : windows)
        out += "window " + w + "\n";
    // Each conversation adds its output length and whether its find bar shows, so clearing text or
    // opening Find changes the text.
    for (ChatCont *c : app_state.conversations)
        out += "conversation " + c->name + " " + std::to_string(view_text(c->output_view).size()) +
               (gtk_widget_get_visible(c->find_bar) ? " finding" : "") + "\n";
    for (Connection *c : irc_state.connections) {
        const Account &a = *c->account;
        // Per connection: friend and chat counts, the three formatting options and auto_logging as
        // digits, then the ignore count.
        out += "account " + std::to_string(a.friends.size()) + " " +
               std::to_string(a.chats.size()) + " " + std::to_string(a.opt_enable_fonts) +
               std::to_string(a.opt_enable_ibu) + std::to_string(a.opt_enable_smiles) +
               std::to_string(a.auto_logging) + " " + std::to_string(a.ignores.size()) + "\n";
    }
    return out;
}

} // namespace

// Every item of every menu after login must either be "Guide" or do something the user
// can see: a dialog, a window, a line to the server, a change of the display or the
// account. Dialogs are answered no / Cancel as they come.
TEST_P(Menus, EveryMenuItemDoesSomethingVisible)
{
    // Records every dialog, and failures are gathered instead of asserted so one run reports all
    // silent items at once.
    DialogRecorder dialogs;
    std::vector<std::string> failures;
    size_t walked = 0;

    // Puts back what the last item opened, so that the next one can be seen opening it.
    auto settle = [&] {
        for (Connection *c : irc_state.connections)
            if (c->buddy_list)
                gtk_widget_hide(c->buddy_list->raw);
        // Looped because more than one such window may be open.
        while (GtkWidget *w = find_window_titled("Add a buddy/chat"))
            gtk_widget_destroy(w);
        for (ChatCont *c : app_state.conversations)
            gtk_widget_hide(c->find_bar);
        for (ChatCont *c : app_state.conversations)
            if (view_text(c->output_view).empty()) {
                ProtectLock protect;
                chat_cont_write(c, "<br>something to clear", false);
            }
        pump_for(30);
    };
    // Labels in later are skipped for now and walked in a later call. before runs ahead of settle,
    // which lets a conversation be made current. An item passes when the fingerprint changes
    // within three seconds.
    auto walk = [&](const std::string &where, const std::vector<MenuRow> &rows,
                    const std::set<std::string> &later, const std::function<void()> &before) {
        for (const MenuRow &row : rows) {
            if (later.count(row.label))
                continue;
            const std::string name = where + ": " + row.menu + "/" + row.label;
            // Rows that do nothing here and must say so: the guide that does not exist,
            // and the reconnection pair, which works only while a reconnection waits
            // (tested with it).
            const bool idle_here = row.label == "Guide" || row.label == "Reconnect now" ||
                                   row.label == "Stop reconnecting";
            // An idle row must be insensitive; any other row found insensitive is a failure.
            if (!gtk_widget_is_sensitive(row.item)) {
                if (!idle_here)
                    failures.push_back(name + " is insensitive");
                continue;
            }
            if (idle_here) {
                failures.push_back(name + " is sensitive");
                continue;
            }
            if (before)
                before();
            settle();
            const std::string was = fingerprint(this, net_, id_, dialogs);
            activate(row.item);
            ++walked;
            if (!pump_until([&] { return fingerprint(this, net_, id_, dialogs) != was; }, 3000))
                failures.push_back(name + " did nothing visible");
        }
    };

    ChatCont *room = open_room();
    ASSERT_NE(room, nullptr);
    BuddyList *bl = connection()->buddy_list;

    // The nick menu, built afresh for each item on syncbot's row.
    {
        // The nick menu is popped up again for each item and its rows read afresh. The i-th row of
        // that fresh list is walked, and the row count must stay the same.
        GtkWidget *menu = nullptr;
        auto popup = [&] {
            // If an earlier item left syncbot out of the room, he joins again so his row can be
            // selected.
            if (!get_ircr_of_nick_chat_cont(room, "syncbot")) {
                net_.user_join("syncbot", "#lobby");
                pump_until([&] { return get_ircr_of_nick_chat_cont(room, "syncbot") != nullptr; });
            }
            GtkTreeIter it;
            GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(room->nick_view));
            for (gboolean ok = gtk_tree_model_get_iter_first(room->nick_sorted, &it); ok;
                 ok = gtk_tree_model_iter_next(room->nick_sorted, &it)) {
                gchar *name = nullptr;
                gtk_tree_model_get(room->nick_sorted, &it, 1, &name, -1);
                if (g_strcmp0(name, "syncbot") == 0)
                    gtk_tree_selection_select_iter(sel, &it);
                g_free(name);
            }
            gboolean handled = FALSE;
            // Emitting "popup-menu" builds the menu; the widget is then read from the nick view's
            // "qw-nick-menu" data.
            g_signal_emit_by_name(room->nick_view, "popup-menu", &handled);
            menu = GTK_WIDGET(g_object_get_data(G_OBJECT(room->nick_view), "qw-nick-menu"));
        };
        popup();
        ASSERT_NE(menu, nullptr);
        const std::vector<MenuRow> first = popup_rows(menu);
        ASSERT_FALSE(first.empty());
        for (size_t i = 0; i < first.size(); ++i) {
            popup();
            const std::vector<MenuRow> rows = popup_rows(menu);
            ASSERT_EQ(rows.size(), first.size());
            walk("nick menu", {rows[i]}, {}, nullptr);
            gtk_menu_popdown(GTK_MENU(menu));
        }
    }

    ChatCont *chat = open_private();
    ASSERT_NE(chat, nullptr);
    // Each conversation's bar; in tabs, the one bar with each conversation current.
    for (ChatCont *cont : {room, chat}) {
        const std::string where = std::string(tabs() ? "tabs window" : "window") + " of " +
                                  (cont == room ? "room" : "private chat");
        // "Invite to" only opens its list of rooms (InvitingFromTheMenus).
        walk(where, menu_rows(menu_bar_in(host_of(cont))), {"Close/Leave chat", "Invite to"},
             [&] { host_of(cont); });
    }
    // The buddy list, its connection's ends last.
    const std::set<std::string> ends = {"(Re)connect", "Disconnect"};
    walk("buddy list", menu_rows(menu_bar_in(bl->window)), ends, nullptr);
    // Each conversation's Close/Leave chat must appear exactly once on its host's bar; closing the
    // room leaves the private chat's host usable.
    for (ChatCont *cont : {room, chat}) {
        std::vector<MenuRow> close;
        for (const MenuRow &r : menu_rows(menu_bar_in(host_of(cont))))
            if (r.label == "Close/Leave chat")
                close.push_back(r);
        ASSERT_EQ(close.size(), 1u);
        walk("conversation", close, {}, [&] { host_of(cont); });
    }
    // (Re)connect runs first. Before Disconnect, the test takes the new client id and waits for
    // that client to send "MODE alice -Z". It then switches to the new connection's buddy list.
    for (const char *end : {"(Re)connect", "Disconnect"}) {
        if (std::string(end) == "Disconnect") {
            // (Re)connect made a new connection with a buddy list of its own.
            auto next = net_.wait_client(std::chrono::seconds(10));
            ASSERT_TRUE(next.has_value());
            id_ = *next;
            ASSERT_TRUE(sent(id_, LineMatch::equals("MODE alice -Z")));
            ASSERT_TRUE(pump_until([&] { return connection() && connection()->buddy_list; }));
            bl = connection()->buddy_list;
        }
        std::vector<MenuRow> rows;
        for (const MenuRow &r : menu_rows(menu_bar_in(bl->window)))
            if (r.label == end)
                rows.push_back(r);
        ASSERT_EQ(rows.size(), 1u) << end;
        walk("buddy list", rows, {}, nullptr);
    }
    // A lower bound on activated items, so a sweep that silently skips most rows does not pass.
    EXPECT_GE(walked, 60u);
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}
