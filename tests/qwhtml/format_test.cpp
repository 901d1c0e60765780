// The formatting state, the toolbar protocol, the cursor tracker and the serializer.

#include "qwhtml/gtkqwhtml.h"

#include "qwhtml_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Fixture that keeps the view's text buffer and wraps what a user or caller does: typing at the
// cursor, toggling a format through the format_function_toggle signal, selecting, placing the
// cursor and reading markup back. buffer stays null if the base SetUp made no view.
class QwhtmlFormat : public QwhtmlViewTest
{
  protected:
    void SetUp() override
    {
        QwhtmlViewTest::SetUp();
        if (view)
            buffer = view->text_buffer;
    }
    // What a keystroke does in an input box.
    void type(const char *text)
    {
        // default_editable TRUE treats untagged text as editable, so the read-only tests can type
        // too, through the same insert path a keystroke takes.
        gtk_text_buffer_insert_interactive_at_cursor(buffer, text, -1, TRUE);
    }
    void toggle(gint function) { g_signal_emit_by_name(view, "format_function_toggle", function); }
    void select(int from, int to)
    {
        GtkTextIter a, b;
        gtk_text_buffer_get_iter_at_offset(buffer, &a, from);
        gtk_text_buffer_get_iter_at_offset(buffer, &b, to);
        gtk_text_buffer_select_range(buffer, &a, &b);
    }
    void cursor_at(int offset)
    {
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_offset(buffer, &at, offset);
        gtk_text_buffer_place_cursor(buffer, &at);
    }
    std::vector<std::string> lines()
    {
        // The lines come back as a null-terminated array that the caller frees with g_strfreev.
        char **lines = gtk_qwhtml_get_markup_lines(view);
        std::vector<std::string> out;
        for (char **l = lines; *l; l++)
            out.push_back(*l);
        g_strfreev(lines);
        return out;
    }
    std::string markup_all()
    {
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(buffer, &start, &end);
        // The returned string belongs to the caller and is freed with g_free after copying.
        char *markup = gtk_qwhtml_get_markup_range(view, &start, &end);
        std::string out = markup;
        g_free(markup);
        return out;
    }
    void insert_markup(const char *markup, guint options = 0)
    {
        GtkTextIter end;
        gtk_text_buffer_get_end_iter(buffer, &end);
        gtk_qwhtml_insert_markup_at_iter(view, markup, options, &end);
    }

    GtkTextBuffer *buffer = nullptr;
};

// In a read-only view, the bold toggle leaves the selected "a" untagged and changes only the
// cursor state, so the next typed "b" is bold. In describe_buffer, '|' separates runs and braces
// list their tags.
TEST_F(QwhtmlFormat, ReadOnlyToggleChangesOnlyTheState)
{
    type("a");
    select(0, 1);
    toggle(QWHTML_FMT_BOLD);
    EXPECT_EQ(describe_buffer(view), "a");
    cursor_at(1);
    type("b");
    EXPECT_EQ(describe_buffer(view), "a|b{BOLD}");
}

TEST_F(QwhtmlFormat, InputBoxBoldButtonFormatsTheSelectionOrWhatIsTypedNext)
{
    gtk_qwhtml_set_editable(view, TRUE);
    type("x abc");
    select(2, 5);
    toggle(QWHTML_FMT_BOLD);
    EXPECT_EQ(describe_buffer(view), "x |abc{BOLD}");

    // Clearing the text and the cursor state makes the second half start unformatted.
    gtk_text_buffer_set_text(buffer, "", -1);
    qwhtml_cursor_format_clear(&view->cursor_format);
    type("x");
    toggle(QWHTML_FMT_BOLD);
    type("y");
    toggle(QWHTML_FMT_BOLD);
    type("z");
    // With nothing selected, each toggle acts on what is typed next, so the two toggles bracket
    // only y.
    EXPECT_EQ(describe_buffer(view), "x|y{BOLD}|z");
}

