/*
 * Rooms and private conversations are exercised through a fixture whose connection is one end of a
 * socket pair, so a test can check every line written to the server through sent(). The tests
 * cover lookup and reuse by name, window and tab modes and moving between them, close
 * confirmations, flashing and activity marks, the user-busy rule, going offline, chatter and mode
 * bookkeeping, compose formatting and tab placement. Most tests create conversations with
 * chat_cont_new or the open functions, act on them, then inspect app_state, widget state and the
 * outgoing text. Any conversation bound to a stack-local Connection is destroyed before that
 * Connection goes out of scope.
 */
#include "accounts/account.h"
#include "conversation/chat_cont.h"
#include "conversation/compose.h"
#include "conversation/display.h"
#include "conversation/private_limit.h"
#include "conversation/windows.h"
#include "irc/connection.h"
#include "logging/log_writer.h"
#include "paired_connection.h"
#include "qw_config.h"
#include "qw_test.h"
#include "qwhtml/gtkqwhtml.h"
#include "runtime/app_state.h"

#include <cstdlib>
#include <functional>
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// Conversations of a connection whose socket is one end of a socket pair.
class Conversations : public PairedConnection
{
  protected:
    // Passing nullptr as the parent makes gtk_tree_model_iter_n_children count the top-level rows,
    // which is one row per listed nick.
    static int nick_rows(ChatCont *c)
    {
        return gtk_tree_model_iter_n_children(GTK_TREE_MODEL(c->nick_store), nullptr);
    }
    // The single notebook of the shared tabs window, which holds every tabbed conversation.
    GtkNotebook *notebook() { return GTK_NOTEBOOK(app_state.tabs_notebook); }
};

} // namespace

TEST_F(Conversations, RoomsAreFoundWithoutRegardToCase)
{
    // Reopening with another spelling and another connection must return this same container,
    // rebound to the new connection.
    ChatCont *lobby = chat_cont_open_room("Lobby", &conn_);
    Connection other;
    other.account = account_.get();
    EXPECT_EQ(chat_cont_open_room("LOBBY", &other), lobby);
    EXPECT_EQ(lobby->conn, &other);
    // Each open appends its own join line using the spelling it was given, so the output shows
    // both "Lobby" and "LOBBY" after a leading newline.
    EXPECT_EQ(view_text(lobby->output_view), "\nJoined chatroom Lobby\nJoined chatroom LOBBY");
    // Rooms and private conversations are looked up separately, so finding "lobby" as a private
    // conversation fails even though a room of that name exists.
    EXPECT_EQ(chat_cont_find(CHAT_CONT_ROOM, "lobby"), lobby);
    EXPECT_EQ(chat_cont_find(CHAT_CONT_PRIVATE, "lobby"), nullptr);

    // A private conversation may share a room's name and still be a separate container.
    ChatCont *priv = chat_cont_open_private("lobby", &conn_);
    EXPECT_NE(priv, lobby);
    EXPECT_EQ(view_text(priv->output_view), "\nPrivate message to lobby opened");
    EXPECT_EQ(chat_cont_open_private("LoBBy", &conn_), priv);
    // Two containers in total: the case variants passed to the open calls created none of their
    // own.
    EXPECT_EQ(app_state.conversations.size(), 2u);
    // The room refers to other, which ends here: it must not outlive it.
    gtk_widget_destroy(lobby->root);
}

// Every incoming private message opens its conversation again: that must neither end and
// restart its log nor restyle the input, unless it now belongs to another connection.
TEST_F(Conversations, APrivateMessageKeepsItsLogUntilAnotherConnectionTakesIt)
{
    // Auto logging makes opening a private conversation attach a LogBuffer to it.
    account_->auto_logging = true;
    ChatCont *priv = chat_cont_open_private("bob", &conn_);
    LogBuffer *log = priv->log;
    ASSERT_NE(log, nullptr);
    // Recorded so the test can show that reopening adds no log buffer.
    const size_t buffers = app_state.open_logs.size();
    for (const char *spelling : {"bob", "BOB", "Bob"})
        EXPECT_EQ(chat_cont_open_private(spelling, &conn_), priv);
    EXPECT_EQ(priv->log, log);
    EXPECT_FALSE(log->closed);
    EXPECT_EQ(app_state.open_logs.size(), buffers);
    ASSERT_TRUE(log->pending.has_value());
    // The pending log text must contain no closing line, because the log was never ended.
    EXPECT_EQ(log->pending->find("closed"), std::string::npos) << *log->pending;

    // Reattached to another connection: its account applies, and the log starts over.
    Connection other;
    other.account = account_.get();
    EXPECT_EQ(chat_cont_open_private("bob", &other), priv);
    EXPECT_EQ(priv->conn, &other);
    // Moving the conversation to another connection closes the old log and attaches a new buffer.
    EXPECT_TRUE(log->closed);
    ASSERT_NE(priv->log, nullptr);
    EXPECT_NE(priv->log, log);
    // The conversation refers to other, which ends here: it must not outlive it.
    gtk_widget_destroy(priv->root);
}

