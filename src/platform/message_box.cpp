/*
 * Reports an error in a modal GTK dialog, or hands it to a test hook instead. The text is written
 * to stderr first in either case.
 */
#include "platform/message_box.h"

#include <cstdio>
#include <gtk/gtk.h>

namespace
{
// While this is null, the real dialog is shown.
MessageBoxHook g_hook = nullptr;
}

void platform_set_message_box_hook(MessageBoxHook hook)
{
    g_hook = hook;
}

void platform_message_box(const std::string &text, const std::string &caption)
{
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    if (g_hook) {
        g_hook(text, caption);
        return;
    }
    GtkWidget *box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                            GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
    // Blocks until the dialog is answered, and only then destroys the widget.
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
}
