// The parser: what text and which formats each piece of markup leaves in the buffer.

#include "qwhtml/gtkqwhtml.h"
#include "qwhtml/smiley_table.h"
#include "qwhtml/smiley_trie.h"

#include "qwhtml_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Fixture that adds an insert helper on top of QwhtmlViewTest's fresh, unshown view.
class QwhtmlParser : public QwhtmlViewTest
{
  protected:
    // Inserts at the buffer's current end, so successive calls in one test append in order. The
    // option flags go straight to the parser.
    void insert(const char *markup, guint options = 0)
    {
        GtkTextIter end;
        gtk_text_buffer_get_end_iter(view->text_buffer, &end);
        gtk_qwhtml_insert_markup_at_iter(view, markup, options, &end);
    }
};

// One table row: markup parsed with the given options into an emptied view, and the
// describe_buffer string it must produce.
struct ParseCase {
    const char *markup;
    guint options;
    const char *expected; // describe_buffer()
};

// Results list runs separated by "|", with their tags in braces: "x{BOLD}|y" means bold x followed
// by untagged y. Relative sizes count from 3, so +2 gives 5 and -1 gives 2, while -4 leaves no
// size tag and 250 is held at 100. A "<" stays text only when no ">" follows it. Numeric entities
// with a leading zero, unknown names and an "&amp" without ";" stay literal.
const ParseCase PARSE_CASES[] = {
    {"plain text", 0, "plain text"},
    {"a<b", 0, "a<b"},
    {"x < y and <b>z", 0, "x z"}, // the "<" before "y" opens an unknown tag up to ">"
    {"<b>x</b></b>y", 0, "xy{BOLD}"},
    {"<b>x</b>y", 0, "x{BOLD}|y"},
    {"<i><i>x</i>y</i>z", 0, "xy{ITALICS}|z"},
    {"<u>x</u><s>y</s><strike>z</strike>", 0, "x{UNDERLINE}|yz{STRIKE}"},
    {"<strong>x</strong><em>y</em>", 0, "x{BOLD}|y{ITALICS}"},
    {"<b>x</b><s>y</s>", OPT_NO_BASIC_FORMAT, "x|y{STRIKE}"},
    {"<FoNt CoLoR=red>x", 0, "x{FONT SIZE 3,FORECOLOR red}"},
    {"<font color=red>x</font>y", 0, "x{FONT SIZE 3,FORECOLOR red}|y{FONT SIZE 3}"},
    {"<font color=red>a<font color=blue>b</font>c</font>d", 0,
     "a{FONT SIZE 3,FORECOLOR red}|b{FONT SIZE 3,FORECOLOR blue}|c{FONT SIZE 3,FORECOLOR "
     "red}|d{FONT SIZE 3}"},
    {"<font color=red>x", OPT_NO_COLOR, "x{FONT SIZE 3}"},
    {"<font back=yellow>x", 0, "x{BACKCOLOR yellow,FONT SIZE 3}"},
    {"<font face=\"Serif\">x", 0, "x{FONT FACE Serif,FONT SIZE 3}"},
    {"<font face=\"Serif\">x", OPT_NO_FONT_FACE, "x{FONT SIZE 3}"},
    {"<font size=+2>x", 0, "x{FONT SIZE 5}"},
    {"<font size=-1>x", 0, "x{FONT SIZE 2}"},
    {"<font size=-4>x", 0, "x"},
    {"<font size=abc>x", 0, "x"},
    {"<font size=250>x", 0, "x{FONT SIZE 100}"},
    {"<font size=5>x", OPT_NO_SIZE, "x{FONT SIZE 3}"},
    {"<font size=5>a<font color=red>b", 0, "a{FONT SIZE 5}|b{FONT SIZE 5,FORECOLOR red}"},
    {"<font sml=\"x\">a", 0, "a{FONT SIZE 3}"},
    {"<font>a</font>b", 0, "ab"},
    {"</font>a", 0, "a"},
    {"<font color=\"a>b\">x", 0, "x{FONT SIZE 3,FORECOLOR a>b}"},
    {"<font color=\"red>x", 0, "x"},
    {"<font color=#12345678>x", 0, "x{FONT SIZE 3,FORECOLOR #123456}"},
    {"<span style='font-size: xx-large'>x", 0, "x{FONT SIZE 7}"},
    {"<span style='font-size: 12pt'>x", 0, "x{FONT SIZE 3}"},
    {"<span style=\"color: #ff0000; text-decoration: underline\">x</span>y", 0,
     "x{FORECOLOR #ff0000,UNDERLINE}|y{FONT SIZE 3}"},
    {"<span style=\"color: red\">a<span style=\"background: blue\">b</span>c</span>", 0,
     "a{FORECOLOR red}|b{BACKCOLOR blue,FORECOLOR red}|c{FORECOLOR red}"},
    {"<span class=x>a</span>b", 0, "ab"},
    {"<p style=\"color: red\">a</p>b", 0, "ab{FORECOLOR red}"},
    {"<body bgcolor=red>x</body>y", 0, "xy{BACKGROUND red}"},
    {"<body bgcolor=red>x", OPT_NO_COLOR, "x"},
    {"<body bgcolor=red>x<br>y", 0, "x\ny"},
    {"<br>a<body bgcolor=red>b", 0, "\na|b{BACKGROUND red}"},
    {"<a href=\"http://e.example/\">e</a>f", 0, "e{LINK=http://e.example/}|f"},
    {"<a name=x>e</a>f", 0, "ef"},
    {"&#65;&#065;&AMP;&foo;&amp", 0, "A&#065;&&foo;&amp"},
    {"&lt;b&gt;", 0, "<b>"},
    {"<!--note-->", 0, "note"},
    {"<!--note-->", OPT_NO_COMMENTS, ""},
    {"<!--note", 0, "<!--note"},
    {"<!--note>x", 0, "x"},
    {"a\nb", OPT_NEWLINE_AS_SPACE, "a b"},
    {"a<br>\nb", OPT_NEWLINE_AS_SPACE, "a\nb"},
    {"a<br>x\nb", OPT_NEWLINE_AS_SPACE, "a\nxb"},
    {"a\nb", 0, "a\nb"},
    {"<title>T</title>x", OPT_NO_TITLE, "x"},
    {"a<title>T</title>x", OPT_NO_TITLE, "ax"},
    {"<title>T</title>x", 0, "Tx"},
    {"a<hr>b", 0, "a\n#\nb"},
    {"<img id=3>", 0, ""},
    {"a<img>b", 0, "ab"},
    {"<sub>a</sub><html><head>b</head></html>", 0, "ab"},
    {"a\xff\xfe b\xc3", 0, "a?? b?"},
    {"h\xc3\xa9llo", 0, "h\xc3\xa9llo"},
};

