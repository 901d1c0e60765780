/*
 * Tests the modal dialog helpers by arming an after_ms callback before each blocking call. The
 * callback runs inside the dialog's own wait, finds the window by title and answers it. Only then
 * does the helper return, so the test can check its result. Results come back through static
 * locals, which capture-less lambdas can write. The tests check that the app_state.open_dialogs
 * registry empties and that m_protect is given up during the wait. They also check that connection
 * and conversation bindings end their dialogs, that a parent closing mid-wait ends a dialog once,
 * and that a repeated cause opens no second dialog.
 */
#include "conversation/chat_cont.h"
#include "dialogs/dialogs.h"
#include "gtk_criticals.h"
#include "irc/connection.h"
#include "qw_test.h"
#include "runtime/app_state.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <string>
#include <utility>
#include <vector>

namespace
{

// Each test starts the app in its own temporary program directory, which lives as long as the
// fixture.
class Dialogs : public ::testing::Test
{
  protected:
    void SetUp() override { start_app_in(dir_); }
    TempProgramDir dir_;
};

// Walks the action area's children and returns the last button whose label equals stock, or
// nullptr when none does.
GtkWidget *button_labelled(GtkWidget *dialog, const char *stock)
{
    GtkWidget *area = GTK_DIALOG(dialog)->action_area;
    GList *children = gtk_container_get_children(GTK_CONTAINER(area));
    GtkWidget *found = nullptr;
    for (GList *l = children; l; l = l->next)
        if (GTK_IS_BUTTON(l->data) &&
            g_strcmp0(gtk_button_get_label(GTK_BUTTON(l->data)), stock) == 0)
            found = GTK_WIDGET(l->data);
    // The list is new but its widgets are not referenced, so only the list itself is freed.
    g_list_free(children);
    return found;
}

// Builds a delete event, as a window manager's close button would send, and dispatches it through
// the main event handler.
void close_with_window_button(GtkWidget *window)
{
    GdkEvent *ev = gdk_event_new(GDK_DELETE);
    // gdk_event_free drops a reference to the event's window, so one is taken here to balance it;
    // the widget must already be realized for window->window to exist.
    ev->any.window = GDK_WINDOW(g_object_ref(window->window));
    ev->any.send_event = TRUE;
    gtk_main_do_event(ev);
    gdk_event_free(ev);
}

} // namespace

// The error title gets an "(Error) " prefix, and the text is shown as given, line break included.
TEST_F(Dialogs, ErrorAndMessageDialogsShowTitleTextAndOneButton)
{
    // Static so the capture-less callback can write it; it is read only after error_dialog
    // returns, which needs the callback's OK click first.
    static std::string seen_text;
    after_ms(100, [] {
        GtkWidget *d = find_window_titled("(Error) Oops");
        ASSERT_NE(d, nullptr);
        seen_text = label_texts(GTK_DIALOG(d)->vbox);
        EXPECT_NE(gtk_window_get_icon_list(GTK_WINDOW(d)), nullptr);
        GtkWidget *ok = button_labelled(d, GTK_STOCK_OK);
        ASSERT_NE(ok, nullptr);
        gtk_button_clicked(GTK_BUTTON(ok));
    });
    // Blocks until the callback armed above clicks OK about 100 ms later.
    error_dialog("Oops", "Line one\r\nline two", nullptr);
    EXPECT_NE(seen_text.find("Line one\r\nline two"), std::string::npos);
    EXPECT_EQ(find_window_titled("(Error) Oops"), nullptr);
    // Answering the dialog must also remove its entry from the registry.
    EXPECT_TRUE(app_state.open_dialogs.empty());

    after_ms(100, [] {
        GtkWidget *d = find_window_titled("Notice");
        ASSERT_NE(d, nullptr);
        EXPECT_NE(label_texts(GTK_DIALOG(d)->vbox).find("All is well"), std::string::npos);
        gtk_button_clicked(GTK_BUTTON(button_labelled(d, GTK_STOCK_OK)));
    });
    message_dialog("Notice", "All is well", nullptr);
}

