#include "platform/program_dir.h"

#include <glib.h>
#include <limits.h>
#include <unistd.h>

std::string platform_dir_of(const std::string &exe_path)
{
    std::string::size_type slash = exe_path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : exe_path.substr(0, slash);
    while (!dir.empty() && dir.back() == '/')
        dir.pop_back();
    return dir + "/";
}

std::optional<std::string> platform_program_dir()
{
    char buf[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0)
        return std::nullopt;
    std::string path(buf, static_cast<size_t>(n));
    if (!g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr))
        return std::nullopt;
    return platform_dir_of(path);
}
