#pragma once

#include <gtk/gtk.h>

// Gives a window the program's shared icon list, loading it on first use.
void window_set_icons(GtkWidget *window);

// An image widget showing a picture of the program directory, scaled to size×size when
// size is positive; empty when the file cannot be read.
GtkWidget *program_image(const char *relative, int size = -1);
