// Finding text in a view: no regard to case, newest first, on through older and newer
// matches and round at the ends; in a windowed view also matches the store holds but the
// buffer does not, above the window and below it.

#include "qwhtml/gtkqwhtml.h"

#include "qw_test.h"
#include "qwhtml_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// The selected text, and the whole line it stands in.
struct Selection {
    std::string text;
    std::string line;
};

Selection selection_of(GtkQWHtml *view)
{
    GtkTextIter start, end;
    if (!gtk_text_buffer_get_selection_bounds(view->text_buffer, &start, &end))
        return {};
    Selection out;
    char *text = gtk_text_iter_get_text(&start, &end);
    out.text = text;
    g_free(text);
    GtkTextIter line_start = start, line_end = start;
    gtk_text_iter_set_line_offset(&line_start, 0);
    if (!gtk_text_iter_ends_line(&line_end))
        gtk_text_iter_forward_to_line_end(&line_end);
    text = gtk_text_iter_get_text(&line_start, &line_end);
    out.line = text;
    g_free(text);
    return out;
}

// Whether the start of the selection lies within the visible area.
bool selection_in_sight(GtkQWHtml *view)
{
    GtkTextIter start, end;
    if (!gtk_text_buffer_get_selection_bounds(view->text_buffer, &start, &end))
        return false;
    GdkRectangle visible, where;
    gtk_text_view_get_visible_rect(GTK_TEXT_VIEW(view), &visible);
    gtk_text_view_get_iter_location(GTK_TEXT_VIEW(view), &start, &where);
    return where.y >= visible.y && where.y + where.height <= visible.y + visible.height;
}

void append(GtkQWHtml *view, const std::string &markup)
{
    gtk_qwhtml_append_markup(view, ("<br>" + markup).c_str(), OPT_NO_TITLE);
}

std::string lower(const std::string &text)
{
    char *down = g_utf8_strdown(text.c_str(), -1);
    std::string out = down;
    g_free(down);
    return out;
}

