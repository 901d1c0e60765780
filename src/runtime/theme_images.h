#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <string>

// Loads an image of the program directory; a missing one ends the process, since the
// program cannot show its windows without it. Before it ends, the way out that start-up
// set runs (pending logs and the preferences reach the disk).
GdkPixbuf *load_theme_image(const std::string &relative_path);
void theme_images_set_way_out(void (*way_out)());
