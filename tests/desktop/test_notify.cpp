/*
 * Tests when and how incoming messages become desktop notifications. Each test runs a private
 * dbus-daemon with a fake notification service that records every Notify call. Messages are shown
 * while another window holds the focus. A barrier, a private message that always notifies, tells
 * the test that every earlier call has arrived before it counts. The tests cover which messages
 * notify and with what text, the conversation being looked at, the option switch, per-conversation
 * rate limiting, clicks, and warnings when the bus fails.
 */
#include "accounts/account.h"
#include "conversation/chat_cont.h"
#include "conversation/display.h"
#include "conversation/notify.h"
#include "desktop_support.h"
#include "paired_connection.h"
#include "qw_test.h"
#include "qwhtml/gtkqwhtml.h"
#include "runtime/app_state.h"

#include <csignal>
#include <cstdlib>
#include <gio/gio.h>
#include <glib-unix.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

// Introspection data for the service's object: Notify's eight in-arguments and one out-argument,
// plus the two signals the tests emit. The argument order must match the format string unpacked in
// on_call.
const char SERVICE_XML[] = "<node><interface name='org.freedesktop.Notifications'>"
                           "<method name='Notify'>"
                           "<arg type='s' direction='in'/><arg type='u' direction='in'/>"
                           "<arg type='s' direction='in'/><arg type='s' direction='in'/>"
                           "<arg type='s' direction='in'/><arg type='as' direction='in'/>"
                           "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
                           "<arg type='u' direction='out'/></method>"
                           "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
                           "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/>"
                           "</signal></interface></node>";

// One Notify call as the service received it.
struct Shown {
    std::string app;
    guint32 replaces = 0;
    std::string icon;
    std::string title;
    std::string body;
    std::vector<std::string> actions;
    // The id answered to the caller: the replaced id when replaces is non-zero, otherwise a fresh
    // one.
    guint32 id = 0;
};

// A notification service of the test's own: records every Notify and answers with a new
// id (or the replaced one, as real services do).
class FakeService
{
  public:
    explicit FakeService(const std::string &address)
    {
        GError *error = nullptr;
        // This is a new connection of its own, so the service is a separate peer on the bus.
        // MESSAGE_BUS_CONNECTION registers it with the daemon, which owning a name requires.
        conn_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        EXPECT_TRUE(conn_) << (error ? error->message : "");
        g_clear_error(&error);
        if (!conn_)
            return;
        GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(SERVICE_XML, nullptr);
        // The vtable is static because the connection keeps the pointer while the object is
        // registered. Only method calls are handled; property access is not.
        static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
        object_ =
            g_dbus_connection_register_object(conn_, "/org/freedesktop/Notifications",
                                              node->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        owner_ = g_bus_own_name_on_connection(conn_, "org.freedesktop.Notifications",
                                              G_BUS_NAME_OWNER_FLAGS_NONE, on_acquired, nullptr,
                                              this, nullptr);
        // Construction waits for the name, so a Notify sent right after it finds the service
        // instead of failing for lack of an owner.
        EXPECT_TRUE(pump_until([this] { return acquired_; }));
    }
    ~FakeService()
    {
        if (!conn_)
            return;
        g_bus_unown_name(owner_);
        g_dbus_connection_unregister_object(conn_, object_);
        g_dbus_connection_close_sync(conn_, nullptr, nullptr);
        g_object_unref(conn_);
    }

    const std::vector<Shown> &shown() const { return shown_; }
    // The ones whose title is title.
    std::vector<Shown> titled(const std::string &title) const
    {
        std::vector<Shown> out;
        for (const Shown &s : shown_)
            if (s.title == title)
                out.push_back(s);
        return out;
    }
    void emit(const char *signal, GVariant *params)
    {
        g_dbus_connection_emit_signal(conn_, nullptr, "/org/freedesktop/Notifications",
                                      "org.freedesktop.Notifications", signal, params, nullptr);
        // Flushing puts the signal on the bus before the test pumps the program's loop to receive
        // it.
        g_dbus_connection_flush_sync(conn_, nullptr, nullptr);
    }

  private:
    static void on_acquired(GDBusConnection *, const gchar *, gpointer data)
    {
        static_cast<FakeService *>(data)->acquired_ = true;
    }
    static void on_call(GDBusConnection *, const gchar *, const gchar *, const gchar *,
                        const gchar *method, GVariant *params, GDBusMethodInvocation *invocation,
                        gpointer data)
    {
        auto *self = static_cast<FakeService *>(data);
        // Any other method gets an UnknownMethod error and is not recorded.
        if (g_strcmp0(method, "Notify") != 0) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
            return;
        }
        const gchar *app, *icon, *title, *body;
        Shown s;
        GVariantIter *actions = nullptr;
        GVariant *hints = nullptr;
        gint32 timeout = 0;
        // &s borrows the strings from params, so they are copied into s below. The actions array
        // arrives as an iterator and the hints as a reference, and both are freed below.
        g_variant_get(params, "(&su&s&s&sas@a{sv}i)", &app, &s.replaces, &icon, &title, &body,
                      &actions, &hints, &timeout);
        const gchar *action;
        while (g_variant_iter_next(actions, "&s", &action))
            s.actions.push_back(action);
        g_variant_iter_free(actions);
        g_variant_unref(hints);
        s.app = app;
        s.icon = icon;
        s.title = title;
        s.body = body;
        // Example: the first fresh call gets id 1 and the second gets 2. A call replacing 1 is
        // answered with 1, and last_id_ stays at 2.
        s.id = s.replaces ? s.replaces : ++self->last_id_;
        self->shown_.push_back(s);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", s.id));
    }

