/*
 * Checks the queue that carries functions from post_event onto the GTK main loop. It covers run
 * order, time-budget slices, next steps jumping the queue, back-pressure on readers, dialogs
 * opened inside events, and input between slices. Each test posts its events while holding
 * ProtectLock, releases the lock, then pumps the loop. Events log their integer payloads into the
 * shared vector ran, which SetUp empties before starting the app in a fresh temporary directory. A
 * zero event_runner_source means no runner is scheduled, and events_per_iteration stops pumping at
 * that point.
 */
#include "dialogs/dialogs.h"
#include "events/events.h"
#include "qw_test.h"
#include "qwhtml/gtkqwhtml.h"
#include "runtime/app_state.h"

#include <gtest/gtest.h>
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <thread>
#include <vector>

namespace
{

// Payloads of the events that ran, in run order. Every test shares it, and SetUp empties it, so
// each test reads only its own events.
std::vector<int> ran;

// Checks the lock, then appends the payload as an int. The pointer itself carries the number and
// is never dereferenced.
void record(void *payload)
{
    // Every event function runs with both locks held.
    EXPECT_TRUE(irc_state.m_protect->held_by_current_thread());
    ran.push_back(static_cast<int>(reinterpret_cast<intptr_t>(payload)));
}

// Round-trips through intptr_t, so record's cast back gives the same int. For example,
// as_payload(7) reaches record and becomes 7.
void *as_payload(int n)
{
    return reinterpret_cast<void *>(static_cast<intptr_t>(n));
}

// Gives every test its own program directory in dir_ and an empty ran.
class EventQueue : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ran.clear();
        start_app_in(dir_);
    }
    TempProgramDir dir_;
};

} // namespace

// Runs main-loop iterations until the queue is empty; the events each dispatch ran.
std::vector<size_t> events_per_iteration()
{
    std::vector<size_t> counts;
    // Stops once no runner source is left, which is how a drained queue shows. The 100000 cap
    // keeps a stuck runner from hanging the test.
    for (int guard = 0; guard < 100000 && (app_state.event_runner_source != 0); ++guard) {
        const size_t before = ran.size();
        // FALSE makes the iteration non-blocking, so an idle iteration returns at once. Iterations
        // that ran nothing are not counted, so each entry in counts is one slice.
        g_main_context_iteration(nullptr, FALSE);
        if (ran.size() != before)
            counts.push_back(ran.size() - before);
    }
    return counts;
}

TEST_F(EventQueue, EventsFromAnotherThreadRunInOrderAcrossSlices)
{
    const int count = 3000;
    // The posting thread takes ProtectLock itself, just as the main thread does before every
    // post_event here.
    std::thread poster([] {
        ProtectLock protect;
        for (int i = 0; i < count; ++i)
            post_event(record, as_payload(i));
    });
    // Joined before any pumping, so all 3000 events are queued before the first slice runs.
    poster.join();

    // With 3000 events, fewer than 300 slices are allowed, which means more than ten events per
    // slice on average.
    const std::vector<size_t> counts = events_per_iteration();
    ASSERT_EQ(ran.size(), size_t(count));
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(ran[i], i);
    // Quick events share a slice: a burst is not paid for with a redraw per line.
    EXPECT_LT(counts.size(), size_t(count) / 10);
    EXPECT_TRUE(app_state.event_queue.empty());
    // A drained queue leaves no runner source behind, so an idle loop no longer calls the runner.
    EXPECT_EQ(app_state.event_runner_source, 0u);
}

