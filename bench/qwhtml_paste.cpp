// Pasting HTML into an input box: the time from "paste-clipboard" until the text is in the
// buffer and laid out, for growing sizes of well-formed HTML and of nested tags that are
// never closed, up to 10 MB (which the paste cuts to its limit).
//
//   xvfb-run -a ./bench/qw_bench_qwhtml_paste

#include "bench_app.h"
#include "qwhtml/clipboard.h"
#include "qwhtml/gtkqwhtml.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace
{

using Clock = std::chrono::steady_clock;

std::string offered;

void give(GtkClipboard *, GtkSelectionData *data, guint, gpointer)
{
    gtk_selection_data_set(data, gdk_atom_intern("text/html", FALSE), 8,
                           reinterpret_cast<const guchar *>(offered.data()), gint(offered.size()));
}

std::string repeat_to(const std::string &unit, std::size_t size)
{
    std::string out;
    while (out.size() + unit.size() <= size)
        out += unit;
    return out;
}

// Milliseconds from the paste until the buffer holds text and the main loop is idle.
double paste_ms(GtkQWHtml *view, const std::string &html)
{
    offered = html;
    static const GtkTargetEntry target = {const_cast<char *>("text/html"), 0, 0};
    gtk_clipboard_set_with_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), &target, 1, give,
                                nullptr, nullptr);
    gtk_qwhtml_clear_all(view);
    bench_pump();
    auto start = Clock::now();
    g_signal_emit_by_name(view, "paste-clipboard");
    while (gtk_text_buffer_get_char_count(view->text_buffer) == 0)
        gtk_main_iteration_do(TRUE);
    bench_pump();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no display: run under xvfb-run\n");
        return 1;
    }
    GtkWidget *top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(top), 600, 200);
    GtkWidget *scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    GtkQWHtml *view = GTK_QWHTML(gtk_qwhtml_new());
    gtk_qwhtml_set_editable(view, TRUE);
    gtk_container_add(GTK_CONTAINER(scrolled), GTK_WIDGET(view));
    gtk_container_add(GTK_CONTAINER(top), scrolled);
    gtk_widget_show_all(top);
    bench_pump();

    const std::string closed = "<b><font color=\"#ff0000\">bold red</font></b> and plain<br>";
    const std::string nested = "<b><font color=\"#00ff00\">growing <i";
    std::printf("paste limit %zu bytes\n", std::size_t(QWHTML_PASTE_LIMIT));
    std::printf("%10s %14s %14s\n", "bytes", "closed ms", "nested ms");
    for (std::size_t size : {1024ul, 4096ul, 16384ul, 65536ul, 10ul * 1024 * 1024}) {
        double a = paste_ms(view, repeat_to(closed, size));
        double b = paste_ms(view, repeat_to(nested, size));
        std::printf("%10zu %14.1f %14.1f\n", size, a, b);
    }
    gtk_widget_destroy(top);
    return 0;
}