TEST_F(Conversations, WindowModeGivesEachConversationItsTitledWindow)
{
    // use_tabs is not set here, so each conversation gets its own toplevel window, titled with its
    // name, its kind and the program title.
    ChatCont *room = chat_cont_new("lobby", &conn_, CHAT_CONT_ROOM);
    GtkWindow *window = chat_cont_toplevel(room);
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(gtk_window_get_title(window), "lobby - Chatroom :: Quillwave Beta, " QW_VERSION);
    ASSERT_EQ(app_state.conversation_windows.size(), 1u);
    EXPECT_EQ(app_state.conversation_windows.front()->cont, room);
    // Room windows carry a button labelled "Change".
    EXPECT_NE(find_button(GTK_WIDGET(window), "Change"), nullptr);
    ChatCont *priv = chat_cont_new("ann", &conn_, CHAT_CONT_PRIVATE);
    EXPECT_STREQ(gtk_window_get_title(chat_cont_toplevel(priv)),
                 "ann - Private message :: Quillwave Beta, " QW_VERSION);
    // A private conversation has no nick list, and its topic entry is hidden.
    EXPECT_EQ(priv->nick_view, nullptr);
    EXPECT_FALSE(gtk_widget_get_visible(priv->topic_entry));
}

TEST_F(Conversations, DestroyingARoomSendsOnePartAndAPrivateNothing)
{
    ChatCont *room = chat_cont_new("lobby", &conn_, CHAT_CONT_ROOM);
    ChatCont *priv = chat_cont_new("ann", &conn_, CHAT_CONT_PRIVATE);
    // Destroying a private conversation writes nothing to the server.
    gtk_widget_destroy(priv->root);
    EXPECT_EQ(sent(), "");
    gtk_widget_destroy(room->root);
    // A room's destruction sends exactly one PART, with '#' put in front of the room name.
    EXPECT_EQ(sent(), "PART #lobby\r\n");
    EXPECT_TRUE(app_state.conversations.empty());
    EXPECT_TRUE(app_state.conversation_windows.empty());
}

TEST_F(Conversations, MovingBetweenTabsAndWindowsKeepsEverything)
{
    // State is put in place before the moves so the test can show that every part of it survives
    // them: output text, two chatters and half-typed input.
    ChatCont *room = chat_cont_new("lobby", &conn_, CHAT_CONT_ROOM);
    ChatCont *priv = chat_cont_new("ann", &conn_, CHAT_CONT_PRIVATE);
    chat_cont_show_message(room, "bob", "kept text");
    chat_cont_add_chatter(room, "bob");
    chat_cont_add_chatter(room, "carol");
    gtk_qwhtml_append_markup(GTK_QWHTML(room->input_view), "half typed", 0);

    // Every window is emptied into the notebook, and the shared tabs window becomes each
    // conversation's toplevel and is shown.
    windows_to_tabs();
    EXPECT_TRUE(app_state.conversation_windows.empty());
    EXPECT_EQ(gtk_notebook_get_n_pages(notebook()), 2);
    EXPECT_EQ(GTK_WIDGET(chat_cont_toplevel(room)), app_state.tabs_window);
    EXPECT_TRUE(gtk_widget_get_visible(app_state.tabs_window));

    // The reverse move empties the notebook, hides the tabs window and gives each conversation a
    // window again.
    tabs_to_windows();
    EXPECT_EQ(gtk_notebook_get_n_pages(notebook()), 0);
    EXPECT_FALSE(gtk_widget_get_visible(app_state.tabs_window));
    EXPECT_EQ(app_state.conversation_windows.size(), 2u);
    EXPECT_NE(view_text(room->output_view).find("kept text"), std::string::npos);
    EXPECT_EQ(view_text(room->input_view), "half typed");
    EXPECT_EQ(nick_rows(room), 2);
    EXPECT_EQ(room->chatters.size(), 2u);
    EXPECT_NE(view_text(priv->output_view).find("Private message to ann opened"),
              std::string::npos);
    EXPECT_EQ(sent(), ""); // nothing was left or rejoined on the way
}

