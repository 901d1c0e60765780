/*
 * Finds where the program's pictures and the user's own files live. The executable's folder comes
 * from /proc/self/exe. If that folder holds imgs/, it serves both roles; otherwise both paths are
 * derived from its parent prefix and the user's data home. platform_prepare_user_dir then creates
 * the user folder and an empty conf.lnk, but only for an installed copy.
 */
#include "platform/program_dir.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Strips trailing slashes and then adds exactly one. For example, "a//" gives "a/", "/" stays "/",
// and "" becomes "/".
std::string with_slash(std::string dir)
{
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

} // namespace

// A path with no slash gives "/", as does "/prog". "/usr/bin/prog" gives "/usr/bin/".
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
    // readlink writes no terminating NUL, so the string is built from the returned count n.
    ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0)
        return std::nullopt;
    std::string path(buf, static_cast<size_t>(n));
    if (!g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr))
        return std::nullopt;
    return platform_dir_of(path);
}

ProgramPaths platform_program_paths(const std::string &exe_dir, const std::string &user_data_home)
{
    if (g_file_test((exe_dir + "imgs").c_str(), G_FILE_TEST_IS_DIR))
        return {exe_dir, exe_dir, false};
    // <prefix>/bin/ -> <prefix>/share/quillwave/: relative to the executable, so that a
    // copy installed under any prefix (or staged under DESTDIR) finds its own pictures.
    std::string prefix = with_slash(exe_dir);
    // Drops the trailing slash so that rfind finds the parent's. For example, "/usr/local/bin/"
    // becomes "/usr/local/bin", is cut to "/usr/local/", and gives "/usr/local/share/quillwave/".
    prefix.pop_back();
    const std::string::size_type slash = prefix.rfind('/');
    prefix = slash == std::string::npos ? std::string("/") : prefix.substr(0, slash + 1);
    return {prefix + "share/quillwave/", with_slash(user_data_home) + "quillwave/", true};
}

bool platform_prepare_user_dir(const ProgramPaths &paths)
{
    if (!paths.installed)
        return true;
    // This succeeds when the folder already exists, so the chmod that follows also tightens an
    // existing folder's mode.
    if (g_mkdir_with_parents(paths.user_dir.c_str(), 0700) != 0)
        return false;
    // The folder holds the account file and private conversations' logs.
    g_chmod(paths.user_dir.c_str(), 0700);
    const std::string prefs = paths.user_dir + "conf.lnk";
    // There is no O_TRUNC, so an existing conf.lnk keeps its contents; the file is only created
    // when it is absent.
    const int fd = open(prefs.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}
