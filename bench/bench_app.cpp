/*
 * Gives each benchmark a temporary program directory with the project's imgs linked in, an empty
 * conf.lnk and a logs folder, and starts the application core on it with the login window hidden.
 * started_ becomes true only when the display check and the core's startup both pass; the
 * destructor removes the directory whenever one was made.
 */
#include "bench_app.h"

#include "app/startup.h"
#include "runtime/app_state.h"

#include <cstdio>
#include <cstdlib>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <optional>
#include <unistd.h>

BenchApp::BenchApp()
{
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "no display: run under xvfb-run\n");
        return;
    }
    char *made = g_dir_make_tmp("qwbench-XXXXXX", nullptr);
    // The trailing slash lets every path below be built by plain concatenation.
    dir_ = std::string(made) + "/";
    g_free(made);
    const std::string imgs = std::string(QW_SOURCE_DIR) + "/assets/imgs";
    if (symlink(imgs.c_str(), (dir_ + "imgs").c_str()) != 0)
        std::perror("imgs");
    g_mkdir((dir_ + "logs").c_str(), 0700);
    g_file_set_contents((dir_ + "conf.lnk").c_str(), "", 0, nullptr);
    const std::string dir = dir_;
    if (app_startup([dir] { return std::optional<std::string>(dir); }) != 0) {
        std::fprintf(stderr, "the application core did not start\n");
        return;
    }
    gtk_widget_hide(app_state.login_window);
    bench_pump();
    started_ = true;
}

BenchApp::~BenchApp()
{
    if (dir_.empty())
        return;
    const std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", dir_.c_str());
}

void bench_pump()
{
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}
