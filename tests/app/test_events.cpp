#include "app/app_state.h"
#include "app/events.h"
#include "dialogs/dialogs.h"
#include "qw_test.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <thread>
#include <vector>

namespace
{

std::vector<int> ran;

void record(void *payload)
{
    // Every event function runs with both locks held.
    EXPECT_TRUE(app_state.m_protect->held_by_current_thread());
    ran.push_back(static_cast<int>(reinterpret_cast<intptr_t>(payload)));
}

void *as_payload(int n)
{
    return reinterpret_cast<void *>(static_cast<intptr_t>(n));
}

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

TEST_F(EventQueue, EventsFromAnotherThreadRunInOrderOnePerIteration)
{
    const int count = 50;
    std::thread poster([] {
        ProtectLock protect;
        for (int i = 0; i < count; ++i)
            post_event(record, as_payload(i));
    });
    poster.join();

    int iterations = 0;
    while (ran.size() < size_t(count) && iterations < 10000) {
        const size_t before = ran.size();
        g_main_context_iteration(nullptr, FALSE);
        ASSERT_LE(ran.size(), before + 1) << "more than one event in one main-loop iteration";
        ++iterations;
    }
    ASSERT_EQ(ran.size(), size_t(count));
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(ran[i], i);
    EXPECT_TRUE(app_state.event_queue.empty());
    EXPECT_EQ(app_state.event_runner_source, 0u);
}

TEST_F(EventQueue, EventPostedFromAnEventRunsAfterThoseAlreadyQueued)
{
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
    static bool dialog_returned;
    dialog_returned = false;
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
    ASSERT_TRUE(pump_until([] { return dialog_returned; }, 15000));
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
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
    EXPECT_EQ(dialogs.seen()[0].title, "(Error) Last");
    EXPECT_EQ(app_state.event_runner_source, 0u);
}

TEST_F(EventQueue, RunnerOnAnEmptyQueueReportsTheBug)
{
    static std::string title, text;
    after_ms(100, [] {
        GtkWidget *d = find_window_titled("(Error) Event caller");
        ASSERT_NE(d, nullptr);
        title = gtk_window_get_title(GTK_WINDOW(d));
        text = label_texts(d);
        gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
    });
    EXPECT_FALSE(event_runner(nullptr));
    EXPECT_EQ(title, "(Error) Event caller");
    EXPECT_NE(text.find("Event callback executed whilst there are no events in que!\r\n\r\nIn "
                        "other words, report this bug to an administrator."),
              std::string::npos);
}

TEST_F(EventQueue, ServerEventStartsEmptyAndKeepsConnectionAndRef)
{
    auto *conn = reinterpret_cast<Connection *>(0x10);
    auto *ref = reinterpret_cast<IrcRef *>(0x20);
    ServerEvent *ev = new_server_event(conn, ref);
    EXPECT_EQ(ev->conn, conn);
    EXPECT_EQ(ev->ref, ref);
    EXPECT_FALSE(ev->nick || ev->host || ev->channel || ev->text || ev->extra || ev->extra2);
    EXPECT_EQ(ev->aux, 0u);
    EXPECT_EQ(ev->force, 0);
    ev->text = "payload";
    free_server_event(ev); // ASan checks that the texts go with it
}
