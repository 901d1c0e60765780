/*
 * Runs helper programs for the desktop tests and gives the whole test binary a private virtual X
 * display. A global test environment forks Xvfb before any test, reads the display number that
 * Xvfb writes to a pipe, and points DISPLAY at it. spawn starts background programs that get
 * SIGTERM if the test process dies, and end_process stops and reaps them. run waits for a program
 * to finish and reports whether it exited with 0.
 */
#include "desktop_support.h"

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// The pointers borrow argv's strings, so argv must outlive the result. The trailing null ends the
// list, as exec expects.
std::vector<char *> c_argv(const std::vector<std::string> &argv)
{
    std::vector<char *> out;
    for (const std::string &a : argv)
        out.push_back(const_cast<char *>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// A test that crashes skips its tear-down: what it started must not outlive it.
void end_with_parent(gpointer)
{
    // This runs in the child between fork and exec, so the signal follows the death of the test
    // process.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
}

// The display of this test process: -displayfd lets the server choose a free number.
class PrivateDisplay : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            end_with_parent(nullptr);
            close(fds[0]);
            // It reports every display number it finds taken on its way.
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                   "-nolisten", "tcp", "-noreset", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        // Reading stops at the newline. An empty result means Xvfb never wrote a number: for
        // example, exec failed and the child exited with 127, which closed the pipe.
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        setenv("DISPLAY", (":" + number).c_str(), 1);
        unsetenv("XAUTHORITY");
    }

    void TearDown() override
    {
        if (pid_ > 0)
            end_process(pid_);
    }

  private:
    pid_t pid_ = 0;
};

[[maybe_unused]] ::testing::Environment *const display =
    ::testing::AddGlobalTestEnvironment(new PrivateDisplay);

} // namespace

pid_t spawn(const std::vector<std::string> &argv)
{
    std::vector<char *> args = c_argv(argv);
    GPid pid = 0;
    if (!g_spawn_async(nullptr, args.data(), nullptr,
                       GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                   G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                       end_with_parent, nullptr, &pid, nullptr))
        return 0;
    return pid;
}

void end_process(pid_t pid)
{
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

bool run(const std::vector<std::string> &argv)
{
    std::vector<char *> args = c_argv(argv);
    gint status = -1;
    if (!g_spawn_sync(nullptr, args.data(), nullptr,
                      GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr,
                      nullptr, nullptr, nullptr, &status, nullptr))
        return false;
    return g_spawn_check_wait_status(status, nullptr);
}

pid_t start_tray_host()
{
    return spawn({"trayer", "--edge", "top", "--align", "left", "--widthtype", "request",
                  "--height", "32", "--SetDockType", "false", "--SetPartialStrut", "false",
                  "--expand", "false"});
}
