/*
 * Drives automatic reconnection from one process-wide Reconnection record holding the account, the
 * kept buddy list, the away message and the attempt under way, while ReconnectSchedule decides the
 * waits. reconnect_begin keeps what the lost connection showed and starts waiting; a one-second
 * GLib timer calls reconnect_tick, which starts an attempt when one is due. An attempt ends in
 * reconnect_completed, which hands the kept list back and restores the away message; in
 * reconnect_attempt_failed, which starts the next wait; or in reconnect_attempt_refused or
 * reconnect_stop, which close the kept list. Failure reports are matched by serial, so reports
 * about other connections are ignored.
 */
#include "app/reconnect.h"

#include "accounts/account.h"
#include "app/session.h"
#include "buddylist/buddy_list.h"
#include "irc/connection.h"
#include "irc/irc_state.h"
#include "irc/protect.h"
#include "runtime/locks.h"

#include <algorithm>
#include <glib.h>
#include <optional>
#include <string>

namespace
{

std::int64_t real_clock_ms()
{
    return g_get_monotonic_time() / 1000;
}

double real_random()
{
    return g_random_double();
}

struct Reconnection {
    ReconnectSchedule schedule{real_clock_ms, real_random};
    // True while a test clock is installed; start_waiting then starts no timer, and the test calls
    // reconnect_tick itself.
    bool test_time = false;
    // The account the lost connection used; start_connection takes it again.
    Account *account = nullptr;
    // The lost connection's buddy list, without a connection until the next login.
    BuddyList *buddy_list = nullptr;
    // Sent again as AWAY once a login completes.
    std::optional<std::string> away_message;
    std::int64_t away_since = 0;
    // The attempt's connection: compared, and only looked into while the connection
    // lists hold it.
    Connection *attempt = nullptr;
    // Its serial: a failure reported after the record went is matched by it.
    std::uint64_t attempt_serial = 0;
    // GLib source id of the one-second timer, 0 when none is running.
    unsigned timer = 0;
};

Reconnection &state()
{
    static Reconnection r;
    return r;
}

// Searches both the logged-in and the starting lists; the pointer is only compared, since it may
// already have been freed.
bool still_connecting(const Connection *conn)
{
    for (const auto *list : {&irc_state.connections, &irc_state.starting_connections})
        if (std::find(list->begin(), list->end(), conn) != list->end())
            return true;
    return false;
}

// Does nothing when no timer runs; the id is zeroed so a later start_waiting can add a new timer.
void stop_timer()
{
    Reconnection &r = state();
    if (r.timer)
        g_source_remove(r.timer);
    r.timer = 0;
}

// Takes m_protect before the GDK lock; returning TRUE keeps the timer repeating until stop_timer
// removes it.
gboolean on_timer(gpointer)
{
    ProtectLock protect;
    GdkLock gdk;
    reconnect_tick();
    return TRUE;
}

// A countdown is shown only while waiting; every other state shows the plain "Reconnecting..."
// text.
void show_state()
{
    Reconnection &r = state();
    if (!r.buddy_list)
        return;
    if (r.schedule.state() == ReconnectSchedule::State::Waiting)
        buddy_list_show_reconnecting(
            r.buddy_list, "Reconnecting in " + std::to_string(r.schedule.seconds_left()) + " s...",
            true);
    else
        buddy_list_show_reconnecting(r.buddy_list, "Reconnecting...", false);
}

// The attempt is cleared before the schedule hears of the loss, so a late report from the old
// attempt no longer matches.
void start_waiting()
{
    Reconnection &r = state();
    r.attempt = nullptr;
    r.attempt_serial = 0;
    r.schedule.lost();
    if (!r.timer && !r.test_time)
        r.timer = g_timeout_add(1000, on_timer, nullptr);
    show_state();
}

// attempt_serial becomes 0 when start_connection returns no connection.
void start_attempt()
{
    Reconnection &r = state();
    show_state();
    r.attempt = start_connection(r.account);
    r.attempt_serial = r.attempt ? r.attempt->serial : 0;
    // No thread: start_connection has already ended the program.
}

// Lets an attempt under way go without a word: it is no longer wanted.
void abandon_attempt()
{
    Reconnection &r = state();
    Connection *conn = r.attempt;
    r.attempt = nullptr;
    // One that already ends (a refused login) is left to whoever ends it.
    if (!conn || !still_connecting(conn) || conn->user_quit)
        return;
    // Marking it as the user's own quit makes reconnect_after_end false for it, so its end starts
    // no new wait.
    conn->user_quit = 1;
    // Not logged in: no conversation or buddy list to take offline.
    if (std::find(irc_state.connections.begin(), irc_state.connections.end(), conn) !=
        irc_state.connections.end())
        irc_send_line(conn, "QUIT :" + conn->account->quitmsg);
}

} // namespace

