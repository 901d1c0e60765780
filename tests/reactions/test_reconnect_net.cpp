/*
 * Exercises automatic reconnection against a live test network with a clock that the test moves by
 * hand. Reconnecting turns on the account's reconnect option and installs a time source that reads
 * now_ms_, plus a second function fixed at 0.5. tick runs reconnect_tick as the timer would, and
 * attempts_until_logged_in steps the clock in 100 ms slices, recording when each attempt leaves
 * the waiting state. Tests drop or refuse connections and check the wait times, what the new
 * connection restores (rooms with keys, the away message, the same windows and buddy list) and
 * which endings give a dialog instead. QuietLink shortens the silence probe times.
 */
#include "accounts/account.h"
#include "app/reconnect.h"
#include "buddylist/buddy_list.h"
#include "buddylist/status.h"
#include "conversation/chat_cont.h"
#include "irc/connection.h"
#include "irc/irc_state.h"
#include "irc/protect.h"
#include "live_net.h"
#include "login/login_window.h"
#include "qw_test.h"
#include "runtime/app_state.h"
#include "runtime/locks.h"
#include "testnet.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using testnet::LineMatch;

namespace
{

// Counts occurrences, overlapping ones included, restarting one past each hit.
size_t occurrences(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

std::string shown(ChatCont *cont)
{
    return view_text(cont->output_view);
}

// "Stop reconnecting" without the login window, as a test's end needs it.
void stop_reconnecting()
{
    // Takes ProtectLock before GdkLock, the same order used by tick and the Quit callback.
    ProtectLock protect;
    GdkLock gdk;
    reconnect_stop();
}

// Alice logged in with "Reconnect automatically" on, the waits on a clock the test moves.
class Reconnecting : public LoggedInNet
{
  protected:
    void SetUp() override
    {
        LoggedInNet::SetUp();
        if (HasFatalFailure())
            return;
        ProtectLock protect;
        // Set after the base login, so it only applies to losses that come later.
        app_state.accounts.front()->reconnect = 1;
        // From now on the reconnect code reads now_ms_ instead of the real clock, so waits pass
        // only when a test moves it.
        reconnect_set_time_source([this] { return now_ms_; }, [] { return 0.5; });
    }

    void TearDown() override
    {
        // Stopping first keeps any attempt from starting while the network shuts down. The time
        // source is cleared last, once nothing can call it.
        stop_reconnecting();
        LiveNet::TearDown();
        reconnect_set_time_source(nullptr, nullptr);
    }

    // One second of the timer, as the main loop would run it.
    static void tick()
    {
        ProtectLock protect;
        GdkLock gdk;
        reconnect_tick();
    }

    // Ten minutes of the timer, longer than the longest wait, then what they started.
    void let_ten_minutes_pass()
    {
        // 6000 slices of 100 ms make 600 s. The ticks run without pumping, so pump_for afterwards
        // lets whatever they started happen.
        for (int i = 0; i < 6000; ++i) {
            now_ms_ += 100;
            tick();
        }
        pump_for(300);
    }

    // Moves the clock in tenths of a second until a login completes, letting each attempt
    // run to its end meanwhile; the times of the attempts since the start.
    std::vector<std::int64_t> attempts_until_logged_in(std::int64_t limit_ms = 600000)
    {
        // Each round first waits for the current attempt to end, either back in waiting or with
        // reconnection over, then adds 100 ms and ticks. If that tick left the waiting state, an
        // attempt began, and its offset is recorded. For example, a 2 s first wait is left on the
        // 20th slice, which gives {2000}.
        const std::int64_t start = now_ms_;
        std::vector<std::int64_t> times;
        while (now_ms_ - start < limit_ms) {
            if (!pump_until([] { return reconnect_waiting() || !reconnect_active(); })) {
                ADD_FAILURE() << "an attempt never ended";
                break;
            }
            // Reconnection is no longer active once a login completes or reconnection has given
            // up.
            if (!reconnect_active())
                break;
            now_ms_ += 100;
            tick();
            if (!reconnect_waiting())
                times.push_back(now_ms_ - start);
        }
        return times;
    }

    ChatCont *open_room(const std::string &name)
    {
        send("JOIN #" + name);
        ChatCont *room = nullptr;
        EXPECT_TRUE(pump_until([&] { return (room = chat_cont_find(CHAT_CONT_ROOM, name)); }));
        return room;
    }

    // Only differences from this starting value matter to the checks.
    std::int64_t now_ms_ = 5000000;
};

TEST_F(Reconnecting, ARefusingNetworkIsTriedAtTheBackOffTimesThenTheSessionComesBack)
{
    // refusals is how many connection attempts the network turns away, and attempts_ms the
    // expected offsets of the attempts from the drop. Waits double from 2 s: 2, 2+4=6, 6+8=14 and
    // 14+16=30 s.
    struct Case {
        int refusals;
        std::vector<std::int64_t> attempts_ms;
    } cases[] = {
        {0, {2000}},
        {1, {2000, 6000}},
        {3, {2000, 6000, 14000, 30000}},
    };
    ChatCont *keyed = open_room("keyed");
    ChatCont *plain = open_room("plain");
    ASSERT_TRUE(keyed && plain);
    net_.user_join("syncbot", "#keyed"); // the room and its key outlive alice's loss
    // alice sets the key herself, so the client knows it when rejoining.
    send("MODE #keyed +k secret");
    ASSERT_TRUE(pump_until([&] {
        for (const RoomSetting &s : keyed->settings)
            if (s.letter == 'k')
                return true;
        return false;
    }));
    sync("before");
    // syncbot's private conversation, which must already exist from earlier syncs.
    ChatCont *priv = chat_cont_find(CHAT_CONT_PRIVATE, "syncbot");
    ASSERT_NE(priv, nullptr);
    {
        ProtectLock protect;
        GdkLock gdk;
        set_away(connection(), std::string("brb"));
    }
    ASSERT_TRUE(sent(id_, LineMatch::equals("AWAY :brb")));
    // The buddy list must survive every loss, and later checks compare against this pointer.
    BuddyList *kept = connection()->buddy_list;

    // Cumulative, because the network counts refusals across all cases.
    size_t refused = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE("refused " + std::to_string(c.refusals) + " times");
        DialogRecorder dialogs;
        const size_t lost_before = occurrences(shown(priv), "Lost connection");
        const size_t restored_before = occurrences(shown(priv), "Connection restored");
        const size_t room_lost_before = occurrences(shown(plain), "Lost connection");
        net_.refuse_connections(c.refusals);
        // The session stayed up long enough for the waits to start again from the first.
        now_ms_ += ReconnectSchedule::STABLE_MS;
        // Moving the clock by STABLE_MS first makes this drop count as the end of a stable
        // session.
        net_.drop_all_clients();
        ASSERT_TRUE(pump_until([] { return reconnect_waiting(); }));
        // While waiting, the label shows the first 2 s wait, the list is greyed out and Reconnect
        // now is offered.
        EXPECT_EQ(gtk_label_get_text(GTK_LABEL(kept->reconnect_label)),
                  std::string("Reconnecting in 2 s..."));
        EXPECT_FALSE(gtk_widget_get_sensitive(kept->tree_view));
        EXPECT_TRUE(gtk_widget_get_sensitive(kept->reconnect_now_item));

        EXPECT_EQ(attempts_until_logged_in(), c.attempts_ms);
        refused += size_t(c.refusals);
        EXPECT_EQ(net_.refused_connections(), refused);
        ASSERT_TRUE(pump_until([&] { return connection() && connection()->registered; }));
        // The new connection's client id; the checks below read what it sent.
        const testnet::ClientId id = *net_.wait_client(5000ms);
        EXPECT_TRUE(sent(id, LineMatch::equals("JOIN #keyed secret")));
        EXPECT_TRUE(sent(id, LineMatch::prefix("JOIN #plain")));
        EXPECT_TRUE(sent(id, LineMatch::equals("AWAY :brb")));
        EXPECT_TRUE(sent(id, LineMatch::equals("MODE alice -Z"))) << "the login's completion";
        // Rejoined: the room's nick list fills again, the key's room with syncbot in it.
        EXPECT_TRUE(pump_until([&] { return keyed->chatter_index.count("syncbot") == 1; }));
        EXPECT_EQ(keyed->conn, connection());
        net_.user_say("syncbot", "#keyed", "welcome back " + std::to_string(c.refusals));
        EXPECT_TRUE(shows(keyed, "welcome back " + std::to_string(c.refusals)));

        // The same windows, one line each way, and not a single dialog.
        EXPECT_EQ(chat_cont_find(CHAT_CONT_ROOM, "keyed"), keyed);
        EXPECT_EQ(chat_cont_find(CHAT_CONT_PRIVATE, "syncbot"), priv);
        // Exactly one lost line and one restored line per loss, in the private conversation and in
        // both rooms.
        EXPECT_EQ(occurrences(shown(priv), "Lost connection"), lost_before + 1);
        EXPECT_EQ(occurrences(shown(priv), "Connection restored"), restored_before + 1);
        EXPECT_EQ(occurrences(shown(plain), "Lost connection"), room_lost_before + 1);
        EXPECT_EQ(occurrences(shown(keyed), "Lost connection"), room_lost_before + 1);
        EXPECT_EQ(connection()->buddy_list, kept);
        EXPECT_TRUE(gtk_widget_get_sensitive(kept->tree_view));
        EXPECT_FALSE(gtk_widget_get_visible(kept->reconnect_label));
        EXPECT_FALSE(gtk_widget_get_visible(app_state.login_window));
        EXPECT_TRUE(dialogs.seen().empty()) << dialogs.seen().front().title;
        // The next case drops this connection.
        id_ = id;
    }
}

// A network that drops every login right after it completes is not logged in to every
// two seconds for ever: the waits keep growing until a session stays up a minute.
TEST_F(Reconnecting, ANetworkThatDropsEachLoginAtOnceIsTriedLessAndLessOften)
{
    // Each loss after only 1 s of uptime doubles the next wait: 2, 4, 8, then 16 s.
    for (const std::int64_t wait : {2000, 4000, 8000, 16000}) {
        SCOPED_TRACE(wait);
        net_.drop_all_clients();
        ASSERT_TRUE(pump_until([] { return reconnect_waiting(); }));
        EXPECT_EQ(attempts_until_logged_in(), std::vector<std::int64_t>{wait});
        ASSERT_TRUE(pump_until([&] { return connection() && connection()->buddy_list; }));
        now_ms_ += 1000; // up for a second, then gone again
    }
    // A full STABLE_MS of uptime sets the wait back to the first, 2 s.
    now_ms_ += ReconnectSchedule::STABLE_MS;
    net_.drop_all_clients();
    ASSERT_TRUE(pump_until([] { return reconnect_waiting(); }));
    EXPECT_EQ(attempts_until_logged_in(), std::vector<std::int64_t>{2000});
}

TEST_F(Reconnecting, QuitOrStopDuringTheWaitMakesNoFurtherAttempt)
{
    for (bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "Quit" : "Stop reconnecting");
        // The first round ended at the login window, so the second round logs in again.
        if (!connection()) {
            login_window_show();
            id_ = login_completely();
            ASSERT_NE(id_, 0);
        }
        // Confirms the Quit question automatically.
        DialogRecorder dialogs({{"Quit?", GTK_RESPONSE_OK}});
        BuddyList *kept = connection()->buddy_list;
        net_.drop_all_clients();
        ASSERT_TRUE(pump_until([] { return reconnect_waiting(); }));
        if (quit) {
            // The Quit runs from the main loop that gtk_main starts here. Returning FALSE removes
            // the idle source after its one call.
            g_idle_add(
                [](gpointer bl) {
                    ProtectLock protect;
                    GdkLock gdk;
                    buddy_list_quit(static_cast<BuddyList *>(bl));
                    return FALSE;
                },
                kept);
            gtk_main(); // the Quit ends it
        } else {
            ProtectLock protect;
            // In this round the last offline control is the "Stop reconnecting" item.
            gtk_menu_item_activate(GTK_MENU_ITEM(kept->offline_controls.back()));
        }
        EXPECT_FALSE(reconnect_active());
        // Drains clients that were already accepted, so the check below sees only new connections.
        while (net_.wait_client(0ms)) {
        }
        let_ten_minutes_pass();
        EXPECT_TRUE(irc_state.connections.empty());
        EXPECT_TRUE(irc_state.starting_connections.empty());
        EXPECT_FALSE(net_.wait_client(0ms).has_value()) << "a connection came after the stop";
        // After Quit the app has ended, so the login window checks apply only to the stop.
        if (quit)
            return;
        EXPECT_TRUE(gtk_widget_get_visible(app_state.login_window));
        EXPECT_TRUE(pump_until([] { return app_state.current_buddy_list == nullptr; }));
    }
}

