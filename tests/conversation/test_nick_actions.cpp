/*
 * Tests the nick list of a chat room: the rank check behind moderation, how row activation, right
 * clicks and the menu key lead to the nick menu, and what each menu item and toolbar button sends
 * or shows. The NickActions fixture extends PairedConnection, so sent() returns what the client
 * wrote since the last call. Its helpers list ranked chatters through the room's setters, select a
 * row, raise the menu through the "popup-menu" signal and activate an item as a click would.
 * Dialogs are watched with DialogRecorder and when_window. ends_the_wait checks that closing the
 * room or ending the connection releases a dialog an action is waiting on.
 */
#include "accounts/account.h"
#include "conversation/chat_cont.h"
#include "conversation/nick_list.h"
#include "dialogs/dialogs.h"
#include "irc/connection.h"
#include "paired_connection.h"
#include "qw_test.h"
#include "runtime/app_state.h"

#include <functional>
#include <optional>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{

// The five rank flags of one chatter, in the order owner, great operator, operator, half-operator,
// citizen, which is also the field order the brace initialisers below follow.
struct Ranks {
    int owner, great, op, half, citizen;
};
// NORMAL sets no flag and each other constant sets exactly one, so mixed ranks such as a citizen
// who is also a half-operator are written as literals in the cases.
const Ranks NORMAL{0, 0, 0, 0, 0};
const Ranks CITIZEN{0, 0, 0, 0, 1};
const Ranks HALF{0, 0, 0, 1, 0};
const Ranks OP{0, 0, 1, 0, 0};
const Ranks GREAT{0, 1, 0, 0, 0};
const Ranks OWNER{1, 0, 0, 0, 0};

// Builds a Chatter record directly, outside any room, for can_moderate, copying each flag of r
// into its matching field.
Chatter chatter(const char *name, Ranks r)
{
    Chatter c{name};
    c.chat_owner = r.owner;
    c.great_operator = r.great;
    c.operator_ = r.op;
    c.half_operator = r.half;
    c.citizen = r.citizen;
    return c;
}

