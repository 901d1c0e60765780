// Appending a long history to a conversation display: the time per append at the start
// and at the end of 20,000 messages, and the memory the history costs.
//
//   xvfb-run -a ./bench/qw_bench_qwhtml_append [messages] [link|nolink|colours]
//
// "link" (the default) gives every message a detected link of its own; "nolink" leaves
// it out, to tell its cost from the rest; "colours" has no link but a sender who writes
// every message in a colour never used before (50,000 of them: 0x000000 + 337 * n), the
// way a hostile or playful client could. The view makes one tag per distinct colour.

#include "bench_app.h"
#include "qwhtml/gtkqwhtml.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{

using Clock = std::chrono::steady_clock;

long resident_kib()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// What the display pipeline hands the view for one message: a coloured bold sender, a
// coloured word and a detected link.
enum class Mode { link, nolink, colours };

std::string message(int n, Mode mode)
{
    std::string url = "http://www.quillwave.example/page/" + std::to_string(n);
    char colour[8] = "FF0000";
    if (mode == Mode::colours)
        g_snprintf(colour, sizeof colour, "%06X", (n % 50000) * 337 % 0x1000000);
    return "<br><font color=\"#0000ff\"><b>nick" + std::to_string(n % 40) +
           ":</b></font> hello <font color=\"" + colour + "\">world</font>, see " +
           (mode == Mode::link ? "<a href=\"" + url + "\">" + url + "</a>" : url) + " for more";
}

struct Window {
    double append_us = 0; // the append call alone
    double total_us = 0;  // the append and the main-loop work it causes (layout, scroll)
    int count = 0;
};

} // namespace

int main(int argc, char **argv)
{
    int messages = argc > 1 ? std::atoi(argv[1]) : 20000;
    const std::string mode_name = argc > 2 ? argv[2] : "link";
    const Mode mode = mode_name == "nolink"    ? Mode::nolink
                      : mode_name == "colours" ? Mode::colours
                                               : Mode::link;
    const int window = 1000;
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no display: run under xvfb-run\n");
        return 1;
    }
    GtkWidget *top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(top), 600, 400);
    GtkWidget *scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                   GTK_POLICY_ALWAYS);
    GtkQWHtml *view = GTK_QWHTML(gtk_qwhtml_new());
    gtk_qwhtml_set_editable(view, FALSE);
    gtk_container_add(GTK_CONTAINER(scrolled), GTK_WIDGET(view));
    gtk_container_add(GTK_CONTAINER(top), scrolled);
    gtk_widget_show_all(top);
    bench_pump();

    long rss_before = resident_kib();
    Window first, last;
    auto start_all = Clock::now();
    for (int i = 0; i < messages; i++) {
        std::string html = message(i, mode);
        auto t0 = Clock::now();
        gtk_qwhtml_append_markup(view, html.c_str(), OPT_NO_TITLE | OPT_SMOOTH_SCROLL);
        gtk_qwhtml_close_formats(view, nullptr);
        auto t1 = Clock::now();
        bench_pump();
        auto t2 = Clock::now();
        Window *w = i < window ? &first : i >= messages - window ? &last : nullptr;
        if (w) {
            w->append_us += std::chrono::duration<double, std::micro>(t1 - t0).count();
            w->total_us += std::chrono::duration<double, std::micro>(t2 - t0).count();
            w->count++;
        }
    }
    double all_s = std::chrono::duration<double>(Clock::now() - start_all).count();
    long rss_after = resident_kib();

    std::printf("messages            %d (%s)\n", messages, mode_name.c_str());
    std::printf("first %d: append %.1f us, with main loop %.1f us per message\n", first.count,
                first.append_us / first.count, first.total_us / first.count);
    std::printf("last  %d: append %.1f us, with main loop %.1f us per message\n", last.count,
                last.append_us / last.count, last.total_us / last.count);
    std::printf("all messages        %.2f s\n", all_s);
    std::printf(
        "memory              %ld KiB resident before, %ld KiB after, %.2f KiB per message\n",
        rss_before, rss_after, double(rss_after - rss_before) / messages);
    std::printf("buffer              %d characters, %d lines, %d tags\n",
                gtk_text_buffer_get_char_count(view->text_buffer),
                gtk_text_buffer_get_line_count(view->text_buffer),
                gtk_text_tag_table_get_size(gtk_text_buffer_get_tag_table(view->text_buffer)));
    gtk_widget_destroy(top);
    return 0;
}
