/*
 * Tracks open dialogs and runs them. Each registered dialog gets an entry at the front of
 * app_state.open_dialogs, a periodic timer that brings the newest one to the front, and optionally
 * a cause key so that a repeated title and text open no second copy. Dialogs can be bound to a
 * connection or tied to a conversation widget; when either goes away, the dialog is answered with
 * GTK_RESPONSE_NONE. run_and_end and run_without_protect show a dialog, save and reset the
 * per-event counters, give up the protect lock during gtk_dialog_run, and restore everything
 * afterwards. Dialogs opened from queued events are capped by event_dialog_folded; the ones that
 * give way are counted by source and summed up in run_event_function.
 */
#include "dialogs/dialogs.h"

#include "dialogs/window_icons.h"
#include "irc/connection.h"
#include "runtime/app_state.h"

#include <algorithm>

namespace
{

// Period of the keep-on-top timer; each tick brings forward only the head of the open list.
const guint KEEP_ON_TOP_INTERVAL_MS = 500;

// Once the dialog has been shown, this timer owns the entry. It frees the entry on the first tick
// after destruction marked it closed, and returning FALSE removes the timer. Older dialogs that
// are still open stay behind the head.
gboolean keep_on_top_tick(gpointer data)
{
    auto *entry = static_cast<DialogEntry *>(data);
    GdkLock gdk;
    if (entry->closed) {
        delete entry;
        return FALSE;
    }
    // The front entry is the most recently registered dialog that is still open.
    if (!app_state.open_dialogs.empty() && app_state.open_dialogs.front() == entry)
        gtk_window_present(GTK_WINDOW(entry->dialog));
    return TRUE;
}

// Runs on the first show only: the handler disconnects itself and zeroes show_handler.
// on_registered_destroy reads a zero as "a timer exists and will free the entry". Starting the
// timer here means a dialog destroyed without ever being shown leaves no timer pointing at its
// entry.
void on_registered_show(GtkWidget *dialog, gpointer data)
{
    auto *entry = static_cast<DialogEntry *>(data);
    g_signal_handler_disconnect(dialog, entry->show_handler);
    entry->show_handler = 0;
    g_timeout_add(KEEP_ON_TOP_INTERVAL_MS, keep_on_top_tick, entry);
}

void on_registered_destroy(GtkWidget *, gpointer data)
{
    auto *entry = static_cast<DialogEntry *>(data);
    // Modal dialogs close in the reverse order of their opening, so this is normally the
    // head; a dialog closed out of turn must still take its own entry with it.
    auto &open = app_state.open_dialogs;
    // The erase-remove idiom drops every copy of the pointer, wherever it sits in the list.
    open.erase(std::remove(open.begin(), open.end(), entry), open.end());
    // Read before closed is set. A zero here means on_registered_show ran and keep_on_top_tick
    // will free the entry later.
    const bool timer_running = entry->show_handler == 0;
    entry->closed = true;
    if (!timer_running)
        delete entry; // never shown: no timer will come to free it
}

void on_bound_destroy(GtkWidget *, gpointer data)
{
    auto *binding = static_cast<DialogBinding *>(data);
    // After release_connection_dialogs the binding is no longer in pending_dialogs, so the list is
    // left untouched.
    if (!binding->connection_gone)
        binding->conn->pending_dialogs.remove(binding);
    delete binding;
}

// A conversation tie: state 0 both alive, 1 dialog gone first, 2 conversation gone first.
struct DialogTie {
    // Whichever of the two widgets is destroyed second frees the tie; the state records which one
    // went first.
    GtkWidget *root;
    GtkWidget *dialog;
    int state = 0;
};

void on_tied_root_destroy(GtkWidget *, gpointer data)
{
    auto *tie = static_cast<DialogTie *>(data);
    if (tie->state == 1) {
        delete tie;
        return;
    }
    tie->state = 2;
    // Answering makes the dialog's gtk_dialog_run return. The dialog's own destroy handler later
    // sees state 2 and frees the tie.
    gtk_dialog_response(GTK_DIALOG(tie->dialog), GTK_RESPONSE_NONE);
}

void on_tied_dialog_destroy(GtkWidget *, gpointer data)
{
    auto *tie = static_cast<DialogTie *>(data);
    if (tie->state == 2) {
        delete tie;
        return;
    }
    tie->state = 1;
}

std::string cause_key(const std::string &title, const std::string &text)
{
    // Example: title "Kick" with text "You were kicked" gives "Kick\nYou were kicked".
    return title + '\n' + text;
}

GtkWidget *text_dialog(const std::string &title, const std::string &text, GtkWindow *parent,
                       GtkDialogFlags flags)
{
    GtkWidget *dialog = gtk_dialog_new_with_buttons(title.c_str(), parent, flags, GTK_STOCK_OK,
                                                    GTK_RESPONSE_CANCEL, nullptr);
    GtkWidget *label = gtk_label_new(text.c_str());
    gtk_box_pack_end(GTK_BOX(GTK_DIALOG(dialog)->vbox), label, TRUE, TRUE, 0);
    // Registering with the cause lets dialog_cause_open find this dialog while it stays open.
    register_dialog(dialog, title, text);
    return dialog;
}

// The summary of folded dialogs names this many sources; the rest count as others.
const int SUMMARY_SOURCES_MAX = 5;

std::string notices_from(int count, const std::string &source)
{
    // notices_from(1, "ChanServ") gives "1 more notice from ChanServ"; a count of 3 gives "3 more
    // notices from ChanServ".
    return std::to_string(count) + (count == 1 ? " more notice from " : " more notices from ") +
           source;
}

// The shared dialogs wait and end the same way whatever closed them.
gint run_and_end(GtkWidget *dialog)
{
    // The hold keeps a reference across the wait and destroys the dialog once on return, unless
    // something else already destroyed it.
    DialogHold hold(dialog);
    return run_without_protect(dialog);
}

} // namespace