TEST_F(Conversations, CloseAllTabsAsksFirst)
{
    // With use_tabs set, new conversations open as notebook pages.
    account_->use_tabs = 1;
    chat_cont_new("lobby", &conn_, CHAT_CONT_ROOM);
    chat_cont_new("ann", &conn_, CHAT_CONT_PRIVATE);
    ASSERT_EQ(gtk_notebook_get_n_pages(notebook()), 2);
    // The first pass answers Cancel and must leave both tabs; the second answers OK and closes
    // them all.
    for (int answer : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_OK}) {
        DialogRecorder dialogs({{"Close all tabs?", answer}});
        // A synthesized delete event on the tabs window's GdkWindow goes through gtk_main_do_event
        // the way a window-manager close would; gdk_event_free drops the reference taken here.
        GdkEvent *ev = gdk_event_new(GDK_DELETE);
        ev->any.window = GDK_WINDOW(g_object_ref(app_state.tabs_window->window));
        gtk_main_do_event(ev);
        gdk_event_free(ev);
        ASSERT_TRUE(dialogs.saw("Close all tabs?"));
        EXPECT_NE(dialogs.seen()[0].text.find("You have one or more tabs open; are you sure you "
                                              "want to close them all?"),
                  std::string::npos);
        if (answer == GTK_RESPONSE_CANCEL) {
            EXPECT_EQ(gtk_notebook_get_n_pages(notebook()), 2);
        }
    }
    // After OK, every conversation is gone and the tabs window is hidden; only the room sent a
    // PART.
    EXPECT_EQ(gtk_notebook_get_n_pages(notebook()), 0);
    EXPECT_TRUE(app_state.conversations.empty());
    EXPECT_FALSE(gtk_widget_get_visible(app_state.tabs_window));
    EXPECT_EQ(sent(), "PART #lobby\r\n");
}

TEST_F(Conversations, ClosingAWindowAsksFirst)
{
    ChatCont *room = chat_cont_new("lobby", &conn_, CHAT_CONT_ROOM);
    GtkWidget *window = GTK_WIDGET(chat_cont_toplevel(room));
    // Same two-pass check for a single conversation window: Cancel keeps the room, OK destroys it
    // and sends its PART.
    for (int answer : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_OK}) {
        DialogRecorder dialogs({{"Close window?", answer}});
        GdkEvent *ev = gdk_event_new(GDK_DELETE);
        ev->any.window = GDK_WINDOW(g_object_ref(window->window));
        gtk_main_do_event(ev);
        gdk_event_free(ev);
        ASSERT_TRUE(dialogs.saw("Close window?"));
        EXPECT_NE(dialogs.seen()[0].text.find("Close Chatroom window of lobby?"),
                  std::string::npos);
        if (answer == GTK_RESPONSE_CANCEL) {
            EXPECT_EQ(app_state.conversations.size(), 1u);
        }
    }
    EXPECT_TRUE(app_state.conversations.empty());
    EXPECT_EQ(sent(), "PART #lobby\r\n");
}

