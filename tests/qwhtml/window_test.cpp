// A windowed view: its buffer holds a window over the store of everything appended.
// Bursts of every size, a reader scrolled back, a hidden view, and the older lines the
// reader brings back by scrolling to the top, with their selection, links and smileys.

#include "qwhtml/gtkqwhtml.h"
#include "qwhtml/gtkqwhtml_private.h"
#include "qwhtml/smiley_limits.h"
#include "qwhtml/smiley_table.h"

#include "qw_test.h"
#include "qwhtml_fixture.h"
#include "runtime/app_state.h"

#include <gtest/gtest.h>

#include <atk/atk.h>

#include <functional>
#include <string>

namespace
{

std::string line_text(int n)
{
    return "line " + std::to_string(n);
}

void append_lines(GtkQWHtml *view, int from, int count)
{
    for (int i = from; i < from + count; i++) {
        std::string line = "<br>" + line_text(i);
        gtk_qwhtml_append_markup(view, line.c_str(), OPT_NO_TITLE | OPT_SMOOTH_SCROLL);
    }
}

bool ends_with(const std::string &text, const std::string &tail)
{
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

GtkAdjustment *adjustment(GtkQWHtml *view)
{
    return GTK_TEXT_VIEW(view)->vadjustment;
}

double bottom(GtkQWHtml *view)
{
    GtkAdjustment *adj = adjustment(view);
    return gtk_adjustment_get_upper(adj) - gtk_adjustment_get_page_size(adj);
}

// The text of the lines the visible area shows, the first one wholly.
std::string visible_text(GtkQWHtml *view)
{
    GtkTextView *text_view = GTK_TEXT_VIEW(view);
    GdkRectangle visible;
    gtk_text_view_get_visible_rect(text_view, &visible);
    GtkTextIter top, end;
    int y = 0;
    gtk_text_view_get_line_at_y(text_view, &top, visible.y, &y);
    if (y < visible.y)
        gtk_text_iter_forward_line(&top);
    gtk_text_view_get_line_at_y(text_view, &end, visible.y + visible.height - 1, &y);
    gtk_text_iter_forward_to_line_end(&end);
    char *text = gtk_text_buffer_get_text(view->text_buffer, &top, &end, FALSE);
    std::string out = text;
    g_free(text);
    return out;
}

// The first line of text wholly visible (the empty line a buffer starts with skipped).
std::string first_visible_line(GtkQWHtml *view)
{
    std::string text = visible_text(view);
    std::size_t start = text.find_first_not_of('\n');
    if (start == std::string::npos)
        return "";
    return text.substr(start, text.find('\n', start) - start);
}

int buffer_lines(GtkQWHtml *view)
{
    return gtk_text_buffer_get_line_count(view->text_buffer);
}

class WindowedView : public ShownViewTest
{
  protected:
    void SetUp() override
    {
        ShownViewTest::SetUp();
        qwhtml_smiley_burst_reset();
    }
    void show(int width = 320, int height = 200)
    {
        open_view(width, height, false);
        gtk_qwhtml_set_windowed(view, TRUE);
    }
    // Until the buffer ends with the line, and its scroll is over.
    void wait_for_last(int n)
    {
        ASSERT_TRUE(pump_until([&] { return ends_with(buffer_text(view), line_text(n)); }))
            << "the buffer ends with: " << buffer_text(view).substr(buffer_text(view).size() - 40);
        settle(view);
    }
    // Scrolls to the top and lets the view bring back what it brings back.
    void scroll_to_top()
    {
        gtk_adjustment_set_value(adjustment(view), 0);
        settle(view);
    }
};

// A reader at the end sees the last line of a burst of any size; the buffer keeps a
// window of a big one, with no line missing at its end.
class WindowedBurst : public WindowedView, public ::testing::WithParamInterface<int>
{
};

TEST_P(WindowedBurst, AReaderAtTheEndFollowsToTheLastLine)
{
    const int count = GetParam();
    show();
    append_lines(view, 0, count);
    wait_for_last(count - 1);

    const std::string text = buffer_text(view);
    EXPECT_TRUE(ends_with(visible_text(view), line_text(count - 1)));
    EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(adjustment(view)), bottom(view));
    if (count > 1) {
        EXPECT_NE(text.find(line_text(count - 2) + "\n" + line_text(count - 1)), std::string::npos);
    }
    // Far fewer lines than the burst, but a screenful at least.
    EXPECT_LE(buffer_lines(view), 1200);
    EXPECT_GE(buffer_lines(view), std::min(count, 15));
}

INSTANTIATE_TEST_SUITE_P(Sizes, WindowedBurst, ::testing::Values(1, 40, 300, 5000));

TEST_F(WindowedView, AReaderScrolledBackStaysWhileLinesArriveAndFindsTheNextOnesBelow)
{
    show();
    append_lines(view, 0, 300);
    wait_for_last(299);
    gtk_adjustment_set_value(adjustment(view), bottom(view) / 2);
    settle(view);
    const double value = gtk_adjustment_get_value(adjustment(view));
    ASSERT_GT(value, 0);
    const std::string seen = visible_text(view);

    append_lines(view, 300, 10000);
    pump_for(300);
    settle(view);
    EXPECT_EQ(gtk_adjustment_get_value(adjustment(view)), value);
    EXPECT_EQ(visible_text(view), seen);
    const std::string text = buffer_text(view);
    EXPECT_EQ(text.find(line_text(10299)), std::string::npos) << "the burst was not held back";

    // Down at the bottom of the window, the line after its last one comes in below.
    const std::size_t last_start = text.rfind(line_text(0).substr(0, 5));
    const int last = std::stoi(text.substr(last_start + 5));
    gtk_adjustment_set_value(adjustment(view), bottom(view));
    ASSERT_TRUE(pump_until([&] {
        return buffer_text(view).find(line_text(last) + "\n" + line_text(last + 1)) !=
               std::string::npos;
    }));
    settle(view);
    EXPECT_NE(visible_text(view).find(line_text(last)), std::string::npos)
        << "the reader was moved away from the line they reached";
}

// A view nobody sees takes nothing in; shown again it fills from its store and shows the
// newest line.
struct Hiding {
    const char *name;
    bool in_tab; // a background tab of a notebook, else a hidden window
};

class WindowedHidden : public WindowedView, public ::testing::WithParamInterface<Hiding>
{
};

TEST_P(WindowedHidden, FillsFromTheStoreWhenShown)
{
    GtkWidget *notebook = nullptr;
    if (GetParam().in_tab) {
        shown.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(shown.window), 320, 200);
        notebook = gtk_notebook_new();
        shown.scrolled = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(shown.scrolled), GTK_POLICY_NEVER,
                                       GTK_POLICY_ALWAYS);
        view = GTK_QWHTML(gtk_qwhtml_new());
        gtk_container_add(GTK_CONTAINER(shown.scrolled), GTK_WIDGET(view));
        gtk_notebook_append_page(GTK_NOTEBOOK(notebook), shown.scrolled, nullptr);
        gtk_notebook_append_page(GTK_NOTEBOOK(notebook), gtk_label_new("other"), nullptr);
        gtk_container_add(GTK_CONTAINER(shown.window), notebook);
        gtk_widget_show_all(shown.window);
        ASSERT_TRUE(pump_until([&] { return gtk_qwhtml_is_shown(view); }));
        gtk_qwhtml_set_windowed(view, TRUE);
        settle(view);
    } else {
        show();
    }
    append_lines(view, 0, 10);
    wait_for_last(9);

    if (notebook)
        gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), 1);
    else
        gtk_widget_hide(shown.window);
    ASSERT_TRUE(pump_until([&] { return !gtk_qwhtml_is_shown(view); }));
    const std::string before = buffer_text(view);
    append_lines(view, 10, 500);
    pump_for(150);
    EXPECT_EQ(buffer_text(view), before);

    if (notebook)
        gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), 0);
    else
        gtk_widget_show(shown.window);
    wait_for_last(509);
    EXPECT_TRUE(ends_with(visible_text(view), line_text(509)));
    EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(adjustment(view)), bottom(view));
}

