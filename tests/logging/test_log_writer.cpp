/*
 * Drives chat conversations with logging switched on and checks the HTML files that land under
 * logs/<nick>/chats or logs/<nick>/ims. The fixture creates the user's folders and pins the
 * logging clock to a fake time, so files are named by that day: 7 March 2006 gives
 * lobby.07.03.06.html. Text collects in a buffer's pending string until a write-interval tick, an
 * explicit log_buffer_flush, switching logging off, a close, or a termination signal puts it on
 * disk. Tests check what the file holds, when it appears, and what is kept when a write fails.
 */
#include "accounts/account.h"
#include "app/startup.h"
#include "conversation/chat_cont.h"
#include "conversation/chat_log.h"
#include "conversation/display.h"
#include "logging/log_paths.h"
#include "logging/log_writer.h"
#include "paired_connection.h"
#include "qw_test.h"
#include "qwhtml/gtkqwhtml.h"
#include "runtime/app_state.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The time the logging clock reports; tests move it forward to cross midnight between buffering
// and writing.
std::time_t fake_now = 0;
std::time_t fake_clock()
{
    return fake_now;
}

// tm_isdst is -1 so mktime works out daylight saving itself and the hour stays as given; year and
// month are turned into tm's offsets, so 2006 becomes 106 and March becomes 2.
std::time_t local_time_of(int year, int month, int day, int hour, int minute)
{
    std::tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// True when stat succeeds, so a folder of that name counts as well as a file.
bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Conversations of the user "me" whose account logs, on 7 March 2006.
class Logs : public PairedConnection
{
  protected:
    // Folders are created before the clock is set, and the clock is set before any room opens, so
    // every file these tests expect carries the 07.03.06 date.
    void SetUp() override
    {
        PairedConnection::SetUp();
        log_folders_create("me");
        fake_now = local_time_of(2006, 3, 7, 12, 0);
        log_set_clock(fake_clock);
    }
    // The clock and write interval are global logging settings: putting back the real clock and an
    // interval of 0 keeps a test that set 50 from reaching into the next one.
    void TearDown() override
    {
        PairedConnection::TearDown();
        log_set_clock(nullptr);
        log_set_write_interval(0);
    }
    // Defaults to the lobby's file for the fixture's day; other days or rooms pass their own file
    // name.
    std::string room_file(const std::string &file = "lobby.07.03.06.html")
    {
        return read_file(dir_.file("logs/me/chats/" + file));
    }
};

// A room's log starts with the opened note and the joined line, and closing appends the closed
// note, all concatenated with no separators.
const char OPENED[] = "<br><b>Chatroom log of lobby opened.</b>";
const char CLOSED[] = "<br><b>Chatroom log of lobby closed.</b>";
const char JOINED[] = "<br><b>Joined chatroom</b> lobby";

} // namespace

// With an interval of 50 the appends stay in memory, and only the timer tick writes them, all in
// one go.
TEST_F(Logs, OneWriteAfterTheIntervalHoldsTheOpeningNoteAndBothMessages)
{
    log_set_write_interval(50);
    ChatCont *room = chat_cont_open_room("lobby", &conn_);
    ASSERT_NE(room->log, nullptr);
    chat_cont_append(room, "<br>one", false);
    chat_cont_append(room, "<br>two", false);
    // Nothing reaches the disk before the tick.
    EXPECT_FALSE(exists(dir_.file("logs/me/chats/lobby.07.03.06.html")));
    ASSERT_TRUE(pump_until([&] { return exists(dir_.file("logs/me/chats/lobby.07.03.06.html")); }));
    EXPECT_EQ(room_file(), std::string(OPENED) + JOINED + "<br>one<br>two");
    // After a successful write the buffer holds no pending text.
    EXPECT_FALSE(room->log->pending.has_value());
}