// lost_to_network overrides user_quit: reconnect_give_up_attempt sets both flags, so a given-up
// attempt still leads to another wait.
bool reconnect_after_end(const Connection *conn)
{
    // An account the list let go of goes with its connection: nothing to reconnect with.
    return conn->account && !conn->own_account && conn->account->reconnect &&
           (!conn->user_quit || conn->lost_to_network);
}

// The buddy list is unhooked in both directions so that the connection's clean-up leaves it open.
void reconnect_begin(Connection *conn)
{
    Reconnection &r = state();
    r.account = conn->account;
    if (conn->buddy_list) {
        // Another kept list would be left without an owner.
        if (r.buddy_list && r.buddy_list != conn->buddy_list)
            close_buddy_list_later(r.buddy_list);
        r.buddy_list = conn->buddy_list;
        r.buddy_list->conn = nullptr;
        conn->buddy_list = nullptr;
    }
    r.away_message = conn->away_message;
    r.away_since = conn->away_since;
    start_waiting();
}

bool reconnect_is_attempt(const Connection *conn)
{
    return conn && state().attempt == conn;
}

// The serial follows the new connection too, so its failure reports match.
void reconnect_attempt_moved(const Connection *from, Connection *to)
{
    if (reconnect_is_attempt(from)) {
        state().attempt = to;
        state().attempt_serial = to ? to->serial : 0;
    }
}

void reconnect_give_up_attempt(Connection *conn)
{
    conn->user_quit = 1;
    conn->lost_to_network = 1;
    irc_send_line(conn, "QUIT :" + conn->account->quitmsg);
}

bool reconnect_attempt_failed(std::uint64_t serial)
{
    Reconnection &r = state();
    if (r.schedule.state() != ReconnectSchedule::State::Attempting || serial != r.attempt_serial)
        return false;
    start_waiting();
    return true;
}

// The attempt is cleared first, so abandon_attempt inside reconnect_stop does not send it a QUIT.
bool reconnect_attempt_refused(std::uint64_t serial)
{
    Reconnection &r = state();
    if (r.schedule.state() != ReconnectSchedule::State::Attempting || serial != r.attempt_serial)
        return false;
    r.attempt = nullptr;
    reconnect_stop();
    return true;
}

// The timer stops and the schedule hears of the registration, so the next loss starts again from
// its first wait.
BuddyList *reconnect_completed(Connection *conn)
{
    Reconnection &r = state();
    stop_timer();
    r.schedule.registered();
    r.attempt = nullptr;
    r.attempt_serial = 0;
    BuddyList *bl = r.buddy_list;
    r.buddy_list = nullptr;
    if (r.away_message) {
        irc_send_line(conn, "AWAY :" + *r.away_message);
        conn->away_message = r.away_message;
        conn->away_since = r.away_since;
    }
    r.away_message.reset();
    if (bl)
        buddy_list_show_online(bl);
    return bl;
}

bool reconnect_active()
{
    return state().schedule.state() != ReconnectSchedule::State::Idle;
}

bool reconnect_waiting()
{
    return state().schedule.state() == ReconnectSchedule::State::Waiting;
}

// attempt_now reports whether it ended a wait; outside a wait nothing starts.
void reconnect_now()
{
    if (state().schedule.attempt_now())
        start_attempt();
}

// The kept buddy list and the account stay in the record; only the away message is dropped.
void reconnect_cancel()
{
    Reconnection &r = state();
    stop_timer();
    r.schedule.stop();
    abandon_attempt();
    r.away_message.reset();
}

void reconnect_forget_account(const Account *acc)
{
    if (state().account == acc)
        reconnect_stop();
}

void reconnect_forget_buddy_list(BuddyList *bl)
{
    if (state().buddy_list == bl)
        state().buddy_list = nullptr;
}

// Cancels first, so an attempt under way is abandoned before the kept list is closed and the
// account forgotten.
void reconnect_stop()
{
    Reconnection &r = state();
    reconnect_cancel();
    if (r.buddy_list)
        close_buddy_list_later(r.buddy_list);
    r.buddy_list = nullptr;
    r.account = nullptr;
}

// The new schedule replaces the old one with all its state, so a wait under way is lost.
void reconnect_set_time_source(ReconnectSchedule::Clock clock, ReconnectSchedule::Random random)
{
    Reconnection &r = state();
    stop_timer();
    r.test_time = clock != nullptr;
    r.schedule = ReconnectSchedule(clock ? clock : real_clock_ms, random ? random : real_random);
}

void reconnect_tick()
{
    Reconnection &r = state();
    if (r.schedule.take_due_attempt())
        start_attempt();
    else
        show_state();
    // Once the schedule is idle the timer goes, and it fires no more.
    if (r.schedule.state() == ReconnectSchedule::State::Idle)
        stop_timer();
}