TEST_F(QwhtmlFormat, CursorTrackerFollowsTheTextAroundTheCursor)
{
    gtk_qwhtml_set_editable(view, TRUE);
    insert_markup("plain <b>bold</b>");
    // Closing with null ends the formats the markup opened, so the cursor state comes only from
    // the tracker.
    gtk_qwhtml_close_formats(view, nullptr);

    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    // At the end of the text, the tracker reads bold from the preceding character, so "er" joins
    // the bold run.
    gtk_text_buffer_place_cursor(buffer, &end);
    EXPECT_EQ(view->cursor_format.flags, guint(CURSOR_BOLD));
    type("er");
    EXPECT_EQ(describe_buffer(view), "plain |bolder{BOLD}");

    cursor_at(2);
    // Inside plain text, the tracker clears bold again.
    EXPECT_EQ(view->cursor_format.flags, 0u);
    type("X");
    EXPECT_EQ(describe_buffer(view), "plXain |bolder{BOLD}");
}

TEST_F(QwhtmlFormat, CursorTrackerReadsValuesFromTagNamesAndKeepsTheBand)
{
    gtk_qwhtml_set_editable(view, TRUE);
    insert_markup("<font color=\"00ff00\" face=\"Serif\" size=\"5\"><a href=\"u\">lnk</a></font>z");
    gtk_qwhtml_set_background(view, "FFFFFF");
    // Offset 1 lies inside the link text, so colour, face, size and link are read from the tags
    // there. The band set separately stays.
    cursor_at(1);
    EXPECT_STREQ(view->cursor_format.fore_color, "00ff00");
    EXPECT_STREQ(view->cursor_format.font_face, "Serif");
    EXPECT_EQ(view->cursor_format.font_size, 5);
    ASSERT_NE(view->cursor_format.link, nullptr);
    EXPECT_STREQ(
        static_cast<char *>(g_object_get_data(G_OBJECT(view->cursor_format.link), "link_url")),
        "u");
    EXPECT_STREQ(view->cursor_format.background, "FFFFFF");
    // At the end the last character's formats go on, but a link does not.
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    // Moving away first makes placing the cursor at the end a move the tracker sees. The last
    // character, z, lies outside the link and the font tag.
    cursor_at(2);
    gtk_text_buffer_place_cursor(buffer, &end);
    EXPECT_EQ(view->cursor_format.link, nullptr);
    EXPECT_EQ(view->cursor_format.font_size, 3);
}

TEST_F(QwhtmlFormat, EmptyOrNullValueClears)
{
    // Each row names a setter, the CursorFormat string field it fills and the toggle bit it emits.
    // The pointer to member lets one loop check all four.
    const struct {
        const char *name;
        gboolean (*set)(GtkQWHtml *, const char *);
        char *CursorFormat::*field;
        gint bit;
    } setters[] = {
        {"fore", gtk_qwhtml_set_fore_color, &CursorFormat::fore_color, QWHTML_FMT_FORECOLOR},
        {"back", gtk_qwhtml_set_back_color, &CursorFormat::back_color, QWHTML_FMT_BACKCOLOR},
        {"band", gtk_qwhtml_set_background, &CursorFormat::background, QWHTML_FMT_BACKGROUND},
        {"face", gtk_qwhtml_set_font_face, &CursorFormat::font_face, QWHTML_FMT_FACE},
    };
    std::vector<gint> toggles;
    // The unary + turns the capture-less lambda into a plain function pointer for G_CALLBACK; the
    // vector collects every toggle bit emitted.
    g_signal_connect(
        view, "format_function_toggle",
        G_CALLBACK(+[](GtkQWHtml *, gint f, std::vector<gint> *seen) { seen->push_back(f); }),
        &toggles);
    for (const auto &s : setters) {
        SCOPED_TRACE(s.name);
        toggles.clear();
        EXPECT_TRUE(s.set(view, "abc"));
        EXPECT_STREQ(view->cursor_format.*s.field, "abc");
        // An empty string clears the field and returns FALSE, as null does below.
        EXPECT_FALSE(s.set(view, ""));
        EXPECT_EQ(view->cursor_format.*s.field, nullptr);
        EXPECT_TRUE(s.set(view, "abc"));
        EXPECT_FALSE(s.set(view, nullptr));
        EXPECT_EQ(view->cursor_format.*s.field, nullptr);
        // All four calls, setting or clearing, emit the toggle with the setter's bit, so exactly
        // four identical entries are expected.
        EXPECT_EQ(toggles, std::vector<gint>(4, s.bit));
    }
}