TEST_F(Reconnecting, ReconnectNowSkipsTheWaitAndOnlyWhileWaiting)
{
    DialogRecorder dialogs;
    BuddyList *kept = connection()->buddy_list;
    // The item is insensitive while connected.
    EXPECT_FALSE(gtk_widget_get_sensitive(kept->reconnect_now_item)) << "connected";
    net_.drop_all_clients();
    ASSERT_TRUE(pump_until([] { return reconnect_waiting(); }));
    ASSERT_TRUE(gtk_widget_get_sensitive(kept->reconnect_now_item));
    {
        ProtectLock protect;
        // Activating it while waiting starts the attempt at once.
        gtk_menu_item_activate(GTK_MENU_ITEM(kept->reconnect_now_item));
    }
    EXPECT_FALSE(reconnect_waiting());
    EXPECT_FALSE(gtk_widget_get_sensitive(kept->reconnect_now_item)) << "attempt under way";
    // The clock never moved: the attempt did not wait for it.
    ASSERT_TRUE(pump_until([&] { return connection() && connection()->registered; }));
    EXPECT_EQ(connection()->buddy_list, kept);
    EXPECT_FALSE(gtk_widget_get_sensitive(kept->reconnect_now_item));
    EXPECT_TRUE(dialogs.seen().empty());
}