TEST_F(QwhtmlParser, MarkupTable)
{
    for (const ParseCase &c : PARSE_CASES) {
        // The rows share one view, so the trace names the markup of the failing row.
        SCOPED_TRACE(c.markup);
        // Tags left open and a body colour stay in force across insertions, so all three are reset
        // before every row.
        gtk_qwhtml_clear_all(view);
        gtk_qwhtml_close_formats(view, nullptr);
        gtk_qwhtml_set_background(view, nullptr);
        insert(c.markup, c.options);
        EXPECT_EQ(describe_buffer(view), c.expected);
    }
}

// Tags still open at the end of one insertion apply to the next. Only gtk_qwhtml_close_formats
// ends them, which is why z is the first run with no tags.
TEST_F(QwhtmlParser, FormattingStaysInForceForTheNextInsertion)
{
    insert("<FoNt CoLoR=red><b>x");
    // cursor_format is where the open colour and bold flag persist between the two calls.
    EXPECT_STREQ(view->cursor_format.fore_color, "red");
    EXPECT_EQ(view->cursor_format.flags & CURSOR_BOLD, CURSOR_BOLD);
    insert("y");
    EXPECT_EQ(describe_buffer(view), "xy{BOLD,FONT SIZE 3,FORECOLOR red}");
    gtk_qwhtml_close_formats(view, nullptr);
    insert("z");
    EXPECT_EQ(describe_buffer(view), "xy{BOLD,FONT SIZE 3,FORECOLOR red}|z");
}

// The "</b>" has no opener in its own markup, yet it still ends the bold carried over from the
// first call. y joins x's bold run and z has none.
TEST_F(QwhtmlParser, StrayClosingTagSwitchesACarriedFormatOff)
{
    insert("<b>x");
    insert("y</b>z");
    EXPECT_EQ(describe_buffer(view), "xy{BOLD}|z");
}