// Whether one of the "\n"-separated label texts of a recorded dialog is exactly line.
bool has_line(const std::string &texts, const std::string &line)
{
    size_t start = 0;
    while (true) {
        const size_t end = texts.find('\n', start);
        // Compares the segment from start up to the next newline, or to the end when there is
        // none; compare gives 0 only when the whole segment equals line. For "A\nB" and "B":
        // segment "A" fails, end is 1, start becomes 2, find then gives npos and compare(2, npos,
        // "B") matches.
        if (texts.compare(start, end == std::string::npos ? std::string::npos : end - start,
                          line) == 0)
            return true;
        // The missing newline ends the search only after the last segment was compared, so a line
        // at the very end is still found.
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

// Critical messages of the program's own log domain while the object lives.
class CriticalLog
{
  public:
    // The handler is set for the null domain and only the critical level with the fatal flag, so
    // messages at other levels still reach the earlier handlers.
    CriticalLog()
    {
        id_ = g_log_set_handler(nullptr, GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL),
                                handler, this);
    }
    // Removing the handler in the destructor ties capture to the object's scope. In
    // ActionsWithoutASelectionOnlyLogWhy each loop pass builds a fresh one, so each case sees only
    // its own messages.
    ~CriticalLog() { g_log_remove_handler(nullptr, id_); }
    // Texts in the order logged. Tests compare it with an exact one-element vector, so any further
    // critical message fails them.
    std::vector<std::string> messages;

  private:
    // Static because GLib takes a plain function pointer; self is the object given at
    // registration, and the message is copied into a std::string.
    static void handler(const char *, GLogLevelFlags, const char *message, gpointer self)
    {
        static_cast<CriticalLog *>(self)->messages.push_back(message);
    }
    // Id returned at registration, needed to remove exactly this handler.
    guint id_ = 0;
};

// A chat room "lobby" of a registered connection whose socket is one end of a socket
// pair: the other end reads exactly what the client sent.
class NickActions : public PairedConnection
{
  protected:
    // The room, shown and laid out so that rows have their places on the screen.
    ChatCont *open_room(Connection *conn = nullptr)
    {
        // conn defaults to the fixture's connection; the connection tests pass their own so they
        // can end it.
        ChatCont *room = chat_cont_new("lobby", conn ? conn : &conn_, CHAT_CONT_ROOM);
        // No window manager maximises the window on the test display.
        gtk_window_resize(chat_cont_toplevel(room), 800, 600);
        // Waits until the view is realized and taller than 150 pixels, so that get_cell_area
        // returns real places and a click two rows under the last listed name still lands inside
        // the view.
        pump_until([room] {
            return gtk_widget_get_realized(room->nick_view) &&
                   room->nick_view->allocation.height > 150;
        });
        return room;
    }
    // Goes through the room's own adder and setters rather than the model, and sets all five
    // flags, zeros included, so the row ends with exactly the ranks given.
    void list(ChatCont *room, const char *nick, Ranks r)
    {
        chat_cont_add_chatter(room, nick);
        chat_cont_set_chat_owner(room, nick, r.owner);
        chat_cont_set_great_operator(room, nick, r.great);
        chat_cont_set_operator(room, nick, r.op);
        chat_cont_set_half_operator(room, nick, r.half);
        chat_cont_set_citizen(room, nick, r.citizen);
    }
    // Scans the sorted model, the one the view shows, reading column 1 as the nick, and compares
    // case-sensitively. The caller owns the returned path and must free it; nullptr means no row
    // has that exact name.
    static GtkTreePath *path_of(ChatCont *room, const std::string &nick)
    {
        GtkTreeIter it;
        for (gboolean ok = gtk_tree_model_get_iter_first(room->nick_sorted, &it); ok;
             ok = gtk_tree_model_iter_next(room->nick_sorted, &it)) {
            gchar *name = nullptr;
            gtk_tree_model_get(room->nick_sorted, &it, 1, &name, -1);
            const bool same = nick == name;
            g_free(name);
            if (same)
                return gtk_tree_model_get_path(room->nick_sorted, &it);
        }
        return nullptr;
    }
    static GtkTreeSelection *selection(ChatCont *room)
    {
        return gtk_tree_view_get_selection(GTK_TREE_VIEW(room->nick_view));
    }
    // ASSERT_NE in a void helper returns only from the helper, so a missing nick records a failure
    // while the calling test carries on.
    static void select(ChatCont *room, const std::string &nick)
    {
        GtkTreePath *path = path_of(room, nick);
        ASSERT_NE(path, nullptr) << nick;
        gtk_tree_selection_select_path(selection(room), path);
        gtk_tree_path_free(path);
    }
    // "(none)" stands for an empty result so table cases can compare plain strings.
    static std::string selected(ChatCont *room)
    {
        return get_selected_nick_chat_cont(room).value_or("(none)");
    }

    // The nick menu the last action built, or nullptr. Whether it could pop up does not
    // matter here: with tests side by side on one display another may hold the grab.
    static GtkWidget *offered_menu(ChatCont *room)
    {
        // The menu is kept as object data on the nick view under "qw-nick-menu"; a null value
        // yields nullptr.
        return GTK_WIDGET(g_object_get_data(G_OBJECT(room->nick_view), "qw-nick-menu"));
    }
    // Forgets (and destroys) the menu of an earlier action.
    static void forget_menu(ChatCont *room)
    {
        // Called before each action so that offered_menu reports that action's menu and not a
        // leftover one.
        g_object_set_data(G_OBJECT(room->nick_view), "qw-nick-menu", nullptr);
    }
    // Matches only menu items whose child is a label with exactly this text; returns the first
    // such item found, or nullptr.
    static GtkWidget *menu_item(GtkWidget *menu, const std::string &label)
    {
        return find_widget(menu, [&](GtkWidget *w) {
            return GTK_IS_MENU_ITEM(w) && GTK_IS_LABEL(gtk_bin_get_child(GTK_BIN(w))) &&
                   label == gtk_label_get_text(GTK_LABEL(gtk_bin_get_child(GTK_BIN(w))));
        });
    }
    // The menu key on the list; the menu it opens, or nullptr.
    static GtkWidget *menu_key(ChatCont *room)
    {
        // Emitting "popup-menu" stands in for the menu key. The list's handler must claim the
        // signal even when it builds no menu, as in the nothing-selected step of
        // TheMenuKeyOffersTheActionsInOrder, or the EXPECT fails.
        forget_menu(room);
        gboolean handled = FALSE;
        g_signal_emit_by_name(room->nick_view, "popup-menu", &handled);
        EXPECT_TRUE(handled);
        return offered_menu(room);
    }
    // Chooses a nick menu item as a click would: the menu closes, then the item acts.
    static void choose(GtkWidget *menu, const std::string &label)
    {
        GtkWidget *item = menu_item(menu, label);
        ASSERT_NE(item, nullptr) << label;
        // A missing label fails and returns from this helper only, like select.
        gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), item, TRUE);
    }
    // Select, menu key and choose in that order, since the menu acts on whatever row is selected
    // when the item runs.
    void choose_for(ChatCont *room, const std::string &nick, const std::string &label)
    {
        select(room, nick);
        GtkWidget *menu = menu_key(room);
        ASSERT_NE(menu, nullptr);
        choose(menu, label);
    }

    // Searches the whole room from its root; non-buttons yield a null tooltip, and g_strcmp0
    // treats null as unequal to any non-null tip, so only a button with exactly this tooltip
    // matches.
    static GtkWidget *button_with_tip(ChatCont *room, const char *tip)
    {
        return find_widget(room->root, [tip](GtkWidget *w) {
            gchar *t = GTK_IS_BUTTON(w) ? gtk_widget_get_tooltip_text(w) : nullptr;
            const bool same = g_strcmp0(t, tip) == 0;
            g_free(t);
            return same;
        });
    }
};

// The first entry the search reaches; the kick and ban tests type their reason into it.
GtkWidget *entry_in(GtkWidget *dialog)
{
    return find_widget(dialog, [](GtkWidget *w) { return GTK_IS_ENTRY(w); });
}

// The first combo box; the ban test reads and sets the duration through it.
GtkWidget *combo_in(GtkWidget *dialog)
{
    return find_widget(dialog, [](GtkWidget *w) { return GTK_IS_COMBO_BOX(w); });
}

