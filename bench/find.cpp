// Finding text in a conversation of 100,000 messages, through its find bar.
//
//   xvfb-run -a ./bench/qw_bench_find [messages]
//
// A mapped room is given `messages` messages (100,000 by default) the way the display
// shows them, one of them the oldest holding a word no other has. Then the find bar is
// opened and text is typed into it: the time from the entry's change until the match is
// selected, the window around it filled and the view drawn again, for a match only the
// oldest message holds (the whole store searched, the window moved to the far end), for
// text nothing holds (the whole store searched), for the newest match of a word every
// message has, and for Return on to the next older one.

#include "bench_app.h"
#include "conversation/chat_cont.h"
#include "conversation/display.h"
#include "conversation/find_bar.h"
#include "qwhtml/gtkqwhtml.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gdk/gdkkeysyms.h>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// From the action until the main loop is idle again: the view's redrawing and laying out
// run in idle callbacks, so the view has been drawn by then.
double time_until_idle(ChatCont *room, void (*action)(ChatCont *, const char *), const char *text)
{
    const auto start = Clock::now();
    action(room, text);
    bench_pump();
    gdk_flush();
    return ms_since(start);
}

void type(ChatCont *room, const char *text)
{
    gtk_entry_set_text(GTK_ENTRY(room->find_entry), text);
}

void press_return(ChatCont *room, const char *)
{
    GdkEvent *event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(room->find_entry->window));
    event->key.keyval = GDK_Return;
    event->key.time = GDK_CURRENT_TIME;
    gtk_widget_event(room->find_entry, event);
    gdk_event_free(event);
}

std::string selected(ChatCont *room)
{
    GtkTextBuffer *buffer = GTK_QWHTML(room->output_view)->text_buffer;
    GtkTextIter start, end;
    if (!gtk_text_buffer_get_selection_bounds(buffer, &start, &end))
        return "(nothing)";
    gtk_text_iter_set_line_offset(&start, 0);
    if (!gtk_text_iter_ends_line(&end))
        gtk_text_iter_forward_to_line_end(&end);
    char *text = gtk_text_iter_get_text(&start, &end);
    std::string out = text;
    g_free(text);
    return out;
}

struct Case {
    const char *name;
    void (*action)(ChatCont *, const char *);
    const char *text;
    bool reset; // from the newest line, as a new search
};

} // namespace

int main(int argc, char **argv)
{
    const int messages = argc > 1 ? std::atoi(argv[1]) : 100000;
    BenchApp app;
    if (!app.started())
        return 1;

    ChatCont *room = chat_cont_new("bench", nullptr, CHAT_CONT_ROOM);
    bench_pump();
    const auto fill_start = Clock::now();
    for (int i = 0; i < messages; i++) {
        const std::string text = i == 0 ? "the oldest message holds a zebra"
                                        : "message number " + std::to_string(i) +
                                              " with a few words of ordinary chat in it";
        chat_cont_show_message(room, "nick" + std::to_string(i % 40), text);
        if (i % 100 == 99)
            bench_pump();
    }
    bench_pump();
    std::printf("%d messages shown in %.0f ms\n", messages, ms_since(fill_start));
    find_bar_open(room);
    bench_pump();

    const Case cases[] = {
        {"a match only the oldest message holds", type, "zebra", true},
        {"text nothing holds", type, "no such words", true},
        {"the newest match of a word every message has", type, "ordinary", true},
        {"Return: the next older match", press_return, nullptr, false},
    };
    const int rounds = 5;
    for (const Case &c : cases) {
        std::vector<double> times;
        std::string match;
        for (int r = 0; r < rounds; r++) {
            if (c.reset) {
                type(room, "");
                gtk_qwhtml_find_reset(GTK_QWHTML(room->output_view));
                // Back to the newest lines, as a reader at the end would be.
                gtk_qwhtml_scroll_to_end(GTK_QWHTML(room->output_view), FALSE);
                bench_pump();
            }
            times.push_back(time_until_idle(room, c.action, c.text));
            match = selected(room);
        }
        std::sort(times.begin(), times.end());
        std::printf("%-48s median %6.1f ms, worst %6.1f ms  (%s; %s)\n", c.name, times[rounds / 2],
                    times.back(), gtk_label_get_text(GTK_LABEL(room->find_status)),
                    match.substr(0, 40).c_str());
    }

    gtk_widget_destroy(room->root);
    bench_pump();
    return 0;
}
