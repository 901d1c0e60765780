#include "platform/net.h"
#include "platform/program_dir.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

TEST(ProgramDir, FolderOfTheExecutableWithOneTrailingSlash)
{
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
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = '\0';
    const std::string path(exe);
    EXPECT_EQ(path.substr(0, dir->size()), *dir);
    EXPECT_EQ(path.find('/', dir->size()), std::string::npos) << "the file name is not part of it";
}

TEST(NetStartup, WritingToAClosedPeerIsAnErrorNotADeath)
{
    ASSERT_TRUE(platform_net_startup());
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    close(fds[1]);
    errno = 0;
    EXPECT_EQ(write(fds[0], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(fds[0]);
}