TEST_F(Conversations, FlashingABackgroundTabMakesItBlinkUntilVisited)
{
    account_->use_tabs = 1;
    ChatCont *room = chat_cont_new("lobby", &conn_, CHAT_CONT_ROOM);
    ChatCont *priv = chat_cont_new("ann", &conn_, CHAT_CONT_PRIVATE);
    EXPECT_EQ(gtk_notebook_get_current_page(notebook()), 1); // the newest is presented
    auto label_markup = [this](ChatCont *c) {
        GtkWidget *box = gtk_notebook_get_tab_label(notebook(), c->root);
        return label_texts(box);
    };
    // Flashing the current tab leaves its label widget in place, as the check below shows.
    chat_cont_flash(priv); // the current tab: no blinking
    GtkWidget *priv_tab = gtk_notebook_get_tab_label(notebook(), priv->root);
    // Flashing a background tab replaces its label with a bold-italic one and sets the urgency
    // hint on the tabs window.
    chat_cont_flash(room);
    GtkWidget *room_tab = gtk_notebook_get_tab_label(notebook(), room->root);
    EXPECT_EQ(gtk_notebook_get_tab_label(notebook(), priv->root), priv_tab);
    // label_texts yields the plain text, without the markup that the next check reads from the
    // label itself.
    EXPECT_EQ(label_markup(room), "#lobby");
    GList *children = gtk_container_get_children(GTK_CONTAINER(room_tab));
    GtkLabel *label = GTK_LABEL(children->data);
    g_list_free(children);
    EXPECT_STREQ(gtk_label_get_label(label), "<b><i>#lobby</i></b>");
    EXPECT_TRUE(gtk_window_get_urgency_hint(GTK_WINDOW(app_state.tabs_window)));

    // Switching to the page puts a new, plain label in place of the flashing one, and the window
    // title follows the current page.
    gtk_notebook_set_current_page(notebook(), 0); // visiting it makes it plain
    GtkWidget *plain = gtk_notebook_get_tab_label(notebook(), room->root);
    EXPECT_NE(plain, room_tab);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(app_state.tabs_window)),
                 "lobby - Chatroom :: Quillwave Beta, " QW_VERSION);
    GtkWidget *blinking = nullptr;
    // Now that the private tab is in the background, flashing it makes it blink.
    chat_cont_flash(priv); // now in the background: it blinks
    blinking = gtk_notebook_get_tab_label(notebook(), priv->root);
    children = gtk_container_get_children(GTK_CONTAINER(blinking));
    GtkLabel *priv_label = GTK_LABEL(children->data);
    g_list_free(children);
    // priv_label was taken before the main loop ran, so the check shows the blink restyles that
    // same label, adding an underline, rather than replacing it.
    pump_for(1700);
    EXPECT_STREQ(gtk_label_get_label(priv_label), "<u><b><i>ann</i></b></u>");
}

// Which lines make which activity level, and how many unread messages they leave; the
// conversation window's title shows it in front of the name.
TEST_F(Conversations, LinesRaiseTheActivityLevelShownInTheTitle)
{
    // The case "PIZZA time" matching this lowercase rule shows that highlights match without
    // regard to case.
    account_->highlights.push_back(Highlight{"pizza", std::nullopt, std::nullopt});
    using Act = std::function<void(ChatCont *)>;
    const Act event = [](ChatCont *c) { chat_cont_write(c, "<br><b>bob</b> joined", false); };
    const Act message = [](ChatCont *c) { chat_cont_show_message(c, "bob", "hello"); };
    const Act action = [](ChatCont *c) { chat_cont_show_action("bob", c, "waves"); };
    const Act highlight = [](ChatCont *c) { chat_cont_show_message(c, "bob", "PIZZA time"); };
    const Act own = [](ChatCont *c) { chat_cont_show_own_message("me", c, "hi all"); };
    // level is the expected activity, unread the expected count, and title_mark the suffix
    // expected after the window title.
    const struct Case {
        const char *desc;
        int kind;
        std::vector<Act> acts;
        int level;
        int unread;
        const char *title_mark;
    } cases[] = {
        {"nothing", CHAT_CONT_ROOM, {}, ACTIVITY_NONE, 0, ""},
        {"a join is an event", CHAT_CONT_ROOM, {event}, ACTIVITY_EVENT, 0, " (events)"},
        {"a message", CHAT_CONT_ROOM, {message}, ACTIVITY_MESSAGE, 1, " (messages)"},
        {"an action is a message", CHAT_CONT_ROOM, {action}, ACTIVITY_MESSAGE, 1, " (messages)"},
        {"an event never lowers it",
         CHAT_CONT_ROOM,
         {message, event},
         ACTIVITY_MESSAGE,
         1,
         " (messages)"},
        {"a highlight", CHAT_CONT_ROOM, {highlight}, ACTIVITY_HIGHLIGHT, 1, " (1)"},
        {"messages before a highlight count",
         CHAT_CONT_ROOM,
         {message, action, event, highlight},
         ACTIVITY_HIGHLIGHT,
         3,
         " (3)"},
        {"a private message", CHAT_CONT_PRIVATE, {message, message}, ACTIVITY_HIGHLIGHT, 2, " (2)"},
        {"an event in private", CHAT_CONT_PRIVATE, {event}, ACTIVITY_EVENT, 0, " (events)"},
        {"writing there is looking at it", CHAT_CONT_ROOM, {highlight, own}, ACTIVITY_NONE, 0, ""},
    };
    // Every case uses a fresh container of the same name and destroys it at the end, so no case
    // inherits another's activity.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.desc);
        ChatCont *cont = chat_cont_new("lobby", &conn_, c.kind);
        for (const Act &act : c.acts)
            act(cont);
        // By the table, events leave unread at zero, messages and actions count, a private message
        // counts as a highlight, and writing one's own line resets both.
        EXPECT_EQ(cont->activity, c.level);
        EXPECT_EQ(cont->unread, c.unread);
        const std::string title = std::string("lobby - ") +
                                  (c.kind == CHAT_CONT_ROOM ? "Chatroom" : "Private message") +
                                  " :: Quillwave Beta, " QW_VERSION;
        EXPECT_EQ(gtk_window_get_title(chat_cont_toplevel(cont)), title + c.title_mark);
        // Presenting it shows it: the mark goes.
        chat_cont_present(cont);
        EXPECT_EQ(cont->activity, ACTIVITY_NONE);
        EXPECT_EQ(gtk_window_get_title(chat_cont_toplevel(cont)), title);
        gtk_widget_destroy(cont->root);
    }
}