// Tags are named by the colour text as written, so "000000" and "#000000" make two tags with equal
// colours. The serializer writes each back in its own spelling.
TEST_F(QwhtmlFormat, SameColourWrittenTwoWaysMakesTwoTagsAndSerializesAsStored)
{
    gtk_qwhtml_set_editable(view, TRUE);
    gtk_qwhtml_set_fore_color(view, "000000");
    type("a");
    gtk_qwhtml_set_fore_color(view, "#000000");
    type("b");
    GtkTextTagTable *table = gtk_text_buffer_get_tag_table(buffer);
    GtkTextTag *plain = gtk_text_tag_table_lookup(table, "FORECOLOR 000000");
    GtkTextTag *hashed = gtk_text_tag_table_lookup(table, "FORECOLOR #000000");
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(hashed, nullptr);
    GdkColor *c1 = nullptr, *c2 = nullptr;
    g_object_get(plain, "foreground-gdk", &c1, nullptr);
    g_object_get(hashed, "foreground-gdk", &c2, nullptr);
    EXPECT_TRUE(gdk_color_equal(c1, c2));
    gdk_color_free(c1);
    gdk_color_free(c2);
    EXPECT_EQ(markup_all(), "<font color=\"000000\">a</font><font color=\"#000000\">b</font>");
}

TEST_F(QwhtmlFormat, ColourFallbacks)
{
    // A named colour and plain hex parse, and text after six hex digits is ignored. A value that
    // does not parse gives black text.
    const struct {
        const char *value;
        guint16 red, green, blue;
    } fore[] = {{"red", 0xffff, 0, 0},
                {"00ff00", 0, 0xffff, 0},
                {"0000ffzz", 0, 0, 0xffff},
                {"nonsense", 0, 0, 0}};
    for (const auto &c : fore) {
        SCOPED_TRACE(c.value);
        gtk_qwhtml_set_fore_color(view, c.value);
        type("x");
        // Tag names keep at most seven characters of the value, so "0000ffzz" and "nonsense" are
        // looked up as "0000ffz" and "nonsens".
        std::string name = std::string("FORECOLOR ") + std::string(c.value).substr(0, 7);
        GtkTextTag *tag =
            gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), name.c_str());
        ASSERT_NE(tag, nullptr);
        GdkColor *color = nullptr;
        g_object_get(tag, "foreground-gdk", &color, nullptr);
        EXPECT_EQ(color->red, c.red);
        EXPECT_EQ(color->green, c.green);
        EXPECT_EQ(color->blue, c.blue);
        gdk_color_free(color);
    }
    // A text background that does not parse is white.
    gtk_qwhtml_set_back_color(view, "nonsense");
    type("y");
    GtkTextTag *back =
        gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), "BACKCOLOR nonsens");
    ASSERT_NE(back, nullptr);
    GdkColor *color = nullptr;
    g_object_get(back, "background-gdk", &color, nullptr);
    // ANDing the three channels gives 0xffff only when each is 0xffff, which is white.
    EXPECT_EQ(color->red & color->green & color->blue, 0xffff);
    gdk_color_free(color);
}

TEST_F(QwhtmlFormat, GrowAndShrinkSteps)
{
    // Sizes step by one and stop at 7 and at 1. An unset size of 0 steps from 3, so grow gives 4
    // and shrink 2, and both bits together cancel.
    const struct {
        gint from;
        gint function;
        gint to;
    } cases[] = {
        {0, QWHTML_FMT_GROW, 4},
        {0, QWHTML_FMT_SHRINK, 2},
        {7, QWHTML_FMT_GROW, 7},
        {1, QWHTML_FMT_SHRINK, 1},
        {3, QWHTML_FMT_GROW, 4},
        {3, QWHTML_FMT_SHRINK, 2},
        {3, QWHTML_FMT_GROW | QWHTML_FMT_SHRINK, 3},
    };
    for (const auto &c : cases) {
        view->cursor_format.font_size = c.from;
        toggle(c.function);
        EXPECT_EQ(view->cursor_format.font_size, c.to) << c.from << " " << c.function;
    }
}