// How each way the server ends a logged-in connection is met with reconnection on: a plain
// loss (with or without ERROR, a throttle too) is tried again without a dialog; a removal
// or a ban is told as ever and never tried again.
TEST_F(Reconnecting, TheServersWayOfEndingDecidesWhetherToTryAgain)
{
    // Each case is a way the network ends alice's connection and the dialog it must raise.
    struct Case {
        testnet::Removal how;
        const char *dialog; // nullptr: none, and a reconnection
    } cases[] = {
        {testnet::Removal::Other, nullptr},
        {testnet::Removal::Throttled, nullptr},
        {testnet::Removal::Removed, "(Error) You have been removed."},
        {testnet::Removal::Killed, "(Error) You have been removed."},
        {testnet::Removal::Banned, "(Error) You have been banned."},
        {testnet::Removal::ZLined, "(Error) You have been Z-lined (fast-banned)."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dialog ? c.dialog : "plain loss");
        if (!connection()) {
            login_window_show();
            id_ = login_completely();
            ASSERT_NE(id_, 0);
        }
        DialogRecorder dialogs;
        net_.disconnect(id_, c.how, "because");
        // Waits until the connection is gone, then gives any dialog and the reconnect wait time to
        // appear.
        ASSERT_TRUE(pump_until([] { return irc_state.connections.empty(); }));
        pump_for(300);
        if (c.dialog) {
            EXPECT_TRUE(dialogs.wait_for(c.dialog));
            EXPECT_EQ(dialogs.seen().size(), 1u);
            EXPECT_FALSE(reconnect_active());
            EXPECT_TRUE(gtk_widget_get_visible(app_state.login_window));
            continue; // the session is over
        }
        EXPECT_TRUE(dialogs.seen().empty()) << dialogs.seen().front().title;
        ASSERT_TRUE(reconnect_waiting());
        EXPECT_EQ(attempts_until_logged_in().size(), 1u);
        ASSERT_TRUE(pump_until([&] { return connection() && connection()->registered; }));
        // The next case disconnects this new connection.
        id_ = *net_.wait_client(5000ms);
    }
}