    GDBusConnection *conn_ = nullptr;
    guint object_ = 0, owner_ = 0;
    bool acquired_ = false;
    guint32 last_id_ = 0;
    std::vector<Shown> shown_;
};

// Warnings the program logs.
std::vector<std::string> warnings;

// Installed for the program's log domain at warning level only, so tests can count the warnings it
// logs.
void record_warning(const gchar *, GLogLevelFlags, const gchar *message, gpointer)
{
    warnings.push_back(message);
}

// A session bus of the test's own: a dbus-daemon that ends with the test.
class Notifications : public PairedConnection
{
  protected:
    // Starts dbus-daemon with its address printed on stdout, reads the first line, and exports it
    // as the session bus. The program and the fake service then meet on this bus.
    void SetUp() override
    {
        PairedConnection::SetUp();
        gchar *argv[] = {const_cast<gchar *>("dbus-daemon"), const_cast<gchar *>("--session"),
                         const_cast<gchar *>("--nofork"), const_cast<gchar *>("--print-address=1"),
                         nullptr};
        gint out = -1;
        ASSERT_TRUE(g_spawn_async_with_pipes(
            nullptr, argv, nullptr,
            GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                        G_SPAWN_STDERR_TO_DEV_NULL),
            [](gpointer) { prctl_end_with_parent(); }, nullptr, &daemon_, nullptr, &out, nullptr,
            nullptr));
        char c;
        while (read(out, &c, 1) == 1 && c != '\n')
            address_ += c;
        close(out);
        ASSERT_FALSE(address_.empty());
        setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        notify_reset();
        warnings.clear();
        handler_ = g_log_set_handler("Quillwave", G_LOG_LEVEL_WARNING, record_warning, nullptr);
        // Something else has the focus: no conversation is looked at.
        other_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(other_), "elsewhere");
        gtk_widget_show(other_);
    }
    void TearDown() override
    {
        PairedConnection::TearDown();
        gtk_widget_destroy(other_);
        notify_reset();
        g_log_remove_handler("Quillwave", handler_);
        // A test that has already stopped the daemon leaves daemon_ at 0, so the daemon is not
        // signalled or reaped twice.
        if (daemon_ > 0) {
            kill(daemon_, SIGTERM);
            waitpid(daemon_, nullptr, 0);
            g_spawn_close_pid(daemon_);
        }
    }
    static void prctl_end_with_parent();

    void focus(GtkWidget *window)
    {
        // A window just opened may still be taking the focus: let it, then take it away.
        gdk_display_sync(gdk_display_get_default());
        pump_pending();
        gtk_window_present(GTK_WINDOW(window));
        // Presenting only requests the focus, so the test waits until the window reports itself
        // active.
        ASSERT_TRUE(pump_until([&] { return gtk_window_is_active(GTK_WINDOW(window)) != 0; }));
    }
    void focus_elsewhere() { focus(other_); }
    // Waits until the service has received n notifications in all.
    bool received(const FakeService &service, size_t n)
    {
        return pump_until([&] { return service.shown().size() >= n; });
    }
    // A private message in a conversation of its own that always notifies: the service
    // receives calls in order, so once it has this one, it has everything sent before.
    bool barrier(const FakeService &service)
    {
        // A fresh nick per barrier, so its title cannot match an earlier barrier's notification or
        // be held by another conversation's rate limit.
        const std::string name = "zed" + std::to_string(++barriers_);
        ChatCont *mark = chat_cont_new(name, &conn_, CHAT_CONT_PRIVATE);
        // The focus moves away so that the barrier itself is not suppressed as looked at.
        focus_elsewhere();
        chat_cont_show_message(mark, name, "barrier");
        const bool ok = pump_until([&] { return !service.titled(name + " (private)").empty(); });
        // The conversation is destroyed, but its Notify stays in shown(), which is why callers
        // count one extra call.
        gtk_widget_destroy(mark->root);
        return ok;
    }
    static std::string view_text(ChatCont *cont)
    {
        // Reads the whole visible text of the conversation's output view, so tests can check that
        // a message was displayed regardless of notifications.
        GtkTextBuffer *b = GTK_QWHTML(cont->output_view)->text_buffer;
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(b, &start, &end);
        gchar *t = gtk_text_buffer_get_text(b, &start, &end, FALSE);
        std::string out = t;
        g_free(t);
        return out;
    }

    GPid daemon_ = 0;
    std::string address_;
    guint handler_ = 0;
    GtkWidget *other_ = nullptr;
    int barriers_ = 0;
};

} // namespace