// Runs cause, which should end the open dialog's wait at once: the dialog answers None
// or goes away. When it does not, the dialog is answered Cancel so that the test goes on
// instead of waiting for ever, and the result says so.
bool ends_the_wait(GtkWidget *dialog, const std::function<void()> &cause)
{
    // response stays 0 until a response arrives; GTK_RESPONSE_NONE is a negative id, so it is
    // never confused with that start value.
    struct Seen {
        int response = 0;
        bool destroyed = false;
    } seen;
    // The extra reference keeps the dialog object alive when cause destroys it, so the checks, the
    // Cancel answer and the final unref touch valid memory.
    g_object_ref(dialog);
    const gulong on_response =
        g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog *, gint id, gpointer p) {
                             static_cast<Seen *>(p)->response = id;
                         }),
                         &seen);
    const gulong on_destroy = g_signal_connect(
        dialog, "destroy",
        G_CALLBACK(+[](GtkWidget *, gpointer p) { static_cast<Seen *>(p)->destroyed = true; }),
        &seen);
    cause();
    const bool ended = seen.response == GTK_RESPONSE_NONE || seen.destroyed;
    // The handlers point at seen on this stack frame, so they must not outlive the call.
    if (!seen.destroyed) {
        g_signal_handler_disconnect(dialog, on_response);
        g_signal_handler_disconnect(dialog, on_destroy);
    }
    // Answering Cancel lets the action's wait return so the test goes on; the false result then
    // makes the caller's EXPECT fail.
    if (!ended)
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    g_object_unref(dialog);
    return ended;
}

} // namespace

// By the table: an operator acts on an equal operator and an owner on an equal owner, while a
// half-operator or great operator needs a lower target. A citizen alone may not act; citizen plus
// half-operator acts as half-operator. A target's citizen flag does not lower its operator rank. A
// half-operator with no target record is allowed, and no own record is never allowed.
TEST(NickModeration, CanModerateFollowsTheRanksOfBothSides)
{
    struct Case {
        const char *what;
        bool has_me;
        Ranks me;
        bool has_target;
        Ranks target;
        bool allowed;
    } cases[] = {
        {"no own record", false, OWNER, true, NORMAL, false},
        {"normal chatter", true, NORMAL, false, NORMAL, false},
        {"citizen", true, CITIZEN, true, NORMAL, false},
        {"half-operator, no target", true, HALF, false, NORMAL, true},
        {"half-operator on a normal chatter", true, HALF, true, NORMAL, true},
        {"half-operator on a citizen", true, HALF, true, CITIZEN, true},
        {"half-operator on a half-operator", true, HALF, true, HALF, false},
        {"half-operator on an operator", true, HALF, true, OP, false},
        {"operator on an operator", true, OP, true, OP, true},
        {"operator on a half-operator", true, OP, true, HALF, true},
        {"operator on a great operator", true, OP, true, GREAT, false},
        {"great operator on an operator", true, GREAT, true, OP, true},
        {"great operator on a great operator", true, GREAT, true, GREAT, false},
        {"great operator on a chat owner", true, GREAT, true, OWNER, false},
        {"chat owner on a chat owner", true, OWNER, true, OWNER, true},
        {"chat owner on a great operator", true, OWNER, true, GREAT, true},
        {"citizen and half-operator at once", true, {0, 0, 0, 1, 1}, true, CITIZEN, true},
        {"half-operator on an operator who is a citizen too",
         true,
         HALF,
         true,
         {0, 0, 1, 0, 1},
         false},
    };
    // The two records live for one pass; pointers to them or nullptr are taken only for the call.
    for (const Case &c : cases) {
        const Chatter me = chatter("me", c.me), target = chatter("them", c.target);
        EXPECT_EQ(can_moderate(c.has_me ? &me : nullptr, c.has_target ? &target : nullptr),
                  c.allowed)
            << c.what;
    }
}

TEST_F(NickActions, ActivatingARowOpensThePrivateConversation)
{
    ChatCont *room = open_room();
    list(room, "bob", OP);
    list(room, "carl", NORMAL);
    GtkTreePath *path = path_of(room, "carl");
    ASSERT_NE(path, nullptr);
    // Emits row-activated on carl as a double click would, with no column.
    gtk_tree_view_row_activated(GTK_TREE_VIEW(room->nick_view), path, nullptr);
    ChatCont *priv = chat_cont_find(CHAT_CONT_PRIVATE, "carl");
    ASSERT_NE(priv, nullptr);
    EXPECT_EQ(priv->conn, &conn_);
    EXPECT_EQ(chat_cont_find(CHAT_CONT_PRIVATE, "bob"), nullptr);
    // Once open, the same conversation is reused.
    gtk_tree_view_row_activated(GTK_TREE_VIEW(room->nick_view), path, nullptr);
    gtk_tree_path_free(path);
    // The room and carl's private conversation: the second activation opened no third one.
    EXPECT_EQ(app_state.conversations.size(), 2u);
    // Opening a private conversation writes nothing to the server.
    EXPECT_EQ(sent(), "");
}

