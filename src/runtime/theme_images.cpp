/*
 * Loads images from the program folder and lets start-up register one hook that runs before a
 * failed load ends the process.
 */
#include "runtime/theme_images.h"

#include "runtime/app_state.h"

#include <cstdlib>
#include <glib.h>

namespace
{

void (*way_out_before_exit)() = nullptr;

} // namespace

void theme_images_set_way_out(void (*way_out)())
{
    way_out_before_exit = way_out;
}

GdkPixbuf *load_theme_image(const std::string &relative_path)
{
    GError *error = nullptr;
    // program_dir ends in "/", so relative_path is joined without a separator.
    const std::string path = app_state.program_dir + relative_path;
    GdkPixbuf *image = gdk_pixbuf_new_from_file(path.c_str(), &error);
    if (!image) {
        g_critical("Couldn't load theme image: %s\n", error->message);
        g_error_free(error);
        if (way_out_before_exit)
            way_out_before_exit();
        std::exit(1);
    }
    return image;
}