gint run_without_protect(GtkWidget *dialog)
{
    gtk_widget_show_all(dialog);
    // What runs in this dialog's loop is not the event that opened it: a click there
    // opens its own dialogs, and the next events count from zero again.
    const int depth = app_state.event_depth;
    // event_depth counts nested run_event_function calls; above zero means this dialog was opened
    // by a queued event.
    const bool from_event = depth > 0;
    // The source is moved out and cleared so that dialogs opened from inside this dialog's loop
    // have no inherited sender.
    const std::string source = std::move(app_state.event_dialog_source);
    app_state.event_dialog_source.clear();
    app_state.event_depth = 0;
    // The bool adds 1 only for event dialogs; event_dialog_folded compares this counter with
    // EVENT_DIALOGS_MAX.
    app_state.event_dialogs_waiting += from_event;
    gint response;
    {
        // The lock is released only for the duration of gtk_dialog_run and is taken back before
        // the counters are restored.
        ProtectRelease released;
        response = gtk_dialog_run(GTK_DIALOG(dialog));
    }
    // Undoes the saves above in reverse, so the surrounding event continues with its own depth and
    // source.
    app_state.event_dialogs_waiting -= from_event;
    app_state.event_depth = depth;
    app_state.event_dialog_source = source;
    return response;
}

bool event_dialog_folded()
{
    // Folding requires both conditions: being inside an event, and EVENT_DIALOGS_MAX event dialogs
    // already waiting. With a limit of 3, the fourth dialog folds and the first three do not.
    if (app_state.event_depth == 0 || app_state.event_dialogs_waiting < EVENT_DIALOGS_MAX)
        return false;
    const std::string &source = app_state.event_dialog_source;
    // An event without a named sender is counted under "the server".
    ++app_state.folded_event_dialogs[source.empty() ? "the server" : source];
    return true;
}

// Saves the enclosing source and restores it in the destructor, so nested sources unwind in
// reverse order.
EventDialogSource::EventDialogSource(const std::string &source)
    : previous_(app_state.event_dialog_source)
{
    app_state.event_dialog_source = source;
}

EventDialogSource::~EventDialogSource()
{
    app_state.event_dialog_source = previous_;
}

void run_event_function(void (*func)(void *), void *payload)
{
    // Raising the depth marks every dialog that func opens as an event dialog.
    ++app_state.event_depth;
    func(payload);
    // The summary is itself an event dialog: what arrives while it waits makes the next.
    while (app_state.event_dialogs_waiting == 0 && !app_state.folded_event_dialogs.empty()) {
        std::map<std::string, int> folded;
        // Swapping leaves app_state's map empty, ready for folds that happen during the summary's
        // wait.
        folded.swap(app_state.folded_event_dialogs);
        std::string text;
        int named = 0, others = 0;
        for (const auto &[source, count] : folded) {
            // The map is ordered by source name, so the first five names alphabetically get their
            // own lines. With seven sources, the last two are added together under "others".
            if (++named > SUMMARY_SOURCES_MAX) {
                others += count;
                continue;
            }
            text += (text.empty() ? "" : "\r\n") + notices_from(count, source);
        }
        if (others)
            text += "\r\n" + notices_from(others, "others");
        message_dialog("More notices", text, nullptr);
    }
    --app_state.event_depth;
}

void register_dialog(GtkWidget *dialog, const std::string &title, const std::string &text)
{
    // Returns early on anything that is not a window, before an entry is created.
    g_return_if_fail(GTK_IS_WINDOW(dialog));
    register_dialog(dialog);
    // The overload just pushed this dialog's entry to the front, so front() is that entry.
    app_state.open_dialogs.front()->cause = cause_key(title, text);
}

bool dialog_cause_open(const std::string &title, const std::string &text)
{
    const std::string key = cause_key(title, text);
    // Linear scan over the open dialogs; the key must match exactly, title and text both.
    for (const DialogEntry *entry : app_state.open_dialogs)
        if (!entry->closed && entry->cause == key)
            return true;
    return false;
}

