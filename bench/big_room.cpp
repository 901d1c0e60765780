// Joining a room of many people: the time from the first names reply (353) reaching the
// client to a filled nick list, how the main loop fared meanwhile, and the memory the
// room costs.
//
//   xvfb-run -a ./bench/qw_bench_big_room [people]

#include "live_client.h"

#include "conversation/chat_cont.h"
#include "runtime/app_state.h"

#include <cstdio>
#include <cstdlib>
#include <gtk/gtk.h>

int main(int argc, char **argv)
{
    // Without an argument the room holds 10,000 people.
    const size_t people = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
    const size_t listed = people + 1; // and the user
    LiveClient client;
    if (!client.start_or_report())
        return 1;
    client.net().populate_room("#big", people, "member");

    // The baseline is taken and the peak reset before the JOIN, so every memory figure below is
    // growth caused by the join.
    const MemoryStatus before = memory_status();
    reset_peak_memory();
    // Armed before the JOIN goes out, so the first chunk carrying the names reply is sure to be
    // caught.
    watch_arrival(" 353 alice ");
    const std::int64_t join_sent = now_us();
    client.send("JOIN #big");

    ChatCont *room = nullptr;
    // Counts the top-level rows of the room's nick store; 0 while the room does not exist yet.
    auto rows = [&] {
        return room ? gtk_tree_model_iter_n_children(GTK_TREE_MODEL(room->nick_store), nullptr) : 0;
    };
    // The longest iteration that put names in: the list fills in steps.
    double filling_ms = 0;
    size_t chatters_before = 0;
    LoopStats joining;
    const bool filled = pump_measured(
        [&] {
            room = chat_cont_find(CHAT_CONT_ROOM, "big");
            // Both the chatters and the store's rows must reach listed, 10,001 by default, so a
            // list that is still half-filled does not end the wait.
            return room && room->chatters.size() == listed && size_t(rows()) == listed;
        },
        600000, &joining,
        [&](double ms) {
            ChatCont *r = chat_cont_find(CHAT_CONT_ROOM, "big");
            const size_t now = r ? r->chatters.size() : 0;
            // Only iterations that added more than one name count as filling, and the longest of
            // them is kept: going from 0 to 500 names in a 12 ms iteration sets filling_ms to 12.
            if (now > chatters_before + 1 && ms > filling_ms)
                filling_ms = ms;
            chatters_before = now;
        });
    const std::int64_t done = now_us();
    const MemoryStatus after = memory_status();
    LoopStats settling;
    // The idle work that follows the filling is timed separately, so settled covers everything the
    // join set off.
    pump_until_quiet(&settling);
    const std::int64_t settled = now_us();
    const MemoryStatus quiet = memory_status();

    std::printf("room of %zu people (%zu names listed)\n", people, listed);
    if (!filled) {
        std::printf("  the nick list did not fill: %zu chatters, %d rows\n",
                    room ? room->chatters.size() : 0, rows());
        // Exits before any timing is printed, since arrival_us may still be 0 here.
        return 1;
    }
    // arrival_us and now_us read the same monotonic clock, so their differences are wall time in
    // µs.
    const std::int64_t first = arrival_us();
    std::printf("  JOIN sent -> first 353 received: %.1f ms\n", (first - join_sent) / 1000.0);
    std::printf("  first 353 -> nick list filled:   %.1f ms\n", (done - first) / 1000.0);
    std::printf("  longest iteration filling it:    %.1f ms\n", filling_ms);
    std::printf("  first 353 -> main loop quiet:    %.1f ms\n", (settled - first) / 1000.0);
    print_loop("until filled", joining);
    print_loop("until quiet ", settling);
    // The peak is measured from before.rss_kib because the peak was reset at that same moment.
    std::printf("  memory: resident %+ld KiB when filled, %+ld KiB when quiet; peak %+ld KiB "
                "(%ld -> %ld KiB)\n",
                after.rss_kib - before.rss_kib, quiet.rss_kib - before.rss_kib,
                quiet.peak_kib - before.rss_kib, before.rss_kib, quiet.peak_kib);
    // Growth in resident memory divided by the names listed: 20,000 KiB over 10,001 names prints
    // 2.00.
    std::printf("  per name: %.2f KiB resident\n",
                double(quiet.rss_kib - before.rss_kib) / double(listed));
    return 0;
}