TEST_F(QwhtmlFormat, GrowOverASelectionReplacesItsSizes)
{
    gtk_qwhtml_set_editable(view, TRUE);
    insert_markup("<font size=2>ab</font>cd");
    select(1, 3);
    view->cursor_format.font_size = 5;
    toggle(QWHTML_FMT_GROW);
    // The selected b and c both take 6, the cursor size 5 plus one, whatever size they had. The
    // characters outside the selection keep theirs.
    EXPECT_EQ(describe_buffer(view), "a{FONT SIZE 2}|bc{FONT SIZE 6}|d{FONT SIZE 3}");
}

TEST_F(QwhtmlFormat, ClearFormattingRemovesEverythingButKeepsTheLink)
{
    gtk_qwhtml_set_editable(view, TRUE);
    insert_markup("<b><i><font color=red face=Serif back=blue><body bgcolor=green>x<a "
                  "href=u>y</a></body></font></i></b><s>z</s>");
    // The cursor link and fore colour are set after the markup, so clearing has a cursor link to
    // keep and a colour to drop.
    gtk_qwhtml_set_link(view, "kept");
    GtkTextTag *link = view->cursor_format.link;
    gtk_qwhtml_set_fore_color(view, "red");
    g_signal_emit_by_name(view, "format_function_clear");
    // Every tag is removed from the text, including the markup's own link; only the cursor's link
    // tag survives.
    EXPECT_EQ(describe_buffer(view), "xyz");
    EXPECT_EQ(view->cursor_format.flags, 0u);
    EXPECT_EQ(view->cursor_format.fore_color, nullptr);
    EXPECT_EQ(view->cursor_format.background, nullptr);
    EXPECT_EQ(view->cursor_format.font_size, 0);
    EXPECT_EQ(view->cursor_format.link, link);
}

TEST_F(QwhtmlFormat, ClearFormattingDoesNothingInAReadOnlyView)
{
    insert_markup("<b>x");
    g_signal_emit_by_name(view, "format_function_clear");
    // Clearing is ignored unless the view is editable, so the text tags and the cursor's bold
    // stay.
    EXPECT_EQ(describe_buffer(view), "x{BOLD}");
    EXPECT_EQ(view->cursor_format.flags, guint(CURSOR_BOLD));
}

TEST_F(QwhtmlFormat, CloseFormatsSwitchesAllOffButTheBand)
{
    insert_markup("<b><i><u><s><font color=red back=blue face=Serif size=5><a "
                  "href=u><body bgcolor=green>x");
    gtk_qwhtml_close_formats(view, nullptr);
    EXPECT_EQ(view->cursor_format.flags, 0u);
    EXPECT_EQ(view->cursor_format.fore_color, nullptr);
    EXPECT_EQ(view->cursor_format.back_color, nullptr);
    EXPECT_EQ(view->cursor_format.font_face, nullptr);
    EXPECT_EQ(view->cursor_format.font_size, 0);
    EXPECT_EQ(view->cursor_format.link, nullptr);
    // The body bgcolor band is the one value closing keeps.
    EXPECT_STREQ(view->cursor_format.background, "green");
}

TEST_F(QwhtmlFormat, DeletingALinkWordFromItsStartEndsTheLink)
{
    gtk_qwhtml_set_editable(view, TRUE);
    type("see ");
    gtk_qwhtml_set_link(view, "http://x/");
    type("here");
    ASSERT_NE(view->cursor_format.link, nullptr);
    GtkTextIter a, b;
    gtk_text_buffer_get_iter_at_offset(buffer, &a, 4);
    gtk_text_buffer_get_end_iter(buffer, &b);
    // Deleting from the link's first character to the end removes every linked character. The
    // tracker then drops the link, and the text typed next is plain.
    gtk_text_buffer_delete(buffer, &a, &b);
    EXPECT_EQ(view->cursor_format.link, nullptr);
    type("there");
    EXPECT_EQ(describe_buffer(view), "see there");
}

// Markup parsed into a cleared view, and the HTML the serializer must give back. Adjacent equal
// tags merge and nest, entities are escaped again, a back-colour run gains a size 3 font, and hr
// is wrapped in line breaks.
struct SerializeCase {
    const char *markup; // parsed into the view
    const char *html;   // what the serializer gives back
};