// A background tab: muted for events, bold for messages, the theme's highlight colour
// with the unread count for highlights; visiting it clears it, blinking keeps the colour.
TEST_F(Conversations, BackgroundTabsShowTheirActivityUntilVisited)
{
    account_->use_tabs = 1;
    ChatCont *room = chat_cont_new("lobby", &conn_, CHAT_CONT_ROOM);
    ChatCont *front = chat_cont_new("kitchen", &conn_, CHAT_CONT_ROOM);
    ASSERT_EQ(gtk_notebook_get_current_page(notebook()), 1);
    GtkStyle *style = gtk_widget_get_style(app_state.tabs_notebook);
    // GdkColor channels are 16 bits wide; shifting right by 8 keeps the high byte, so a channel of
    // 0xABCD prints as "ab". The buffer holds '#', six hex digits and the terminating NUL.
    auto hex = [](const GdkColor &c) {
        char buf[8];
        g_snprintf(buf, sizeof buf, "#%02x%02x%02x", c.red >> 8, c.green >> 8, c.blue >> 8);
        return std::string(buf);
    };
    auto markup = [this](ChatCont *c) {
        GtkWidget *box = gtk_notebook_get_tab_label(notebook(), c->root);
        GList *children = gtk_container_get_children(GTK_CONTAINER(box));
        std::string m = gtk_label_get_label(GTK_LABEL(children->data));
        g_list_free(children);
        return m;
    };
    account_->blinktype = 2; // messages in rooms do not blink: the labels stay plain
    EXPECT_EQ(markup(room), "#lobby");
    // An event in a background tab renders its name in the theme's insensitive foreground colour.
    chat_cont_write(room, "<br>bob joined", false);
    EXPECT_EQ(markup(room),
              "<span foreground=\"" + hex(style->fg[GTK_STATE_INSENSITIVE]) + "\">#lobby</span>");
    // A message raises the level, and the label turns bold with no colour span.
    chat_cont_show_message(room, "bob", "hi");
    EXPECT_EQ(markup(room), "<b>#lobby</b>");
    account_->highlights.push_back(Highlight{"cake", std::nullopt, std::nullopt});
    // Unread is now 2 ("hi" and "cake!"), shown in the label inside a span of the theme's selected
    // background colour.
    chat_cont_show_message(room, "bob", "cake!");
    const std::string hot =
        "<span foreground=\"" + hex(style->bg[GTK_STATE_SELECTED]) + "\"><b>#lobby (2)</b></span>";
    // A highlight also flashes: the label blinks, and keeps the level while it does.
    EXPECT_EQ(markup(room), "<b><i>" + hot + "</i></b>");
    // The current tab is untouched by activity in the other tab.
    EXPECT_EQ(markup(front), "#kitchen");
    // Another message raises the count to 3 while the label blinks; find is used because the blink
    // may have toggled the outer styling at the moment of the check.
    chat_cont_show_message(room, "bob", "more");
    pump_for(1700);
    const std::string m = markup(room);
    EXPECT_NE(m.find("<b>#lobby (3)</b>"), std::string::npos) << m;
    EXPECT_NE(m.find("<b><i><span"), std::string::npos) << m;

    // Visiting the tab resets its label, its unread count and the title mark.
    gtk_notebook_set_current_page(notebook(), 0);
    EXPECT_EQ(markup(room), "#lobby");
    EXPECT_EQ(room->unread, 0);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(app_state.tabs_window)),
                 "lobby - Chatroom :: Quillwave Beta, " QW_VERSION);
}

