#include "qw_test.h"

#include "app/startup.h"

#include <fstream>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

void remove_tree(const std::string &path)
{
    GDir *dir = g_dir_open(path.c_str(), 0, nullptr);
    if (dir) {
        while (const char *name = g_dir_read_name(dir)) {
            std::string child = path + "/" + name;
            struct stat st;
            if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                remove_tree(child);
            else
                unlink(child.c_str());
        }
        g_dir_close(dir);
    }
    rmdir(path.c_str());
}

} // namespace

TempProgramDir::TempProgramDir(const std::string &prefs_text)
{
    char *made = g_dir_make_tmp("qwtest-XXXXXX", nullptr);
    if (!made)
        throw std::runtime_error("cannot make a temporary folder");
    path_ = std::string(made) + "/";
    g_free(made);
    const std::string imgs = std::string(QW_SOURCE_DIR) + "/assets/imgs";
    if (symlink(imgs.c_str(), file("imgs").c_str()) != 0)
        throw std::runtime_error("cannot link imgs");
    mkdir(file("logs").c_str(), 0700);
    write_file(file("conf.lnk"), prefs_text);
}

TempProgramDir::~TempProgramDir()
{
    remove_tree(path_.substr(0, path_.size() - 1));
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool pump_until(const std::function<bool()> &done, int timeout_ms)
{
    const gint64 deadline = g_get_monotonic_time() + gint64(timeout_ms) * 1000;
    while (!done()) {
        if (g_get_monotonic_time() > deadline)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    }
    return true;
}

void pump_pending()
{
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

void pump_for(int ms)
{
    const gint64 deadline = g_get_monotonic_time() + gint64(ms) * 1000;
    while (g_get_monotonic_time() < deadline)
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
}

void start_app_in(const TempProgramDir &dir)
{
    const std::string path = dir.path();
    ASSERT_EQ(app_startup([path] { return std::optional<std::string>(path); }), 0);
}