TEST_F(NickActions, RightClickOpensTheMenuOnlyWhenARowWasChosenBefore)
{
    ChatCont *room = open_room();
    for (const char *n : {"bob", "carl", "dave"})
        list(room, n, NORMAL);
    pump_pending(); // the rows get their places on the screen
    // Reached only when the list's handler leaves the press to GTK; stops GTK's own
    // handling so that the selection shows what the list's handler did.
    bool left_to_gtk = false;
    g_signal_connect(room->nick_view, "button-press-event",
                     G_CALLBACK(+[](GtkWidget *, GdkEventButton *, gpointer flag) -> gboolean {
                         *static_cast<bool *>(flag) = true;
                         return TRUE;
                     }),
                     &left_to_gtk);
    struct Case {
        const char *what;
        const char *before; // nullptr: nothing selected
        guint button;
        GdkEventType type;
        const char *under; // nullptr: below the last row
        bool menu;
        const char *after;
    } cases[] = {
        {"right click without a selection", nullptr, 3, GDK_BUTTON_PRESS, "carl", false, "(none)"},
        {"right click on another row", "bob", 3, GDK_BUTTON_PRESS, "dave", true, "dave"},
        {"right click on the selected row", "carl", 3, GDK_BUTTON_PRESS, "carl", true, "carl"},
        {"right click below the rows", "bob", 3, GDK_BUTTON_PRESS, nullptr, false, "bob"},
        {"left click", "bob", 1, GDK_BUTTON_PRESS, "dave", false, "bob"},
        {"right double click", "bob", 3, GDK_2BUTTON_PRESS, "dave", false, "bob"},
    };
    GdkWindow *bin = gtk_tree_view_get_bin_window(GTK_TREE_VIEW(room->nick_view));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gtk_tree_selection_unselect_all(selection(room));
        if (c.before)
            select(room, c.before);
        // A press below the rows still needs a reference row; dave's cell is measured and the y
        // offset below moves away from it.
        GtkTreePath *path = path_of(room, c.under ? c.under : "dave");
        GdkRectangle cell;
        gtk_tree_view_get_cell_area(GTK_TREE_VIEW(room->nick_view), path, nullptr, &cell);
        gtk_tree_path_free(path);
        GdkEvent *ev = gdk_event_new(c.type);
        // The bin window is the one whose coordinates get_cell_area reports; the reference is
        // taken because freeing the event drops one on its window.
        ev->button.window = GDK_WINDOW(g_object_ref(bin));
        ev->button.button = c.button;
        ev->button.x = 5;
        // On a row this is the middle of its cell; otherwise two row heights lower. With a cell at
        // y 40 and height 20 that is 50 on the row and 90 below it.
        ev->button.y = cell.y + cell.height / 2 + (c.under ? 0 : 2 * cell.height);
        ev->button.time = GDK_CURRENT_TIME;
        ev->button.device = gdk_device_get_core_pointer();
        left_to_gtk = false;
        forget_menu(room);
        gboolean handled = FALSE;
        // Emitted directly rather than queued, so both handlers have run and the results can be
        // checked straight away.
        g_signal_emit_by_name(room->nick_view, "button-press-event", ev, &handled);
        gdk_event_free(ev);
        EXPECT_EQ(left_to_gtk, !c.menu);
        GtkWidget *menu = offered_menu(room);
        EXPECT_EQ(menu != nullptr, c.menu);
        EXPECT_EQ(selected(room), c.after);
        // Closes the menu so it does not stay over the next case.
        if (menu)
            gtk_menu_popdown(GTK_MENU(menu));
    }
}

TEST_F(NickActions, TheMenuKeyOffersTheActionsInOrder)
{
    ChatCont *room = open_room();
    list(room, "bob", NORMAL);
    EXPECT_EQ(menu_key(room), nullptr); // nothing selected: no menu
    select(room, "bob");
    GtkWidget *menu = menu_key(room);
    ASSERT_NE(menu, nullptr);
    std::string items;
    GList *children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList *l = children; l; l = l->next) {
        GtkWidget *label = gtk_bin_get_child(GTK_BIN(l->data));
        // Separators give "-", labelled items their text, any other child "?". The expected string
        // has no " (not offered)", so every item is sensitive for a plain chatter even though no
        // own record is listed.
        items += GTK_IS_SEPARATOR_MENU_ITEM(l->data) ? std::string("-")
                 : label ? std::string(gtk_label_get_text(GTK_LABEL(label)))
                         : std::string("?");
        if (!gtk_widget_get_sensitive(GTK_WIDGET(l->data)))
            items += " (not offered)";
        items += "|";
    }
    g_list_free(children);
    EXPECT_EQ(items, "Private message|Lookup chatter|-|Ignore chatter|"
                     "Unignore chatter|-|Kick from chat|Ban from chat|-|"
                     "Give temporary power|Remove temporary power|");
    gtk_menu_popdown(GTK_MENU(menu));
}

TEST_F(NickActions, MenuItemsActOnTheSelectedNick)
{
    ChatCont *room = open_room();
    list(room, "bob", NORMAL);
    list(room, "carl", NORMAL);

    choose_for(room, "carl", "Lookup chatter");
    // Each sent() call returns only what was written since the previous one.
    EXPECT_EQ(sent(), "WHOIS carl\r\n");

    choose_for(room, "bob", "Private message");
    ChatCont *priv = chat_cont_find(CHAT_CONT_PRIVATE, "bob");
    ASSERT_NE(priv, nullptr);
    EXPECT_EQ(priv->conn, &conn_);

    // Ignoring from the menu adds the nick even when it is ignored already.
    DialogRecorder dialogs;
    // Ignoring twice is expected to give two dialogs and two entries for bob, each without an
    // address.
    choose_for(room, "bob", "Ignore chatter");
    choose_for(room, "bob", "Ignore chatter");
    ASSERT_EQ(dialogs.seen().size(), 2u);
    for (const auto &seen : dialogs.seen()) {
        EXPECT_EQ(seen.title, "Added ignore");
        EXPECT_TRUE(has_line(seen.text, "Ignored user bob")) << seen.text;
    }
    ASSERT_EQ(account_->ignores.size(), 2u);
    for (const IgnoreEntry &e : account_->ignores) {
        EXPECT_EQ(e.nick, "bob");
        EXPECT_FALSE(e.address.has_value());
    }
    EXPECT_EQ(sent(), "");
}

