#pragma once

#include <gtk/gtk.h>

// Asks the desktop to draw attention to a window until the user comes to it.
void flash_window(GtkWidget *window);
