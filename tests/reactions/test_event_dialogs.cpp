// Streams of lines that each open a dialog, with nobody answering: the dialogs opened by
// server events stay bounded, the event queue drains behind the one that waits, and what
// gave way is summed up once it is answered.
#include "conversation/chat_cont.h"
#include "dialogs/dialogs.h"
#include "irc/connection.h"
#include "irc/dispatch.h"
#include "paired_connection.h"
#include "qw_test.h"
#include "runtime/app_state.h"

#include <functional>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <string>
#include <vector>

namespace
{

// Each case appends its text to this prefix, so every line reaches the client as a notice from
// ChanServ addressed to "me".
const std::string CHANSERV = ":ChanServ!services@services.quillwave NOTICE me :";

class EventDialogs : public PairedConnection
{
  protected:
    void SetUp() override
    {
        PairedConnection::SetUp();
        ref_ = irc_ref_new(&conn_);
        // The third case relies on this highlight: each "kettle" line matches it and opens a
        // dialog whose title starts with "Tea!".
        account_->highlights.push_back(Highlight{"kettle", std::nullopt, std::string("Tea!")});
        // The room is opened so that lines to #lobby have a view for the watcher to read the
        // marker message from.
        lobby_ = chat_cont_open_room("lobby", &conn_);
    }
    void TearDown() override
    {
        // Dialogs still open are answered first, because the events queued behind a waiting dialog
        // cannot drain until it is answered.
        answer_all();
        pump_until([] { return app_state.event_queue.empty(); }, 5000);
        release_connection_dialogs(&conn_);
        pump_pending();
        g_object_unref(ref_);
        PairedConnection::TearDown();
    }
    void queue(const std::vector<std::string> &lines)
    {
        // The lock is held across the whole stream, as the connection thread holds it, so every
        // line is processed before any event they post runs.
        ProtectLock protect;
        for (const std::string &line : lines)
            process_line(line, &conn_, ref_);
    }
    static void answer_all()
    {
        // Stops at an entry already marked closed, so the loop cannot spin on a dialog that stays
        // at the front after its response.
        while (!app_state.open_dialogs.empty() && !app_state.open_dialogs.front()->closed) {
            gtk_dialog_response(GTK_DIALOG(app_state.open_dialogs.front()->dialog),
                                GTK_RESPONSE_CANCEL);
            pump_pending();
        }
    }

    IrcRef *ref_ = nullptr;
    ChatCont *lobby_ = nullptr;
};

// What the watcher saw while the stream ran inside the first dialog's loop.
struct Watch {
    size_t most_open = 0;
    bool drained = false;
    bool message_queued = false;
    bool message_shown = false;
    bool done = false;
    std::vector<std::string> answered; // title and text of each dialog, as answered
};

// Concatenates the lines made for 0 to n-1 in order; for example, times(2, pair) gives the four
// lines pair(0) then pair(1).
std::vector<std::string> times(int n, const std::function<std::vector<std::string>(int)> &make)
{
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
        for (std::string &line : make(i))
            out.push_back(std::move(line));
    return out;
}

} // namespace

