/*
 * Keeps the table of reactions, one row per EventKind, filled by each module's register function.
 * It hands the IRC front end its callbacks: post_to_queue sends an event through the event queue
 * to the GUI thread, and run_now runs it at once under the GDK lock. Both routes end in
 * reaction_run, which checks the row's gate, runs the reaction with the server's event time set,
 * and finishes the event.
 */
#include "app/reactions.h"

#include "accounts/account.h"
#include "accounts/login_events.h"
#include "app/app_state.h"
#include "app/certificate_dialog.h"
#include "app/events.h"
#include "app/session.h"
#include "buddylist/channel_list_window.h"
#include "conversation/display.h"
#include "conversation/mode_events.h"
#include "conversation/numeric_events.h"
#include "conversation/traffic_events.h"
#include "conversation/whois_events.h"
#include "irc/connection.h"
#include "irc/capabilities.h"
#include "irc/front_end.h"
#include "irc/sts.h"
#include "management/chanserv_events.h"

#include <array>
#include <gdk/gdk.h>
#include <glib.h>

namespace
{

// Indexed by EventKind; a kind without a row is a kind nobody added a reaction for.
std::array<ReactionRow, static_cast<size_t>(EventKind::Count)> table{};

// Adapter from the queue's void * payload to a ServerEvent.
void run_queued(void *payload)
{
    reaction_run(static_cast<ServerEvent *>(payload));
}

void post_to_queue(ServerEvent *ev)
{
    post_event(run_queued, ev);
}

// Runs the event on the calling thread under the GDK lock, then flushes so any drawing it did
// reaches the display before returning.
void run_now(ServerEvent *ev)
{
    GdkLock gdk;
    reaction_run(ev);
    gdk_flush();
}

// Copies the account's login details; STS policies learned during this run are appended after the
// saved ones.
LoginDetails login_of(const Connection *conn)
{
    const Account &acc = *conn->account;
    LoginDetails login{
        acc.nick, acc.password, acc.email,     acc.comment,     acc.host.value_or(""),
        acc.port, acc.tls != 0, acc.cert_pins, acc.client_cert, acc.sts_policies};
    login.reconnect = acc.reconnect != 0;
    login.sts_policies.insert(login.sts_policies.end(), acc.sts_this_run.begin(),
                              acc.sts_this_run.end());
    return login;
}

bool ignored_by(Connection *conn, const std::string &nick, const std::string &host)
{
    return account_is_ignored(*conn->account, nick, host);
}

} // namespace

// A second row for the same kind is logged as critical and then replaces the first, so the later
// registration wins.
void reactions_add(const ReactionRow *rows, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        ReactionRow &slot = table[static_cast<size_t>(rows[i].kind)];
        if (slot.react)
            g_critical("event kind %d has two reactions", static_cast<int>(rows[i].kind));
        slot = rows[i];
    }
}

void reactions_install()
{
    // Clearing first lets a second install register every module again without being reported as
    // duplicates.
    table = {};
    session_events_register();
    certificate_events_register();
    login_events_register();
    traffic_events_register();
    mode_events_register();
    numeric_events_register();
    whois_events_register();
    channel_list_events_register();
    chanserv_events_register();

    IrcFrontEnd front_end;
    front_end.post = post_to_queue;
    front_end.run_now = run_now;
    front_end.has_room = event_queue_has_room;
    front_end.set_room_notifier = event_queue_set_room_notifier;
    front_end.login = login_of;
    front_end.is_ignored = ignored_by;
    irc_set_front_end(front_end);
    // Servers that ask to be reached by TLS only are, as they ask.
    cap_set_sts_handler(sts_offered);
}

// nullptr for a kind that has no reaction.
const ReactionRow *reaction_for(EventKind kind)
{
    const ReactionRow &row = table[static_cast<size_t>(kind)];
    return row.react ? &row : nullptr;
}

void reaction_run(ServerEvent *ev)
{
    const ReactionRow &row = table[static_cast<size_t>(ev->kind)];
    // A kind without a reaction is logged, and the event is still finished below.
    if (!row.react)
        g_critical("no reaction for event kind %d", static_cast<int>(ev->kind));
    else if (row.gate == ReactionGate::Always || server_event_may_act(ev)) {
        // What the event shows carries the server's time of it, when it gave one.
        chat_set_event_time(ev->time);
        row.react(ev);
        // Reset so that text shown outside an event carries no stale server time.
        chat_set_event_time(0);
    }
    // Reached on every path, so each event is finished exactly once here, whether or not a
    // reaction ran.
    finish_server_event(ev);
}
