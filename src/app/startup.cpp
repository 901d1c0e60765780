#include "app/startup.h"

#include "accounts/keyring.h"
#include "accounts/prefs_file.h"
#include "app/wiring.h"
#include "buddylist/tray.h"
#include "conversation/windows.h"
#include "desktop/sound.h"
#include "irc/connection.h"
#include "logging/log_writer.h"
#include "login/login_window.h"
#include "platform/message_box.h"
#include "platform/net.h"
#include "platform/program_dir.h"
#include "qwhtml/smiley_table.h"
#include "runtime/app_state.h"
#include "runtime/theme_images.h"

#include <csignal>
#include <ctime>
#include <cstdlib>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

namespace
{

const guint ANIMATION_RESET_INTERVAL_MS = 5000;
const guint AUTOSAVE_INTERVAL_MS = 120000;
const int SHUTDOWN_WAIT_MS = 3000;

gboolean reset_animation_count(gpointer)
{
    GdkLock gdk;
    app_state.animated_image_count = 0;
    gdk_flush();
    return TRUE;
}

gboolean autosave_preferences(gpointer)
{
    GdkLock gdk;
    write_preferences();
    gdk_flush();
    return TRUE;
}

const guint DIALOG_CLOSE_INTERVAL_MS = 100;

// A dialog that waits runs a loop of its own, inside which the main loop cannot end:
// while the program is leaving, every dialog is closed as its close button would close
// it, including any that the code after a closed one opens.
gboolean close_waiting_dialogs(gpointer)
{
    GdkLock gdk;
    GList *all = gtk_window_list_toplevels();
    for (GList *l = all; l; l = l->next)
        if (GTK_IS_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_DELETE_EVENT);
    g_list_free(all);
    return TRUE;
}

// A desktop session that ends sends SIGTERM: leave as the emergency path does, with
// the logs and the preferences on disk, instead of dying mid-write.
gboolean on_terminate_signal(gpointer)
{
    static bool leaving = false;
    GdkLock gdk;
    emergency_shutdown();
    if (!leaving) {
        leaving = true;
        close_waiting_dialogs(nullptr);
        g_timeout_add(DIALOG_CLOSE_INTERVAL_MS, close_waiting_dialogs, nullptr);
    }
    return TRUE;
}

XIOErrorHandler gdk_io_error_handler = nullptr;

// The X server went away (its session ended, it crashed): Xlib ends the process when
// this returns, so what the logs hold is written first. Only the GUI thread talks to X
// and only it touches the log buffers, so no lock is needed here.
int on_x_io_error(Display *display)
{
    log_flush_all();
    if (gdk_io_error_handler)
        return gdk_io_error_handler(display);
    std::exit(1);
}

} // namespace

void emergency_shutdown()
{
    log_flush_all();
    write_preferences(PrefsFailureReport::stderr_only);
    if (gtk_main_level() > 0)
        gtk_main_quit();
}

int app_startup(const ProgramDirSource &program_dir)
{
    locks_init();
    theme_images_set_way_out(emergency_shutdown);
    wiring_install();
    gdk_threads_init();
    gtk_init(nullptr, nullptr);
    // After gtk_init, which installs GDK's own handler: ours runs first, then GDK's.
    const XIOErrorHandler previous = XSetIOErrorHandler(on_x_io_error);
    if (previous != on_x_io_error)
        gdk_io_error_handler = previous;
    gtk_settings_set_string_property(gtk_settings_get_default(), "gtk-theme-name", "Vista-Gray",
                                     "GDM");

    gdk_threads_enter(); // kept for the whole run; the main loop leaves it while it waits

    std::optional<std::string> dir = program_dir();
    if (!dir)
        return -1;
    const ProgramPaths paths = platform_program_paths(*dir, g_get_user_data_dir());
    app_state.program_dir = paths.data_dir;
    app_state.user_dir = paths.user_dir;
    // When the folder cannot be made, reading conf.lnk fails below with its own message.
    platform_prepare_user_dir(paths);

    app_state.program_icon = load_theme_image("imgs/quillwave.ico");
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    smiley_table_build();

    read_preferences();
    // From here on a desktop session's SIGTERM saves what was read instead of killing the
    // program; before, there is nothing of the user's to save, and writing would lose it.
    g_unix_signal_add(SIGTERM, on_terminate_signal, nullptr);
    g_unix_signal_add(SIGINT, on_terminate_signal, nullptr);
    login_window_build();

    if (!platform_net_startup()) {
        platform_message_box("Error initializing WinSock", "Error initializing WinSock");
        emergency_shutdown();
        std::exit(1);
    }
    tabs_window_build();

    login_window_fill_accounts();
    tray_init();
    gtk_widget_show(app_state.login_window);

    g_timeout_add(ANIMATION_RESET_INTERVAL_MS, reset_animation_count, nullptr);
    g_timeout_add(AUTOSAVE_INTERVAL_MS, autosave_preferences, nullptr);
    return 0;
}

void app_run_main_loop()
{
    gtk_main();
}

int app_shutdown()
{
    // No connection thread may outlive what it uses; one inside a name lookup cannot be
    // woken, and the program does not wait for it long.
    stop_connection_threads(SHUTDOWN_WAIT_MS);
    // Lines shown since the termination flush (the last events before the loop ended)
    // would be lost otherwise; a buffer holds nothing more once written.
    log_flush_all();
    sound_stop_all();
    tray_remove();
    gdk_threads_leave();
    platform_net_cleanup();
    return 0;
}

int app_main()
{
    int status = app_startup(platform_program_dir);
    if (status != 0)
        return status;
    // Tests start the app without it: their saves stay in conf.lnk, off the desktop's
    // keyring.
    keyring_start();
    app_run_main_loop();
    return app_shutdown();
}