const SerializeCase SERIALIZE_CASES[] = {
    {"<b>a</b><b><i>b</i></b><i>c</i>", "<b>a<i>b</i></b><i>c</i>"},
    {"<i>a<b>b</b></i><b>c</b>", "<i>a<b>b</b></i><b>c</b>"},
    {"a &lt;&quot;&amp;&gt;", "a &lt;&quot;&amp;&gt;"},
    {"one<br>two", "one<br>two"},
    {"<a href=\"http://h/?a=1\">x</a>", "<a href=\"http://h/?a=1\">x</a>"},
    {"<body bgcolor=\"FFFFFF\">x</body>", "<body bgcolor=\"FFFFFF\">x</body>"},
    {"<font back=\"#ff0000\">x", "<font back=\"#ff0000\"><font size=\"3\">x</font></font>"},
    {"a<hr>b", "a<br><hr><br>b"},
    {"h\xc3\xa9", "h\xc3\xa9"},
};

TEST_F(QwhtmlFormat, SerializerTable)
{
    for (const SerializeCase &c : SERIALIZE_CASES) {
        SCOPED_TRACE(c.markup);
        // Clearing the text, closing the formats and dropping the band between rows keeps a row
        // from inheriting the previous row's state.
        gtk_qwhtml_clear_all(view);
        gtk_qwhtml_close_formats(view, nullptr);
        gtk_qwhtml_set_background(view, nullptr);
        insert_markup(c.markup);
        EXPECT_EQ(markup_all(), c.html);
    }
}

TEST_F(QwhtmlFormat, SerializerBoldThenBoldItalicThenItalic)
{
    gtk_qwhtml_set_editable(view, TRUE);
    toggle(QWHTML_FMT_BOLD);
    type("a");
    toggle(QWHTML_FMT_ITALIC);
    type("b");
    toggle(QWHTML_FMT_BOLD);
    type("c");
    // Bold opened first encloses the italic, so the bold-italic run nests inside b and the
    // italic-only c follows in its own i.
    EXPECT_EQ(markup_all(), "<b>a<i>b</i></b><i>c</i>");
}

TEST_F(QwhtmlFormat, SerializedRangeOpensTagsThatBeganBefore)
{
    insert_markup("<b>abc</b>d");
    GtkTextIter a, b;
    gtk_text_buffer_get_iter_at_offset(buffer, &a, 1);
    gtk_text_buffer_get_iter_at_offset(buffer, &b, 4);
    // The iters are passed end first, yet the range is read in order, and bold that began before
    // the start is opened at the start.
    char *reversed = gtk_qwhtml_get_markup_range(view, &b, &a);
    EXPECT_STREQ(reversed, "<b>bc</b>d");
    g_free(reversed);
}

TEST_F(QwhtmlFormat, EmptyInputBoxGivesOneEmptyLine)
{
    gtk_qwhtml_set_editable(view, TRUE);
    // An empty editable box gives one empty string, not an empty list.
    EXPECT_EQ(lines(), std::vector<std::string>{""});
}

TEST_F(QwhtmlFormat, MarkupLinesSkipEmptyMiddleLines)
{
    gtk_qwhtml_set_editable(view, TRUE);
    toggle(QWHTML_FMT_BOLD);
    type("one\n\ntwo\n");
    // The empty middle line is skipped while the trailing newline leaves a final empty line; each
    // line closes its own bold.
    EXPECT_EQ(lines(), (std::vector<std::string>{"<b>one</b>", "<b>two</b>", ""}));
}

