// The smiley table, the per-view trie and its matcher, and smiley pictures in the view
// with their burst, animation and freeze limits.

#include "qwhtml/gtkqwhtml.h"
#include "qwhtml/smiley_limits.h"
#include "qwhtml/smiley_table.h"
#include "qwhtml/smiley_trie.h"
#include "runtime/app_state.h"

#include "qw_test.h"
#include "qwhtml_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{

// Base directory for the table's paths. Each entry's file is this prefix plus its "imgs/..." name.
const std::string IMGS_DIR = std::string(QW_SOURCE_DIR) + "/assets/";

TEST(SmileyTable, RowsCodesFilesAndHiddenEntries)
{
    // From a null list, append returns the whole table with file paths built on IMGS_DIR. No
    // picture is loaded yet.
    GList *table = smiley_table_append(nullptr, IMGS_DIR.c_str());
    ASSERT_EQ(g_list_length(table), 119u);
    std::set<std::string> codes, files;
    std::vector<std::string> file_order;
    int hidden = 0;
    for (GList *l = table; l; l = l->next) {
        const Smiley *s = static_cast<const Smiley *>(l->data);
        EXPECT_TRUE(codes.insert(s->code).second) << "twice: " << s->code;
        // A file seen before must belong to the previous row, so all the codes of one picture sit
        // together in the table.
        if (files.insert(s->file).second)
            file_order.push_back(s->file);
        else
            EXPECT_EQ(file_order.back(), s->file) << "group not together: " << s->code;
        hidden += s->hidden;
        EXPECT_EQ(s->image, nullptr) << "images load on first display";
        EXPECT_TRUE(g_file_test(s->file, G_FILE_TEST_EXISTS)) << s->file;
    }
    EXPECT_EQ(files.size(), 86u);
    EXPECT_EQ(hidden, 11);

    struct Row {
        int index;
        const char *code;
        const char *file;
        bool hidden;
    };
    // Spot checks by position: hidden rank entries come first and ~zzz~ is the last of the 119
    // rows.
    const Row rows[] = {
        {0, "~rankchat-owner~", "imgs/chowner2.png", true},
        {5, "~ranknormal-chatter~", "imgs/regular.png", true},
        {6, ":D", "imgs/grin.gif", false},
        {8, ">>:P", "imgs/mean.gif", false},
        {118, "~zzz~", "imgs/zzz.gif", false},
    };
    for (const Row &row : rows) {
        const Smiley *s = static_cast<const Smiley *>(g_list_nth_data(table, row.index));
        EXPECT_STREQ(s->code, row.code);
        EXPECT_EQ(s->file, IMGS_DIR + row.file);
        EXPECT_EQ(bool(s->hidden), row.hidden) << row.code;
    }
    // The four codes of kinda.gif, with their backslashes.
    std::vector<std::string> kinda;
    for (GList *l = table; l; l = l->next) {
        const Smiley *s = static_cast<const Smiley *>(l->data);
        if (g_str_has_suffix(s->file, "/kinda.gif"))
            kinda.push_back(s->code);
    }
    // The C escapes stand for single backslashes, so these are two codes with a backslash and two
    // with a slash.
    EXPECT_EQ(kinda, (std::vector<std::string>{";\\", ":\\", ":/", ";/"}));
    smiley_table_free(table);
}

struct MatchCase {
    const char *text;
    std::size_t length;
};