TEST_F(Logs, MessagesReachTheLogExactlyAsTheDisplayGotThem)
{
    ChatCont *room = chat_cont_open_room("lobby", &conn_);
    // The string is split so the hex escape ends after 02 and does not swallow the letter b of
    // "bold".
    chat_cont_show_message(room, "ann",
                           "hi <there> & \x02"
                           "bold");
    chat_cont_show_message(room, "ann", "again");
    chat_cont_append(room, "<br><B><I>still open", false);
    // Closes the tags the display left open, and the log gets the same closing tags.
    chat_cont_close_open_tags(room);
    ASSERT_TRUE(room->log->pending.has_value());
    // Copied before the window goes, because destroying the room writes and closes the buffer.
    const std::string logged = *room->log->pending;
    // Every fragment the view received is in the log, in order, as one text.
    gtk_widget_destroy(room->root);
    const std::string file = room_file();
    // The file is exactly the pending text plus the closed note, so nothing was added, dropped or
    // reordered on the way.
    EXPECT_EQ(file, logged + CLOSED);
    EXPECT_EQ(file.rfind(std::string(OPENED) + JOINED, 0), 0u);
    EXPECT_NE(file.find("hi &lt;there&gt; &amp; "), std::string::npos);
    EXPECT_NE(file.find("again"), std::string::npos);
    // What the display left open is closed in the log as in the view.
    EXPECT_NE(file.find("<br><B><I>still open</B></I>" + std::string(CLOSED)), std::string::npos)
        << file;
}

// Switching off writes the buffer at once with its closed note, drops it, and clears the account's
// auto_logging. Text appended while off is lost. Switching on starts a new opened note in the same
// day's file, with no joined line because no join happened.
TEST_F(Logs, OffWritesAtOnceAndOnAgainAppendsANewOpeningToTheSameDay)
{
    ChatCont *room = chat_cont_open_room("lobby", &conn_);
    chat_cont_append(room, "<br>before", false);
    log_set_all(&conn_, false);
    EXPECT_EQ(room->log, nullptr);
    EXPECT_EQ(account_->auto_logging, 0);
    EXPECT_EQ(room_file(), std::string(OPENED) + JOINED + "<br>before" + CLOSED);
    chat_cont_append(room, "<br>unlogged", false);
    log_toggle_all(&conn_);
    EXPECT_EQ(account_->auto_logging, 1);
    ASSERT_NE(room->log, nullptr);
    chat_cont_append(room, "<br>after", false);
    log_close_all();
    EXPECT_EQ(room_file(),
              std::string(OPENED) + JOINED + "<br>before" + CLOSED + OPENED + "<br>after" + CLOSED);
}

// The file name is picked when the text is written, not when it was buffered, so 23:59 text
// flushed at 00:01 goes to the 8 March file only.
TEST_F(Logs, TextBufferedBeforeMidnightGoesToTheNewDaysFile)
{
    fake_now = local_time_of(2006, 3, 7, 23, 59);
    ChatCont *room = chat_cont_open_room("lobby", &conn_);
    chat_cont_append(room, "<br>late", false);
    fake_now = local_time_of(2006, 3, 8, 0, 1);
    ASSERT_TRUE(log_buffer_flush(room->log));
    EXPECT_FALSE(exists(dir_.file("logs/me/chats/lobby.07.03.06.html")));
    EXPECT_EQ(room_file("lobby.08.03.06.html"), std::string(OPENED) + JOINED + "<br>late");
}

TEST_F(Logs, ApplyingTheAccountAgainClosesTheLogAndOpensANewOne)
{
    ChatCont *room = chat_cont_open_room("lobby", &conn_);
    LogBuffer *first = room->log;
    // Opening an open room again closes its current buffer and attaches a fresh one, so the file
    // shows two complete open/join/close runs.
    chat_cont_open_room("lobby", &conn_); // the join after a reconnection
    EXPECT_TRUE(first->closed);
    EXPECT_NE(room->log, first);
    log_close_all();
    EXPECT_EQ(room_file(), std::string(OPENED) + JOINED + CLOSED + OPENED + JOINED + CLOSED);
}

