#pragma once

#include <gtk/gtk.h>
#include <string>

struct BuddyList;
struct Connection;

// One open dialog in the keep-on-top registry.
struct DialogEntry {
    GtkWidget *dialog = nullptr;
    bool closed = false;
    gulong show_handler = 0;
    // Title and text of a dialog whose cause may repeat; empty for the others.
    std::string cause;
};

// The waiting dialogs run on the GUI thread and give m_protect up while the user
// decides, so that server lines and queued events go on meanwhile.

// "(Error) <title>" with one OK button; returns when dismissed.
void error_dialog(const std::string &title, const std::string &text, GtkWindow *parent);
// The same with the title as given, modal.
void message_dialog(const std::string &title, const std::string &text, GtkWindow *parent);
// True only when the user chose Yes; the window's close button answers no. Bound to
// conn when one is given, so that the question goes away with the connection.
bool yes_no_dialog(const std::string &text, Connection *conn, const std::string &title,
                   GtkWindow *parent);

// Tells whether a widget still exists after a wait in which anything may have closed it
// (the records that own widgets go with them).
class WidgetWatch
{
  public:
    explicit WidgetWatch(GtkWidget *widget) : widget_(widget)
    {
        g_object_add_weak_pointer(G_OBJECT(widget_), reinterpret_cast<gpointer *>(&widget_));
    }
    ~WidgetWatch()
    {
        if (widget_)
            g_object_remove_weak_pointer(G_OBJECT(widget_), reinterpret_cast<gpointer *>(&widget_));
    }
    WidgetWatch(const WidgetWatch &) = delete;
    WidgetWatch &operator=(const WidgetWatch &) = delete;
    bool alive() const { return widget_ != nullptr; }

  private:
    GtkWidget *widget_;
};

// Shows the dialog and waits for its answer with m_protect given up meanwhile.
gint run_without_protect(GtkWidget *dialog);

// Dialogs opened by server events are bounded: while EVENT_DIALOGS_MAX of them wait, the
// next ones give way and are only counted, by their source, for one summary dialog once
// the waiting ones are answered. Otherwise each would wait inside the previous one's loop,
// and a stream of lines would stack them until the stack runs out.
constexpr int EVENT_DIALOGS_MAX = 3;
// True when a dialog about to open must give way (it is then counted); the caller opens
// nothing.
bool event_dialog_folded();
// Names the sender of what the current event's dialogs tell, while it lives.
class EventDialogSource
{
  public:
    explicit EventDialogSource(const std::string &source);
    ~EventDialogSource();
    EventDialogSource(const EventDialogSource &) = delete;
    EventDialogSource &operator=(const EventDialogSource &) = delete;

  private:
    std::string previous_;
};
// Runs one queued event function, as an event: what it opens is bounded, and once no
// event dialog waits any more, what gave way is summed up ("12 more notices from
// ChanServ").
void run_event_function(void (*func)(void *), void *payload);

// Holds a dialog across its wait: the object stays readable even when its parent or its
// connection destroyed it meanwhile, and it is destroyed exactly once, when the hold ends.
class DialogHold
{
  public:
    explicit DialogHold(GtkWidget *dialog) : dialog_(dialog), watch_(dialog)
    {
        g_object_ref(dialog_);
    }
    ~DialogHold()
    {
        if (watch_.alive())
            gtk_widget_destroy(dialog_);
        g_object_unref(dialog_);
    }
    DialogHold(const DialogHold &) = delete;
    DialogHold &operator=(const DialogHold &) = delete;
    // False once the dialog was destroyed: its widgets must not be read any more.
    bool alive() const { return watch_.alive(); }

  private:
    GtkWidget *dialog_;
    WidgetWatch watch_;
};

// Keeps the most recent open dialog in front of the program's other windows.
void register_dialog(GtkWidget *dialog);
// The same for a dialog that a repeated cause (a server sending one refusal again and
// again) would open again: while it is open, dialog_cause_open tells so.
void register_dialog(GtkWidget *dialog, const std::string &title, const std::string &text);
bool dialog_cause_open(const std::string &title, const std::string &text);
// Answers the dialog with no action when conn ends.
void bind_dialog_to_connection(GtkWidget *dialog, Connection *conn);
// A dialog that acts on a connection; answered without action when the connection ends.
struct DialogBinding {
    GtkWidget *dialog = nullptr;
    Connection *conn = nullptr;
    bool connection_gone = false;
};
// The window of a buddy list (dialogs about its connection are parented to it), as the
// buddy list told at start-up; none before that, and for none.
GtkWindow *buddy_window(const BuddyList *bl);
// The same for the connection's buddy list.
GtkWindow *connection_window(const Connection *conn);
void dialogs_set_buddy_window(GtkWindow *(*window_of)(const BuddyList *bl));
// Answers the dialog with no action when the conversation's widgets (its root) go.
void tie_dialog_to_conversation(GtkWidget *dialog, GtkWidget *conversation_root);
// The end of a connection: every bound dialog learns that it is gone and stops waiting.
void release_connection_dialogs(Connection *conn);