// A private conversation someone else starts stays behind the tab the user is typing or
// scrolling in; one the user opens, or one arriving while the user is idle, comes first.
TEST_F(Conversations, IncomingPrivateConversationsWaitBehindATabInUse)
{
    account_->use_tabs = 1;
    ChatCont *room = chat_cont_new("lobby", &conn_, CHAT_CONT_ROOM);
    const struct Case {
        const char *desc;
        int idle_seconds; // since the user last typed or scrolled in the room; -1: never
        bool by_user;
        bool background;
    } cases[] = {
        {"never touched", -1, false, false},
        {"typed 5 s ago", 5, false, true},
        {"typed 29 s ago", 29, false, true},
        {"typed 31 s ago", 31, false, false},
        {"typed 5 s ago, opened by the user", 5, true, false},
    };
    // Gives each case a distinct nick so every case opens a new conversation.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.desc);
        // Each case starts with the room current and no urgency hint, so any change comes from the
        // new conversation.
        chat_cont_present(room);
        gtk_window_set_urgency_hint(GTK_WINDOW(app_state.tabs_window), FALSE);
        // user_active_at is in monotonic-clock microseconds, and 0 means never. For 5 s it is set
        // to now minus 5,000,000. The table puts the cut-off between 29 s and 31 s.
        room->user_active_at =
            c.idle_seconds < 0 ? 0 : g_get_monotonic_time() - c.idle_seconds * G_USEC_PER_SEC;
        const std::string nick = "ann" + std::to_string(n++);
        // Opening by the user always brings the conversation to the front; an incoming one is
        // judged by how recently the user was active in the room.
        ChatCont *priv = c.by_user ? chat_cont_open_private(nick, &conn_)
                                   : private_conversation_for_incoming(nick, &conn_);
        ASSERT_NE(priv, nullptr);
        GtkWidget *current =
            gtk_notebook_get_nth_page(notebook(), gtk_notebook_get_current_page(notebook()));
        EXPECT_EQ(current, c.background ? room->root : priv->root);
        EXPECT_EQ(gtk_window_get_urgency_hint(GTK_WINDOW(app_state.tabs_window)), c.background);
        if (c.background) {
            // Its tab is marked: it blinks, and the message it brings shows as pressing.
            chat_cont_show_message(priv, nick, "psst");
            GtkWidget *tab = gtk_notebook_get_tab_label(notebook(), priv->root);
            GList *children = gtk_container_get_children(GTK_CONTAINER(tab));
            const std::string m = gtk_label_get_label(GTK_LABEL(children->data));
            g_list_free(children);
            // rfind with position 0 succeeds only at the start, so this checks that the label
            // markup begins with the blink wrapper.
            EXPECT_EQ(m.rfind("<b><i><span", 0), 0u) << m;
            EXPECT_NE(m.find(nick + " (1)"), std::string::npos) << m;
        }
        gtk_widget_destroy(priv->root);
    }
}

TEST_F(Conversations, ScrollingOrTypingMarksTheUserBusyThere)
{
    ChatCont *room = chat_cont_new("lobby", &conn_, CHAT_CONT_ROOM);
    pump_for(50);
    for (int round = 0; round < 2; ++round) {
        // Resetting to "never" before each round shows that the event alone makes the room busy.
        room->user_active_at = 0;
        EXPECT_FALSE(chat_cont_user_busy(room, g_get_monotonic_time()));
        // Round 0 scrolls the output view; round 1 presses a key in the input view.
        GdkEvent *ev = gdk_event_new(round == 0 ? GDK_SCROLL : GDK_KEY_PRESS);
        GtkWidget *target = round == 0 ? room->output_view : room->input_view;
        if (round == 0) {
            ev->scroll.window = GDK_WINDOW(g_object_ref(target->window));
            ev->scroll.direction = GDK_SCROLL_UP;
        } else {
            ev->key.window = GDK_WINDOW(g_object_ref(target->window));
            ev->key.keyval = GDK_KEY_a;
        }
        gtk_widget_event(target, ev);
        gdk_event_free(ev);
        const gint64 now = g_get_monotonic_time();
        EXPECT_TRUE(chat_cont_user_busy(room, now)) << round;
        // The busy period started at the event, slightly before now, so it has ended by now plus
        // USER_BUSY_US.
        EXPECT_FALSE(chat_cont_user_busy(room, now + USER_BUSY_US)) << round;
    }
}

