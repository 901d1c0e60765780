#include "accounts/prefs_file.h"
#include "app/startup.h"
#include "dialogs/dialogs.h"
#include "logging/log_paths.h"
#include "logging/log_writer.h"
#include "platform/message_box.h"
#include "qw_test.h"
#include "runtime/app_state.h"

#include <csignal>
#include <sys/socket.h>
#include <ctime>
#include <gtest/gtest.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// After gtest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

TEST(Startup, ReadsAccountsAndLoadsTheProgramIcon)
{
    TempProgramDir dir("acc_block_begin/a\r\nacc_block_end/a\r\n"
                       "acc_block_begin/b\r\nacc_block_end/b\r\n");
    start_app_in(dir);
    EXPECT_EQ(app_state.program_dir, dir.path());
    ASSERT_NE(app_state.program_icon, nullptr);
    ASSERT_EQ(app_state.accounts.size(), 2u);
    EXPECT_EQ(app_state.accounts.front()->nick, "b");
    app_shutdown();
}

TEST(Startup, AnInstalledCopyKeepsTheUsersFilesInTheDataHome)
{
    TempProgramDir root;
    const std::string prefix = root.file("usr");
    ASSERT_EQ(g_mkdir_with_parents((prefix + "/bin").c_str(), 0755), 0);
    ASSERT_EQ(g_mkdir_with_parents((prefix + "/share/quillwave").c_str(), 0755), 0);
    ASSERT_EQ(rename(root.file("imgs").c_str(), (prefix + "/share/quillwave/imgs").c_str()), 0);
    g_setenv("XDG_DATA_HOME", root.file("home-data").c_str(), TRUE);
    const std::string bin = prefix + "/bin/";
    ASSERT_EQ(app_startup([bin] { return std::optional<std::string>(bin); }), 0);
    EXPECT_EQ(app_state.program_dir, prefix + "/share/quillwave/");
    EXPECT_EQ(app_state.user_dir, root.file("home-data/quillwave/"));
    ASSERT_NE(app_state.program_icon, nullptr);
    write_preferences();
    EXPECT_TRUE(
        g_file_test(root.file("home-data/quillwave/conf.lnk").c_str(), G_FILE_TEST_IS_REGULAR));
    EXPECT_FALSE(g_file_test((bin + "conf.lnk").c_str(), G_FILE_TEST_EXISTS));
    app_shutdown();
}

TEST(Startup, TerminationSignalEndsTheProgramWhileADialogWaits)
{
    TempProgramDir dir("acc_block_begin/zed\r\nacc_port/7000\r\nacc_block_end/zed\r\n");
    start_app_in(dir);
    write_file(dir.file("conf.lnk"), "");
    int dialogs_ended = 0;
    // The first dialog waits; closing it opens a second, as a question's answer may.
    after_ms(50, [&] {
        error_dialog("First", "waits for the user", nullptr);
        ++dialogs_ended;
        error_dialog("Second", "opened after the first", nullptr);
        ++dialogs_ended;
    });
    after_ms(300, [] { raise(SIGTERM); });
    app_run_main_loop(); // returns only once nothing keeps it
    EXPECT_EQ(dialogs_ended, 2);
    EXPECT_NE(read_file(dir.file("conf.lnk")).find("acc_port/7000\r\n"), std::string::npos);
    EXPECT_EQ(app_shutdown(), 0);
}

TEST(Startup, UnknownProgramDirectoryEndsWithMinusOne)
{
    EXPECT_EQ(app_startup([] { return std::optional<std::string>(); }), -1);
}

TEST(StartupDeathTest, MissingProgramIconEndsTheProcess)
{
    TempProgramDir dir;
    unlink(dir.file("imgs").c_str());
    const std::string path = dir.path();
    EXPECT_EXIT(app_startup([path] { return std::optional<std::string>(path); }),
                ::testing::ExitedWithCode(1), "Couldn't load theme image: ");
}

TEST(StartupDeathTest, MissingPreferencesFileEndsTheProcess)
{
    TempProgramDir dir;
    unlink(dir.file("conf.lnk").c_str());
    const std::string path = dir.path();
    EXPECT_EXIT(
        {
            platform_set_message_box_hook([](const std::string &, const std::string &) {});
            app_startup([path] { return std::optional<std::string>(path); });
        },
        ::testing::ExitedWithCode(1), "Error reading prefs file! TRY REINSTALLING");
}

TEST(Startup, TerminationSignalSavesPreferencesAndEndsTheMainLoop)
{
    // Written by hand with an upper-case key: the saved file is the writer's own form.
    TempProgramDir dir("ACC_BLOCK_BEGIN/zed\r\nACC_PORT/7000\r\nacc_block_end/zed\r\n");
    start_app_in(dir);
    after_ms(100, [] { raise(SIGTERM); });
    app_run_main_loop(); // returns only when something asks the loop to quit
    const std::string saved = read_file(dir.file("conf.lnk"));
    EXPECT_EQ(saved, prefs_serialize(app_state.accounts));
    EXPECT_NE(saved.find("acc_port/7000\r\n"), std::string::npos);
    EXPECT_EQ(app_shutdown(), 0);
}