void register_dialog(GtkWidget *dialog)
{
    g_return_if_fail(GTK_IS_WINDOW(dialog));
    // The entry is freed either by on_registered_destroy (never shown) or by keep_on_top_tick
    // (after it was shown).
    auto *entry = new DialogEntry();
    entry->dialog = dialog;
    app_state.open_dialogs.push_front(entry);
    entry->show_handler = g_signal_connect(dialog, "show", G_CALLBACK(on_registered_show), entry);
    g_signal_connect(dialog, "destroy", G_CALLBACK(on_registered_destroy), entry);
    window_set_icons(dialog);
}

void bind_dialog_to_connection(GtkWidget *dialog, Connection *conn)
{
    g_return_if_fail(dialog != nullptr && conn != nullptr);
    auto *binding = new DialogBinding();
    binding->dialog = dialog;
    binding->conn = conn;
    // The binding is freed by on_bound_destroy when the dialog is destroyed.
    conn->pending_dialogs.push_back(binding);
    g_signal_connect(dialog, "destroy", G_CALLBACK(on_bound_destroy), binding);
}

namespace
{

// Set by dialogs_set_buddy_window; null until then, in which case buddy_window returns null.
GtkWindow *(*buddy_window_of)(const BuddyList *bl) = nullptr;

} // namespace

void dialogs_set_buddy_window(GtkWindow *(*window_of)(const BuddyList *bl))
{
    buddy_window_of = window_of;
}

GtkWindow *buddy_window(const BuddyList *bl)
{
    return bl && buddy_window_of ? buddy_window_of(bl) : nullptr;
}

GtkWindow *connection_window(const Connection *conn)
{
    // conn itself must not be null; only a null buddy list is tolerated.
    return buddy_window(conn->buddy_list);
}

void tie_dialog_to_conversation(GtkWidget *dialog, GtkWidget *conversation_root)
{
    g_return_if_fail(dialog != nullptr && conversation_root != nullptr);
    // The state starts at 0, meaning both widgets are alive.
    auto *tie = new DialogTie{conversation_root, dialog};
    g_signal_connect(conversation_root, "destroy", G_CALLBACK(on_tied_root_destroy), tie);
    g_signal_connect(dialog, "destroy", G_CALLBACK(on_tied_dialog_destroy), tie);
}

void release_connection_dialogs(Connection *conn)
{
    // Each binding is freed by its dialog's destruction, not here.
    std::list<DialogBinding *> bindings;
    // Swapping empties conn's list first, so on_bound_destroy, seeing connection_gone, never edits
    // the list being walked.
    bindings.swap(conn->pending_dialogs);
    for (DialogBinding *b : bindings) {
        b->connection_gone = true;
        if (b->dialog)
            gtk_dialog_response(GTK_DIALOG(b->dialog), GTK_RESPONSE_NONE);
    }
}

// A cause that repeats while its dialog is open (a server sending the same refusal again
// and again) opens no second dialog: each would wait inside the previous one's loop.
void error_dialog(const std::string &title, const std::string &text, GtkWindow *parent)
{
    // The repeat check uses the prefixed title, the same one text_dialog registers as the cause.
    const std::string shown = "(Error) " + title;
    if (dialog_cause_open(shown, text) || event_dialog_folded())
        return;
    // Unlike message_dialog, this dialog is not modal; it is only destroyed together with its
    // parent.
    run_and_end(text_dialog(shown, text, parent, GTK_DIALOG_DESTROY_WITH_PARENT));
}

void message_dialog(const std::string &title, const std::string &text, GtkWindow *parent)
{
    if (dialog_cause_open(title, text) || event_dialog_folded())
        return;
    run_and_end(text_dialog(title, text, parent,
                            GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT)));
}

bool yes_no_dialog(const std::string &text, Connection *conn, const std::string &title,
                   GtkWindow *parent)
{
    // A suppressed or folded question returns false, the same as an answer of No.
    if (dialog_cause_open(title, text) || event_dialog_folded())
        return false;
    GtkWidget *dialog = gtk_dialog_new_with_buttons(
        title.c_str(), parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_STOCK_YES, GTK_RESPONSE_OK, GTK_STOCK_NO, GTK_RESPONSE_CANCEL, nullptr);
    GtkWidget *label = gtk_label_new(text.c_str());
    gtk_box_pack_end(GTK_BOX(GTK_DIALOG(dialog)->vbox), label, TRUE, TRUE, 0);
    register_dialog(dialog, title, text);
    if (conn)
        bind_dialog_to_connection(dialog, conn);
    // Only Yes gives GTK_RESPONSE_OK; closing the window or a NONE from the connection's end
    // counts as No.
    return run_and_end(dialog) == GTK_RESPONSE_OK;
}