TEST_F(Conversations, LosingTheConnectionLeavesConversationsOpenButOffline)
{
    ChatCont *room = chat_cont_new("lobby", &conn_, CHAT_CONT_ROOM);
    chat_cont_add_chatter(room, "bob");
    // A mode letter with no parameter, so the test can show that settings are cleared.
    chat_cont_set_setting(room, 'm', std::nullopt);
    room->topic = "old topic";
    room->rejoin_pending = 1;
    // When the link went, and why.
    GDateTime *at = g_date_time_new_local(2026, 12, 14, 14, 32, 5);
    // lost_at is in Unix seconds; the offline line shows it as local hours and minutes, followed
    // by the reason in parentheses.
    conn_.lost_at = g_date_time_to_unix(at);
    g_date_time_unref(at);
    conn_.lost_reason = "Connection reset by peer";
    // Going offline unbinds the connection, clears chatters, nick rows, settings, topic and the
    // rejoin flag, disables the manage button and makes the topic read-only.
    mark_conversation_offline(room, &conn_);
    EXPECT_NE(
        view_text(room->output_view).find("Lost connection at 14:32 (Connection reset by peer)"),
        std::string::npos)
        << view_text(room->output_view);
    EXPECT_EQ(room->conn, nullptr);
    EXPECT_TRUE(room->chatters.empty());
    EXPECT_EQ(nick_rows(room), 0);
    EXPECT_TRUE(room->settings.empty());
    EXPECT_EQ(room->topic, "");
    EXPECT_EQ(room->rejoin_pending, 0);
    EXPECT_FALSE(gtk_widget_get_sensitive(room->manage_button));
    EXPECT_FALSE(gtk_editable_get_editable(GTK_EDITABLE(room->topic_entry)));

    // A room closed while offline sends nothing.
    gtk_widget_destroy(room->root);
    EXPECT_EQ(sent(), "");
}

TEST_F(Conversations, CommandsThatNeedTheServerExplainWhy)
{
    // A room with no connection at all, and a private conversation whose connection is not yet
    // registered.
    ChatCont *room = chat_cont_new("lobby", nullptr, CHAT_CONT_ROOM);
    ChatCont *priv = chat_cont_new("ann", &conn_, CHAT_CONT_PRIVATE);
    conn_.registered = 0;
    DialogRecorder dialogs;
    // Each failed check shows one error dialog; the room's message also asks the user to be inside
    // the chatroom.
    EXPECT_FALSE(chat_cont_require_connection(room));
    EXPECT_FALSE(chat_cont_require_connection(priv));
    ASSERT_EQ(dialogs.seen().size(), 2u);
    EXPECT_EQ(dialogs.seen()[0].title, "(Error) You must be connected and joined");
    EXPECT_NE(
        dialogs.seen()[0].text.find("You must be connected and inside this chatroom to do that."),
        std::string::npos);
    EXPECT_EQ(dialogs.seen()[1].title, "(Error) You must be connected");
    conn_.registered = 1;
    // Once registered, a private conversation needs only the connection.
    EXPECT_TRUE(chat_cont_require_connection(priv));
}

TEST_F(Conversations, ChattersAreListedOnceAndFollowRenames)
{
    ChatCont *room = chat_cont_new("lobby", &conn_, CHAT_CONT_ROOM);
    chat_cont_add_chatter(room, "bob");
    // "BOB" matches "bob" without regard to case, so it adds no row.
    chat_cont_add_chatter(room, "BOB");
    chat_cont_add_chatter(room, "carol");
    EXPECT_EQ(nick_rows(room), 2);
    // The old nick is matched without regard to case, and lookups then find the chatter under its
    // new nick only.
    chat_cont_rename_chatter(room, "Bob", "robert");
    ASSERT_NE(get_ircr_of_nick_chat_cont(room, "ROBERT"), nullptr);
    EXPECT_EQ(get_ircr_of_nick_chat_cont(room, "bob"), nullptr);
    chat_cont_remove_chatter(room, "carol");
    EXPECT_EQ(nick_rows(room), 1);
    EXPECT_EQ(room->chatters.size(), 1u);
    chat_cont_set_setting(room, 'l', std::string("10"));
    // Setting a mode letter that is already present replaces its parameter and adds no second
    // entry.
    chat_cont_set_setting(room, 'l', std::string("20"));
    ASSERT_EQ(room->settings.size(), 1u);
    EXPECT_EQ(room->settings.front().param.value_or(""), "20");
    chat_cont_unset_setting(room, 'l');
    EXPECT_TRUE(room->settings.empty());
}