TEST_F(EventDialogs, AStreamOfDialogCausesIsBoundedAndTheQueueDrains)
{
    const struct Case {
        const char *desc;
        std::vector<std::string> lines;
        const char *first_title;
        const char *summary; // "" when every repeat is the open dialog's own cause
    } cases[] = {
        {"self-check pairs",
         times(200,
               [](int) {
                   return std::vector<std::string>{CHANSERV + "SMARTBAN: CHECKME: Start a b c #r",
                                                   CHANSERV + "SMARTBAN: CHECKME: End a b c #r"};
               }),
         "Viewing your bans from chatroom r", ""},
        {"ban refusals for 200 rooms",
         times(200,
               [](int i) {
                   return std::vector<std::string>{CHANSERV + "SMARTBAN: ADD: Cannot a b c #r" +
                                                   std::to_string(i)};
               }),
         "(Error) Cannot add ban", "197 more notices from ChanServ"},
        {"highlights with a message",
         times(200,
               [](int i) {
                   return std::vector<std::string>{":bob" + std::to_string(i) +
                                                   "!b@bob.example PRIVMSG #lobby :kettle"};
               }),
         "Tea!", "more notice from bob1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.desc);
        Watch watch;
        const std::string marker = std::string("after ") + c.desc;
        // Runs in the first dialog's loop as well as outside it.
        GSource *source = g_timeout_source_new(20);
        // Recursion lets the timer fire inside the first dialog's nested loop, where the queue has
        // to drain while that dialog still waits.
        g_source_set_can_recurse(source, TRUE);
        auto tick = std::function<bool()>([&] {
            watch.most_open = std::max(watch.most_open, app_state.open_dialogs.size());
            // Waits while no dialog is open or events are still queued, so the following steps
            // start only after the queue has drained behind an open dialog.
            if (app_state.open_dialogs.empty() || !app_state.event_queue.empty())
                return true;
            // On the first drained tick it posts one ordinary message, then returns so that the
            // message's event can run before anything is checked.
            if (!watch.drained) {
                watch.drained = true;
                ProtectLock protect;
                process_line(":carol!c@carol.example PRIVMSG #lobby :" + marker, &conn_, ref_);
                watch.message_queued = true;
                return true;
            }
            // The next tick looks for the marker once; if it is missing, done ends the wait early
            // and the message_shown expectation fails.
            if (!watch.message_shown) {
                watch.message_shown =
                    view_text(lobby_->output_view).find(marker) != std::string::npos;
                if (!watch.message_shown)
                    watch.done = true; // shown it is not: stop waiting
            }
            // Seen everything: now the user answers, one dialog at a time.
            DialogEntry *front = app_state.open_dialogs.front();
            // Answers only the front dialog on each tick, recording its title and label text, so
            // later dialogs show up in the order they are answered.
            if (!front->closed) {
                const gchar *title = gtk_window_get_title(GTK_WINDOW(front->dialog));
                watch.answered.push_back(std::string(title ? title : "") + "\n" +
                                         label_texts(front->dialog));
                gtk_dialog_response(GTK_DIALOG(front->dialog), GTK_RESPONSE_CANCEL);
            }
            return true;
        });
        // The captureless lambda converts to a plain callback, and tick is passed by address, so
        // the source must be destroyed before tick goes out of scope.
        g_source_set_callback(
            source, [](gpointer f) -> gboolean { return (*static_cast<decltype(tick) *>(f))(); },
            &tick, nullptr);
        g_source_attach(source, nullptr);

        queue(c.lines);
        // Success means the marker was seen and every dialog has been answered with the queue
        // empty; done instead cuts the wait short on failure.
        const bool ended = pump_until(
            [&] {
                return watch.done || (watch.message_shown && app_state.open_dialogs.empty() &&
                                      app_state.event_queue.empty());
            },
            60000);
        g_source_destroy(source);
        g_source_unref(source);
        // Clears any dialogs left open so that the next case starts with none.
        answer_all();
        pump_pending();

        EXPECT_TRUE(ended);
        EXPECT_TRUE(watch.drained) << "the queue never drained behind the waiting dialog";
        EXPECT_TRUE(watch.message_shown) << "the next ordinary message was not shown";
        EXPECT_LE(watch.most_open, size_t(EVENT_DIALOGS_MAX));
        ASSERT_FALSE(watch.answered.empty());
        // rfind with position 0 checks that the first answered dialog starts with the expected
        // title.
        EXPECT_EQ(watch.answered[0].rfind(c.first_title, 0), 0u) << watch.answered[0];
        std::string summaries;
        // Every dialog answered after the first counts as a summary.
        for (size_t i = 1; i < watch.answered.size(); ++i)
            summaries += watch.answered[i] + "\n";
        // An empty summary string means that no second dialog may appear at all.
        if (*c.summary)
            EXPECT_NE(summaries.find(c.summary), std::string::npos) << summaries;
        else
            EXPECT_EQ(summaries, "") << "a repeated self-check opens no second viewer";
        // Besides the dialogs under the cap, at most two more may be answered.
        EXPECT_LE(watch.answered.size(), size_t(EVENT_DIALOGS_MAX) + 2) << summaries;
    }
}
