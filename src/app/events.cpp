#include "app/events.h"

#include "app/app_state.h"
#include "dialogs/dialogs.h"

#include <gdk/gdk.h>

// Events run strictly in posting order, one per main-loop iteration, so that a burst
// of server lines (a long NAMES reply, a flood) leaves room for redraws and input in
// between. GLib dispatches every ready idle source of equal priority in the same
// iteration, so a source per event would run a whole burst at once: one source stays
// attached while the queue is not empty and runs a single event per dispatch. It may
// recurse, so that the nested loop of a dialog opened by an event keeps running the
// events queued behind it.

namespace
{

void schedule_runner()
{
    if (app_state.event_runner_source != 0)
        return;
    GSource *source = g_idle_source_new();
    g_source_set_can_recurse(source, TRUE);
    g_source_set_callback(source, event_runner, nullptr, nullptr);
    app_state.event_runner_source = g_source_attach(source, nullptr);
    g_source_unref(source);
}

} // namespace

void post_event(void (*func)(void *), void *payload)
{
    app_state.event_queue.push_back(Event{func, payload});
    schedule_runner();
}

ServerEvent *new_server_event(Connection *conn, IrcRef *ref)
{
    ServerEvent *ev = new ServerEvent();
    ev->conn = conn;
    ev->ref = ref;
    return ev;
}

void free_server_event(ServerEvent *ev)
{
    delete ev;
}

int event_runner(void *)
{
    ProtectLock protect;
    GdkLock gdk;

    GSource *current = g_main_current_source();
    const bool is_scheduled_runner = current && app_state.event_runner_source != 0 &&
                                     g_source_get_id(current) == app_state.event_runner_source;

    if (app_state.event_queue.empty()) {
        // The runner dispatched again inside the nested loop of an event's dialog, after
        // that loop had drained the queue: nothing is wrong, it just goes.
        if (is_scheduled_runner) {
            app_state.event_runner_source = 0;
            protect.unlock();
            return FALSE;
        }
        error_dialog("Event caller",
                     "Event callback executed whilst there are no events in que!\r\n\r\nIn "
                     "other words, report this bug to an administrator.",
                     nullptr);
        protect.unlock();
        gdk_flush();
        return FALSE;
    }

    Event event = app_state.event_queue.front();
    app_state.event_queue.pop_front();
    event.func(event.payload);

    // The function may have run a nested loop in which this source drained the queue
    // and detached; only the source still on record carries on.
    bool again = false;
    if (is_scheduled_runner && app_state.event_runner_source == g_source_get_id(current)) {
        again = !app_state.event_queue.empty();
        if (!again)
            app_state.event_runner_source = 0;
    }
    protect.unlock();
    gdk_flush();
    return again;
}
