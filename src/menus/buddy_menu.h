#pragma once

#include <gtk/gtk.h>

struct BuddyList;

// The buddy list window's menu bar: File, Edit/Tools, Misc and Help. Its items that need a
// connection (or its absence) are listed in the buddy list's controls, so that they
// follow the connection. Handed to the buddy list at start-up (buddy_list_set_menu_bar).
GtkWidget *buddy_menu_bar_new(BuddyList *bl);
