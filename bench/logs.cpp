// Conversation logs: opening a big log in the viewer's text window, and what logging
// adds to showing messages.
//
//   xvfb-run -a ./bench/qw_bench_logs [fragments] [messages]
//
// First a log of `fragments` (100,000 by default, about 15 MB) is written the way the
// writer writes it and opened through the viewer: the time until its window is mapped
// and the main loop is idle, and the memory it takes. Then `messages` (20,000) messages
// are shown in a mapped room, once with logging off and once with it on.
//
// NOLINK=1 leaves the links out of the log's fragments and NOCOLOR=1 the colours, to
// tell what the view's tags for them cost.

#include "bench_app.h"
#include "conversation/chat_cont.h"
#include "conversation/chat_log.h"
#include "conversation/display.h"
#include "logging/log_paths.h"
#include "logging/log_writer.h"
#include "logviewer/log_viewer.h"
#include "qwhtml/gtkqwhtml.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <glib/gstdio.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long status_kib(const char *key)
{
    long value = 0;
    if (FILE *f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, key, std::strlen(key)) == 0)
                value = std::atol(line + std::strlen(key));
        std::fclose(f);
    }
    return value;
}

void reset_peak()
{
    if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// One message as the display pipeline hands it on (header, then an indented body with
// a colour and a link now and then), about 150 bytes.
std::string fragment(int n)
{
    std::string body =
        "message number " + std::to_string(n) + " with a few words of ordinary chat in it";
    if (n % 7 == 0 && !std::getenv("NOCOLOR"))
        body += " <FONT COLOR=\"#FF0000\">red</FONT>";
    if (n % 11 == 0 && !std::getenv("NOLINK"))
        body += " <A HREF=\"http://www.quillwave.example/\">http://www.quillwave.example/</A>";
    return "<br><b>nick" + std::to_string(n % 40) + "</b> says:<br>&nbsp;&nbsp;&nbsp;&nbsp;" + body;
}

void open_big_log(int fragments)
{
    log_folders_create("bench");
    LogBuffer *log = log_buffer_new("big", "bench", false);
    for (int i = 0; i < fragments; i++)
        log_buffer_append(log, fragment(i));
    const size_t bytes = log->pending->size();
    if (!log_buffer_flush(log)) {
        std::fprintf(stderr, "cannot write the log\n");
        std::exit(1);
    }
    log->closed = true;
    bench_pump();
    const std::string file = log_file_relative(*log, std::time(nullptr));
    const std::string date = file.substr(file.size() - 13, 8); // dd.mm.yy
    std::string slashed = date;
    for (char &c : slashed)
        if (c == '.')
            c = '/';

    const long rss_before = status_kib("VmRSS:");
    reset_peak();
    const auto start = Clock::now();
    GtkQWHtml *view = log_viewer_show("bench", "Chat", "big", slashed, nullptr);
    if (!view) {
        std::fprintf(stderr, "the viewer did not open the log\n");
        std::exit(1);
    }
    const double appended_ms = ms_since(start);
    bool drawn = false;
    g_signal_connect_after(view, "expose-event",
                           G_CALLBACK(+[](GtkWidget *, GdkEventExpose *, gpointer flag) {
                               *static_cast<bool *>(flag) = true;
                               return FALSE;
                           }),
                           &drawn);
    GtkWidget *window = gtk_widget_get_toplevel(GTK_WIDGET(view));
    while (!drawn)
        gtk_main_iteration_do(TRUE);
    gdk_flush();
    const double shown_ms = ms_since(start);
    const long rss_shown = status_kib("VmRSS:");
    // The view goes on laying out the lines below the first screen while idle.
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
    const double idle_ms = ms_since(start);
    std::printf("log of %d fragments, %.1f MB: in the view %.0f ms, shown (first drawn) %.0f ms, "
                "every line laid out %.0f ms\n",
                fragments, bytes / 1e6, appended_ms, shown_ms, idle_ms);
    std::printf("  memory: resident +%.1f MB when shown, +%.1f MB laid out, peak +%.1f MB "
                "(over %.1f MB before)\n",
                (rss_shown - rss_before) / 1024.0, (status_kib("VmRSS:") - rss_before) / 1024.0,
                (status_kib("VmHWM:") - rss_before) / 1024.0, rss_before / 1024.0);
    gtk_widget_destroy(window);
    bench_pump();
}

double show_messages(int messages, bool logging)
{
    ChatCont *room = chat_cont_new(logging ? "logged" : "unlogged", nullptr, CHAT_CONT_ROOM);
    if (logging)
        room->log = log_buffer_new(room->name, "bench", false);
    bench_pump();
    const auto start = Clock::now();
    for (int i = 0; i < messages; i++) {
        chat_cont_show_message(room, "nick" + std::to_string(i % 40),
                               "message number " + std::to_string(i) + " of the flood");
        if (i % 100 == 99)
            bench_pump();
    }
    bench_pump();
    const double ms = ms_since(start);
    if (logging) {
        log_buffer_flush(room->log);
        log_close_conversation(room);
    }
    gtk_widget_destroy(room->root);
    bench_pump();
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    const int fragments = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int messages = argc > 2 ? std::atoi(argv[2]) : 20000;
    BenchApp app;
    if (!app.started())
        return 1;

    open_big_log(fragments);
    // Off, on, off, on: the first run also warms up the fonts and the smileys.
    show_messages(2000, false);
    const double off = show_messages(messages, false);
    const double on = show_messages(messages, true);
    const double off2 = show_messages(messages, false);
    const double on2 = show_messages(messages, true);
    std::printf(
        "%d messages shown in a mapped room: logging off %.0f / %.0f ms, on %.0f / %.0f ms\n",
        messages, off, off2, on, on2);
    std::printf("  per message: off %.1f us, on %.1f us\n", (off + off2) / 2 / messages * 1000,
                (on + on2) / 2 / messages * 1000);

    return 0;
}
