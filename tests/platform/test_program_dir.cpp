/*
 * Checks how the program finds its folders. platform_dir_of cuts an executable path after its last
 * slash, and platform_program_dir does the same for the running executable. platform_program_paths
 * maps an executable folder and a data home to a data folder and a user folder. A folder holding
 * imgs/ keeps both beside the executable; otherwise data comes from share/quillwave/ under the
 * folder's parent and user files go under the data home. platform_prepare_user_dir creates the
 * private user folder and account file, and platform_net_startup turns writes to a closed peer
 * into EPIPE errors.
 */
#include "platform/net.h"
#include "platform/program_dir.h"

#include "qw_test.h"

#include <csignal>
#include <glib.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

TEST(ProgramDir, FolderOfTheExecutableWithOneTrailingSlash)
{
    // Trailing slashes before the file name collapse to one, while inner double slashes stay:
    // "/a//b//quillwave" gives "/a//b/".
    struct Case {
        const char *exe;
        const char *dir;
    } cases[] = {
        {"/opt/quillwave/quillwave", "/opt/quillwave/"},
        {"/quillwave", "/"},
        {"/a//b//quillwave", "/a//b/"},
        {"/home/u/Quill Wave/bin/quillwave", "/home/u/Quill Wave/bin/"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(platform_dir_of(c.exe), c.dir) << c.exe;
}

TEST(ProgramDir, RunningProgramsFolder)
{
    auto dir = platform_program_dir();
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(dir->back(), '/');
    EXPECT_NE(dir->substr(dir->size() - 2), "//");
    char exe[4096];
    // readlink does not add a terminator, hence the size minus one and the explicit '\0'.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = '\0';
    const std::string path(exe);
    EXPECT_EQ(path.substr(0, dir->size()), *dir);
    // No further '/' past the folder means it is the executable's own folder, not an ancestor.
    EXPECT_EQ(path.find('/', dir->size()), std::string::npos) << "the file name is not part of it";
}

TEST(ProgramPaths, InstalledCopyReadsSharedDataAndKeepsUserFilesInTheDataHome)
{
    // The data home's trailing slashes collapse to one before quillwave/ is added, as "/h//"
    // giving "/h/quillwave/" shows.
    struct Case {
        const char *exe_dir, *home, *data, *user;
    } cases[] = {
        {"/usr/bin/", "/home/u/.local/share", "/usr/share/quillwave/",
         "/home/u/.local/share/quillwave/"},
        {"/opt/qw/bin/", "/x/data/", "/opt/qw/share/quillwave/", "/x/data/quillwave/"},
        {"/staged/usr/local/bin/", "/h//", "/staged/usr/local/share/quillwave/", "/h/quillwave/"},
        {"/", "/d", "/share/quillwave/", "/d/quillwave/"},
    };
    for (const auto &c : cases) {
        const ProgramPaths p = platform_program_paths(c.exe_dir, c.home);
        EXPECT_TRUE(p.installed) << c.exe_dir;
        EXPECT_EQ(p.data_dir, c.data) << c.exe_dir;
        EXPECT_EQ(p.user_dir, c.user) << c.exe_dir;
    }
}

TEST(ProgramPaths, AFolderWithItsPicturesKeepsEverythingBesideTheExecutable)
{
    TempProgramDir dir; // holds imgs/, as a build folder or a portable copy does
    const ProgramPaths p = platform_program_paths(dir.path(), "/home/u/.local/share");
    EXPECT_FALSE(p.installed);
    EXPECT_EQ(p.data_dir, dir.path());
    EXPECT_EQ(p.user_dir, dir.path());
    // Nothing is made for it: the build lays the folder out itself.
    unlink(dir.file("conf.lnk").c_str());
    EXPECT_TRUE(platform_prepare_user_dir(p));
    EXPECT_FALSE(g_file_test(dir.file("conf.lnk").c_str(), G_FILE_TEST_EXISTS));
}

TEST(ProgramPaths, PreparingTheUserFolderMakesItPrivateAndKeepsAnExistingAccountFile)
{
    TempProgramDir home;
    const ProgramPaths p = platform_program_paths("/usr/bin/", home.file("data/share"));
    ASSERT_TRUE(platform_prepare_user_dir(p));
    struct stat st;
    ASSERT_EQ(stat(p.user_dir.c_str(), &st), 0);
    // The user folder is owner-only 0700, and the new account file is empty with mode 0600.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(stat((p.user_dir + "conf.lnk").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 0);

    // A second prepare must leave an existing account file's contents untouched.
    write_file(p.user_dir + "conf.lnk", "acc_block_begin/a\r\nacc_block_end/a\r\n");
    ASSERT_TRUE(platform_prepare_user_dir(p));
    EXPECT_EQ(read_file(p.user_dir + "conf.lnk"), "acc_block_begin/a\r\nacc_block_end/a\r\n");

    // A data home that cannot be made (a file stands in its way) is reported.
    write_file(home.file("blocked"), "");
    EXPECT_FALSE(
        platform_prepare_user_dir(platform_program_paths("/usr/bin/", home.file("blocked"))));
}

TEST(NetStartup, WritingToAClosedPeerIsAnErrorNotADeath)
{
    // Without this startup step, writing to the closed socket pair would end the process with
    // SIGPIPE. With it, the write returns -1 and errno is EPIPE.
    ASSERT_TRUE(platform_net_startup());
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    close(fds[1]);
    errno = 0;
    EXPECT_EQ(write(fds[0], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(fds[0]);
}