TEST_F(NickActions, UnignoreChatterRemovesEveryEntryOfTheNickAndSaysSo)
{
    ChatCont *room = open_room();
    list(room, "bob", NORMAL);
    list(room, "carl", NORMAL);
    // Three bob entries that differ in case and address, plus one for carl.
    account_add_ignore(*account_, "BOB", std::nullopt);
    account_add_ignore(*account_, "carl", std::string("c.example"));
    account_add_ignore(*account_, "bob", std::string("a.example"));
    account_add_ignore(*account_, "Bob", std::string("b.example"));

    DialogRecorder dialogs;
    // The first Unignore must drop all three bob entries whatever their case or address; the
    // second finds none and says so in a different dialog.
    choose_for(room, "bob", "Unignore chatter");
    choose_for(room, "bob", "Unignore chatter");
    ASSERT_EQ(dialogs.seen().size(), 2u);
    EXPECT_EQ(dialogs.seen()[0].title, "Removed ignore");
    EXPECT_TRUE(has_line(dialogs.seen()[0].text, "Removed ignore on bob"))
        << dialogs.seen()[0].text;
    EXPECT_EQ(dialogs.seen()[1].title, "Ignore doesn't exist");
    EXPECT_TRUE(has_line(dialogs.seen()[1].text, "bob isn't ignored")) << dialogs.seen()[1].text;
    ASSERT_EQ(account_->ignores.size(), 1u);
    EXPECT_EQ(account_->ignores.front().nick, "carl");
    EXPECT_EQ(sent(), "");
}

TEST_F(NickActions, ActionsWithoutASelectionOnlyLogWhy)
{
    ChatCont *room = open_room();
    list(room, "me", OWNER);
    list(room, "bob", NORMAL);
    struct Case {
        const char *item;
        const char *logged;
    } cases[] = {
        {"Private message", "private_message: get_selected_nick_chat_cont() returned NULL"},
        {"Lookup chatter", "look_up_chatter: get_selected_nick_chat_cont() returned NULL"},
        {"Ignore chatter", "ignore_chatter: get_selected_nick_chat_cont() returned NULL"},
        {"Unignore chatter", "unignore_chatter: get_selected_nick_chat_cont() returned NULL"},
        {"Kick from chat", "kick_from_chat: get_selected_nick_chat_cont() returned NULL"},
        {"Ban from chat", "ban_from_chat: get_selected_nick_chat_cont() returned NULL"},
        {"Give temporary power",
         "give_temporary_power: get_selected_nick_chat_cont() returned NULL"},
        {"Remove temporary power",
         "take_temporary_power: get_selected_nick_chat_cont() returned NULL"},
    };
    DialogRecorder dialogs;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        // The menu is built with bob selected, then the selection is cleared before choosing, so
        // the item finds no selected nick when it runs.
        select(room, "bob");
        GtkWidget *menu = menu_key(room);
        ASSERT_NE(menu, nullptr);
        gtk_tree_selection_unselect_all(selection(room)); // the list changed meanwhile
        CriticalLog log;
        choose(menu, c.item);
        // Exactly one critical message, naming the item's handler, and nothing else is accepted.
        EXPECT_EQ(log.messages, std::vector<std::string>{c.logged});
    }
    // Gives pending main loop work a chance to show a dialog before the checks below.
    pump_for(200);
    EXPECT_TRUE(dialogs.seen().empty());
    // Only the room itself: no private conversation was opened.
    EXPECT_EQ(app_state.conversations.size(), 1u);
    EXPECT_TRUE(account_->ignores.empty());
    EXPECT_EQ(sent(), "");
}

TEST_F(NickActions, MenuItemsNeedTheConnection)
{
    ChatCont *room = open_room();
    list(room, "bob", NORMAL);
    // With the connection not registered, both items are expected to refuse with the same error
    // dialog and neither to reach the server.
    conn_.registered = 0;
    DialogRecorder dialogs;
    choose_for(room, "bob", "Lookup chatter");
    choose_for(room, "bob", "Private message");
    ASSERT_EQ(dialogs.seen().size(), 2u);
    for (const auto &seen : dialogs.seen()) {
        EXPECT_EQ(seen.title, "(Error) You must be connected and joined");
        EXPECT_TRUE(
            has_line(seen.text, "You must be connected and inside this chatroom to do that."));
    }
    EXPECT_EQ(chat_cont_find(CHAT_CONT_PRIVATE, "bob"), nullptr);
    EXPECT_EQ(sent(), "");
}

