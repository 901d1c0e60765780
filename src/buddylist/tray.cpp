// The notification-area icon is a GtkStatusIcon: on X11 it lives in whatever system
// tray (XEMBED host) the desktop runs, and GTK tells us through "embedded" whether one
// shows it at the moment. Hiding the buddy list into the tray is only safe while that
// holds: without a tray there would be nothing to double-click to get it back. So a
// minimise without a tray stays a plain minimise, a tray that appears later takes in a
// buddy list that is minimised at that moment, and a tray that goes away gives back the
// buddy list it held, minimised.
#include "buddylist/tray.h"

#include "accounts/account.h"
#include "buddylist/buddy_list.h"
#include "irc/connection.h"
#include "qw_config.h"
#include "runtime/app_state.h"
#include "runtime/locks.h"

#include <X11/Xlib.h>
#include <algorithm>
#include <string>

namespace
{

// The tip of the shell's first notification-icon layout held 63 characters.
constexpr glong TIP_MAX_CHARS = 63;

GtkStatusIcon *icon = nullptr;
// The picture, kept for an icon made again after a tray host went away.
GdkPixbuf *icon_image = nullptr;
guint renew_source = 0;
XErrorHandler gdk_error_handler = nullptr;

// A tray host that ends can take the icon's embedded window with it while GTK still
// sets properties on it; GDK's handler would end the program over that BadWindow. The
// window is gone either way and the icon is made anew (renew_icon), so that error is
// dropped; every other error still goes to GDK.
int on_x_error(Display *display, XErrorEvent *error)
{
    if (error->error_code == BadWindow)
        return 0;
    return gdk_error_handler ? gdk_error_handler(display, error) : 0;
}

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

void make_icon();

gboolean renew_icon(gpointer)
{
    GdkLock gdk;
    renew_source = 0;
    if (icon && !gtk_status_icon_is_embedded(icon)) {
        g_signal_handlers_disconnect_matched(icon, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                             &icon_image);
        g_object_unref(icon);
        icon = nullptr;
        make_icon();
    }
    return FALSE;
}

void on_embedded_changed(GtkStatusIcon *changed, GParamSpec *, gpointer)
{
    // The host that ended may have taken the icon's window with it, and GTK does not
    // recover from that: a fresh icon waits for the next tray instead.
    if (!gtk_status_icon_is_embedded(changed) && !renew_source)
        renew_source = g_idle_add(renew_icon, nullptr);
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

void make_icon()
{
    icon = gtk_status_icon_new_from_pixbuf(icon_image);
    const std::string tip = std::string("Quillwave Beta, version ") + QW_VERSION;
    gchar *cut =
        g_utf8_substring(tip.c_str(), 0, std::min(TIP_MAX_CHARS, g_utf8_strlen(tip.c_str(), -1)));
    gtk_status_icon_set_tooltip_text(icon, cut);
    g_free(cut);
    gtk_status_icon_set_title(icon, "Quillwave");
    g_signal_connect(icon, "button-press-event", G_CALLBACK(on_button_press), &icon_image);
    g_signal_connect(icon, "button-release-event", G_CALLBACK(on_button_release), &icon_image);
    g_signal_connect(icon, "notify::embedded", G_CALLBACK(on_embedded_changed), &icon_image);
}

} // namespace

void tray_init()
{
    const std::string path = app_state.program_dir + "imgs/quillwave.ico";
    icon_image = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    if (!icon_image)
        return;
    if (!gdk_error_handler)
        gdk_error_handler = XSetErrorHandler(on_x_error);
    make_icon();
}

void tray_remove()
{
    if (renew_source)
        g_source_remove(renew_source);
    renew_source = 0;
    if (!icon)
        return;
    g_signal_handlers_disconnect_matched(icon, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                         &icon_image);
    gtk_status_icon_set_visible(icon, FALSE);
    g_object_unref(icon);
    icon = nullptr;
    g_object_unref(icon_image);
    icon_image = nullptr;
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