#include <sys/prctl.h>

void Notifications::prctl_end_with_parent()
{
    prctl(PR_SET_PDEATHSIG, SIGTERM);
}

// Which messages notify, with which title and body; the others send nothing.
TEST_F(Notifications, HighlightsAndPrivateMessagesNotifyWithTitleAndPlainBody)
{
    FakeService service(address_);
    // The test expects "PIZZA now" to notify in a room, so this word must match regardless of
    // case.
    account_->highlights.push_back(Highlight{"pizza", std::nullopt, std::nullopt});
    const struct Case {
        const char *desc;
        int kind;
        const char *sender;
        std::string text;
        // The account's highlighting switch. In the cases below, private messages notify with it
        // off, but room highlights do not.
        bool highlighting;
        bool sent;
        const char *title;
        const char *body;
    } cases[] = {
        {"a highlight in a room", CHAT_CONT_ROOM, "bob", "PIZZA now", true, true, "bob in #lobby",
         "PIZZA now"},
        {"a private message", CHAT_CONT_PRIVATE, "bob", "hello there", true, true, "bob (private)",
         "hello there"},
        {"formatting stripped", CHAT_CONT_PRIVATE, "ann",
         "\x02"
         "bold\x02 and \x03"
         "04red\x03",
         true, true, "ann (private)", "bold and red"},
        {"the body stays text", CHAT_CONT_PRIVATE, "ann", "a <b> & c", true, true, "ann (private)",
         "a &lt;b&gt; &amp; c"},
        {"a private message with highlighting off", CHAT_CONT_PRIVATE, "bob", "pizza?", false, true,
         "bob (private)", "pizza?"},
        {"an ordinary room message", CHAT_CONT_ROOM, "bob", "hello all", true, false, "", ""},
        {"a room highlight with highlighting off", CHAT_CONT_ROOM, "bob", "pizza", false, false, "",
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.desc);
        account_->highlighting = c.highlighting;
        // Every room conversation is named lobby, which gives the expected title "bob in #lobby".
        ChatCont *cont =
            chat_cont_new(c.kind == CHAT_CONT_ROOM ? "lobby" : c.sender, &conn_, c.kind);
        focus_elsewhere();
        // before counts every earlier call, so a message that notifies adds two calls: its own and
        // the barrier's.
        const size_t before = service.shown().size();
        chat_cont_show_message(cont, c.sender, c.text);
        ASSERT_TRUE(barrier(service));
        const std::vector<Shown> &all = service.shown();
        if (!c.sent) {
            // Exactly one new call means only the barrier arrived. If a stray call came first, the
            // streamed title names it.
            EXPECT_EQ(all.size(), before + 1) << all[before].title;
        } else {
            ASSERT_EQ(all.size(), before + 2);
            const Shown &s = all[before];
            EXPECT_EQ(s.title, c.title);
            EXPECT_EQ(s.body, c.body);
            EXPECT_EQ(s.app, "Quillwave");
            EXPECT_EQ(s.icon.rfind("file://", 0), 0u) << s.icon;
            EXPECT_NE(s.icon.find("/imgs/quillwave.ico"), std::string::npos) << s.icon;
            EXPECT_EQ(s.actions, (std::vector<std::string>{"default", "Open"}));
        }
        gtk_widget_destroy(cont->root);
    }
    account_->highlighting = 1;
    // A private action too.
    ChatCont *priv = chat_cont_new("bob", &conn_, CHAT_CONT_PRIVATE);
    focus_elsewhere();
    chat_cont_show_action("bob", priv, "waves");
    ASSERT_TRUE(barrier(service));
    // back() picks the newest bob notification, which is this action, shown as "* bob waves".
    EXPECT_EQ(service.titled("bob (private)").back().body, "* bob waves");
    EXPECT_TRUE(warnings.empty());
}