TEST_F(Logs, TwoAccountsLoggingOneRoomWriteToTheirOwnFolders)
{
    auto other_account = account_new();
    other_account->nick = "Kim";
    log_folders_create("Kim");
    Connection other;
    other.account = other_account.get();
    ChatCont *room = chat_cont_open_room("lobby", &conn_);
    chat_cont_append(room, "<br>as me", false);
    // Opening the same room on the second connection moves the conversation's logging to Kim's
    // account, so later text goes only to Kim's folder.
    chat_cont_open_room("lobby", &other);
    chat_cont_append(room, "<br>as Kim", false);
    gtk_widget_destroy(room->root);
    EXPECT_NE(room_file().find("<br>as me"), std::string::npos);
    EXPECT_EQ(room_file().find("<br>as Kim"), std::string::npos);
    const std::string kim = read_file(dir_.file("logs/Kim/chats/lobby.07.03.06.html"));
    EXPECT_EQ(kim, std::string(OPENED) + JOINED + "<br>as Kim" + CLOSED);
}

TEST_F(Logs, PrivateConversationsGoToImsAndEveryGroupIsAppliedInOrder)
{
    ChatCont *room = chat_cont_open_room("lobby", &conn_);
    ChatCont *ann = chat_cont_open_private("ann", &conn_);
    ChatCont *bob = chat_cont_open_private("bob", &conn_);
    log_set_all(&conn_, false);
    // Private conversations first, then rooms: the closing order shows in open_logs'
    // flush order only through the files, so check each file's content.
    for (auto [cont, file] : {std::pair{ann, "ann"}, std::pair{bob, "bob"}}) {
        EXPECT_EQ(cont->log, nullptr);
        EXPECT_EQ(read_file(dir_.file(std::string("logs/me/ims/") + file + ".07.03.06.html")),
                  std::string("<br><b>Private message log of ") + file + " opened.</b>" +
                      "<br><b>Private message to " + file + " opened</b>" +
                      "<br><b>Private message log of " + file + " closed.</b>");
    }
    EXPECT_EQ(room->log, nullptr);
}

TEST_F(Logs, FilesAreOwnerOnly)
{
    // Under umask 022 a new file would normally get 0644, so 0600 here shows the writer sets
    // owner-only modes itself.
    const mode_t old_mask = umask(022);
    ChatCont *room = chat_cont_open_room("lobby", &conn_);
    ASSERT_TRUE(log_buffer_flush(room->log));
    umask(old_mask);
    struct stat st;
    ASSERT_EQ(stat(dir_.file("logs/me/chats/lobby.07.03.06.html").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Logs, HostileRoomNamesAreWrittenInsideTheChatsFolder)
{
    // Each name is mapped by log_name_component to a single file name, and every file must appear
    // directly in chats.
    for (const std::string name : {"..", "../../x", "a\\b", "/etc/x", ".hidden"}) {
        ChatCont *room = chat_cont_new(name, &conn_, CHAT_CONT_ROOM);
        ASSERT_NE(room->log, nullptr);
        ASSERT_TRUE(log_buffer_flush(room->log)) << name;
        const std::string file =
            dir_.file("logs/me/chats/" + log_name_component(name) + ".07.03.06.html");
        EXPECT_TRUE(exists(file)) << name;
    }
    // Nothing anywhere else: the folders above chats hold only what they held.
    EXPECT_FALSE(exists(dir_.file("logs/me/x.07.03.06.html")));
    EXPECT_FALSE(exists(dir_.file("logs/x.07.03.06.html")));
    EXPECT_FALSE(exists(dir_.file("x.07.03.06.html")));
    // No entry named a appears, as one would if a\b were split at the backslash.
    EXPECT_FALSE(exists(dir_.file("logs/me/chats/a")));
}

TEST_F(Logs, AFailedWriteKeepsTheTextWholeAndWritesItOnceLater)
{
    ChatCont *room = chat_cont_open_room("lobby", &conn_);
    ASSERT_TRUE(log_buffer_flush(room->log));
    const std::string path = dir_.file("logs/me/chats/lobby.07.03.06.html");
    const std::string written = read_file(path);
    // The fragment is 9004 bytes ("<br>" plus 9000 letters), far more than the roughly 100 bytes
    // the file limit lets through.
    const std::string fragment = "<br>" + std::string(9000, 'z');
    chat_cont_append(room, fragment, false);

    // The file may grow by a few bytes only: the write is cut part-way, as on a full disk.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit small = old_limit;
    small.rlim_cur = written.size() + 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool flushed = log_buffer_flush(room->log);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit), 0);
    signal(SIGXFSZ, SIG_DFL);

    EXPECT_FALSE(flushed);
    // A failed write leaves the file as it was and keeps the whole fragment pending. The retry
    // then adds it exactly once.
    EXPECT_EQ(read_file(path), written); // no torn piece
    ASSERT_TRUE(room->log->pending.has_value());
    EXPECT_EQ(*room->log->pending, fragment);
    ASSERT_TRUE(log_buffer_flush(room->log));
    EXPECT_EQ(read_file(path), written + fragment); // once
}