TEST_F(Conversations, MessagesFlashTheirWindowByTheBlinkOptions)
{
    ChatCont *room = chat_cont_new("lobby", &conn_, CHAT_CONT_ROOM);
    GtkWindow *window = chat_cont_toplevel(room);
    struct Case {
        int blinktype, blinkevent;
        bool system_line;
        bool flashes;
    } cases[] = {
        {0, 0, false, true}, {2, 0, false, false}, {1, 0, false, true},
        {0, 0, true, false}, {0, 1, true, true},   {3, 1, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.blinktype) + "/" + std::to_string(c.blinkevent) + "/" +
                     std::to_string(c.system_line));
        // Cleared before each case so the check sees only that case's effect.
        gtk_window_set_urgency_hint(window, FALSE);
        account_->blinktype = c.blinktype;
        account_->blinkevent = c.blinkevent;
        if (c.system_line)
            chat_cont_write(room, "<br>system", false);
        else
            chat_cont_show_message(room, "bob", "hello");
        EXPECT_EQ(gtk_window_get_urgency_hint(window), c.flashes);
    }
}

TEST_F(Conversations, NewConversationsComposeInTheAccountsFormat)
{
    // The account's colour, face and size are copied into each new conversation's compose state.
    account_->forecolor = "FF0000";
    account_->fontface = "serif";
    account_->fontsize = "4";
    ChatCont *room = chat_cont_new("lobby", &conn_, CHAT_CONT_ROOM);
    EXPECT_EQ(room->compose_forecolor.value_or(""), "FF0000");
    EXPECT_EQ(room->compose_fontface.value_or(""), "serif");
    GtkTextBuffer *buf = GTK_QWHTML(room->input_view)->text_buffer;
    gtk_text_buffer_insert_at_cursor(buf, "typed", -1);
    gchar **lines = gtk_qwhtml_get_markup_lines(GTK_QWHTML(room->input_view));
    ASSERT_NE(lines, nullptr);
    ASSERT_NE(lines[0], nullptr);
    // Lowercased before searching, so the colour is found whatever case of hex digits the markup
    // uses.
    gchar *lower = g_ascii_strdown(lines[0], -1);
    const std::string html = lower;
    g_free(lower);
    g_strfreev(lines);
    EXPECT_NE(html.find("ff0000"), std::string::npos) << html;
    EXPECT_NE(html.find("serif"), std::string::npos) << html;
    EXPECT_NE(html.find("typed"), std::string::npos) << html;

    // A colour chosen later becomes the account's choice for the next conversation.
    compose_set_forecolor("00FF00", room);
    EXPECT_EQ(account_->forecolor, "00FF00");
    ChatCont *priv = chat_cont_new("ann", &conn_, CHAT_CONT_PRIVATE);
    EXPECT_EQ(priv->compose_forecolor.value_or(""), "00FF00");
    // Without a connection the account is left alone.
    ChatCont *offline = chat_cont_new("zed", nullptr, CHAT_CONT_PRIVATE);
    compose_set_fontface("mono", offline);
    EXPECT_EQ(account_->fontface, "serif");
    EXPECT_EQ(offline->compose_fontface.value_or(""), "mono");
}

TEST_F(Conversations, TabSideFollowsTheAccountValue)
{
    struct Case {
        int side;
        GtkPositionType pos;
    } cases[] = {{0, GTK_POS_TOP},   {1, GTK_POS_LEFT},   {2, GTK_POS_BOTTOM},
                 {3, GTK_POS_RIGHT}, {7, GTK_POS_BOTTOM}, {-1, GTK_POS_BOTTOM}};
    for (const auto &c : cases) {
        tabs_apply_side(c.side);
        EXPECT_EQ(gtk_notebook_get_tab_pos(notebook()), c.pos) << c.side;
    }
}