// Only what the user is not looking at: not the focused window's conversation, nor the
// current tab of the focused tabs window; a background tab or an unfocused window is.
TEST_F(Notifications, NoneForTheConversationTheUserIsLookingAt)
{
    FakeService service(address_);
    // Windows: the conversation's own window has the focus.
    ChatCont *ann = chat_cont_new("ann", &conn_, CHAT_CONT_PRIVATE);
    focus(GTK_WIDGET(chat_cont_toplevel(ann)));
    chat_cont_show_message(ann, "ann", "seen in its window");
    ASSERT_TRUE(barrier(service));
    EXPECT_TRUE(service.titled("ann (private)").empty());
    gtk_widget_destroy(ann->root);

    // Tabs: the current tab of the focused window is looked at, the other is not.
    account_->use_tabs = 1;
    ChatCont *back = chat_cont_new("bob", &conn_, CHAT_CONT_PRIVATE);
    ChatCont *front = chat_cont_new("cid", &conn_, CHAT_CONT_PRIVATE);
    focus(app_state.tabs_window);
    // Makes explicit the precondition that front, the conversation opened last, is the current
    // tab.
    ASSERT_EQ(gtk_notebook_get_nth_page(
                  GTK_NOTEBOOK(app_state.tabs_notebook),
                  gtk_notebook_get_current_page(GTK_NOTEBOOK(app_state.tabs_notebook))),
              front->root);
    chat_cont_show_message(front, "cid", "seen in its tab");
    chat_cont_show_message(back, "bob", "behind a tab");
    ASSERT_TRUE(barrier(service));
    EXPECT_TRUE(service.titled("cid (private)").empty());
    ASSERT_EQ(service.titled("bob (private)").size(), 1u);
    EXPECT_EQ(service.titled("bob (private)")[0].body, "behind a tab");

    // The tabs window without the focus: its current tab is not looked at either.
    focus_elsewhere();
    // cid's earlier message was suppressed, not sent, so the test expects this one at once.
    chat_cont_show_message(front, "cid", "window in the background");
    ASSERT_TRUE(barrier(service));
    ASSERT_EQ(service.titled("cid (private)").size(), 1u);
}

// "Show desktop notifications" off: nothing at all.
TEST_F(Notifications, NoneWithTheOptionOff)
{
    FakeService service(address_);
    // The option is off only around the message, because the barrier needs it on to arrive.
    account_->notify = 0;
    ChatCont *ann = chat_cont_new("ann", &conn_, CHAT_CONT_PRIVATE);
    focus_elsewhere();
    chat_cont_show_message(ann, "ann", "unseen");
    account_->notify = 1;
    ASSERT_TRUE(barrier(service));
    EXPECT_TRUE(service.titled("ann (private)").empty());
    EXPECT_EQ(service.shown().size(), 1u);
}

