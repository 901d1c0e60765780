#pragma once

#include <ctime>
#include <glib.h>
#include <optional>
#include <string>

// One log's text not yet on disk (a conversation's: the writer knows only its name and
// kind). Listed in app_state.open_logs from its creation until its timer frees it; a
// conversation refers to it while it logs.
struct LogBuffer {
    // The conversation no longer writes here; the next tick frees the buffer.
    bool closed = false;
    // Fragments not yet written; none until the first append after a write.
    std::optional<std::string> pending;
    std::string name; // the conversation's name
    bool private_ = false;
    std::string account; // the account's nick
    guint timer = 0;     // the repeating write, 0 once it stopped
};

// A new buffer, listed in open_logs, with its repeating write every five minutes.
LogBuffer *log_buffer_new(const std::string &name, const std::string &account,
                          bool private_conversation);
void log_buffer_append(LogBuffer *buffer, const std::string &html);
// Appends the pending text to the day's file. False when the file cannot be written;
// the text then stays pending whole, and the file keeps no part of it.
bool log_buffer_flush(LogBuffer *buffer);

// The file a buffer writes to at the given moment, relative to log_base_dir():
// logs/<account>/<ims|chats>/<name>.<dd>.<mm>.<yy>.html in local time.
std::string log_file_relative(const LogBuffer &buffer, std::time_t when);

// Writes what every buffer holds, in list order (the emergency way out).
void log_flush_all();
// Writes the buffers that hold text not yet written; a buffer with none makes no file.
// The log viewer calls it so that it shows what was said until now.
void log_flush_pending();

// Tests replace the clock that dates the files and the five minutes between writes;
// nullptr and 0 bring the real ones back.
void log_set_clock(std::time_t (*clock)());
void log_set_write_interval(guint ms);
