/*
 * Gives windows a shared icon list, loaded into app_state on first use, and builds image widgets
 * from files under the program directory.
 */
#include "dialogs/window_icons.h"

#include "runtime/app_state.h"
#include "runtime/theme_images.h"

void window_set_icons(GtkWidget *window)
{
    // The list is loaded once; every later window reuses the same list.
    if (!app_state.window_icons) {
        app_state.window_icons =
            g_list_append(app_state.window_icons, load_theme_image("imgs/quillwave.ico"));
        app_state.window_icons =
            g_list_append(app_state.window_icons, load_theme_image("imgs/qw.ico"));
    }
    gtk_window_set_icon_list(GTK_WINDOW(window), app_state.window_icons);
}

GtkWidget *program_image(const char *relative, int size)
{
    const std::string path = app_state.program_dir + relative;
    GdkPixbuf *pixbuf = size > 0
                            ? gdk_pixbuf_new_from_file_at_size(path.c_str(), size, size, nullptr)
                            : gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    // Load errors are discarded (no GError is passed), so an unreadable file gives an empty image.
    if (!pixbuf)
        return gtk_image_new();
    GtkWidget *image = gtk_image_new_from_pixbuf(pixbuf);
    // The image keeps its own reference, so the local one is dropped.
    g_object_unref(pixbuf);
    return image;
}