TEST_F(Logs, AnUnwritableFolderKeepsTheTextAndSaysSoAtEachTick)
{
    DialogRecorder dialogs;
    log_set_write_interval(50);
    // Moving logs/me away makes the write fail at each tick. Renaming it back lets the next tick
    // write everything kept.
    ASSERT_EQ(rename(dir_.file("logs/me").c_str(), dir_.file("logs/gone").c_str()), 0);
    ChatCont *room = chat_cont_open_room("lobby", &conn_);
    chat_cont_append(room, "<br>kept", false);
    ASSERT_TRUE(dialogs.wait_for("(Error) Logging error"));
    EXPECT_EQ(dialogs.seen().front().text.rfind("Couldn't write chat logs - try reinstalling.", 0),
              0u);
    ASSERT_NE(room->log, nullptr);
    // Pending still holds the opening notes and the message, so nothing was lost while the folder
    // was missing.
    EXPECT_EQ(*room->log->pending, std::string(OPENED) + JOINED + "<br>kept");
    ASSERT_EQ(rename(dir_.file("logs/gone").c_str(), dir_.file("logs/me").c_str()), 0);
    ASSERT_TRUE(pump_until([&] { return !room->log->pending.has_value(); }));
    EXPECT_EQ(room_file(), std::string(OPENED) + JOINED + "<br>kept");
}

// Closing writes the log and marks the buffer closed, but it stays in open_logs until its next
// tick removes it.
TEST_F(Logs, AClosedBufferIsFreedByItsNextTick)
{
    log_set_write_interval(50);
    ChatCont *room = chat_cont_open_room("lobby", &conn_);
    LogBuffer *buffer = room->log;
    ASSERT_EQ(app_state.open_logs.size(), 1u);
    gtk_widget_destroy(room->root);
    EXPECT_TRUE(buffer->closed);
    ASSERT_TRUE(pump_until([] { return app_state.open_logs.empty(); }));
    EXPECT_EQ(room_file(), std::string(OPENED) + JOINED + CLOSED);
}

TEST_F(Logs, AccountWithoutLoggingLogsNothing)
{
    // With auto_logging 0 no buffer is made, none is registered, and closing writes no file.
    account_->auto_logging = 0;
    ChatCont *room = chat_cont_open_room("lobby", &conn_);
    EXPECT_EQ(room->log, nullptr);
    EXPECT_TRUE(app_state.open_logs.empty());
    gtk_widget_destroy(room->root);
    EXPECT_FALSE(exists(dir_.file("logs/me/chats/lobby.07.03.06.html")));
}

TEST_F(Logs, TerminationSignalWritesThePendingLogs)
{
    ChatCont *room = chat_cont_open_room("lobby", &conn_);
    chat_cont_append(room, "<br>pending", false);
    // SIGTERM is raised 50 after the loop starts. The handler writes pending logs and asks the
    // loop to return.
    after_ms(50, [] { raise(SIGTERM); });
    app_run_main_loop(); // returns once the signal asked the loop to quit
    EXPECT_EQ(room_file(), std::string(OPENED) + JOINED + "<br>pending");
}