INSTANTIATE_TEST_SUITE_P(Ways, WindowedHidden,
                         ::testing::Values(Hiding{"HiddenWindow", false},
                                           Hiding{"BackgroundTab", true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(WindowedView, ScrollingToTheTopBringsOlderLinesBackAroundTheReadersLine)
{
    show();
    append_lines(view, 0, 2000);
    wait_for_last(1999);
    ASSERT_EQ(buffer_text(view).find(line_text(0) + "\n"), std::string::npos);

    // Each step up keeps the line the reader looked at on the screen, down to the first.
    int steps = 0;
    while (buffer_text(view).find("\n" + line_text(0) + "\n") == std::string::npos &&
           steps++ < 200) {
        gtk_adjustment_set_value(adjustment(view), 0);
        const std::string reading = first_visible_line(view);
        ASSERT_FALSE(reading.empty());
        settle(view);
        const std::string now = visible_text(view);
        EXPECT_NE(now.find(reading + "\n"), std::string::npos)
            << "step " << steps << ": " << reading << " left the screen";
    }
    EXPECT_EQ(buffer_text(view).rfind("\n" + line_text(0) + "\n" + line_text(1) + "\n", 0), 0u);
    scroll_to_top();
    EXPECT_EQ(first_visible_line(view), line_text(0));
}

TEST_F(WindowedView, ASelectionAcrossTheBroughtBackChunkCopiesBothParts)
{
    show();
    append_lines(view, 0, 1000);
    wait_for_last(999);
    gtk_adjustment_set_value(adjustment(view), 0);
    const std::string old_first = [&] {
        std::string text = buffer_text(view);
        std::size_t at = text.find_first_not_of('\n');
        return text.substr(at, text.find('\n', at) - at);
    }();
    const int k = std::stoi(old_first.substr(5));
    settle(view);
    const std::string from = line_text(k - 2), to = line_text(k + 1);
    const std::string text = buffer_text(view);
    ASSERT_NE(text.find(from), std::string::npos) << "nothing came back above " << old_first;

    GtkTextIter start, end;
    gtk_text_buffer_get_iter_at_offset(
        view->text_buffer, &start,
        g_utf8_pointer_to_offset(text.c_str(), text.c_str() + text.find(from)));
    const std::size_t to_at = text.find(to);
    gtk_text_buffer_get_iter_at_offset(
        view->text_buffer, &end,
        g_utf8_pointer_to_offset(text.c_str(), text.c_str() + to_at + to.size()));
    gtk_text_buffer_select_range(view->text_buffer, &start, &end);
    g_signal_emit_by_name(view, "copy-clipboard");
    ASSERT_NE(view->clip_plain, nullptr);
    EXPECT_EQ(std::string(view->clip_plain),
              from + "\n" + line_text(k - 1) + "\n" + old_first + "\n" + to);
}

TEST_F(WindowedView, LinksAndSmileysOfBroughtBackLinesWork)
{
    show();
    static GList *table = nullptr;
    if (!table)
        table = smiley_table_append(nullptr, (std::string(QW_BUILD_DIR) + "/").c_str());
    gtk_qwhtml_add_smileys(view, table);
    app_state.animated_image_count = 0;
    for (int i = 0; i < 600; i++) {
        const std::string url = "https://example.org/" + std::to_string(i);
        const std::string line = "<br>see <A HREF=\"" + url + "\">" + url + "</A> :)";
        gtk_qwhtml_append_markup(view, line.c_str(), OPT_NO_TITLE | OPT_SMOOTH_SCROLL);
    }
    ASSERT_TRUE(pump_until([&] { return buffer_text(view).find("/599 ") != std::string::npos; }));
    settle(view);
    ASSERT_EQ(buffer_text(view).find("/0 "), std::string::npos);
    while (buffer_text(view).find("example.org/0 ") == std::string::npos) {
        const int first = buffer_lines(view);
        scroll_to_top();
        ASSERT_GT(buffer_lines(view), first) << "nothing came back";
    }

    GtkTextIter at, match_end;
    gtk_text_buffer_get_start_iter(view->text_buffer, &at);
    ASSERT_TRUE(gtk_text_iter_forward_search(&at, "https://example.org/3 ",
                                             GTK_TEXT_SEARCH_TEXT_ONLY, &at, &match_end, nullptr));
    GtkTextTag *link = qwhtml_link_tag_at(&at);
    ASSERT_NE(link, nullptr);
    EXPECT_STREQ(static_cast<const char *>(g_object_get_data(G_OBJECT(link), "link_url")),
                 "https://example.org/3");
    GtkTextChildAnchor *anchor = gtk_text_iter_get_child_anchor(&match_end);
    ASSERT_NE(anchor, nullptr) << "the smiley did not come back";
    GList *widgets = gtk_text_child_anchor_get_widgets(anchor);
    EXPECT_EQ(g_list_length(widgets), 1u);
    g_list_free(widgets);
    EXPECT_STREQ(
        static_cast<const char *>(g_object_get_data(G_OBJECT(anchor), "gtkqwhtml_plaintext")),
        ":)");
}

TEST_F(WindowedView, TheAccessibleTextAfterABurstEndsWithTheLastLine)
{
    g_object_set(gtk_settings_get_default(), "gtk-modules", "gail", nullptr);
    show();
    AtkObject *accessible = gtk_widget_get_accessible(GTK_WIDGET(view));
    ASSERT_TRUE(ATK_IS_TEXT(accessible)) << "no accessibility module";
    append_lines(view, 0, 3000);
    wait_for_last(2999);
    char *text = atk_text_get_text(ATK_TEXT(accessible), 0, -1);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(ends_with(text, line_text(2998) + "\n" + line_text(2999)));
    g_free(text);
}

// What the log is told is still open at the end of pieces the buffer has not taken yet.
struct OpenCase {
    const char *name;
    const char *markup;
    guint flags;      // CURSOR_ bits open at the end
    bool colour_open; // a text colour still open
};

class WindowedOpenFormats : public WindowedView, public ::testing::WithParamInterface<OpenCase>
{
};

TEST_P(WindowedOpenFormats, AreKnownWhileThePiecesWait)
{
    show();
    append_lines(view, 0, 200); // more than a frame takes at once: the rest wait
    gtk_qwhtml_append_markup(view, GetParam().markup, OPT_NO_TITLE);
    const CursorFormat *open = gtk_qwhtml_open_formats(view);
    EXPECT_EQ(open->flags, GetParam().flags);
    EXPECT_EQ(open->fore_color != nullptr, GetParam().colour_open);
    gtk_qwhtml_close_formats(view, nullptr);
    EXPECT_EQ(gtk_qwhtml_open_formats(view)->flags, 0u);
    // The closing is kept in its place: the next line is plain.
    gtk_qwhtml_append_markup(view, "<br>after", OPT_NO_TITLE);
    gtk_qwhtml_flush(view);
    EXPECT_TRUE(ends_with(describe_buffer(view), "\nafter"));
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, WindowedOpenFormats,
    ::testing::Values(OpenCase{"Plain", "<br>plain", 0, false},
                      OpenCase{"Closed", "<br><B>bold</B> <FONT COLOR=\"red\">red</FONT>", 0,
                               false},
                      OpenCase{"BoldLeftOpen", "<br><B>bold", CURSOR_BOLD, false},
                      OpenCase{"ColourLeftOpen", "<br><B>b</B><FONT COLOR=\"red\">red", 0, true},
                      // A closing tag without its opening one switches the format on.
                      OpenCase{"StrayClosingTag", "<br>x</B>", CURSOR_BOLD, false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