// Only the Yes button yields true; No, the window's close button and a DELETE_EVENT response all
// count as no.
TEST_F(Dialogs, YesNoAnswersYesOnlyForYes)
{
    struct Case {
        const char *desc;
        std::function<void(GtkWidget *)> answer;
        bool expected;
    } cases[] = {
        {"yes button",
         [](GtkWidget *d) { gtk_button_clicked(GTK_BUTTON(button_labelled(d, GTK_STOCK_YES))); },
         true},
        {"no button",
         [](GtkWidget *d) { gtk_button_clicked(GTK_BUTTON(button_labelled(d, GTK_STOCK_NO))); },
         false},
        {"window close button", close_with_window_button, false},
        {"escape key",
         [](GtkWidget *d) { gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_DELETE_EVENT); },
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.desc);
        // Copied so the timer's lambda owns its own std::function and keeps no reference into the
        // table.
        auto answer = c.answer;
        after_ms(100, [answer] {
            GtkWidget *d = find_window_titled("Really?");
            ASSERT_NE(d, nullptr);
            answer(d);
        });
        // The second argument is the owning connection; the title is what the callback searches
        // for.
        EXPECT_EQ(yes_no_dialog("Close all tabs?", nullptr, "Really?", nullptr), c.expected);
    }
}

// The lock is taken twice, as nested callers would. The wait must release every level and restore
// both, so one unlock still leaves it held and the second frees it.
TEST_F(Dialogs, DialogWaitGivesUpTheGlobalLock)
{
    static bool was_held_during_wait = true;
    irc_state.m_protect->lock();
    irc_state.m_protect->lock(); // an event function that took it again
    after_ms(100, [] {
        was_held_during_wait = irc_state.m_protect->held_by_current_thread();
        gtk_dialog_response(GTK_DIALOG(find_window_titled("Info")), GTK_RESPONSE_CANCEL);
    });
    message_dialog("Info", "text", nullptr);
    EXPECT_FALSE(was_held_during_wait);
    EXPECT_TRUE(irc_state.m_protect->held_by_current_thread());
    irc_state.m_protect->unlock();
    EXPECT_TRUE(irc_state.m_protect->held_by_current_thread());
    irc_state.m_protect->unlock();
    EXPECT_FALSE(irc_state.m_protect->held_by_current_thread());
}

// release_connection_dialogs ends each pending dialog as unanswered, so yes_no_dialog returns
// false and the list empties.
TEST_F(Dialogs, EndingTheConnectionAnswersItsDialogsWithoutAction)
{
    Connection conn;
    after_ms(100, [&conn] {
        ASSERT_EQ(conn.pending_dialogs.size(), 1u);
        release_connection_dialogs(&conn);
        EXPECT_TRUE(conn.pending_dialogs.empty());
    });
    EXPECT_FALSE(yes_no_dialog("Kick?", &conn, "Kick", nullptr));
    EXPECT_TRUE(conn.pending_dialogs.empty());

    // A dialog that goes first takes its binding out of the connection's list.
    GtkWidget *d = gtk_dialog_new();
    // Binding adds exactly one entry; destroying the dialog first must remove it again.
    bind_dialog_to_connection(d, &conn);
    ASSERT_EQ(conn.pending_dialogs.size(), 1u);
    gtk_widget_destroy(d);
    EXPECT_TRUE(conn.pending_dialogs.empty());
}

// Destroying the conversation's root while gtk_dialog_run waits ends the run with
// GTK_RESPONSE_NONE instead of an answer.
TEST_F(Dialogs, ClosingTheConversationAnswersItsDialog)
{
    ChatCont conv;
    conv.root = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    static gint response;
    GtkWidget *d = gtk_dialog_new_with_buttons("Ban", nullptr, GTK_DIALOG_MODAL, GTK_STOCK_OK,
                                               GTK_RESPONSE_OK, nullptr);
    tie_dialog_to_conversation(d, conv.root);
    after_ms(100, [&conv] { gtk_widget_destroy(conv.root); });
    gtk_widget_show_all(d);
    response = gtk_dialog_run(GTK_DIALOG(d));
    EXPECT_EQ(response, GTK_RESPONSE_NONE);
    gtk_widget_destroy(d); // second destruction frees the tie

    // Dialog first, conversation later: no answer, nothing left behind.
    conv.root = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // In the reverse order the tie is freed when the dialog goes, so the later root destruction
    // finds nothing of it.
    GtkWidget *d2 = gtk_dialog_new();
    tie_dialog_to_conversation(d2, conv.root);
    gtk_widget_destroy(d2);
    gtk_widget_destroy(conv.root);
}

