#pragma once

#include <gtk/gtk.h>

struct BuddyList;

// The notification-area icon, made once at start-up for the program's whole run: the
// program's icon with the tip "Quillwave Beta, version ...". A double click with the
// left button brings back the buddy list; single clicks do nothing, and it has no menu.
// Without its image the program runs without an icon.
void tray_init();
// Takes the icon away at the end of the run.
void tray_remove();
// The icon, or none before tray_init and after tray_remove.
GtkStatusIcon *tray_icon();
// Whether a notification area shows the icon now. Without one, a window hidden into
// it could not be brought back.
bool tray_embedded();

// Takes a visible window off the desktop into the notification area, and brings a
// hidden one back, deiconified, shown and in front.
void tray_hide_window(GtkWidget *window);
void tray_show_window(GtkWidget *window);

// The buddy list's "window-state-event": with the account's tray_opt, a minimised
// buddy list goes into the notification area, if there is one.
gboolean tray_on_buddy_list_state(GtkWidget *window, GdkEventWindowState *event, gpointer bl);

// What a click on the icon asks for: 1 the double click (the buddy list comes back and
// is presented), 2 and 3 the middle and right buttons (nothing).
void tray_action(int code);
