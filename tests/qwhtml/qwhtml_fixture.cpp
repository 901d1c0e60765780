/*
 * Shared helpers for the view tests. ensure_gtk opens the display once per process.
 * describe_buffer and buffer_text turn the buffer into strings that tests compare. CriticalCapture
 * records critical log messages while it is in scope. QwhtmlViewTest builds a fresh unshown view
 * for each test, while ShownViewTest and show_view put one in a mapped window and pump the main
 * loop until layout and scrolling have settled. describe_buffer walks the buffer character by
 * character, sorts each character's tag labels and merges neighbours whose labels are equal.
 */
#include "qwhtml_fixture.h"

#include "qw_test.h"
#include "qwhtml/smiley_limits.h"

#include <algorithm>

// The flag is set only after a successful init, so without a display every later call fails again.
// ASSERT in a void helper returns only from the helper, so callers must check HasFatalFailure
// themselves.
void ensure_gtk()
{
    static bool ready = false;
    if (!ready) {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run";
        ready = true;
    }
}

// A link tag is labelled by the URL stored on it under "link_url", not by its name, which begins
// with "LINK ". An unnamed tag shows as "?".
static std::string tag_label(GtkTextTag *tag)
{
    std::string name = tag->name ? tag->name : "?";
    if (name.rfind("LINK ", 0) == 0) {
        auto *url = static_cast<const char *>(g_object_get_data(G_OBJECT(tag), "link_url"));
        return std::string("LINK=") + (url ? url : "");
    }
    return name;
}

std::string describe_buffer(GtkQWHtml *view)
{
    GtkTextIter iter;
    gtk_text_buffer_get_start_iter(view->text_buffer, &iter);
    // Runs in buffer order: the text, then its sorted labels joined by commas.
    std::vector<std::pair<std::string, std::string>> runs; // text, tags
    while (!gtk_text_iter_is_end(&iter)) {
        std::vector<std::string> names;
        GSList *tags = gtk_text_iter_get_tags(&iter);
        for (GSList *l = tags; l; l = l->next)
            names.push_back(tag_label(GTK_TEXT_TAG(l->data)));
        g_slist_free(tags);
        // Sorting keeps the label order independent of the order gtk_text_iter_get_tags reports.
        std::sort(names.begin(), names.end());
        std::string joined;
        for (const std::string &n : names)
            joined += (joined.empty() ? "" : ",") + n;

        gunichar c = gtk_text_iter_get_char(&iter);
        char utf8[8];
        // An embedded child sits in the buffer as U+FFFC and prints as "#". Any other character is
        // re-encoded as UTF-8, which needs at most six bytes, so the eight-byte array is enough.
        std::string text = c == 0xFFFC ? "#" : std::string(utf8, g_unichar_to_utf8(c, utf8));
        // A character extends the previous run only when its joined label string is exactly the
        // same. Otherwise it starts a new run.
        if (!runs.empty() && runs.back().second == joined)
            runs.back().first += text;
        else
            runs.emplace_back(text, joined);
        gtk_text_iter_forward_char(&iter);
    }
    std::string out;
    for (const auto &run : runs) {
        if (!out.empty())
            out += "|";
        out += run.first;
        if (!run.second.empty())
            out += "{" + run.second + "}";
    }
    return out;
}

std::string buffer_text(GtkQWHtml *view)
{
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(view->text_buffer, &start, &end);
    // With TRUE the slice keeps hidden text, and it keeps U+FFFC for each embedded child.
    char *text = gtk_text_buffer_get_slice(view->text_buffer, &start, &end, TRUE);
    std::string out = text;
    g_free(text);
    return out;
}

CriticalCapture::CriticalCapture()
{
    // Registered for the null domain, so only critical messages logged without a domain reach this
    // handler.
    id_ = g_log_set_handler(
        nullptr, GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
        handler, this);
}

CriticalCapture::~CriticalCapture()
{
    // After removal, critical messages go back to whatever handled them before.
    g_log_remove_handler(nullptr, id_);
}

void CriticalCapture::handler(const char *, GLogLevelFlags, const char *message, gpointer data)
{
    // The user data given at registration is the capture itself.
    static_cast<CriticalCapture *>(data)->messages_.push_back(message);
}

ShownView show_view(int width, int height, bool editable)
{
    ShownView shown;
    shown.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(shown.window), width, height);
    shown.scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    // No horizontal scrollbar, and the vertical one is shown at all times.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(shown.scrolled), GTK_POLICY_NEVER,
                                   GTK_POLICY_ALWAYS);
    shown.view = GTK_QWHTML(gtk_qwhtml_new());
    gtk_qwhtml_set_editable(shown.view, editable);
    gtk_container_add(GTK_CONTAINER(shown.scrolled), GTK_WIDGET(shown.view));
    gtk_container_add(GTK_CONTAINER(shown.window), shown.scrolled);
    gtk_widget_show_all(shown.window);
    // Returns only after the view is mapped and settle has run, so callers see laid-out text.
    pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(shown.view)); });
    settle(shown.view);
    return shown;
}

void ShownViewTest::SetUp()
{
    ensure_gtk();
}

void ShownViewTest::TearDown()
{
    // The window is null when open_view was never called. Destroying the window also destroys the
    // view inside it.
    if (shown.window)
        gtk_widget_destroy(shown.window);
    // Lets queued destroy work run before the next test starts.
    pump_pending();
}

void ShownViewTest::open_view(int width, int height, bool editable)
{
    shown = show_view(width, height, editable);
    view = shown.view;
}

void settle(GtkQWHtml *view)
{
    // A short fixed pump comes first, then a wait of up to 5000 for scroll_source to clear, then
    // any work still pending.
    pump_for(50);
    pump_until([&] { return view->scroll_source == 0; }, 5000);
    pump_pending();
}

void QwhtmlViewTest::SetUp()
{
    ensure_gtk();
    // ensure_gtk's ASSERT leaves only that helper, so stop here when there is no display. view
    // then stays null for TearDown.
    if (HasFatalFailure())
        return;
    // The burst window is shared by every view; each test starts with a fresh one.
    qwhtml_smiley_burst_reset();
    view = GTK_QWHTML(gtk_qwhtml_new());
    // The new widget is floating. Sinking it gives the fixture its own reference, which TearDown
    // drops after the destroy.
    g_object_ref_sink(view);
}

void QwhtmlViewTest::TearDown()
{
    // view is still null when SetUp stopped early.
    if (!view)
        return;
    gtk_widget_destroy(GTK_WIDGET(view));
    g_object_unref(view);
}
