/*
 * Gives every window the same icon list. The list is stored in app_state and loaded on the first
 * call only, so each image is loaded once.
 */
#include "conversation/window_icons.h"

#include "app/app_state.h"
#include "app/startup.h"

void window_set_icons(GtkWidget *window)
{
    if (!app_state.window_icons) {
        app_state.window_icons =
            g_list_append(app_state.window_icons, load_theme_image("imgs/quillwave.ico"));
        app_state.window_icons =
            g_list_append(app_state.window_icons, load_theme_image("imgs/qw.ico"));
    }
    gtk_window_set_icon_list(GTK_WINDOW(window), app_state.window_icons);
}