namespace
{

// A save that fails, and what it must leave: the program running (or, for a file that can
// never be written, ended with the logs on disk) and the old conf.lnk as it was.
struct FailingSave {
    const char *what;
    // Makes the saves fail; returns what undoes it.
    std::function<std::function<void()>(const TempProgramDir &)> break_saves;
    bool keeps_running;
};

std::function<void()> limit_file_size(rlim_t bytes)
{
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit old = {};
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit lim = {bytes, old.rlim_max};
    setrlimit(RLIMIT_FSIZE, &lim);
    return [old] { setrlimit(RLIMIT_FSIZE, &old); };
}

const FailingSave FAILING_SAVES[] = {
    {"a disk that fills up in the middle of the file",
     [](const TempProgramDir &) { return limit_file_size(256); }, true},
    {"a disk with no room for a single byte",
     [](const TempProgramDir &) { return limit_file_size(0); }, true},
    {"a folder in conf.lnk's place",
     [](const TempProgramDir &dir) {
         unlink(dir.file("conf.lnk").c_str());
         mkdir(dir.file("conf.lnk").c_str(), 0700);
         return std::function<void()>([] {});
     },
     false},
};

int dialogs_titled(const DialogRecorder &dialogs, const std::string &title)
{
    int n = 0;
    for (const DialogRecorder::Seen &seen : dialogs.seen())
        n += seen.title == title;
    return n;
}

} // namespace

TEST(StartupDeathTest, FailedSavesKeepTheOldFileAndTheLogs)
{
    TempProgramDir program("acc_block_begin/zed\r\nacc_block_end/zed\r\n");
    start_app_in(program);
    // More than the smaller size limit holds.
    for (int i = 0; i < 50; ++i) {
        auto a = account_new();
        a->nick = "n" + std::to_string(i);
        account_list_add(app_state.accounts, std::move(a));
    }
    for (const FailingSave &c : FAILING_SAVES) {
        SCOPED_TRACE(c.what);
        TempProgramDir dir("acc_block_begin/zed\r\nacc_block_end/zed\r\n");
        app_state.user_dir = dir.path();
        LogBuffer *log = log_buffer_new("#room", "zed", false);
        log_folders_create("zed");
        log_buffer_append(log, "<B>said before the save</B>");
        const std::string log_file = log_path(log_file_relative(*log, std::time(nullptr)));
        const std::string before = read_file(dir.file("conf.lnk"));

        if (!c.keeps_running) {
            std::function<void()> undo = c.break_saves(dir);
            EXPECT_EXIT(
                {
                    platform_set_message_box_hook([](const std::string &, const std::string &) {});
                    write_preferences();
                },
                ::testing::ExitedWithCode(1), "Could not write to prefs file");
            undo();
            EXPECT_NE(read_file(log_file).find("said before the save"), std::string::npos);
        } else {
            DialogRecorder dialogs;
            std::function<void()> undo = c.break_saves(dir);
            // Three autosaves in a row: one report.
            for (int save = 0; save < 3; ++save)
                write_preferences();
            undo();
            EXPECT_EQ(dialogs_titled(dialogs, "(Error) Preferences not saved"), 1);
            EXPECT_EQ(read_file(dir.file("conf.lnk")), before);
            ASSERT_TRUE(log->pending.has_value());
            EXPECT_NE(log->pending->find("said before the save"), std::string::npos);

            // The next save, with room again, writes everything; a later failure is news.
            write_preferences();
            EXPECT_NE(read_file(dir.file("conf.lnk")).find("acc_block_begin/n49\r\n"),
                      std::string::npos);
            log_flush_all();
            EXPECT_NE(read_file(log_file).find("said before the save"), std::string::npos);
            undo = c.break_saves(dir);
            write_preferences();
            undo();
            EXPECT_EQ(dialogs_titled(dialogs, "(Error) Preferences not saved"), 2);
            write_preferences(); // saved again: the next case's first failure is news
        }
    }
    app_state.user_dir = program.path();
    EXPECT_EQ(app_shutdown(), 0);
}

namespace
{

// Everything the folder's logs hold, whatever their names.
std::string all_logs(const TempProgramDir &dir, const std::string &account)
{
    std::string out;
    const std::string folder = dir.file("logs/" + account + "/chats/");
    if (GDir *d = g_dir_open(folder.c_str(), 0, nullptr)) {
        while (const char *name = g_dir_read_name(d))
            out += read_file(folder + name);
        g_dir_close(d);
    }
    return out;
}

} // namespace

// A line shown after the termination signal's flush (an event still queued when the
// loop ended) reaches the log in the final shutdown.
TEST(Startup, TheFinalShutdownWritesWhatCameAfterTheTerminationFlush)
{
    TempProgramDir dir("acc_block_begin/zed\r\nacc_block_end/zed\r\n");
    start_app_in(dir);
    log_folders_create("zed");
    LogBuffer *log = log_buffer_new("#room", "zed", false);
    log_buffer_append(log, "<br>before the signal");
    after_ms(50, [] { raise(SIGTERM); });
    app_run_main_loop();
    EXPECT_NE(all_logs(dir, "zed").find("before the signal"), std::string::npos);
    log_buffer_append(log, "<br>after the signal");
    EXPECT_EQ(app_shutdown(), 0);
    EXPECT_NE(all_logs(dir, "zed").find("after the signal"), std::string::npos);
}

// An X server that goes away ends the program; the logs are written before it does.
TEST(StartupDeathTest, LosingTheDisplayWritesTheLogsFirst)
{
    TempProgramDir dir("acc_block_begin/zed\r\nacc_block_end/zed\r\n");
    EXPECT_EXIT(
        {
            start_app_in(dir);
            log_folders_create("zed");
            LogBuffer *log = log_buffer_new("#room", "zed", false);
            log_buffer_append(log, "<br>said before the display went");
            Display *display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
            shutdown(ConnectionNumber(display), SHUT_RDWR);
            XSync(display, False);
            std::exit(7); // not reached: Xlib ends the process
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(all_logs(dir, "zed").find("said before the display went"), std::string::npos);
}