TEST_F(Reconnecting, ALoginRefusedOnAnAttemptEndsTheReconnectionWithOneDialog)
{
    DialogRecorder dialogs;
    // Every registration from now on is refused with a ban numeric.
    net_.refuse_registrations("465 :You are banned from this server");
    net_.drop_all_clients();
    ASSERT_TRUE(pump_until([] { return reconnect_waiting(); }));
    // The result is unused: the attempt ends with reconnection stopping rather than a login.
    attempts_until_logged_in();
    ASSERT_TRUE(dialogs.wait_for("(Error) Login refused"));
    EXPECT_FALSE(reconnect_active());
    // Ten more minutes start no attempt and raise no further dialog.
    let_ten_minutes_pass();
    EXPECT_EQ(dialogs.seen().size(), 1u);
    EXPECT_TRUE(pump_until([] { return app_state.current_buddy_list == nullptr; }));
    EXPECT_TRUE(gtk_widget_get_visible(app_state.login_window));
}

// With the option off every loss ends as it always did.
TEST_F(LoggedInNet, WithoutReconnectionALossShowsTheConnectionErrorAndTheLoginWindow)
{
    // LoggedInNet leaves reconnect off, so a drop ends the session.
    DialogRecorder dialogs;
    net_.drop_all_clients();
    ASSERT_TRUE(dialogs.wait_for("(Error) Connection error"));
    EXPECT_FALSE(reconnect_active());
    EXPECT_TRUE(gtk_widget_get_visible(app_state.login_window));
    EXPECT_TRUE(pump_until([] { return app_state.current_buddy_list == nullptr; }));
}