TEST_F(EventQueue, ASliceEndsWithTheEventThatCrossesItsBudget)
{
    // Each event outlasts a whole slice: a slice then runs exactly one.
    const int count = 5;
    ProtectLock protect;
    for (int i = 0; i < count; ++i)
        post_event(
            [](void *payload) {
                // Each event sleeps 2 ms past EVENT_SLICE_US and so overruns the budget on its
                // own. Five slices of one event each show that the budget is checked after an
                // event runs, not before.
                g_usleep(EVENT_SLICE_US + 2000);
                record(payload);
            },
            as_payload(i));
    // Released before pumping: record asserts that the lock is held while each event runs, so the
    // runner must hold it then.
    protect.unlock();
    const std::vector<size_t> counts = events_per_iteration();
    EXPECT_EQ(counts, std::vector<size_t>(count, 1));
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(EventQueue, ANextStepRunsBeforeEverythingQueued)
{
    ProtectLock protect;
    // Trace: event 1 runs and appends 4 behind 5, giving a queue of 5,4. Its next step goes to the
    // front (A,5,4). A records 2 and puts 3 at the front (3,5,4). The run order is therefore
    // 1,2,3,5,4.
    post_event(
        [](void *) {
            record(as_payload(1));
            post_event(record, as_payload(4));
            post_event_next(
                [](void *) {
                    record(as_payload(2));
                    post_event_next(record, as_payload(3));
                },
                nullptr);
        },
        nullptr);
    post_event(record, as_payload(5));
    protect.unlock();
    ASSERT_TRUE(pump_until([] { return ran.size() == 5; }));
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 5, 4}));
}

namespace
{

// Passed to every event_queue_has_room call. The expected answers differ at the same queue length,
// EVENT_QUEUE_LOW, depending on whether readers were held, so the answer follows this flag and not
// the length alone.
bool reader_held;
// How many times the room notifier ran during the drain.
int room_notices;
std::vector<std::pair<size_t, bool>> room_seen; // queue length, room for the reader

void note_room(void *payload)
{
    record(payload);
    const size_t left = app_state.event_queue.size();
    // Samples only at three lengths: half the high mark, the low mark, and one below it. left is
    // the number of events still queued when this one runs.
    if (left == EVENT_QUEUE_HIGH / 2 || left == EVENT_QUEUE_LOW || left + 1 == EVENT_QUEUE_LOW)
        room_seen.emplace_back(left, event_queue_has_room(&reader_held));
}

} // namespace

TEST_F(EventQueue, ReadersAreHeldBackWhileTheQueueIsLong)
{
    reader_held = false;
    room_notices = 0;
    room_seen.clear();
    event_queue_set_room_notifier([] { ++room_notices; });
    ProtectLock protect;
    // The condition i + 1 < EVENT_QUEUE_HIGH posts EVENT_QUEUE_HIGH - 1 events, one fewer than the
    // mark.
    for (size_t i = 0; i + 1 < EVENT_QUEUE_HIGH; ++i)
        post_event(note_room, as_payload(int(i)));
    EXPECT_TRUE(event_queue_has_room(&reader_held)) << "held short of the mark";
    post_event(note_room, as_payload(int(EVENT_QUEUE_HIGH) - 1));
    EXPECT_FALSE(event_queue_has_room(&reader_held));
    protect.unlock();

    ASSERT_TRUE(pump_until([] { return ran.size() == EVENT_QUEUE_HIGH; }, 60000));
    // The notifier is global and outlives this test's counter, so it is cleared once the queue has
    // drained.
    event_queue_set_room_notifier(nullptr);
    for (size_t i = 0; i < ran.size(); ++i)
        ASSERT_EQ(ran[i], int(i));
    // Still held half way down and at the low mark; free below it, told once.
    const std::vector<std::pair<size_t, bool>> expected = {
        {EVENT_QUEUE_HIGH / 2, false}, {EVENT_QUEUE_LOW, false}, {EVENT_QUEUE_LOW - 1, true}};
    EXPECT_EQ(room_seen, expected);
    EXPECT_EQ(room_notices, 1);
}