// One per conversation within the gap; what comes meanwhile is shown once the gap ends,
// counted, in place of the conversation's notification. Other conversations are not held.
TEST_F(Notifications, RateLimitedPerConversationWithTheRestCollapsed)
{
    FakeService service(address_);
    ChatCont *ann = chat_cont_new("ann", &conn_, CHAT_CONT_PRIVATE);
    focus_elsewhere();
    // Taken before the first message, so the measured wait covers the whole gap from the first
    // notification.
    const gint64 start = g_get_monotonic_time();
    chat_cont_show_message(ann, "ann", "one");
    // Waiting for the first call ensures that "two" and "three" arrive inside the gap it started.
    ASSERT_TRUE(received(service, 1));
    chat_cont_show_message(ann, "ann", "two");
    chat_cont_show_message(ann, "ann", "three");
    // The barrier is another conversation, so it arrives while ann's two messages are still held.
    ASSERT_TRUE(barrier(service));
    ASSERT_EQ(service.titled("ann (private)").size(), 1u);
    const Shown first = service.titled("ann (private)")[0];
    EXPECT_EQ(first.body, "one");
    EXPECT_EQ(first.replaces, 0u);

    // Allows up to 8000 ms for the gap to end and the collapsed notification to be sent.
    ASSERT_TRUE(pump_until([&] { return service.titled("ann (private)").size() == 2; }, 8000));
    EXPECT_GE(g_get_monotonic_time() - start, NOTIFY_GAP_US);
    const Shown collapsed = service.titled("ann (private)")[1];
    // Worked example: two held messages give the count line and then the latest held text; "two"
    // itself does not appear.
    EXPECT_EQ(collapsed.body, "2 new messages\nthree");
    // It replaces the first notification, so the service answers with that same id.
    EXPECT_EQ(collapsed.replaces, first.id);

    // A single one held is shown as itself.
    chat_cont_show_message(ann, "ann", "four");
    ASSERT_TRUE(pump_until([&] { return service.titled("ann (private)").size() == 3; }, 8000));
    EXPECT_EQ(service.titled("ann (private)")[2].body, "four");
    EXPECT_TRUE(warnings.empty());
}

// What was held is dropped when the user looks at the conversation before the gap ends.
TEST_F(Notifications, HeldMessagesSeenMeanwhileAreNotShown)
{
    FakeService service(address_);
    ChatCont *ann = chat_cont_new("ann", &conn_, CHAT_CONT_PRIVATE);
    focus_elsewhere();
    chat_cont_show_message(ann, "ann", "one");
    ASSERT_TRUE(received(service, 1));
    chat_cont_show_message(ann, "ann", "two");
    // Focusing ann's window while "two" is held is the event under test.
    focus(GTK_WIDGET(chat_cont_toplevel(ann)));
    // Pumps 300 ms past the gap (converted from microseconds to milliseconds), by which time a
    // held notification would have been sent.
    pump_for(int(NOTIFY_GAP_US / 1000) + 300);
    ASSERT_TRUE(barrier(service));
    EXPECT_EQ(service.titled("ann (private)").size(), 1u);
}

// Clicking a notification (its default action) presents its conversation; closing one,
// or another action, does not.
TEST_F(Notifications, ClickingPresentsTheConversation)
{
    FakeService service(address_);
    account_->use_tabs = 1;
    ChatCont *ann = chat_cont_new("ann", &conn_, CHAT_CONT_PRIVATE);
    ChatCont *bob = chat_cont_new("bob", &conn_, CHAT_CONT_PRIVATE);
    ChatCont *front = chat_cont_new("lobby", &conn_, CHAT_CONT_ROOM);
    focus_elsewhere();
    chat_cont_show_message(ann, "ann", "hi");
    chat_cont_show_message(bob, "bob", "hey");
    ASSERT_TRUE(received(service, 2));
    // at() instead of [] makes a missing notification fail with an exception instead of reading
    // out of range.
    const guint32 ann_id = service.titled("ann (private)").at(0).id;
    const guint32 bob_id = service.titled("bob (private)").at(0).id;
    GtkNotebook *nb = GTK_NOTEBOOK(app_state.tabs_notebook);
    auto current = [nb] {
        return gtk_notebook_get_nth_page(nb, gtk_notebook_get_current_page(nb));
    };
    ASSERT_EQ(current(), front->root);
    std::vector<GtkWidget *> visited;
    // Records every page switch, so the check below proves that the events without the default
    // action switched nothing.
    const gulong handler = g_signal_connect(
        nb, "switch-page", G_CALLBACK(+[](GtkNotebook *n, gpointer, guint page, gpointer data) {
            static_cast<std::vector<GtkWidget *> *>(data)->push_back(
                gtk_notebook_get_nth_page(n, gint(page)));
        }),
        &visited);

    service.emit("ActionInvoked", g_variant_new("(us)", ann_id, "other"));
    // Closing ann's notification, like the other action before it, must leave the tabs alone.
    service.emit("NotificationClosed", g_variant_new("(uu)", ann_id, 2u));
    service.emit("ActionInvoked", g_variant_new("(us)", bob_id, "default"));
    // Waits for bob's tab only. Signals arrive in the order they were emitted, so ann's two events
    // have been handled by then.
    ASSERT_TRUE(pump_until([&] { return current() == bob->root; }));
    EXPECT_EQ(visited, std::vector<GtkWidget *>{bob->root});
    EXPECT_TRUE(
        pump_until([] { return gtk_window_is_active(GTK_WINDOW(app_state.tabs_window)) != 0; }));
    g_signal_handler_disconnect(nb, handler);

    // A conversation closed meanwhile: its click does nothing, and nothing breaks.
    gtk_widget_destroy(bob->root);
    // bob's id now belongs to a destroyed conversation. The click must be ignored without touching
    // its widgets.
    service.emit("ActionInvoked", g_variant_new("(us)", bob_id, "default"));
    pump_for(200);
    EXPECT_EQ(current(), front->root);
}