TEST_F(NickActions, KickSendsTheReasonOnlyWhenConfirmed)
{
    ChatCont *room = open_room();
    list(room, "me", OP);
    // The row named me gives the own ranks; KickWithoutTheOwnNickListedOnlyLogs shows what happens
    // when it is missing.
    list(room, "bob", NORMAL);
    struct Case {
        const char *what;
        const char *reason;
        int response; // a button's response, or GTK_RESPONSE_DELETE_EVENT for the close box
        const char *expected;
    } cases[] = {
        {"OK with a reason", "flooding the room", GTK_RESPONSE_OK,
         "KICK #lobby bob :flooding the room\r\n"},
        {"OK without a reason", "", GTK_RESPONSE_OK, "KICK #lobby bob :\r\n"},
        {"Cancel", "flooding", GTK_RESPONSE_CANCEL, ""},
        {"window closed", "flooding", GTK_RESPONSE_DELETE_EVENT, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The kick question is left open so the when_window callback can answer it; any other
        // dialog is recorded and answered.
        DialogRecorder others({{"Kick chatter...", DialogRecorder::LEAVE_OPEN}});
        std::string question;
        GtkWindow *parent = nullptr;
        bool modal = false, on_top = false;
        // c is copied so the callback reads this pass's reason and response; it records the
        // question, parent, modality and stacking before answering.
        when_window("Kick chatter...", [&, c](GtkWidget *dialog) {
            question = label_texts(GTK_DIALOG(dialog)->vbox);
            parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
            modal = gtk_window_get_modal(GTK_WINDOW(dialog));
            on_top =
                !app_state.open_dialogs.empty() && app_state.open_dialogs.front()->dialog == dialog;
            gtk_entry_set_text(GTK_ENTRY(entry_in(dialog)), c.reason);
            // No button carries the delete response, so the close box is imitated by answering
            // with it directly.
            if (c.response == GTK_RESPONSE_DELETE_EVENT)
                gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
            else
                gtk_button_clicked(GTK_BUTTON(find_button(
                    dialog, c.response == GTK_RESPONSE_OK ? GTK_STOCK_OK : GTK_STOCK_CANCEL)));
        });
        choose_for(room, "bob", "Kick from chat");
        EXPECT_TRUE(has_line(question, "Kick chatter bob from lobby with the reason:")) << question;
        EXPECT_EQ(parent, chat_cont_toplevel(room));
        EXPECT_TRUE(modal);
        EXPECT_TRUE(on_top);
        EXPECT_EQ(sent(), c.expected);
        // After each answer the dialog must be gone and no longer counted as open.
        EXPECT_EQ(find_window_titled("Kick chatter..."), nullptr);
        EXPECT_TRUE(app_state.open_dialogs.empty());
    }
}

TEST_F(NickActions, KickIsRefusedBelowTheTargetsRank)
{
    ChatCont *room = open_room();
    struct Case {
        Ranks me, target;
        bool asks;
    } cases[] = {
        {HALF, OP, false},       {HALF, HALF, false},   {CITIZEN, NORMAL, false},
        {NORMAL, NORMAL, false}, {GREAT, OWNER, false}, {OP, OP, true},
        {OWNER, GREAT, true},    {HALF, CITIZEN, true},
    };
    for (const Case &c : cases) {
        // Prints owner, great, op and half digits for each side, e.g. "0010 on 0010" for operator
        // on operator; citizen is left out.
        SCOPED_TRACE(std::to_string(c.me.owner) + std::to_string(c.me.great) +
                     std::to_string(c.me.op) + std::to_string(c.me.half) + " on " +
                     std::to_string(c.target.owner) + std::to_string(c.target.great) +
                     std::to_string(c.target.op) + std::to_string(c.target.half));
        // Clears the list so each case holds only me and bob with that case's ranks.
        chat_cont_clear_chatters(room);
        list(room, "me", c.me);
        list(room, "bob", c.target);
        DialogRecorder dialogs; // answers the kick question with Cancel
        choose_for(room, "bob", "Kick from chat");
        // Exactly one dialog either way: the kick question when allowed, the rank error otherwise.
        ASSERT_EQ(dialogs.seen().size(), 1u);
        if (c.asks) {
            EXPECT_EQ(dialogs.seen()[0].title, "Kick chatter...");
        } else {
            EXPECT_EQ(dialogs.seen()[0].title, "(Error) Acess level not high enough");
            EXPECT_TRUE(has_line(dialogs.seen()[0].text, "Your temporary access level is not "
                                                         "high enough to kick that chatter."));
        }
    }
    EXPECT_EQ(sent(), "");
}

TEST_F(NickActions, KickWithoutTheOwnNickListedOnlyLogs)
{
    ChatCont *room = open_room();
    // Without a me row there are no own ranks, so the kick is expected only to log a critical and
    // show nothing.
    list(room, "bob", NORMAL);
    DialogRecorder dialogs;
    CriticalLog log;
    choose_for(room, "bob", "Kick from chat");
    EXPECT_EQ(log.messages, std::vector<std::string>{
                                "kick_from_chat: get_ircr_of_nick_chat_cont() returned NULL"});
    pump_for(200);
    EXPECT_TRUE(dialogs.seen().empty());
    EXPECT_EQ(sent(), "");
}

TEST_F(NickActions, BanSendsTheChosenDurationsCode)
{
    ChatCont *room = open_room();
    // Asked even for an owner target, so this table tests only the duration and reason.
    list(room, "bob", OWNER); // ChanServ decides: the client asks whoever the target is
    struct Case {
        // Index 0 is Forever, sent as "0", then up to index 8, a year, sent as "365d". Left as
        // offered, the default 1 hour gives "1h"; with no entry active the command uses "1d". An
        // empty reason becomes "No reason", and the nick appears twice.
        int choice; // -2: left as offered; -1: no entry chosen
        const char *reason;
        const char *line;
    } cases[] = {
        {-2, "spam", "CS SMARTBAN ADD #lobby bob bob 1h spam\r\n"},
        {0, "", "CS SMARTBAN ADD #lobby bob bob 0 No reason\r\n"},
        {1, "a b", "CS SMARTBAN ADD #lobby bob bob 1m a b\r\n"},
        {2, "x", "CS SMARTBAN ADD #lobby bob bob 30m x\r\n"},
        {3, "x", "CS SMARTBAN ADD #lobby bob bob 1h x\r\n"},
        {4, "x", "CS SMARTBAN ADD #lobby bob bob 12h x\r\n"},
        {5, "x", "CS SMARTBAN ADD #lobby bob bob 1d x\r\n"},
        {6, "x", "CS SMARTBAN ADD #lobby bob bob 7d x\r\n"},
        {7, "x", "CS SMARTBAN ADD #lobby bob bob 31d x\r\n"},
        {8, "", "CS SMARTBAN ADD #lobby bob bob 365d No reason\r\n"},
        {-1, "x", "CS SMARTBAN ADD #lobby bob bob 1d x\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        DialogRecorder others({{"Ban chatter...", DialogRecorder::LEAVE_OPEN}});
        std::string texts, note, offered;
        when_window("Ban chatter...", [&, c](GtkWidget *dialog) {
            texts = label_texts(GTK_DIALOG(dialog)->vbox);
            GtkWidget *markup = find_widget(dialog, [](GtkWidget *w) {
                return GTK_IS_LABEL(w) && gtk_label_get_use_markup(GTK_LABEL(w));
            });
            note = markup ? gtk_label_get_label(GTK_LABEL(markup)) : "(no markup label)";
            GtkComboBox *combo = GTK_COMBO_BOX(combo_in(dialog));
            GtkTreeModel *model = gtk_combo_box_get_model(combo);
            GtkTreeIter it;
            for (gboolean ok = gtk_tree_model_get_iter_first(model, &it); ok;
                 ok = gtk_tree_model_iter_next(model, &it)) {
                gchar *text = nullptr;
                gtk_tree_model_get(model, &it, 0, &text, -1);
                // The list and the active entry are read before any change, so offered always ends
                // with "active 1 hour".
                offered += std::string(text) + "|";
                g_free(text);
            }
            gchar *active = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(combo));
            offered += std::string("active ") + (active ? active : "none");
            g_free(active);
            // -1 unsets the active entry, the case that falls back to one day.
            if (c.choice != -2)
                gtk_combo_box_set_active(combo, c.choice);
            gtk_entry_set_text(GTK_ENTRY(entry_in(dialog)), c.reason);
            gtk_button_clicked(GTK_BUTTON(find_button(dialog, GTK_STOCK_OK)));
        });
        choose_for(room, "bob", "Ban from chat");
        EXPECT_EQ(note, "Banning <b>bob</b> from chatroom <b>lobby</b>\r\nNote that half-operators "
                        "may only set a maximum duration of 1 day.");
        EXPECT_TRUE(has_line(texts, "Reason:"));
        EXPECT_TRUE(has_line(texts, "Ban lasts:"));
        EXPECT_EQ(offered, "Forever|1 minute|30 minutes|1 hour|12 hours|a day|a week|a month|"
                           "a year|active 1 hour");
        EXPECT_EQ(sent(), c.line);
    }
}

TEST_F(NickActions, BanSendsNothingWhenCancelled)
{
    ChatCont *room = open_room();
    list(room, "bob", NORMAL);
    DialogRecorder dialogs; // answers with Cancel
    choose_for(room, "bob", "Ban from chat");
    // Cancel still shows the ban dialog but sends nothing.
    EXPECT_TRUE(dialogs.saw("Ban chatter..."));
    EXPECT_EQ(sent(), "");
}

TEST_F(NickActions, ClosingTheConversationUnderAnOpenDialogSendsNothing)
{
    struct Case {
        const char *item, *title;
        // Each item is tried with the conversation in its own window and in a tab.
        int use_tabs;
    } cases[] = {
        {"Kick from chat", "Kick chatter...", 0},
        {"Kick from chat", "Kick chatter...", 1},
        {"Ban from chat", "Ban chatter...", 0},
        {"Ban from chat", "Ban chatter...", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.title) + (c.use_tabs ? " in a tab" : " in a window"));
        account_->use_tabs = c.use_tabs;
        // A new room each pass, since destroying its root closes the conversation.
        ChatCont *room = open_room();
        list(room, "me", OWNER);
        list(room, "bob", NORMAL);
        DialogRecorder others({{c.title, DialogRecorder::LEAVE_OPEN}});
        std::optional<bool> wait_ended;
        when_window(c.title, [&](GtkWidget *dialog) {
            gtk_entry_set_text(GTK_ENTRY(entry_in(dialog)), "bye");
            // Closing the room while its dialog waits must end that wait at once; the result is
            // stored for the check after the action returns.
            wait_ended = ends_the_wait(dialog, [room] { gtk_widget_destroy(room->root); });
        });
        choose_for(room, "bob", c.item);
        EXPECT_EQ(wait_ended, std::optional<bool>(true));
        EXPECT_TRUE(app_state.conversations.empty());
        EXPECT_EQ(find_window_titled(c.title), nullptr);
        EXPECT_TRUE(app_state.open_dialogs.empty());
        // PART comes from closing the room itself; the kick or ban must add nothing.
        EXPECT_EQ(sent(), "PART #lobby\r\n"); // the room's own farewell, nothing else
    }
}