TEST(SmileyTrie, MatchWalksAsDeepAsItCanWithoutFallingBack)
{
    // Empty entries; only their addresses are compared.
    static Smiley smile{}, wide{}, heart{}, meh{}, amp{};
    SmileyTrieNode *root = smiley_trie_new();
    smiley_trie_enter(root, ":)", &smile);
    smiley_trie_enter(root, ":)))", &wide);
    smiley_trie_enter(root, "<3", &heart);
    smiley_trie_enter(root, ">:|", &meh);
    smiley_trie_enter(root, "a&b", &amp);
    const MatchCase cases[] = {
        {":)", 2},    {":) x", 2},  {":)))", 4},       {":))x", 0},  {":)))x", 4},  {":", 0},
        {"x:)", 0},   {"&lt;3", 5}, {"&LT;3 love", 5}, {"<3", 0},    {"&gt;:|", 6}, {"&gt;:", 0},
        {"&gt;x", 0}, {"&amp;", 0}, {"a&amp;b", 7},    {":)<b>", 2}, {":)&lt;", 2}, {"", 0},
    };
    for (const MatchCase &c : cases)
        EXPECT_EQ(smiley_trie_match(root, c.text), c.length) << c.text;
    // find takes a code's plain text, so "<3" is found here although match needs "&lt;3".
    EXPECT_EQ(smiley_trie_find(root, ":)"), &smile);
    EXPECT_EQ(smiley_trie_find(root, ":))"), nullptr);
    EXPECT_EQ(smiley_trie_find(root, "<3"), &heart);
    // A later code with the same text replaces the earlier entry.
    smiley_trie_enter(root, ":)", &wide);
    EXPECT_EQ(smiley_trie_find(root, ":)"), &wide);
    smiley_trie_free(root);
}

// Views that know the real table, with its pictures.
class SmileyView : public QwhtmlViewTest
{
  protected:
    // The table loads once per process, with paths under the build directory, and stays in the
    // static member across tests. Zeroing animated_image_count starts each test in a fresh
    // animation period.
    void SetUp() override
    {
        QwhtmlViewTest::SetUp();
        if (!table)
            table = smiley_table_append(nullptr, (std::string(QW_BUILD_DIR) + "/").c_str());
        gtk_qwhtml_add_smileys(view, table);
        app_state.animated_image_count = 0;
    }
    void TearDown() override
    {
        QwhtmlViewTest::TearDown();
        // The destroyed pictures' freeze records go now rather than at their next tick.
        qwhtml_freeze_animations_now();
    }
    void append(const std::string &markup)
    {
        gtk_qwhtml_append_markup(view, markup.c_str(), OPT_NO_TITLE);
    }
    // The embedded children in buffer order: their anchor's plain text and the widget
    // shown there (NULL for an empty place).
    std::vector<std::pair<std::string, GtkWidget *>> children()
    {
        std::vector<std::pair<std::string, GtkWidget *>> out;
        GtkTextIter iter;
        gtk_text_buffer_get_start_iter(view->text_buffer, &iter);
        // A do-while checks the first character before stepping; forward_char returns FALSE at the
        // end.
        do {
            if (GtkTextChildAnchor *anchor = gtk_text_iter_get_child_anchor(&iter)) {
                GList *widgets = gtk_text_child_anchor_get_widgets(anchor);
                const char *plain = static_cast<const char *>(
                    g_object_get_data(G_OBJECT(anchor), "gtkqwhtml_plaintext"));
                out.emplace_back(plain ? plain : "", widgets ? GTK_WIDGET(widgets->data) : nullptr);
                // Frees only the list; the widgets belong to the anchor.
                g_list_free(widgets);
            }
        } while (gtk_text_iter_forward_char(&iter));
        return out;
    }
    static GList *table;
};
GList *SmileyView::table = nullptr;

