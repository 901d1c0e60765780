/*
 * Sets a window's urgency hint so the desktop draws attention to it, and clears the hint once it
 * gets focus; object data ensures each window connects that handler once.
 */
#include "desktop/flash.h"

namespace
{

gboolean on_focus_in(GtkWidget *window, GdkEventFocus *, gpointer)
{
    gtk_window_set_urgency_hint(GTK_WINDOW(window), FALSE);
    // FALSE lets the window's other focus-in handlers and default handling still run.
    return FALSE;
}

} // namespace

void flash_window(GtkWidget *window)
{
    // An already focused window gets no focus-in to clear the hint, so it is left alone.
    if (!GTK_IS_WINDOW(window) || gtk_window_is_active(GTK_WINDOW(window)))
        return;
    if (!g_object_get_data(G_OBJECT(window), "qw-flash-clears")) {
        g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), nullptr);
        g_object_set_data(G_OBJECT(window), "qw-flash-clears", GINT_TO_POINTER(1));
    }
    gtk_window_set_urgency_hint(GTK_WINDOW(window), TRUE);
}