// A parent that goes while its dialog waits takes the dialog with it; the dialog's
// function must neither destroy it a second time nor read it afterwards.
TEST_F(Dialogs, AParentClosedDuringTheWaitEndsTheDialogOnce)
{
    // Collects GTK critical messages for the whole test; the list must still be empty at the end.
    GtkCriticals criticals;
    struct Case {
        const char *desc;
        std::function<void(GtkWindow *)> run;
    } cases[] = {
        {"error", [](GtkWindow *p) { error_dialog("Gone", "parent closes", p); }},
        {"message", [](GtkWindow *p) { message_dialog("Gone", "parent closes", p); }},
        {"yes/no",
         [](GtkWindow *p) { EXPECT_FALSE(yes_no_dialog("parent closes", nullptr, "Gone", p)); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.desc);
        GtkWidget *parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_widget_show(parent);
        // Static so the callback can write it without capturing; reset for each case.
        static bool dialog_seen;
        dialog_seen = false;
        after_ms(100, [parent] {
            // Error dialogs carry the "(Error) " prefix, so either title counts as seen.
            dialog_seen = find_window_titled("Gone") || find_window_titled("(Error) Gone");
            gtk_widget_destroy(parent);
        });
        c.run(GTK_WINDOW(parent));
        EXPECT_TRUE(dialog_seen);
        EXPECT_TRUE(app_state.open_dialogs.empty());
        pump_for(700); // the keep-on-top timer frees its entry
    }
    EXPECT_EQ(criticals.messages(), std::vector<std::string>());
}

// The same cause while its dialog is still open opens no second one: a server that
// repeats a refusal cannot stack dialogs inside each other's loops.
TEST_F(Dialogs, TheSameCauseOpensOneDialogAtATime)
{
    struct Case {
        const char *desc;
        const char *window_title;
        std::function<void()> open;
    } cases[] = {
        {"error", "(Error) Nickname taken",
         [] {
             error_dialog("Nickname taken", "That nickname is taken by someone else.", nullptr);
         }},
        {"message", "Notice", [] { message_dialog("Notice", "same text", nullptr); }},
        {"yes/no", "Banned?",
         [] { EXPECT_FALSE(yes_no_dialog("same question", nullptr, "Banned?", nullptr)); }},
    };
    {
        // The last sample(), taken inside the callback after the three repeats, must leave
        // most_open() at 1.
        StackedDialogs stacked;
        for (const auto &c : cases) {
            SCOPED_TRACE(c.desc);
            stacked.reset();
            static int repeats_returned;
            repeats_returned = 0;
            const std::string title = c.window_title;
            auto open = c.open;
            after_ms(100, [title, open, &stacked] {
                for (int i = 0; i < 3; ++i) {
                    open();
                    ++repeats_returned;
                }
                stacked.sample();
                GtkWidget *d = find_window_titled(title);
                ASSERT_NE(d, nullptr);
                gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
            });
            open();
            EXPECT_EQ(repeats_returned, 3);
            EXPECT_EQ(stacked.most_open(), 1u);
            EXPECT_TRUE(app_state.open_dialogs.empty());
        }
    }
    // A different text is a different cause and gets its own dialog.
    static size_t open_inside;
    after_ms(100, [] {
        after_ms(100, [] {
            open_inside = app_state.open_dialogs.size();
            // front() is the innermost dialog here, so this ends the nested error_dialog call
            // first.
            gtk_dialog_response(GTK_DIALOG(app_state.open_dialogs.front()->dialog),
                                GTK_RESPONSE_CANCEL);
        });
        error_dialog("Same title", "second text", nullptr);
        // Once the inner call has returned, front() is the outer dialog, whose cancel ends the
        // outermost wait.
        gtk_dialog_response(GTK_DIALOG(app_state.open_dialogs.front()->dialog),
                            GTK_RESPONSE_CANCEL);
    });
    error_dialog("Same title", "first text", nullptr);
    EXPECT_EQ(open_inside, 2u);
    EXPECT_TRUE(app_state.open_dialogs.empty());
    pump_for(700);
}
