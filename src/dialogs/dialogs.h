#pragma once

#include <gtk/gtk.h>
#include <string>

struct Connection;
struct ChatCont;

// One open dialog in the keep-on-top registry.
struct DialogEntry {
    GtkWidget *dialog = nullptr;
    bool closed = false;
    gulong show_handler = 0;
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

// Keeps the most recent open dialog in front of the program's other windows.
void register_dialog(GtkWidget *dialog);
// Answers the dialog with no action when conn ends.
void bind_dialog_to_connection(GtkWidget *dialog, Connection *conn);
// Answers the dialog with no action when the conversation's widgets go.
void tie_dialog_to_conversation(GtkWidget *dialog, ChatCont *conv);
// The end of a connection: every bound dialog learns that it is gone and stops waiting.
void release_connection_dialogs(Connection *conn);
