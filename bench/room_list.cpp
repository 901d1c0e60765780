// Listing many chat rooms: the time from the start of the LIST reply (321) reaching the
// client to a filled, sorted "List of chat rooms" window, how the main loop fared
// meanwhile, and the memory the list costs.
//
//   xvfb-run -a ./bench/qw_bench_room_list [rooms]

#include "live_client.h"

#include "irc/channel_list.h"
#include "runtime/app_state.h"

#include <cstdio>
#include <cstdlib>
#include <gtk/gtk.h>

namespace
{

// Searches depth-first with children in container order and stops at the first tree view. Returns
// nullptr if the tree holds none. Only the child list is freed, not the widgets in it.
GtkWidget *find_tree_view(GtkWidget *root)
{
    if (GTK_IS_TREE_VIEW(root))
        return root;
    if (!GTK_IS_CONTAINER(root))
        return nullptr;
    GList *children = gtk_container_get_children(GTK_CONTAINER(root));
    GtkWidget *found = nullptr;
    for (GList *l = children; l && !found; l = l->next)
        found = find_tree_view(GTK_WIDGET(l->data));
    g_list_free(children);
    return found;
}

// Whether the rows the window shows follow the people count, descending.
bool shown_in_order(size_t *rows)
{
    // Expects the window to exist and hold a tree view; it is only called once the list has
    // filled. Column 1 is read as the people string.
    GtkTreeModel *m =
        gtk_tree_view_get_model(GTK_TREE_VIEW(find_tree_view(app_state.channel_list_window)));
    GtkTreeIter it;
    gchar *previous = nullptr;
    bool ordered = true;
    *rows = 0;
    for (gboolean ok = gtk_tree_model_get_iter_first(m, &it); ok;
         ok = gtk_tree_model_iter_next(m, &it), ++*rows) {
        gchar *people = nullptr;
        gtk_tree_model_get(m, &it, 1, &people, -1);
        // A negative comparison means this row has more people than the one before, which breaks
        // the descending order.
        if (previous && channel_list_compare_people(previous, people) < 0)
            ordered = false;
        // Each previous string is freed once its successor is read; the last one is freed after
        // the loop.
        g_free(previous);
        previous = people;
    }
    g_free(previous);
    return ordered;
}

} // namespace

int main(int argc, char **argv)
{
    // A non-numeric argument gives 0 rooms.
    const size_t rooms = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 30000;
    LiveClient client;
    if (!client.start_or_report())
        return 1;
    // Room i has i % 100 people, so the counts have one and two digits.
    client.net().create_rooms(rooms, "room", 0);
    // Only every 97th room is populated, for example rooms 1, 98 and 195 with 1, 98 and 95 people.
    // The "p<i>_" prefix keeps each room's people apart.
    for (size_t i = 1; i <= rooms; i += 97)
        client.net().populate_room("#room" + std::to_string(i), i % 100,
                                   "p" + std::to_string(i) + "_");

    // The baseline and peak reset come just before LIST, so the reported peak counts only the
    // listing work.
    const MemoryStatus before = memory_status();
    reset_peak_memory();
    // arrival_us() later gives the time this reply line arrived; it is the start of every "321 ->"
    // figure.
    watch_arrival(" 321 alice ");
    const std::int64_t list_sent = now_us();
    client.send("LIST");

    // Stays 0 until the store exists.
    auto row_count = [] {
        return app_state.channel_list_store
                   ? size_t(gtk_tree_model_iter_n_children(
                         GTK_TREE_MODEL(app_state.channel_list_store), nullptr))
                   : size_t(0);
    };
    LoopStats filling;
    const bool filled = pump_measured(
        [&] {
            // All three must hold: the window is open, filling has finished, and every room has a
            // row.
            return app_state.channel_list_window && !app_state.channel_list_filling &&
                   row_count() >= rooms;
        },
        1800000, &filling);
    const std::int64_t done = now_us();
    const MemoryStatus after = memory_status();
    LoopStats settling;
    // Settling is measured apart from filling, and the quiet memory is read after it.
    pump_until_quiet(&settling);
    const std::int64_t settled = now_us();
    const MemoryStatus quiet = memory_status();

    std::printf("room list of %zu rooms\n", rooms);
    // On failure the partial row count is printed and the run exits with 1.
    if (!filled) {
        std::printf("  the list did not fill: %zu rows\n", row_count());
        return 1;
    }
    size_t shown = 0;
    const bool ordered = shown_in_order(&shown);
    const std::int64_t first = arrival_us();
    std::printf("  LIST sent -> 321 received:      %.1f ms\n", (first - list_sent) / 1000.0);
    std::printf("  321 -> list filled and sorted:  %.1f ms (%zu rows shown, %s)\n",
                (done - first) / 1000.0, shown, ordered ? "in order" : "NOT in order");
    std::printf("  321 -> main loop quiet:         %.1f ms\n", (settled - first) / 1000.0);
    // Divides by the rooms asked for, not the rows shown.
    std::printf("  per row: %.1f us\n", double(done - first) / double(rooms));
    print_loop("until filled", filling);
    print_loop("until quiet ", settling);
    // All differences are taken from the resident size before LIST, the peak included.
    std::printf("  memory: resident %+ld KiB when filled, %+ld KiB when quiet; peak %+ld KiB "
                "(%ld -> %ld KiB)\n",
                after.rss_kib - before.rss_kib, quiet.rss_kib - before.rss_kib,
                quiet.peak_kib - before.rss_kib, before.rss_kib, quiet.peak_kib);
    return 0;
}