TEST_F(NickActions, EndingTheConnectionUnderAnOpenDialogSendsNothing)
{
    struct Case {
        const char *item, *title;
        bool freed; // as the connection's final clean-up does; otherwise only the answer
    } cases[] = {
        {"Kick from chat", "Kick chatter...", false},
        {"Kick from chat", "Kick chatter...", true},
        {"Ban from chat", "Ban chatter...", false},
        {"Ban from chat", "Ban chatter...", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.title) + (c.freed ? ", connection freed" : ""));
        // A connection made per pass so that it can be deleted; it writes to the fixture's socket,
        // so sent() sees its output.
        auto *conn = new Connection();
        conn->account = account_.get();
        conn->socket = fds_[0];
        conn->registered = 1;
        conn->nick = "me";
        ChatCont *room = open_room(conn);
        list(room, "me", OWNER);
        list(room, "bob", NORMAL);
        DialogRecorder others({{c.title, DialogRecorder::LEAVE_OPEN}});
        std::optional<bool> wait_ended;
        when_window(c.title, [&](GtkWidget *dialog) {
            gtk_entry_set_text(GTK_ENTRY(entry_in(dialog)), "bye");
            wait_ended = ends_the_wait(dialog, [&] {
                // The freed case marks the room offline before deleting the connection; both cases
                // release the connection's dialogs, which must end the wait.
                if (c.freed)
                    mark_conversation_offline(room, conn);
                release_connection_dialogs(conn);
                if (c.freed) {
                    delete conn;
                    // Nulling the pointer makes the delete at the end of the pass a no-op in the
                    // freed case.
                    conn = nullptr;
                }
            });
        });
        choose_for(room, "bob", c.item);
        EXPECT_EQ(wait_ended, std::optional<bool>(true));
        EXPECT_EQ(find_window_titled(c.title), nullptr);
        EXPECT_TRUE(app_state.open_dialogs.empty());
        EXPECT_EQ(sent(), "");
        // Ending the connection releases the dialog but leaves the room open.
        EXPECT_EQ(app_state.conversations.size(), 1u); // the room stays open
        gtk_widget_destroy(room->root);
        // Drains what closing the room wrote, so the next pass starts with an empty read.
        sent(); // its PART, while still attached
        delete conn;
    }
}