// What the user composes with the toolbar comes back as the HTML the toolbar implies,
// and that HTML, parsed into another input box, serializes to itself again.
TEST_F(QwhtmlFormat, ToolbarInputRoundTrip)
{
    gtk_qwhtml_set_editable(view, TRUE);
    // The toolbar's reset: defaults after closing everything.
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    // Closing at the end and then setting the defaults mirrors the toolbar reset, so every later
    // run carries colour, band, face and size.
    gtk_qwhtml_close_formats(view, &end);
    gtk_qwhtml_set_fore_color(view, "000000");
    gtk_qwhtml_set_background(view, "FFFFFF");
    gtk_qwhtml_set_font_face(view, "sans");
    gtk_qwhtml_set_font_size(view, 3);

    type("Hi ");
    toggle(QWHTML_FMT_BOLD);
    type("there");
    toggle(QWHTML_FMT_BOLD);
    gtk_qwhtml_set_fore_color(view, "FF0000");
    toggle(QWHTML_FMT_UNDERLINE);
    type(" <&\"you\">");
    toggle(QWHTML_FMT_UNDERLINE);
    gtk_qwhtml_set_font_size(view, 5);
    toggle(QWHTML_FMT_ITALIC);
    type("!");

    std::vector<std::string> sent = lines();
    ASSERT_EQ(sent.size(), 1u);
    // Every run carries the formats in force when it was typed, properly nested.
    const std::string expected =
        "<font color=\"000000\"><body bgcolor=\"FFFFFF\"><font face=\"sans\"><font "
        "size=\"3\">Hi <b>there</b></font></font></body></font>"
        "<font size=\"3\"><font face=\"sans\"><body bgcolor=\"FFFFFF\"><u><font "
        "color=\"FF0000\"> &lt;&amp;&quot;you&quot;&gt;</font></u></body></font></font>"
        "<font color=\"FF0000\"><body bgcolor=\"FFFFFF\"><font face=\"sans\"><i><font "
        "size=\"5\">!</font></i></font></body></font>";
    // Each run is written as nested tags whose order differs from run to run, and the typed <, &,
    // quotes and > come out as entities.
    EXPECT_EQ(sent[0], expected);

    // A second editable view parses the sent line; it must hold the same runs and serialize to the
    // same string.
    GtkQWHtml *other = GTK_QWHTML(gtk_qwhtml_new());
    g_object_ref_sink(other);
    gtk_qwhtml_set_editable(other, TRUE);
    GtkTextIter other_end;
    gtk_text_buffer_get_end_iter(other->text_buffer, &other_end);
    gtk_qwhtml_insert_markup_at_iter(other, sent[0].c_str(), 0, &other_end);
    EXPECT_EQ(describe_buffer(other), describe_buffer(view));
    char **again = gtk_qwhtml_get_markup_lines(other);
    ASSERT_NE(again[0], nullptr);
    EXPECT_EQ(std::string(again[0]), sent[0]);
    g_strfreev(again);
    // Destroying and then unreferencing releases the reference taken by g_object_ref_sink.
    gtk_widget_destroy(GTK_WIDGET(other));
    g_object_unref(other);
}

TEST_F(QwhtmlFormat, LinkTagsAreNewForEveryLinkAndCarryTheirUrl)
{
    gtk_qwhtml_set_link(view, "http://a/");
    GtkTextTag *first = view->cursor_format.link;
    // The same URL set twice still gives two distinct tags, each named with the LINK prefix and
    // shown as blue underlined text.
    gtk_qwhtml_set_link(view, "http://a/");
    GtkTextTag *second = view->cursor_format.link;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(std::string(first->name).rfind("LINK ", 0), 0u);
    GdkColor *color = nullptr;
    gint underline = 0;
    g_object_get(first, "foreground-gdk", &color, "underline", &underline, nullptr);
    EXPECT_EQ(color->blue, 0xffff);
    EXPECT_EQ(color->red, 0);
    EXPECT_EQ(underline, PANGO_UNDERLINE_SINGLE);
    gdk_color_free(color);
    // A null URL clears the cursor's link.
    gtk_qwhtml_set_link(view, nullptr);
    EXPECT_EQ(view->cursor_format.link, nullptr);
}

} // namespace

namespace
{

// How many tags of the table have a name starting with prefix.
int tags_named(GtkTextTagTable *table, const char *prefix)
{
    // The pair carries the prefix in and the count out through the single data pointer. Tags
    // without a name are not counted.
    std::pair<const char *, int> count(prefix, 0);
    gtk_text_tag_table_foreach(
        table,
        [](GtkTextTag *tag, gpointer data) {
            auto *c = static_cast<std::pair<const char *, int> *>(data);
            c->second += tag->name && g_str_has_prefix(tag->name, c->first);
        },
        &count);
    return count.second;
}

} // namespace