// A link that goes silent: probed after the quiet time, given up after the grace time.
class QuietLink : public LiveNet
{
  protected:
    void TearDown() override
    {
        stop_reconnecting();
        LiveNet::TearDown();
        // Restores the default probe and give-up times, so the shortened times do not carry into
        // other tests.
        connection_set_quiet_times(QUIET_PROBE_MS, QUIET_GIVE_UP_MS);
    }
};

TEST_F(QuietLink, ASilentServerIsProbedThenGivenUpOnlyWithReconnection)
{
    for (int reconnect : {1, 0}) {
        SCOPED_TRACE(reconnect ? "reconnection on" : "reconnection off");
        {
            ProtectLock protect;
            app_state.accounts.front()->reconnect = reconnect;
        }
        // 400 ms of silence before the probe and 400 ms of grace after it.
        connection_set_quiet_times(400, 400);
        DialogRecorder dialogs;
        login_window_show();
        const testnet::ClientId id = login_completely();
        ASSERT_NE(id, 0);
        // The network stops answering PING, so the link goes silent.
        net_.answer_pings(false);
        if (reconnect) {
            // With reconnection on, the unanswered probe leads to the connection being closed and
            // a wait without any dialog.
            ASSERT_TRUE(sent(id, LineMatch::equals("PING :alice")));
            EXPECT_TRUE(pump_until([] { return reconnect_waiting(); }));
            EXPECT_TRUE(net_.wait_closed(id, 5000ms));
            EXPECT_TRUE(dialogs.seen().empty());
            stop_reconnecting();
            net_.answer_pings(true);
            continue;
        }
        // With reconnection off, 1.5 s pass with no probe and the connection stays open.
        pump_for(1500);
        EXPECT_EQ(count_lines(id, "PING :alice"), 0u);
        EXPECT_TRUE(net_.is_connected(id));
    }
}

TEST_F(QuietLink, AnAnsweredProbeKeepsTheConnection)
{
    {
        ProtectLock protect;
        app_state.accounts.front()->reconnect = 1;
    }
    // Probes after 300 ms of silence with a 600 ms grace. Each answered probe resets the silence,
    // so at least two go out in 1.5 s.
    connection_set_quiet_times(300, 600);
    const testnet::ClientId id = login_completely();
    ASSERT_NE(id, 0);
    ASSERT_TRUE(sent(id, LineMatch::equals("PING :alice")));
    pump_for(1500);
    EXPECT_TRUE(net_.is_connected(id));
    EXPECT_GE(count_lines(id, "PING :alice"), 2u) << "probed again after each answer";
    EXPECT_FALSE(reconnect_active());
}

} // namespace