TEST_F(NickActions, LookupButtonAsksTheServerAboutTheSelectedNick)
{
    ChatCont *room = open_room();
    list(room, "bob", NORMAL);
    GtkWidget *lookup = button_with_tip(room, "Lookup chatter's information");
    ASSERT_NE(lookup, nullptr);
    DialogRecorder dialogs;

    // With nothing selected the button is expected to show an error and send nothing.
    gtk_button_clicked(GTK_BUTTON(lookup));
    ASSERT_EQ(dialogs.seen().size(), 1u);
    EXPECT_EQ(dialogs.seen()[0].title, "(Error) Select a nick");
    EXPECT_TRUE(has_line(dialogs.seen()[0].text, "Please select a nickname to lookup."));
    EXPECT_EQ(sent(), "");

    select(room, "bob");
    gtk_button_clicked(GTK_BUTTON(lookup));
    EXPECT_EQ(sent(), "WHOIS bob\r\n");

    // Once unregistered, a click with bob still selected gives the connection error instead of
    // WHOIS.
    conn_.registered = 0;
    gtk_button_clicked(GTK_BUTTON(lookup));
    ASSERT_EQ(dialogs.seen().size(), 2u);
    EXPECT_EQ(dialogs.seen()[1].title, "(Error) You must be connected and joined");
    EXPECT_EQ(sent(), "");
}

TEST_F(NickActions, IgnoreButtonAddsTheSelectedNickOnce)
{
    ChatCont *room = open_room();
    list(room, "Bob", NORMAL);
    GtkWidget *ignore = button_with_tip(room, "Ignore chatter");
    ASSERT_NE(ignore, nullptr);
    DialogRecorder dialogs;

    // Clicks with no selection, then on Bob, then on Bob again after the stored entry was changed.
    gtk_button_clicked(GTK_BUTTON(ignore));
    select(room, "Bob");
    gtk_button_clicked(GTK_BUTTON(ignore));
    // Changing the stored entry to another case and giving it an address checks that the duplicate
    // test still finds it.
    account_->ignores.front().address = "host.example"; // an entry with an address counts too
    account_->ignores.front().nick = "BOB";
    gtk_button_clicked(GTK_BUTTON(ignore));

    ASSERT_EQ(dialogs.seen().size(), 3u);
    EXPECT_EQ(dialogs.seen()[0].title, "(Error) Select a nick");
    EXPECT_TRUE(has_line(dialogs.seen()[0].text, "Please select a nickname to ignore."));
    EXPECT_EQ(dialogs.seen()[1].title, "Added to ignore");
    EXPECT_TRUE(has_line(dialogs.seen()[1].text, "Added Bob to ignore list."));
    EXPECT_EQ(dialogs.seen()[2].title, "Ignore already exists");
    EXPECT_TRUE(has_line(dialogs.seen()[2].text, "Ignore on user Bob already exists"));
    // Only the second click added an entry.
    EXPECT_EQ(account_->ignores.size(), 1u);
    EXPECT_EQ(sent(), "");
}