TEST_F(SmileyView, CodesBecomePicturesAndCopyBackAsTheirCodes)
{
    // The escaped codes match, and bold around ~wink~ does not prevent a match, giving four
    // pictures.
    append("<br>hi :) and &gt;:| and &lt;3 <b>~wink~</b>");
    const auto kids = children();
    ASSERT_EQ(kids.size(), 4u);
    const char *expected[] = {":)", ">:|", "<3", "~wink~"};
    for (std::size_t i = 0; i < kids.size(); i++) {
        EXPECT_EQ(kids[i].first, expected[i]);
        ASSERT_NE(kids[i].second, nullptr);
        EXPECT_TRUE(GTK_IS_IMAGE(kids[i].second));
    }
    // In plain text each picture is the single character that buffer_text gives an embedded child.
    EXPECT_EQ(buffer_text(view),
              "\nhi \xef\xbf\xbc and \xef\xbf\xbc and \xef\xbf\xbc \xef\xbf\xbc");
    // The HTML of the range gives the codes as they stood in the markup.
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(view->text_buffer, &start, &end);
    char *html = gtk_qwhtml_get_markup_range(view, &start, &end);
    EXPECT_NE(std::string(html).find("&gt;:|"), std::string::npos) << html;
    g_free(html);
}

TEST_F(SmileyView, BurstBeyondTenIsSwallowedUnlessUnlimited)
{
    // Fifteen codes in one message, while the shared burst allows ten.
    std::string fifteen = "<br>";
    for (int i = 0; i < 15; i++)
        fifteen += ":D ";
    append(fifteen);
    EXPECT_EQ(children().size(), 10u);
    EXPECT_EQ(qwhtml_smiley_burst_count(), 10);
    // Neither picture nor text: fifteen spaces and ten pictures.
    std::string text = buffer_text(view);
    // Codes past the burst are dropped outright rather than left as text.
    EXPECT_EQ(text.find(":D"), std::string::npos);
    // Another view shares the window.
    GtkQWHtml *other = GTK_QWHTML(gtk_qwhtml_new());
    g_object_ref_sink(other);
    gtk_qwhtml_add_smileys(other, table);
    gtk_qwhtml_append_markup(other, ":D", OPT_NO_TITLE);
    // The burst count is shared, so the other view's ":D" is dropped too and its buffer stays
    // empty.
    EXPECT_EQ(buffer_text(other), "");
    // The window's end lets pictures through again.
    qwhtml_smiley_burst_reset();
    gtk_qwhtml_append_markup(other, ":D", OPT_NO_TITLE);
    EXPECT_EQ(buffer_text(other), "\xef\xbf\xbc");
    gtk_widget_destroy(GTK_WIDGET(other));
    g_object_unref(other);

    // With unlimited_smileys set, the burst limit no longer applies and all fifteen show.
    view->unlimited_smileys = TRUE;
    gtk_qwhtml_clear_all(view);
    append(fifteen);
    EXPECT_EQ(children().size(), 15u);
}

TEST_F(SmileyView, BurstWindowClosesAfterFiveSeconds)
{
    for (int i = 0; i < 10; i++)
        append(":)");
    EXPECT_EQ(qwhtml_smiley_burst_count(), 10);
    EXPECT_TRUE(pump_until([] { return qwhtml_smiley_burst_count() == 0; }, 7000));
}

bool is_animated(GtkWidget *image)
{
    return gtk_image_get_storage_type(GTK_IMAGE(image)) == GTK_IMAGE_ANIMATION;
}

// Unlimited smileys leave only the animation limit: five animated pictures per period, with later
// ones shown still. A still picture adds nothing to animated_image_count.
TEST_F(SmileyView, FiveAnimationsPerPeriodThenStillFramesAndEveryAnimationFreezes)
{
    view->unlimited_smileys = TRUE;
    // ~dogish~ is animated; ~rankoperator~ is a still picture and counts for nothing.
    append("<br>~rankoperator~ ~dogish~ ~dogish~ ~dogish~ ~dogish~ ~dogish~ ~dogish~");
    const auto kids = children();
    ASSERT_EQ(kids.size(), 7u);
    EXPECT_FALSE(is_animated(kids[0].second));
    for (int i = 1; i <= 5; i++)
        EXPECT_TRUE(is_animated(kids[i].second)) << i;
    EXPECT_FALSE(is_animated(kids[6].second)) << "the sixth starts still";
    EXPECT_EQ(app_state.animated_image_count, 5);
    EXPECT_EQ(qwhtml_animations_running(), 5);

    // A new period lets animations start again.
    app_state.animated_image_count = 0;
    append("~dogish~");
    EXPECT_TRUE(is_animated(children().back().second));

    // Freezing now stops every running animation, including the one just added.
    qwhtml_freeze_animations_now();
    EXPECT_EQ(qwhtml_animations_running(), 0);
    for (const auto &kid : children())
        EXPECT_FALSE(is_animated(kid.second));
}

