#pragma once

#include <gtk/gtk.h>

// Gives a window the program's shared icon list, loading it on first use.
void window_set_icons(GtkWidget *window);
