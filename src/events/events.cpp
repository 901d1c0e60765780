#include "events/events.h"

#include "dialogs/dialogs.h"
#include "runtime/app_state.h"

#include <gdk/gdk.h>

#include <atomic>

// Events run strictly in posting order. A burst of server lines (a flood in a busy room,
// a long NAMES reply) must neither freeze the interface nor cost a redraw per line, so
// the runner works in slices: it runs queued events for a few milliseconds, then returns
// to the main loop, where input, layout and redraws (all of higher priority than an
// idle source) run before the next slice; GDK is flushed once per slice. The slice is
// long enough to spread a redraw over many lines and short enough that typing and
// scrolling stay smooth during a burst. One source stays attached while the queue is not
// empty. It may recurse, so that the nested loop of a dialog opened by an event keeps
// running the events queued behind it.

namespace
{

// The queue's length as the connection threads may read it without m_protect.
std::atomic<size_t> queued{0};
void (*room_notifier)() = nullptr;

void note_posted()
{
    queued.fetch_add(1);
}

void note_taken()
{
    if (queued.fetch_sub(1) == EVENT_QUEUE_LOW && room_notifier)
        room_notifier();
}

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
    note_posted();
    schedule_runner();
}

void post_event_next(void (*func)(void *), void *payload)
{
    app_state.event_queue.push_front(Event{func, payload});
    note_posted();
    schedule_runner();
}

bool event_queue_has_room(bool *held)
{
    const size_t now = queued.load();
    if (*held && now < EVENT_QUEUE_LOW)
        *held = false;
    else if (!*held && now >= EVENT_QUEUE_HIGH)
        *held = true;
    return !*held;
}

void event_queue_set_room_notifier(void (*notify)())
{
    room_notifier = notify;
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

    // Called directly (not as the scheduled source), the runner runs one event.
    const gint64 deadline = g_get_monotonic_time() + EVENT_SLICE_US;
    bool again = false;
    for (;;) {
        Event event = app_state.event_queue.front();
        app_state.event_queue.pop_front();
        note_taken();
        run_event_function(event.func, event.payload);

        // The function may have run a nested loop in which this source drained the
        // queue and detached; only the source still on record carries on.
        if (!is_scheduled_runner || app_state.event_runner_source != g_source_get_id(current))
            break;
        if (app_state.event_queue.empty()) {
            app_state.event_runner_source = 0;
            break;
        }
        if (g_get_monotonic_time() >= deadline) {
            again = true;
            break;
        }
    }
    protect.unlock();
    gdk_flush();
    return again;
}
