// The notification-area icon is a GtkStatusIcon: on X11 it lives in whatever system
// tray (XEMBED host) the desktop runs, and GTK tells us through "embedded" whether one
// shows it at the moment. Hiding the buddy list into the tray is only safe while that
// holds: without a tray there would be nothing to double-click to get it back. So a
// minimise without a tray stays a plain minimise, a tray that appears later takes in a
// buddy list that is minimised at that moment, and a tray that goes away gives back the
// buddy list it held, minimised.
#include "desktop/tray.h"

#include "accounts/account.h"
#include "app/app_state.h"
#include "app/locks.h"
#include "buddylist/buddy_list.h"
#include "irc/connection.h"
#include "qw_config.h"

#include <string>

namespace
{

// The tip of the shell's first notification-icon layout held 63 characters.
constexpr glong TIP_MAX_CHARS = 63;

GtkStatusIcon *icon = nullptr;

bool wants_tray(const BuddyList *bl)
{
    return bl && bl->conn && bl->conn->account && bl->conn->account->tray_opt;
}

bool iconified(GtkWidget *window)
{
    GdkWindow *w = gtk_widget_get_window(window);
    return w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_ICONIFIED);
}

void hide_buddy_list(BuddyList *bl)
{
    tray_hide_window(bl->window);
    bl->in_tray = 1;
}

gboolean on_button_press(GtkStatusIcon *, GdkEventButton *event, gpointer)
{
    // GDK reports a double click as two presses and then the double press; only the
    // last one acts, so a single click never does.
    if (event->type == GDK_2BUTTON_PRESS && event->button == 1)
        tray_action(1);
    // Handled either way: no "activate" on a single click and no menu.
    return TRUE;
}

gboolean on_button_release(GtkStatusIcon *, GdkEventButton *event, gpointer)
{
    if (event->button == 2)
        tray_action(2);
    else if (event->button == 3)
        tray_action(3);
    return TRUE;
}

void on_embedded_changed(GtkStatusIcon *, GParamSpec *, gpointer)
{
    ProtectLock protect;
    BuddyList *bl = app_state.current_buddy_list;
    if (!bl)
        return;
    if (tray_embedded()) {
        if (!bl->in_tray && wants_tray(bl) && gtk_widget_get_visible(bl->window) &&
            iconified(bl->window))
            hide_buddy_list(bl);
    } else if (bl->in_tray) {
        // Back where a minimised window is, rather than nowhere at all.
        gtk_window_iconify(GTK_WINDOW(bl->window));
        gtk_widget_show(bl->window);
        bl->in_tray = 0;
    }
}

} // namespace

void tray_init()
{
    const std::string path = app_state.program_dir + "imgs/quillwave.ico";
    GdkPixbuf *image = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    if (!image)
        return;
    icon = gtk_status_icon_new_from_pixbuf(image);
    g_object_unref(image);
    const std::string tip = std::string("Quillwave Beta, version ") + QW_VERSION;
    gchar *cut =
        g_utf8_substring(tip.c_str(), 0, std::min(TIP_MAX_CHARS, g_utf8_strlen(tip.c_str(), -1)));
    gtk_status_icon_set_tooltip_text(icon, cut);
    g_free(cut);
    gtk_status_icon_set_title(icon, "Quillwave");
    g_signal_connect(icon, "button-press-event", G_CALLBACK(on_button_press), nullptr);
    g_signal_connect(icon, "button-release-event", G_CALLBACK(on_button_release), nullptr);
    g_signal_connect(icon, "notify::embedded", G_CALLBACK(on_embedded_changed), nullptr);
}

void tray_remove()
{
    if (!icon)
        return;
    gtk_status_icon_set_visible(icon, FALSE);
    g_object_unref(icon);
    icon = nullptr;
}

GtkStatusIcon *tray_icon()
{
    return icon;
}

bool tray_embedded()
{
    return icon && gtk_status_icon_is_embedded(icon);
}

void tray_hide_window(GtkWidget *window)
{
    if (!gtk_widget_get_visible(window))
        return;
    gtk_widget_hide(window);
}

void tray_show_window(GtkWidget *window)
{
    if (gtk_widget_get_visible(window))
        return;
    // Hidden while minimised, GTK would map it minimised again.
    gtk_window_deiconify(GTK_WINDOW(window));
    gtk_widget_show(window);
    gtk_window_present(GTK_WINDOW(window));
}

gboolean tray_on_buddy_list_state(GtkWidget *, GdkEventWindowState *event, gpointer data)
{
    ProtectLock protect;
    auto *bl = static_cast<BuddyList *>(data);
    if (wants_tray(bl) && (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) &&
        (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) && tray_embedded())
        hide_buddy_list(bl);
    return FALSE;
}

void tray_action(int code)
{
    ProtectLock protect;
    GdkLock gdk;
    BuddyList *bl = app_state.current_buddy_list;
    if (code == 1 && bl) {
        if (bl->in_tray)
            tray_show_window(bl->window);
        gtk_window_present(GTK_WINDOW(bl->window));
        bl->in_tray = 0;
    }
    protect.unlock();
    gdk_flush();
}