TEST_F(SmileyView, FreezeTimerStopsAnAnimationAfterFiveSeconds)
{
    // The wait of up to 8000 lets the freeze timer turn the picture still without any direct call.
    append("~dogish~");
    GtkWidget *image = children().at(0).second;
    ASSERT_TRUE(is_animated(image));
    EXPECT_TRUE(pump_until([&] { return !is_animated(image); }, 8000));
}

// An animation freezes once; after that, and once its picture is gone, nothing of it
// stays awake: a day of a busy room must not leave a timer per picture.
TEST_F(SmileyView, AFrozenOrRemovedAnimationKeepsNoTimer)
{
    view->unlimited_smileys = TRUE;
    append("<br>~dogish~ ~dogish~ ~dogish~");
    // One freeze timer per animated picture.
    EXPECT_EQ(qwhtml_freeze_timers(), 3);
    // Each timer goes once its picture freezes, so none remain.
    EXPECT_TRUE(pump_until([] { return qwhtml_freeze_timers() == 0; }, 8000));
    for (const auto &kid : children())
        EXPECT_FALSE(is_animated(kid.second));

    // A picture that goes before its freeze takes its timer along at once.
    app_state.animated_image_count = 0;
    append("~dogish~");
    GtkWidget *image = children().back().second;
    ASSERT_TRUE(is_animated(image));
    EXPECT_EQ(qwhtml_freeze_timers(), 1);
    gtk_widget_destroy(image);
    // Destroying the widget removes its timer at once, before any freeze.
    EXPECT_EQ(qwhtml_freeze_timers(), 0);
}

TEST_F(SmileyView, MissingPictureLeavesAnEmptyPlace)
{
    static Smiley lost = {const_cast<char *>("~lost~"), const_cast<char *>("/nonexistent/lost.gif"),
                          nullptr, FALSE};
    // The picture file does not exist, yet the code still becomes an anchor with no widget on it.
    // It keeps its code as plain text, and the buffer holds one child character between a and b.
    gtk_qwhtml_add_smiley(view, &lost);
    append("a~lost~b");
    const auto kids = children();
    ASSERT_EQ(kids.size(), 1u);
    EXPECT_EQ(kids[0].second, nullptr);
    EXPECT_EQ(kids[0].first, "~lost~");
    EXPECT_EQ(buffer_text(view), "a\xef\xbf\xbc"
                                 "b");
}

TEST_F(SmileyView, WithoutSmileyFormatTheCodeStaysText)
{
    view->format_functions &= ~QWHTML_FMT_SMILEY;
    // With the smiley format off, the escaped code is decoded and inserted as ordinary text, with
    // no anchor.
    append("x&lt;3y");
    EXPECT_TRUE(children().empty());
    EXPECT_EQ(buffer_text(view), "x<3y");
}

TEST_F(SmileyView, HostileInputNeverBreaksTheView)
{
    // Codes by the thousand, split by markup, inside an unterminated anchor.
    std::string hostile;
    for (int i = 0; i < 5000; i++)
        hostile += i % 3 ? ":" : "<b>)</b>:)~dog";
    hostile += "<a href=\"http://x\">:) ~wink";
    append(hostile);
    // The burst cap still holds under thousands of codes and an open link.
    EXPECT_LE(children().size(), 10u);
    // The text around the codes still goes into the buffer.
    EXPECT_GT(gtk_text_buffer_get_char_count(view->text_buffer), 5000);
}

} // namespace
