// A busy room: many messages from many senders arriving in one burst, with bold,
// colours and addresses, as the network delivers them. Reports the time from the first
// message reaching the client to the last one shown in the room's window (mapped on the
// X server, as a user sees it), the longest main-loop iteration meanwhile (input and
// redraws wait that long at most), and the memory each stored message costs.
//
//   xvfb-run -a ./bench/qw_bench_flood [messages] [joinpart] [unwindowed]
//
// With "joinpart" the burst is as many joins and parts of distinct nicks instead (half
// of the lines each), each a system line in the room and a change of its nick list.
// With "unwindowed" the room's display takes every message into its buffer at once, as
// a view without its store does: the cost the window saves. With "steady" the messages
// come at 10 per second instead of in one burst (60 seconds' worth by default), and the
// figure is the share of one core the GUI thread and the whole process used meanwhile.

#include "live_client.h"

#include "conversation/chat_cont.h"
#include "qwhtml/gtkqwhtml.h"
#include "runtime/app_state.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <gtk/gtk.h>
#include <string>
#include <malloc.h>

namespace
{

double cpu_seconds(clockid_t clock)
{
    timespec t;
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Runs the main loop for ms as the program's own loop does, asleep until a source is
// due: polling here would be counted as the program's cost.
void wait_blocking(int ms, long *wakeups)
{
    bool due = false;
    g_timeout_add(
        ms,
        [](gpointer flag) {
            *static_cast<bool *>(flag) = true;
            return gboolean(FALSE);
        },
        &due);
    while (!due) {
        g_main_context_iteration(nullptr, TRUE);
        ++*wakeups;
    }
}

std::string view_end(GtkWidget *view, int chars)
{
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    GtkTextIter start, end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    start = end;
    gtk_text_iter_backward_chars(&start, chars);
    gchar *text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::string out = text;
    g_free(text);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    const size_t messages = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
    bool join_part = false, unwindowed = false, steady = false;
    for (int i = 2; i < argc; ++i) {
        join_part = join_part || std::string(argv[i]) == "joinpart";
        unwindowed = unwindowed || std::string(argv[i]) == "unwindowed";
        steady = steady || std::string(argv[i]) == "steady";
    }
    LiveClient client;
    if (!client.start_or_report())
        return 1;
    client.net().populate_room("#bench", 50, "talker");
    client.send("JOIN #bench");
    ChatCont *room = nullptr;
    LoopStats joining;
    if (!pump_measured(
            [&] {
                room = chat_cont_find(CHAT_CONT_ROOM, "bench");
                return room && room->chatters.size() == 51 && GTK_WIDGET_MAPPED(room->output_view);
            },
            60000, &joining)) {
        std::fprintf(stderr, "the room did not open\n");
        return 1;
    }
    pump_until_quiet(&joining);
    if (unwindowed)
        gtk_qwhtml_set_windowed(GTK_QWHTML(room->output_view), FALSE);
    const std::optional<testnet::ClientId> id = client.net().client_by_nick("alice");
    if (!id) {
        std::fprintf(stderr, "alice is not on the network\n");
        return 1;
    }

    // Built beforehand and sent at once, so that the client, not the server, sets the pace.
    std::string burst;
    for (size_t i = 0; i < messages; ++i) {
        const std::string n = std::to_string(i);
        if (join_part) {
            const std::string who = ":passer" + std::to_string(i / 2) + "!u@bench.example ";
            burst += who + (i % 2 ? "PART #bench :gone\r\n" : "JOIN :#bench\r\n");
            continue;
        }
        burst += ":talker" + std::to_string(i % 50) + "!u@bench.example PRIVMSG #bench :";
        burst += "message " + n +
                 " \x02"
                 "bold words\x02 then \x03"
                 "04,08red on yellow\x03 " +
                 "and https://example.org/page/" + n + "?q=1 to read\r\n";
    }
    // The last line shown: a message, or the last passer's leaving.
    const std::string last = join_part ? "Left: passer" + std::to_string((messages - 1) / 2)
                                       : "message " + std::to_string(messages - 1) + " ";

    if (steady) {
        // One message every 100 ms, each sent on its own, the main loop running between.
        const std::int64_t start = now_us();
        const double thread_start = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
        const double process_start = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
        std::size_t from = 0;
        long wakeups = 0;
        for (size_t i = 0; i < messages; ++i) {
            const std::size_t to = burst.find("\r\n", from) + 2;
            client.net().send_bytes(*id, burst.substr(from, to - from));
            from = to;
            wait_blocking(100, &wakeups);
        }
        const double wall = (now_us() - start) / 1e6;
        std::printf("%zu messages at 10 per second (%.1f s)\n", messages, wall);
        std::printf("  GUI thread: %.2f %% of one core; whole process (the network in it "
                    "too): %.2f %%\n",
                    100 * (cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - thread_start) / wall,
                    100 * (cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process_start) / wall);
        std::printf("  the main loop woke %ld times\n", wakeups);
        return 0;
    }

    const MemoryStatus before = memory_status();
    reset_peak_memory();
    watch_arrival(join_part ? "passer0!" : "PRIVMSG #bench :message 0 ");
    client.net().send_bytes(*id, burst);
    LoopStats flooding;
    const bool shown = pump_measured(
        [&] { return view_end(room->output_view, 200).find(last) != std::string::npos; }, 1800000,
        &flooding);
    const std::int64_t done = now_us();
    const MemoryStatus after = memory_status();
    LoopStats settling;
    pump_until_quiet(&settling);
    const std::int64_t settled = now_us();
    // The smooth scroll ends on a timer; the memory kept is what is left once freed
    // memory went back to the system (the queue's backlog is gone by then).
    pump_measured([] { return false; }, 500, &settling);
    malloc_trim(0);
    const MemoryStatus quiet = memory_status();

    std::printf("flood of %zu %s to one room%s\n", messages,
                join_part ? "joins and parts" : "messages",
                unwindowed ? ", its display unwindowed" : "");
    if (!shown) {
        std::printf("  the last message never showed\n");
        return 1;
    }
    GtkAdjustment *adj = gtk_text_view_get_vadjustment(GTK_TEXT_VIEW(room->output_view));
    const bool at_end = gtk_adjustment_get_value(adj) >=
                        gtk_adjustment_get_upper(adj) - gtk_adjustment_get_page_size(adj) - 1;
    const std::int64_t first = arrival_us();
    std::printf("  first message -> last one shown: %.1f ms\n", (done - first) / 1000.0);
    std::printf("  first message -> main loop quiet: %.1f ms (view %s)\n",
                (settled - first) / 1000.0, at_end ? "at the end" : "NOT at the end");
    std::printf("  per message: %.1f us\n", double(settled - first) / double(messages));
    print_loop("until shown", flooding);
    print_loop("until quiet", settling);
    std::printf("  memory: resident %+ld KiB when shown, %+ld KiB kept; peak %+ld KiB "
                "(%ld -> %ld KiB); %.2f KiB kept per message\n",
                after.rss_kib - before.rss_kib, quiet.rss_kib - before.rss_kib,
                quiet.peak_kib - before.rss_kib, before.rss_kib, quiet.peak_kib,
                double(quiet.rss_kib - before.rss_kib) / double(messages));
    return 0;
}