// Other people's messages choose colours, faces and sizes: a sender who uses thousands
// of them must not grow the tag table without end. Past a bound a new value is shown
// with the nearest tag already made, and what is serialized is that tag's value.
TEST_F(QwhtmlFormat, TagsMadeForReceivedFormatsAreBounded)
{
    const int distinct = 1000;
    std::string markup;
    for (int i = 0; i < distinct; ++i) {
        char colour[8];
        // i * 5591 stays below 0xffffff for i under 1000, so the 1000 colour strings differ. Each
        // is used for fore, back and band, with its own face.
        g_snprintf(colour, sizeof colour, "%06x", i * 5591 % 0xffffff);
        markup += "<font color=\"" + std::string(colour) + "\" back=\"" + colour +
                  "\"><font face=\"face" + std::to_string(i) + "\"><body bgcolor=\"" + colour +
                  "\">x</body></font></font>";
    }
    gtk_qwhtml_append_markup(view, markup.c_str(), 0);
    GtkTextTagTable *table = gtk_text_buffer_get_tag_table(buffer);
    for (const char *prefix : {"FORECOLOR ", "BACKCOLOR ", "BACKGROUND ", "FONT FACE "}) {
        SCOPED_TRACE(prefix);
        const int made = tags_named(table, prefix);
        // More than 10 but at most 256 tags per kind: early values got their own tags, but the
        // table stopped growing.
        EXPECT_GT(made, 10);
        EXPECT_LE(made, 256);
    }
    // Every x is still there: a value past the bound changes which tag is used, not the text.
    EXPECT_EQ(buffer_text(view), std::string(distinct, 'x'));

    // The first values keep their own tags and come back as they were written.
    GtkTextIter start, end;
    gtk_text_buffer_get_iter_at_offset(buffer, &start, 1);
    gtk_text_buffer_get_iter_at_offset(buffer, &end, 2);
    char *second = gtk_qwhtml_get_markup_range(view, &start, &end);
    // The second x comes from i = 1, giving 5591 = 0x15d7, written "0015d7"; an early value keeps
    // its own tag and exact spelling.
    EXPECT_NE(std::string(second).find("color=\"0015d7\""), std::string::npos) << second;
    EXPECT_NE(std::string(second).find("face=\"face1\""), std::string::npos) << second;
    g_free(second);
}

TEST_F(QwhtmlFormat, PastTheBoundAColourTakesTheNearestTagMade)
{
    // Fill the bound with greys (and greys a touch bluer), then ask for an almost-white
    // red.
    for (int i = 0; i < 400; ++i) {
        char grey[8];
        const int v = i % 256;
        // For i below 256 the values are pure greys. From 256 the blue byte is v ^ 1, so all 400
        // values differ and overflow the bound.
        g_snprintf(grey, sizeof grey, "%02x%02x%02x", v, v, v ^ (i / 256));
        gtk_qwhtml_set_fore_color(view, grey);
        gtk_qwhtml_append_markup(view, "g", 0);
    }
    // This colour arrives after the bound is full, so it must reuse the nearest tag already made.
    gtk_qwhtml_set_fore_color(view, "fff0f0");
    gtk_qwhtml_append_markup(view, "r", 0);
    GtkTextIter start, end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    start = end;
    gtk_text_iter_backward_char(&start);
    char *last = gtk_qwhtml_get_markup_range(view, &start, &end);
    const std::string m = last;
    g_free(last);
    ASSERT_EQ(m.rfind("<font color=\"", 0), 0u) << m;
    GdkColor got;
    // The 13 characters of <font color=" come first, so the six hex digits start at index 13.
    ASSERT_TRUE(gdk_color_parse(("#" + m.substr(13, 6)).c_str(), &got)) << m;
    // A light grey is the nearest of what was made.
    EXPECT_GT(got.red >> 8, 0xe0) << m;
    EXPECT_EQ(got.red, got.green) << m;
    EXPECT_LE(tags_named(gtk_text_buffer_get_tag_table(buffer), "FORECOLOR "), 256);
}