TEST_F(EventQueue, EventPostedFromAnEventRunsAfterThoseAlreadyQueued)
{
    // Event 1 appends 4 behind the already queued 2 and 3, so 4 runs last.
    ProtectLock protect;
    post_event(
        [](void *) {
            record(as_payload(1));
            post_event(record, as_payload(4));
        },
        nullptr);
    post_event(record, as_payload(2));
    post_event(record, as_payload(3));
    protect.unlock();
    ASSERT_TRUE(pump_until([] { return ran.size() == 4; }));
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(EventQueue, EventsQueuedBehindADialogRunWhileItWaits)
{
    // Static, so the captureless lambdas, which become plain function pointers, can reach it. The
    // same holds for answered and for title and text below.
    static bool dialog_returned;
    dialog_returned = false;
    // Leaves only "Question" open. The recorder still sees every other dialog, which the final
    // loop relies on.
    DialogRecorder dialogs({{"Question", DialogRecorder::LEAVE_OPEN}});
    // Should the queue stall behind the dialog, nothing below would answer it.
    after_ms(10000, [] {
        if (GtkWidget *d = find_window_titled("Question"))
            gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
    });
    ProtectLock protect;
    post_event(
        [](void *) {
            ran.push_back(1);
            // The dialog waits in its own loop. Events 2 and 3 run inside that loop, and event 3
            // answers the dialog.
            EXPECT_TRUE(yes_no_dialog("Go on?", nullptr, "Question", nullptr));
            dialog_returned = true;
            ran.push_back(4);
        },
        nullptr);
    post_event(
        [](void *) {
            record(as_payload(2));
            post_event(
                [](void *) {
                    record(as_payload(3));
                    // The first event is still waiting for its answer: give it.
                    GtkWidget *d = find_window_titled("Question");
                    ASSERT_NE(d, nullptr);
                    gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
                },
                nullptr);
        },
        nullptr);
    protect.unlock();
    // Expected order: 1 before the dialog, 2 and 3 while it waits, then 4 once it returns.
    ASSERT_TRUE(pump_until([] { return dialog_returned; }, 15000));
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
    // Gives any late report dialog time to appear before the titles are checked.
    pump_for(200);
    // A queue drained inside the dialog's loop is no reason for the empty-queue report
    // (which nobody but the recorder would answer, so it could not slip past it).
    for (const auto &seen : dialogs.seen())
        EXPECT_EQ(seen.title, "Question");
}

TEST_F(EventQueue, DialogOfTheLastQueuedEventIsNoEmptyQueue)
{
    static bool answered;
    answered = false;
    // Records and answers every dialog, so the error dialog below does not block the test.
    DialogRecorder dialogs;
    ProtectLock protect;
    post_event(
        [](void *) {
            error_dialog("Last", "nothing queued behind me", nullptr);
            answered = true;
        },
        nullptr);
    protect.unlock();
    ASSERT_TRUE(pump_until([] { return answered; }));
    pump_for(200);
    ASSERT_EQ(dialogs.seen().size(), 1u);
    // error_dialog puts "(Error) " before the title it is given.
    EXPECT_EQ(dialogs.seen()[0].title, "(Error) Last");
    // Even though its last event opened a dialog, the queue ended with no runner scheduled.
    EXPECT_EQ(app_state.event_runner_source, 0u);
}

TEST_F(EventQueue, RunnerOnAnEmptyQueueReportsTheBug)
{
    static std::string title, text;
    // event_runner is called directly and does not return until its report is answered. This timer
    // therefore inspects and closes the dialog from inside that wait.
    after_ms(100, [] {
        GtkWidget *d = find_window_titled("(Error) Event caller");
        ASSERT_NE(d, nullptr);
        title = gtk_window_get_title(GTK_WINDOW(d));
        text = label_texts(d);
        gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
    });
    // false: with nothing queued, the runner does not ask to be called again.
    EXPECT_FALSE(event_runner(nullptr));
    EXPECT_EQ(title, "(Error) Event caller");
    EXPECT_NE(text.find("Event callback executed whilst there are no events in que!\r\n\r\nIn "
                        "other words, report this bug to an administrator."),
              std::string::npos);
}

namespace
{

// Global state for the signal handlers, which are captureless lambdas and cannot capture anything.
struct Burst {
    GtkWidget *view = nullptr;
    int exposed_during = 0;
    int keys_during = 0;
    bool scrolled_during = false;
};
Burst burst;

// A non-empty queue is taken to mean the burst is still running.
bool burst_running()
{
    return !app_state.event_queue.empty();
}

} // namespace

TEST_F(EventQueue, InputAndRedrawsRunBetweenTheSlicesOfABurst)
{
    burst = Burst{};
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    GtkWidget *scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    burst.view = gtk_qwhtml_new();
    gtk_container_add(GTK_CONTAINER(scrolled), burst.view);
    gtk_container_add(GTK_CONTAINER(window), scrolled);
    gtk_widget_show_all(window);
    // Waits until the view is on screen, so exposes and scrolling can happen during the burst.
    ASSERT_TRUE(pump_until([] { return GTK_WIDGET_MAPPED(burst.view); }));
    pump_for(100);

    // The unary + turns each lambda into a function pointer for G_CALLBACK. Each handler counts
    // only what happens while events are still queued.
    g_signal_connect(burst.view, "expose-event", G_CALLBACK(+[](GtkWidget *, GdkEvent *) {
                         burst.exposed_during += burst_running();
                         return FALSE;
                     }),
                     nullptr);
    g_signal_connect(window, "key-press-event", G_CALLBACK(+[](GtkWidget *, GdkEvent *) {
                         burst.keys_during += burst_running();
                         // TRUE stops further handling of the key; only the count matters here.
                         return TRUE;
                     }),
                     nullptr);
    GtkAdjustment *adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
    g_signal_connect(adj, "value-changed", G_CALLBACK(+[](GtkAdjustment *adj) {
                         // A value above zero means the view has moved off the top while lines
                         // were still arriving.
                         if (burst_running() && gtk_adjustment_get_value(adj) > 0)
                             burst.scrolled_during = true;
                     }),
                     nullptr);

    const int lines = 20000;
    ProtectLock protect;
    for (int i = 0; i < lines; ++i)
        post_event(
            [](void *payload) {
                const int n = static_cast<int>(reinterpret_cast<intptr_t>(payload));
                const std::string line = "<br><b>sender</b> line " + std::to_string(n);
                gtk_qwhtml_append_markup(GTK_QWHTML(burst.view), line.c_str(), 1032);
                record(payload);
                // Somebody types while the burst goes on.
                if (n == 100) {
                    // Event 100 queues one synthetic key press for the view's window. Only if the
                    // loop handles input between slices is it counted during the burst.
                    GdkEvent *key = gdk_event_new(GDK_KEY_PRESS);
                    // gdk_event_free drops a reference to the event's window, so one is taken here
                    // first.
                    key->key.window = GDK_WINDOW(g_object_ref(burst.view->window));
                    key->key.send_event = TRUE;
                    key->key.keyval = GDK_a;
                    key->key.time = GDK_CURRENT_TIME;
                    gdk_event_put(key);
                    gdk_event_free(key);
                }
            },
            as_payload(i));
    protect.unlock();

    // Waits up to 600000 ms for all 20000 lines.
    ASSERT_TRUE(pump_until([] { return ran.size() == size_t(lines); }, 600000));
    for (int i = 0; i < lines; ++i)
        ASSERT_EQ(ran[i], i);
    // Exactly one key, and it arrived while the queue was not yet empty.
    EXPECT_EQ(burst.keys_during, 1);
    EXPECT_GT(burst.exposed_during, 0);
    // The view followed the burst instead of standing still until its end.
    EXPECT_TRUE(burst.scrolled_during);
    gtk_widget_destroy(window);
}
