/*
 * Keeps each conversation's log text in memory and appends it to one file per day. log_buffer_new
 * lists a buffer in app_state.open_logs and starts a repeating GLib timer. log_buffer_append grows
 * the buffer's pending text, and each tick writes that text through log_buffer_flush, either whole
 * or not at all. A buffer marked closed is freed by its next tick.
 */
#include "logging/log_writer.h"

#include "dialogs/dialogs.h"
#include "logging/log_paths.h"
#include "runtime/app_state.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const guint WRITE_INTERVAL_MS = 300000;

std::time_t (*log_clock)() = nullptr;
guint write_interval_ms = 0;

std::time_t now()
{
    return log_clock ? log_clock() : std::time(nullptr);
}

// Returning FALSE ends the timer, so a closed buffer is removed and deleted only here. After a
// failed write the timer goes on and the text stays pending for the next tick.
gboolean on_write_tick(gpointer data)
{
    auto *buffer = static_cast<LogBuffer *>(data);
    ProtectLock protect;
    GdkLock gdk;
    if (buffer->closed) {
        app_state.open_logs.remove(buffer);
        delete buffer;
        protect.unlock();
        return FALSE;
    }
    if (!log_buffer_flush(buffer))
        error_dialog("Logging error", "Couldn't write chat logs - try reinstalling.", nullptr);
    protect.unlock();
    return TRUE;
}

// Writes all of text at the end of fd, or nothing: a failure part-way takes the file
// back to its old length, so the next attempt does not repeat a torn piece.
bool append_whole(int fd, const std::string &text)
{
    struct stat st;
    // Only a regular file is written: the path was opened without blocking, so a FIFO or device
    // there gets nothing.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const off_t before = st.st_size;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 would make the loop spin forever, so it fails like an error.
        if (n <= 0) {
            if (ftruncate(fd, before) != 0) {
                // Nothing more can be done about this file; the text stays pending.
            }
            return false;
        }
        done += size_t(n);
    }
    return true;
}

} // namespace

LogBuffer *log_buffer_new(const std::string &name, const std::string &account,
                          bool private_conversation)
{
    auto *buffer = new LogBuffer();
    buffer->name = name;
    buffer->account = account;
    buffer->private_ = private_conversation;
    app_state.open_logs.push_back(buffer);
    // The interval is read once, here: a later log_set_write_interval changes only buffers made
    // afterwards.
    buffer->timer = g_timeout_add(write_interval_ms ? write_interval_ms : WRITE_INTERVAL_MS,
                                  on_write_tick, buffer);
    return buffer;
}

void log_buffer_append(LogBuffer *buffer, const std::string &html)
{
    if (!buffer->pending)
        buffer->pending.emplace();
    buffer->pending->append(html);
}

std::string log_file_relative(const LogBuffer &buffer, std::time_t when)
{
    std::tm local = {};
    char suffix[64] = "";
    // If localtime_r fails, the suffix stays empty and the file name carries no date.
    if (localtime_r(&when, &local))
        std::strftime(suffix, sizeof suffix, ".%d.%m.%y.html", &local);
    return log_kind_dir(buffer.account, buffer.private_) + log_name_component(buffer.name) + suffix;
}

bool log_buffer_flush(LogBuffer *buffer)
{
    const std::string path = log_path(log_file_relative(*buffer, now()));
    // Owner-only: logs hold private conversations. Not blocking: whatever sits at the
    // path, opening it must not wait.
    const int fd =
        open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0)
        return false;
    bool ok = true;
    // With nothing pending the file is still created, empty, which is what log_flush_all does for
    // every buffer.
    if (buffer->pending && !buffer->pending->empty())
        ok = append_whole(fd, *buffer->pending);
    if (close(fd) != 0 && errno != EINTR)
        ok = false;
    // Only a whole write clears the text.
    if (ok)
        buffer->pending.reset();
    return ok;
}

void log_flush_all()
{
    for (LogBuffer *buffer : app_state.open_logs)
        log_buffer_flush(buffer);
}

void log_flush_pending()
{
    for (LogBuffer *buffer : app_state.open_logs)
        if (buffer->pending && !buffer->pending->empty())
            log_buffer_flush(buffer);
}

void log_set_clock(std::time_t (*clock)())
{
    log_clock = clock;
}

void log_set_write_interval(guint ms)
{
    write_interval_ms = ms;
}
