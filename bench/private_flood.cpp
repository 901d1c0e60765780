// A flood of private messages, each from a sender the user has no conversation with:
// how many conversations it opens, the client's peak memory, and the time until the
// main loop is quiet again.
//
//   xvfb-run -a ./bench/qw_bench_private_flood [senders]

#include "live_client.h"

#include "conversation/chat_cont.h"
#include "runtime/app_state.h"

#include <cstdio>
#include <cstdlib>
#include <gtk/gtk.h>

namespace
{

// A dialog that reports the flood is answered at once, as a user would close it.
gboolean answer_dialogs(gpointer)
{
    GList *all = gtk_window_list_toplevels();
    for (GList *l = all; l; l = l->next)
        if (GTK_IS_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
            const char *title = gtk_window_get_title(GTK_WINDOW(l->data));
            std::printf("  dialog: %s\n", title ? title : "");
            gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_CANCEL);
            gtk_widget_hide(GTK_WIDGET(l->data));
        }
    g_list_free(all);
    return TRUE;
}

size_t private_conversations()
{
    size_t n = 0;
    for (ChatCont *c : app_state.conversations)
        n += c->kind == CHAT_CONT_PRIVATE;
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    const size_t senders = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50000;
    LiveClient client;
    if (!client.start_or_report())
        return 1;
    Connection *conn = client.connection();
    const std::optional<testnet::ClientId> found = client.net().client_by_nick("alice");
    const testnet::ClientId id = found.value_or(0);
    if (!conn || !found) {
        std::fprintf(stderr, "no client on the network\n");
        return 1;
    }
    GSource *answerer = g_timeout_source_new(100);
    g_source_set_can_recurse(answerer, TRUE);
    g_source_set_callback(answerer, answer_dialogs, nullptr, nullptr);
    g_source_attach(answerer, nullptr);

    const MemoryStatus before = memory_status();
    reset_peak_memory();
    const std::string last = "the last of the flood";
    watch_arrival(last);
    const std::int64_t start = now_us();
    // Straight from the server's side of the socket, many lines per write, as a hostile
    // server (or a botnet through a real one) would send them.
    std::string chunk;
    for (size_t i = 0; i < senders; ++i) {
        chunk += ":flood" + std::to_string(i) + "!f@flood.example PRIVMSG alice :" +
                 (i + 1 == senders ? last : "hello number " + std::to_string(i)) + "\r\n";
        if (chunk.size() > 60000 || i + 1 == senders) {
            client.net().send_bytes(id, chunk);
            chunk.clear();
        }
    }
    LoopStats flood;
    const bool arrived = pump_measured(
        [] { return arrival_us() != 0 && app_state.event_queue.empty(); }, 4 * 3600 * 1000, &flood);
    const std::int64_t drained = now_us();
    LoopStats settling;
    pump_until_quiet(&settling);
    // The report of held-back messages comes once the flood is quiet.
    pump_measured([] { return false; }, 3000, &settling);
    const std::int64_t quiet = now_us();
    const MemoryStatus after = memory_status();

    std::printf("private flood: %zu messages from %zu new senders\n", senders, senders);
    if (!arrived) {
        std::printf("  the flood did not drain in time\n");
        return 1;
    }
    std::printf("  private conversations opened: %zu\n", private_conversations());
    std::printf("  first line sent -> last event run: %.1f s\n", (drained - start) / 1e6);
    std::printf("  first line sent -> main loop quiet: %.1f s\n", (quiet - start) / 1e6);
    print_loop("flood   ", flood);
    print_loop("settling", settling);
    std::printf("  memory: VmHWM %ld KiB (resident before %ld KiB, after %ld KiB; peak %+ld KiB)\n",
                after.peak_kib, before.rss_kib, after.rss_kib, after.peak_kib - before.rss_kib);
    std::fflush(stdout);
    g_source_destroy(answerer);
    g_source_unref(answerer);
    return 0;
}