TEST_F(QwhtmlParser, FormatFunctionsLimitWhatIsApplied)
{
    // format_functions masks which formats are applied. With bold and fore colour cleared, "<b>"
    // and the colour leave no tag, while the font tag's size and the italics still do.
    view->format_functions = QWHTML_FMT_ALL & ~(QWHTML_FMT_BOLD | QWHTML_FMT_FORECOLOR);
    insert("<b>a</b><font color=red>b</font><i>c</i>");
    EXPECT_EQ(describe_buffer(view), "a|b{FONT SIZE 3}|c{FONT SIZE 3,ITALICS}");
}

// A plain message goes into the buffer in one piece; tags cut it into runs.
int count_insertions(GtkQWHtml *view, const char *markup)
{
    int count = 0;
    // The unary plus turns the captureless lambda into a plain function. The swapped connection
    // passes &count as the first argument, and the lambda ignores the signal's other arguments.
    gulong id = g_signal_connect_swapped(view->text_buffer, "insert-text",
                                         G_CALLBACK(+[](int *n) { ++*n; }), &count);
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(view->text_buffer, &end);
    gtk_qwhtml_insert_markup_at_iter(view, markup, OPT_NO_TITLE, &end);
    // Disconnected before returning, because count lives in this stack frame.
    g_signal_handler_disconnect(view->text_buffer, id);
    return count;
}

TEST_F(QwhtmlParser, PlainMessageIsOneInsertion)
{
    // The break's newline and the entity merge with the text into one insertion. Only a format
    // change cuts a run, so the newline, the bold "nick:" and " hi" make three.
    EXPECT_EQ(count_insertions(view, "<br>hello there, &amp; welcome"), 1);
    EXPECT_EQ(count_insertions(view, "<br><b>nick:</b> hi"), 3);
}

TEST_F(QwhtmlParser, SmileysAreMatchedOutsideLinksAndProtocolPrefixesOnly)
{
    // With smiley pictures not allowed in this view a matched code goes in as text of
    // its own, which is what the insertion count shows.
    static Smiley marker = {const_cast<char *>(":)"), const_cast<char *>("/nonexistent.gif"),
                            nullptr, FALSE};
    Smiley *smiley = &marker;
    // With smiley pictures masked off, a matched code is inserted as text on its own, so "a:)b"
    // becomes three insertions.
    view->format_functions &= ~QWHTML_FMT_SMILEY;
    // Keeps the shared burst count from holding back the later calls in this test.
    view->unlimited_smileys = TRUE;
    smiley_trie_enter(view->smiley_root, ":)", smiley);
    smiley_trie_enter(view->smiley_root, ":/", smiley);
    smiley_trie_enter(view->smiley_root, "<3", smiley);

    EXPECT_EQ(count_insertions(view, "a:)b"), 3);
    // The code "<3" is matched in its escaped form, "&lt;3".
    EXPECT_EQ(count_insertions(view, "a&lt;3b"), 3);
    // Inside a link the code stays part of the link text, so the whole message is one insertion.
    EXPECT_EQ(count_insertions(view, "<a href=x>:)</a>"), 1);
    EXPECT_TRUE(view->show_smileys);
    // A closing "</a>" with no opener does not stop matching: "x" and ":)" are separate
    // insertions.
    EXPECT_EQ(count_insertions(view, "x</a>:)"), 2);
    EXPECT_EQ(count_insertions(view, "see http://host/"), 1);
    EXPECT_EQ(count_insertions(view, "see HTTPS://host/"), 1);
    EXPECT_EQ(count_insertions(view, "see x:/"), 2);
    // A link left open does not leave smileys off for later messages.
    EXPECT_EQ(count_insertions(view, "<a href=x>open"), 1);
    EXPECT_TRUE(view->show_smileys);

    // With show_smileys off no code is matched at all, and the same message becomes one insertion.
    view->show_smileys = FALSE;
    EXPECT_EQ(count_insertions(view, "a:)b"), 1);
}

TEST_F(QwhtmlParser, UpdateSignalOncePerInsertion)
{
    // The handler stays connected; the view and its signals go away in TearDown.
    int updates = 0;
    g_signal_connect_swapped(view, "format_function_update", G_CALLBACK(+[](int *n) { ++*n; }),
                             &updates);
    // Many tags and a newline still produce one update, and empty markup produces one more.
    insert("<b>a</b>\nb<font color=red>c");
    EXPECT_EQ(updates, 1);
    insert("");
    EXPECT_EQ(updates, 2);
}