bool ends_with(const std::string &text, const std::string &tail)
{
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class Find : public ShownViewTest
{
  protected:
    void show(bool windowed)
    {
        open_view(360, 200, false);
        keep_selection_local(GTK_WIDGET(view));
        gtk_qwhtml_set_windowed(view, windowed);
    }
    // "line N" for each N in [from, from + count), with special lines put in at some N.
    void append_lines(int from, int count, const std::vector<std::pair<int, std::string>> &special)
    {
        for (int i = from; i < from + count; i++) {
            std::string line = "line " + std::to_string(i);
            for (const auto &s : special)
                if (s.first == i)
                    line = s.second;
            append(view, line);
        }
    }
    void wait_for_end(const std::string &last)
    {
        ASSERT_TRUE(pump_until([&] { return ends_with(buffer_text(view), last); }));
        settle(view);
    }
    QwhtmlFindResult find(const char *text, bool older, bool again)
    {
        const QwhtmlFindResult result = gtk_qwhtml_find(view, text, older, again);
        settle(view);
        return result;
    }
};

// One walk through a short conversation, in a plain view and in a windowed one.
struct Step {
    const char *text;
    bool older, again;
    QwhtmlFindResult result;
    const char *line; // the line of the selected match
};

class FindWalk : public Find, public ::testing::WithParamInterface<bool>
{
};

TEST_P(FindWalk, FindsNewestFirstAndGoesOnAndRound)
{
    show(GetParam());
    const char *lines[] = {"alpha one",       "Beta two",          "alpha three <b>bold</b>",
                           "bo<b>b</b> & me", "gamma &amp; delta", "ALPHA four"};
    for (const char *l : lines)
        append(view, l);
    wait_for_end("ALPHA four");

    const Step steps[] = {
        // Typing: the newest match, whatever its case.
        {"a", true, false, QWHTML_FIND_FOUND, "ALPHA four"},
        {"al", true, false, QWHTML_FIND_FOUND, "ALPHA four"},
        {"alpha", true, false, QWHTML_FIND_FOUND, "ALPHA four"},
        // On to older matches, then round from the newest.
        {"alpha", true, true, QWHTML_FIND_FOUND, "alpha three bold"},
        {"alpha", true, true, QWHTML_FIND_FOUND, "alpha one"},
        {"alpha", true, true, QWHTML_FIND_WRAPPED, "ALPHA four"},
        // Newer: round from the oldest, then on.
        {"alpha", false, true, QWHTML_FIND_WRAPPED, "alpha one"},
        {"alpha", false, true, QWHTML_FIND_FOUND, "alpha three bold"},
        // Typing on from a match keeps it while it still matches.
        {"alpha t", true, false, QWHTML_FIND_FOUND, "alpha three bold"},
        // Typing on to text only an older line has goes back to it.
        {"alpha o", true, false, QWHTML_FIND_FOUND, "alpha one"},
        // Text across formatting, and an entity, as the reader sees them.
        {"bob & me", true, false, QWHTML_FIND_WRAPPED, "bob & me"},
        {"MA & DEL", true, false, QWHTML_FIND_WRAPPED, "gamma & delta"},
        {"three bold", true, false, QWHTML_FIND_FOUND, "alpha three bold"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(std::string(step.text) + (step.older ? " older" : " newer") +
                     (step.again ? " again" : ""));
        EXPECT_EQ(find(step.text, step.older, step.again), step.result);
        const Selection s = selection_of(view);
        EXPECT_EQ(lower(s.text), lower(step.text));
        EXPECT_EQ(s.line, step.line);
    }

    // Nothing to find: no match, and the last one stays selected.
    EXPECT_EQ(find("zeta", true, false), QWHTML_FIND_NONE);
    EXPECT_EQ(selection_of(view).line, "alpha three bold");
    EXPECT_EQ(find("", true, false), QWHTML_FIND_NONE);
}

INSTANTIATE_TEST_SUITE_P(Views, FindWalk, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "Windowed" : "Plain";
                         });

TEST_F(Find, AMatchOnlyTheStoreHoldsIsBroughtInAndShown)
{
    show(true);
    append_lines(0, 6000, {{3, "the Needle in the haystack"}});
    wait_for_end("line 5999");
    ASSERT_EQ(buffer_text(view).find("Needle"), std::string::npos)
        << "the window still holds the oldest lines";

    EXPECT_EQ(find("needle", true, false), QWHTML_FIND_FOUND);
    EXPECT_EQ(selection_of(view).text, "Needle");
    EXPECT_EQ(selection_of(view).line, "the Needle in the haystack");
    EXPECT_TRUE(selection_in_sight(view));

    // The only match: going on comes round to it again, from either side.
    EXPECT_EQ(find("needle", true, true), QWHTML_FIND_WRAPPED);
    EXPECT_EQ(selection_of(view).line, "the Needle in the haystack");
    EXPECT_EQ(find("needle", false, true), QWHTML_FIND_WRAPPED);
    EXPECT_EQ(selection_of(view).line, "the Needle in the haystack");
    EXPECT_TRUE(selection_in_sight(view));

    // The lines after it come in below as the reader scrolls down, as after scrolling back.
    GtkAdjustment *adj = GTK_TEXT_VIEW(view)->vadjustment;
    for (int i = 0; i < 200 && buffer_text(view).find("line 5999") == std::string::npos; i++) {
        gtk_adjustment_set_value(adj,
                                 gtk_adjustment_get_upper(adj) - gtk_adjustment_get_page_size(adj));
        settle(view);
    }
    EXPECT_NE(buffer_text(view).find("line 5999"), std::string::npos);
}

TEST_F(Find, MatchesFarApartAreWalkedInOrderAcrossTheStore)
{
    show(true);
    const std::vector<std::pair<int, std::string>> special = {{10, "marker ten"},
                                                              {2500, "MARKER 2500"},
                                                              {5200, "a marker at 5200"},
                                                              {7990, "marker 7990"}};
    append_lines(0, 8000, special);
    wait_for_end("line 7999");

    const char *older[] = {"marker 7990", "a marker at 5200", "MARKER 2500", "marker ten"};
    EXPECT_EQ(find("marker", true, false), QWHTML_FIND_FOUND);
    EXPECT_EQ(selection_of(view).line, older[0]);
    for (int i = 1; i < 4; i++) {
        EXPECT_EQ(find("marker", true, true), QWHTML_FIND_FOUND);
        EXPECT_EQ(selection_of(view).line, older[i]);
        EXPECT_TRUE(selection_in_sight(view)) << older[i];
    }
    EXPECT_EQ(find("marker", true, true), QWHTML_FIND_WRAPPED);
    EXPECT_EQ(selection_of(view).line, older[0]);
    EXPECT_EQ(find("marker", false, true), QWHTML_FIND_WRAPPED);
    EXPECT_EQ(selection_of(view).line, older[3]);
    EXPECT_EQ(find("marker", false, true), QWHTML_FIND_FOUND);
    EXPECT_EQ(selection_of(view).line, older[2]);
    EXPECT_EQ(find("nowhere at all", true, true), QWHTML_FIND_NONE);
}

TEST_F(Find, AMatchAmongLinesHeldBackForAReaderScrolledBackIsFound)
{
    show(true);
    append_lines(0, 300, {});
    wait_for_end("line 299");
    GtkAdjustment *adj = GTK_TEXT_VIEW(view)->vadjustment;
    gtk_adjustment_set_value(
        adj, (gtk_adjustment_get_upper(adj) - gtk_adjustment_get_page_size(adj)) / 2);
    settle(view);
    append_lines(300, 3000, {{3100, "breaking news"}});
    pump_for(200);
    settle(view);
    ASSERT_EQ(buffer_text(view).find("breaking"), std::string::npos) << "the lines were not held";

    EXPECT_EQ(find("news", true, false), QWHTML_FIND_FOUND);
    EXPECT_EQ(selection_of(view).line, "breaking news");
    EXPECT_TRUE(selection_in_sight(view));
}

// A new line does not take the reader away from the match they went to.
TEST_F(Find, TheReaderStaysAtTheMatchWhileLinesArrive)
{
    show(true);
    append_lines(0, 400, {{50, "quiet words"}});
    wait_for_end("line 399");
    ASSERT_EQ(find("quiet", true, false), QWHTML_FIND_FOUND);
    ASSERT_TRUE(selection_in_sight(view));
    append_lines(400, 20, {});
    pump_for(200);
    settle(view);
    EXPECT_TRUE(selection_in_sight(view));
}

TEST_F(Find, ClearingForgetsTheMatch)
{
    show(true);
    append_lines(0, 10, {{2, "first words"}, {8, "last words"}});
    wait_for_end("line 9");
    ASSERT_EQ(find("words", true, false), QWHTML_FIND_FOUND);
    ASSERT_EQ(find("words", true, true), QWHTML_FIND_FOUND);
    ASSERT_EQ(selection_of(view).line, "first words");
    gtk_qwhtml_clear_all(view);
    append_lines(0, 3, {{1, "other words"}});
    wait_for_end("line 2");
    EXPECT_EQ(find("words", true, true), QWHTML_FIND_FOUND);
    EXPECT_EQ(selection_of(view).line, "other words");
}

} // namespace