// No notification service on the bus, or no session bus at all: the message shows at
// once, nothing waits, and one warning says why, however many messages come.
TEST_F(Notifications, NoServiceCostsNothingAndWarnsOnce)
{
    const struct Case {
        const char *desc;
        std::string address;
    } cases[] = {
        {"a bus without the service", address_},
        {"no session bus", "unix:path=/nonexistent/quillwave-test-bus"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.desc);
        // Each case starts from reset notification state and no warnings, so the once-only warning
        // can appear again.
        notify_reset();
        warnings.clear();
        setenv("DBUS_SESSION_BUS_ADDRESS", c.address.c_str(), 1);
        ChatCont *ann = chat_cont_new("ann", &conn_, CHAT_CONT_PRIVATE);
        ChatCont *bob = chat_cont_new("bob", &conn_, CHAT_CONT_PRIVATE);
        focus_elsewhere();
        chat_cont_show_message(ann, "ann", "first words");
        // Checked straight after the call, before any pumping, to show that displaying the message
        // does not wait for the bus.
        EXPECT_NE(view_text(ann).find("first words"), std::string::npos);
        // The warning may come later from the main loop, so the test pumps until it appears.
        ASSERT_TRUE(pump_until([] { return !warnings.empty(); }));
        chat_cont_show_message(bob, "bob", "second words");
        EXPECT_NE(view_text(bob).find("second words"), std::string::npos);
        chat_cont_show_message(ann, "ann", "more");
        pump_for(500);
        EXPECT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find("Desktop notifications"), std::string::npos) << warnings[0];
        gtk_widget_destroy(ann->root);
        gtk_widget_destroy(bob->root);
    }
}

// The session bus ending under a running program costs notifications only: the program
// goes on (GLib would end it), messages show, and one warning says why.
TEST_F(Notifications, TheBusEndingCostsNotificationsOnly)
{
    {
        // The service lives only in this block. Leaving the block releases its name and connection
        // before the daemon is stopped.
        FakeService service(address_);
        ChatCont *ann = chat_cont_new("ann", &conn_, CHAT_CONT_PRIVATE);
        focus_elsewhere();
        chat_cont_show_message(ann, "ann", "before");
        ASSERT_TRUE(received(service, 1));
        gtk_widget_destroy(ann->root);
    }
    // GLib's way of ending a program whose bus closed.
    static bool terminated = false;
    // Turns a SIGTERM to this process into a flag the test can check, instead of letting it end
    // the run. The handler stays installed by returning CONTINUE.
    g_unix_signal_add(
        SIGTERM,
        [](gpointer) -> gboolean {
            terminated = true;
            return G_SOURCE_CONTINUE;
        },
        nullptr);
    // Stopping the daemon closes every connection on the bus under the running program.
    kill(daemon_, SIGTERM);
    waitpid(daemon_, nullptr, 0);
    g_spawn_close_pid(daemon_);
    daemon_ = 0;
    pump_for(300);
    EXPECT_FALSE(terminated);
    ChatCont *bob = chat_cont_new("bob", &conn_, CHAT_CONT_PRIVATE);
    focus_elsewhere();
    chat_cont_show_message(bob, "bob", "after");
    EXPECT_NE(view_text(bob).find("after"), std::string::npos);
    ASSERT_TRUE(pump_until([] { return !warnings.empty(); }));
    pump_for(300);
    // One warning in all, covering both the bus closing and the message shown after it.
    EXPECT_EQ(warnings.size(), 1u);
}