TEST_F(QwhtmlParser, ArgumentChecksAreCriticalMessages)
{
    // Each argument check logs one critical and returns without inserting. The capture keeps the
    // messages in call order to line up with conditions.
    CriticalCapture capture;
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(view->text_buffer, &end);
    // A null view fails the type check rather than a null check.
    gtk_qwhtml_insert_markup_at_iter(nullptr, "x", 0, &end);
    gtk_qwhtml_insert_markup_at_iter(view, nullptr, 0, &end);
    GtkWidget *label = gtk_label_new("x");
    // Sinking the floating label gives this test the reference that the unref below releases.
    g_object_ref_sink(label);
    gtk_qwhtml_append_markup(nullptr, "x", 0);
    // A label passed as the view type fails GTK_IS_QWHTML in append_markup.
    gtk_qwhtml_append_markup(reinterpret_cast<GtkQWHtml *>(label), "x", 0);
    gtk_qwhtml_append_markup(view, nullptr, 0);
    g_object_unref(label);

    const char *conditions[] = {"GTK_IS_QWHTML (qwhtml)", "text != NULL", "qwhtml != NULL",
                                "GTK_IS_QWHTML (qwhtml)", "text != NULL"};
    ASSERT_EQ(capture.messages().size(), 5u);
    for (int i = 0; i < 5; i++) {
        const std::string &m = capture.messages()[i];
        SCOPED_TRACE(m);
        // Each message begins with the source file and line prefix that the check reports.
        EXPECT_EQ(m.rfind("file .\\gtkqwhtml.c: line ", 0), 0u);
        EXPECT_NE(m.find(std::string(": assertion `") + conditions[i] + "' failed"),
                  std::string::npos);
    }
    // None of the five calls left any text.
    EXPECT_EQ(buffer_text(view), "");
}

TEST_F(QwhtmlParser, SizeTagsScaleTheDefaultFont)
{
    // Size tags scale the widget's default font by powers of 1.2 around size 3. Size 1 is 1.2 to
    // the -2, about 0.6944, and size 7 is 1.2 to the 4, 2.0736. Size 100 gets the same factor as
    // 7.
    insert("<font size=1>a</font><font size=7>b</font><font size=100>c");
    int base = pango_font_description_get_size(GTK_WIDGET(view)->style->font_desc);
    const struct {
        const char *name;
        double factor;
    } cases[] = {{"FONT SIZE 1", 0.69444444}, {"FONT SIZE 7", 2.0736}, {"FONT SIZE 100", 2.0736}};
    GtkTextTagTable *table = gtk_text_buffer_get_tag_table(view->text_buffer);
    for (const auto &c : cases) {
        GtkTextTag *tag = gtk_text_tag_table_lookup(table, c.name);
        ASSERT_NE(tag, nullptr) << c.name;
        int size = 0;
        g_object_get(tag, "size", &size, nullptr);
        EXPECT_EQ(size, static_cast<int>(base * c.factor)) << c.name;
    }
}

TEST_F(QwhtmlParser, HugeAndHostileInputIsAbsorbed)
{
    // Each of these would cost one scan to the end per "<" if the searches ahead were
    // not remembered; a megabyte of them must still go through in one pass.
    const char *units[] = {"<font '", "<!--", "<", "<a href=\"", "&#", "<span style='"};
    for (const char *unit : units) {
        SCOPED_TRACE(unit);
        std::string markup;
        // Each unit is repeated until the markup reaches 1 << 20 bytes.
        while (markup.size() < (1 << 20))
            markup += unit;
        // Without any ">" nothing is a tag and everything is text.
        gtk_qwhtml_clear_all(view);
        insert(markup.c_str());
        // Every unit is ASCII, so when all of it stays as text the character count equals the byte
        // count.
        EXPECT_EQ(gtk_text_buffer_get_char_count(view->text_buffer),
                  static_cast<int>(markup.size()));
        // With one at the very end, every "<" has to look that far.
        markup += ">";
        gtk_qwhtml_clear_all(view);
        insert(markup.c_str());
        // With a ">" at the end some of the markup may become a tag and vanish, so only an upper
        // bound holds.
        EXPECT_LE(gtk_text_buffer_get_char_count(view->text_buffer),
                  static_cast<int>(markup.size()));
    }
    std::string nested;
    // 20000 levels of four unclosed openers each; the text must still come through alone.
    for (int i = 0; i < 20000; i++)
        nested += "<font color=red><span style='color: blue'><b><i>";
    nested += "deep";
    gtk_qwhtml_clear_all(view);
    insert(nested.c_str());
    EXPECT_EQ(buffer_text(view), "deep");
}

} // namespace
