// The view on screen: key bindings, scrolling, bands, rules, cursors, clearing.

#include "qwhtml/gtkqwhtml.h"
#include "qwhtml/scaled_object.h"

#include "qw_test.h"
#include "qwhtml_fixture.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

// Fixture for these tests: it opens a shown view through open_view and adds helpers that read the
// vertical adjustment, append lines, and send keys to the window. Each helper that appends calls
// settle afterwards, so any scroll it starts has finished before the test checks the result.
class QwhtmlView : public ShownViewTest
{
  protected:
    // The default size is 320 by 200. The editable flag goes straight to open_view, so the same
    // fixture covers both the editor and the read-only view.
    void show(bool editable, int width = 320, int height = 200)
    {
        open_view(width, height, editable);
    }
    GtkAdjustment *adjustment() { return GTK_TEXT_VIEW(view)->vadjustment; }
    // Returns the largest value the adjustment can reach, which is upper minus page size. For
    // example, an upper of 1200 and a page of 200 give 1000. A value equal to this means the
    // reader is at the end.
    double bottom()
    {
        GtkAdjustment *adj = adjustment();
        return gtk_adjustment_get_upper(adj) - gtk_adjustment_get_page_size(adj);
    }
    // Each piece starts with "<br>", so count calls add count line breaks. Only one settle runs,
    // after the whole batch.
    void append_lines(int count)
    {
        for (int i = 0; i < count; i++) {
            std::string line = "<br>line " + std::to_string(i);
            gtk_qwhtml_append_markup(view, line.c_str(), OPT_NO_TITLE);
        }
        settle(view);
    }
    // Calls the free function through the leading :: rather than recursing into this member. A key
    // that could not be delivered is recorded as a failure of this helper.
    void send_key(guint keyval, guint state)
    {
        ASSERT_TRUE(::send_key(shown.window, keyval, state));
    }
};

// The format keys only change cursor_format and type nothing. Each one is pressed twice, so its
// flag must go on and then off again.
TEST_F(QwhtmlView, FormatKeysToggleTheState)
{
    show(true);
    gtk_widget_grab_focus(GTK_WIDGET(view));
    const struct {
        guint key;
        guint flag;
    } cases[] = {{GDK_b, CURSOR_BOLD}, {GDK_i, CURSOR_ITALIC}, {GDK_u, CURSOR_UNDERLINE}};
    for (const auto &c : cases) {
        SCOPED_TRACE(gdk_keyval_name(c.key));
        send_key(c.key, GDK_CONTROL_MASK);
        EXPECT_EQ(view->cursor_format.flags & c.flag, c.flag);
        send_key(c.key, GDK_CONTROL_MASK);
        EXPECT_EQ(view->cursor_format.flags & c.flag, 0u);
    }
    // Each font size key moves the size by one: Control+equal gives 4, then two presses of
    // Control+minus give 2.
    send_key(GDK_equal, GDK_CONTROL_MASK);
    EXPECT_EQ(view->cursor_format.font_size, 4);
    send_key(GDK_minus, GDK_CONTROL_MASK);
    send_key(GDK_minus, GDK_CONTROL_MASK);
    EXPECT_EQ(view->cursor_format.font_size, 2);
    // None of them typed anything.
    EXPECT_EQ(buffer_text(view), "");

    // "a" is typed at size 2. Control+b and the red colour then change only the cursor format, so
    // "c" alone carries bold, size 2 and red. That yields two runs, joined by "|" in the
    // description.
    send_key(GDK_a, 0);
    send_key(GDK_b, GDK_CONTROL_MASK);
    gtk_qwhtml_set_fore_color(view, "red");
    send_key(GDK_c, 0);
    EXPECT_EQ(describe_buffer(view), "a{FONT SIZE 2}|c{BOLD,FONT SIZE 2,FORECOLOR red}");

    // Control+r strips the formats from the text already typed, giving plain "ac". It also resets
    // the cursor's flags and colour.
    send_key(GDK_r, GDK_CONTROL_MASK);
    EXPECT_EQ(describe_buffer(view), "ac");
    EXPECT_EQ(view->cursor_format.flags, 0u);
    EXPECT_EQ(view->cursor_format.fore_color, nullptr);
}

// Return and keypad Enter emit message_send without inserting anything. Control+Return inserts a
// newline instead. Shift+keypad Enter does neither.
TEST_F(QwhtmlView, ReturnSendsAndControlReturnBreaksTheLine)
{
    show(true);
    gtk_widget_grab_focus(GTK_WIDGET(view));
    int sent = 0;
    // The unary + turns the captureless lambda into a plain function pointer for G_CALLBACK.
    // Connecting swapped puts &sent first, so the handler receives it as n.
    g_signal_connect_swapped(view, "message_send", G_CALLBACK(+[](int *n) { ++*n; }), &sent);

    send_key(GDK_x, 0);
    send_key(GDK_Return, GDK_CONTROL_MASK);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(buffer_text(view), "x\n");

    send_key(GDK_Return, 0);
    EXPECT_EQ(sent, 1);
    send_key(GDK_KP_Enter, 0);
    EXPECT_EQ(sent, 2);
    // Sending leaves the buffer as it was; "x\n" is still there after two sends.
    EXPECT_EQ(buffer_text(view), "x\n");

    send_key(GDK_KP_Enter, GDK_SHIFT_MASK);
    EXPECT_EQ(sent, 2);
}

// An append to an empty view schedules a scroll right away, so scroll_source is non-zero. Once
// settle has run the scroll, the source is cleared.
TEST_F(QwhtmlView, AppendToAnEmptyViewScrolls)
{
    show(false);
    gtk_qwhtml_append_markup(view, "first", OPT_NO_TITLE);
    EXPECT_NE(view->scroll_source, 0u);
    settle(view);
    EXPECT_EQ(view->scroll_source, 0u);
}

// After 60 lines the view has followed the text to the end. A reader moved back to 0 gets no
// scroll scheduled at all, and the value stays at 0.
TEST_F(QwhtmlView, AppendFollowsTheReaderOnlyAtTheBottom)
{
    show(false);
    append_lines(60);
    ASSERT_GT(bottom(), 0);
    EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(adjustment()), bottom());

    // Scrolled back: new text does not pull the reader down.
    gtk_adjustment_set_value(adjustment(), 0);
    settle(view);
    gtk_qwhtml_append_markup(view, "<br>while away", OPT_NO_TITLE);
    EXPECT_EQ(view->scroll_source, 0u);
    settle(view);
    EXPECT_EQ(gtk_adjustment_get_value(adjustment()), 0);

    // At the bottom again: it follows.
    gtk_adjustment_set_value(adjustment(), bottom());
    settle(view);
    // Taken before the next appends so the test can prove the text grew. Only then is ending at
    // the new bottom evidence of following.
    double before = bottom();
    append_lines(5);
    EXPECT_GT(bottom(), before);
    EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(adjustment()), bottom());
}

// The selection ends at the old end of the text, once with the insert mark there and once with the
// bound there. After an append both marks must keep their offsets, so the selection does not
// stretch over the new text.
TEST_F(QwhtmlView, SelectionTouchingTheEndSurvivesAnAppend)
{
    show(false);
    append_lines(3);
    int end = gtk_text_buffer_get_char_count(view->text_buffer);
    const struct {
        int insert, bound;
    } selections[] = {{2, end}, {end, 2}};
    for (const auto &s : selections) {
        GtkTextIter a, b;
        gtk_text_buffer_get_iter_at_offset(view->text_buffer, &a, s.insert);
        gtk_text_buffer_get_iter_at_offset(view->text_buffer, &b, s.bound);
        gtk_text_buffer_select_range(view->text_buffer, &a, &b);
        gtk_qwhtml_append_markup(view, "<br>more", OPT_NO_TITLE);
        GtkTextIter insert, bound;
        gtk_text_buffer_get_iter_at_mark(view->text_buffer, &insert,
                                         gtk_text_buffer_get_insert(view->text_buffer));
        gtk_text_buffer_get_iter_at_mark(view->text_buffer, &bound,
                                         gtk_text_buffer_get_selection_bound(view->text_buffer));
        EXPECT_EQ(gtk_text_iter_get_offset(&insert), s.insert);
        EXPECT_EQ(gtk_text_iter_get_offset(&bound), s.bound);
    }
    settle(view);
}

// While the window is hidden, even 40 smooth-scroll appends start no scroll and no timer. They
// only set scroll_when_shown. Showing the window runs the pending scroll to the new, larger bottom
// and clears the flag.
TEST_F(QwhtmlView, AHiddenViewWaitsToBeShownBeforeItScrolls)
{
    show(false);
    append_lines(60);
    const double shown_bottom = bottom();
    ASSERT_DOUBLE_EQ(gtk_adjustment_get_value(adjustment()), shown_bottom);

    gtk_widget_hide(shown.window);
    pump_pending();
    ASSERT_FALSE(gtk_qwhtml_is_shown(view));
    for (int i = 0; i < 40; i++)
        gtk_qwhtml_append_markup(view, "<br>while hidden", OPT_NO_TITLE | OPT_SMOOTH_SCROLL);
    // Nothing to scroll for nobody: no scroll pending, no timer running.
    EXPECT_EQ(view->scroll_source, 0u);
    EXPECT_EQ(view->scroll_time, nullptr);
    EXPECT_TRUE(view->scroll_when_shown);

    gtk_widget_show(shown.window);
    // Polls until all four hold at once. The view only reaches its state after several main-loop
    // turns, so the four conditions are checked together on each turn.
    ASSERT_TRUE(pump_until([&] {
        return !view->scroll_when_shown && view->scroll_source == 0 && bottom() > shown_bottom &&
               gtk_adjustment_get_value(adjustment()) == bottom();
    }));
}

// A reader scrolled back to the top before the view was hidden is not marked to scroll later.
// After showing and waiting 200 ms, the value is still 0.
TEST_F(QwhtmlView, AHiddenViewScrolledBackStaysWhereTheReaderLeftIt)
{
    show(false);
    append_lines(60);
    gtk_adjustment_set_value(adjustment(), 0);
    settle(view);
    gtk_widget_hide(shown.window);
    pump_pending();
    gtk_qwhtml_append_markup(view, "<br>while hidden", OPT_NO_TITLE | OPT_SMOOTH_SCROLL);
    EXPECT_FALSE(view->scroll_when_shown);
    gtk_widget_show(shown.window);
    pump_for(200);
    settle(view);
    EXPECT_EQ(gtk_adjustment_get_value(adjustment()), 0);
}

// Records the running scroll's source and timer. While that timer is unchanged, each new append
// must keep the same source rather than restart it. A changed scroll_time marks that the scroll
// finished. The 40 rounds of 25 ms give it about one second.
TEST_F(QwhtmlView, AppendsDuringASmoothScrollLetItGoOn)
{
    show(false);
    append_lines(40);
    gtk_qwhtml_append_markup(view, "<br>start", OPT_NO_TITLE | OPT_SMOOTH_SCROLL);
    // Once the scroll moves, a stream of appends (one each tick, as in a burst) must not
    // keep restarting it: it reaches the end within its 0.4 seconds.
    ASSERT_TRUE(pump_until([&] { return view->scroll_ticking; }));
    const guint ticking = view->scroll_source;
    GTimer *started = view->scroll_time;
    bool reached = false;
    for (int i = 0; i < 40 && !reached; i++) {
        gtk_qwhtml_append_markup(view, "<br>more", OPT_NO_TITLE | OPT_SMOOTH_SCROLL);
        if (view->scroll_time == started) {
            EXPECT_EQ(view->scroll_source, ticking);
        }
        pump_for(25);
        reached = view->scroll_time != started;
    }
    EXPECT_TRUE(reached) << "the smooth scroll never finished during the stream";
}

// The view sits 10 units above the end, and a second smooth append replaces the first scroll. The
// first source is removed from the default main context, so looking up its id finds nothing.
TEST_F(QwhtmlView, SecondSmoothScrollReplacesTheFirst)
{
    show(false);
    append_lines(40);
    // Not at the bottom, but the last line still shows.
    gtk_adjustment_set_value(adjustment(), bottom() - 10);
    settle(view);

    std::vector<double> values;
    // Collects each value the adjustment passes through during the scroll. This lets the test
    // check afterwards that the movement came in several steps.
    g_signal_connect(adjustment(), "value-changed",
                     G_CALLBACK(+[](GtkAdjustment *adj, std::vector<double> *seen) {
                         seen->push_back(gtk_adjustment_get_value(adj));
                     }),
                     &values);
    // Both go on the last line, which stays in sight, so both appends scroll.
    gtk_qwhtml_append_markup(view, " one", OPT_NO_TITLE | OPT_SMOOTH_SCROLL);
    guint first = view->scroll_source;
    ASSERT_NE(first, 0u);
    ASSERT_NE(view->scroll_time, nullptr);
    gtk_qwhtml_append_markup(view, " two", OPT_NO_TITLE | OPT_SMOOTH_SCROLL);
    EXPECT_NE(view->scroll_source, first);
    EXPECT_EQ(g_main_context_find_source_by_id(nullptr, first), nullptr);
    ASSERT_NE(view->scroll_time, nullptr);

    // Waits up to 5000 ms for the timer to be dropped. By then the source is cleared and the value
    // sits exactly at the bottom.
    ASSERT_TRUE(pump_until([&] { return view->scroll_time == nullptr; }, 5000));
    EXPECT_EQ(view->scroll_source, 0u);
    EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(adjustment()), bottom());
    // Smooth: several steps, each nearer the end.
    ASSERT_GE(values.size(), 3u);
    // No step may move back up: each recorded value is at least the one before it.
    for (size_t i = 1; i < values.size(); i++)
        EXPECT_GE(values[i], values[i - 1]);
}

// Starts a smooth scroll, then destroys its timer behind its back. The next tick fails the check
// on scroll_time, which CriticalCapture records as a critical message. The tick then stops,
// leaving scroll_source at 0.
TEST_F(QwhtmlView, TickWithoutTimerIsACheckFailure)
{
    show(false);
    gtk_qwhtml_scroll_to_end(view, TRUE);
    g_timer_destroy(view->scroll_time);
    view->scroll_time = nullptr;
    CriticalCapture capture;
    ASSERT_TRUE(pump_until([&] { return !capture.messages().empty(); }, 3000));
    EXPECT_NE(capture.messages()[0].find("assertion `qwhtml->scroll_time != NULL' failed"),
              std::string::npos);
    EXPECT_EQ(view->scroll_source, 0u);
}

// Holds one pixel's channels. The value -1 in all three marks a point outside the image.
struct Rgb {
    int r, g, b;
};

// The byte offset is y times rowstride plus x times channels. For example, x 10, y 2, rowstride
// 960 and 3 channels give 1920 + 30 = 1950. Only the first three channels are read, so an alpha
// channel is ignored.
Rgb pixel_at(GdkPixbuf *pixbuf, int x, int y)
{
    if (x < 0 || y < 0 || x >= gdk_pixbuf_get_width(pixbuf) || y >= gdk_pixbuf_get_height(pixbuf))
        return {-1, -1, -1};
    guchar *p = gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) +
                x * gdk_pixbuf_get_n_channels(pixbuf);
    return {p[0], p[1], p[2]};
}

// Painted off the screen, so that other tests' windows on the same display cannot
// cover what is read back.
TEST_F(QwhtmlView, BandsPaintWholeLines)
{
    // Builds its own offscreen window and view instead of using open_view. The base is set to
    // #808080, so a line without a band reads 128 in each channel.
    GtkWidget *offscreen = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(offscreen), 320, 200);
    view = GTK_QWHTML(gtk_qwhtml_new());
    gtk_widget_set_size_request(GTK_WIDGET(view), 320, 200);
    gtk_container_add(GTK_CONTAINER(offscreen), GTK_WIDGET(view));
    GdkColor grey;
    gdk_color_parse("#808080", &grey);
    gtk_widget_modify_base(GTK_WIDGET(view), GTK_STATE_NORMAL, &grey);
    gtk_widget_show_all(offscreen);
    // The markup gives four lines: one with a parsed colour, one with a name that does not parse,
    // one plain, and one with a hex value lacking "#".
    gtk_qwhtml_append_markup(view,
                             "<body bgcolor=#ff0000>red line</body><br><body "
                             "bgcolor=nothing>bad colour</body><br>plain<br><body "
                             "bgcolor=\"0000ff\">short",
                             OPT_NO_TITLE);
    settle(view);
    // Forces the pending paint now, so the pixbuf taken next holds the drawn bands.
    gdk_window_process_all_updates();
    pump_for(50);

    // The pixbuf belongs to the test and is released with g_object_unref at the end.
    GdkPixbuf *shot = gtk_offscreen_window_get_pixbuf(GTK_OFFSCREEN_WINDOW(offscreen));
    ASSERT_NE(shot, nullptr);
    GdkWindow *text = gtk_text_view_get_window(GTK_TEXT_VIEW(view), GTK_TEXT_WINDOW_TEXT);
    int text_x, text_y, width, height;
    // The text window's offset inside the offscreen window. It is added to window coordinates to
    // find the matching pixel in the screenshot.
    gdk_window_get_position(text, &text_x, &text_y);
    gdk_drawable_get_size(text, &width, &height);
    const struct {
        int line;
        Rgb colour;
    } cases[] = {
        {0, {255, 0, 0}},     // a parsed colour
        {1, {255, 255, 255}}, // a name that parses neither way is white
        {2, {128, 128, 128}}, // no band: the view's own base
        {3, {0, 0, 255}},     // "0000ff" parses only with "#" in front
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        GtkTextIter iter;
        gtk_text_buffer_get_iter_at_line(view->text_buffer, &iter, c.line);
        int y, line_height;
        gtk_text_view_get_line_yrange(GTK_TEXT_VIEW(view), &iter, &y, &line_height);
        int wx, wy;
        gtk_text_view_buffer_to_window_coords(GTK_TEXT_VIEW(view), GTK_TEXT_WINDOW_TEXT, 0, y, &wx,
                                              &wy);
        // Right of the text, in the middle of the line and in the gap below it.
        for (int py : {wy + line_height / 2, wy + line_height - 2}) {
            // Samples 6 pixels inside the right edge of the text window. Every line's text is
            // short, so this point shows the band and not a glyph.
            Rgb got = pixel_at(shot, text_x + width - 6, text_y + py);
            EXPECT_EQ(got.r, c.colour.r) << "y " << py;
            EXPECT_EQ(got.g, c.colour.g) << "y " << py;
            EXPECT_EQ(got.b, c.colour.b) << "y " << py;
        }
    }
    // If QWHTML_SHOT names a path, the screenshot is saved there as PNG.
    if (const char *path = std::getenv("QWHTML_SHOT"))
        gdk_pixbuf_save(shot, path, "png", nullptr, nullptr);
    g_object_unref(shot);
    gtk_widget_destroy(offscreen);
}

// Reads the head of scaled_children, so the caller must make sure the list is not empty.
GtkWidget *first_rule(GtkQWHtml *view)
{
    // A rule is a Rule record whose separator follows its ScaledObject.
    struct RuleView {
        ScaledObject base;
        GtkWidget *separator;
    };
    auto *child = static_cast<ScaledChild *>(view->scaled_children->data);
    return reinterpret_cast<RuleView *>(child->object)->separator;
}

// A rule must match the visible width minus 4 and minus 2, and be 2 pixels high. For example, a
// visible width of 300 gives 294. After the window grows to 500 by 260, the test first waits for
// the visible rect to change, then checks that the rule took the new, larger width.
TEST_F(QwhtmlView, RulesFollowTheWidthOfTheView)
{
    show(false, 320, 200);
    gtk_qwhtml_append_markup(view, "a<hr>b", OPT_NO_TITLE);
    settle(view);
    ASSERT_EQ(g_list_length(view->scaled_children), 1u);
    GtkWidget *rule = first_rule(view);
    auto expected_width = [&] {
        GdkRectangle visible;
        gtk_text_view_get_visible_rect(GTK_TEXT_VIEW(view), &visible);
        return visible.width - 4 - 2;
    };
    int w, h;
    gtk_widget_get_size_request(rule, &w, &h);
    EXPECT_EQ(w, expected_width());
    EXPECT_EQ(h, 2);

    int old_width = expected_width();
    gtk_window_resize(GTK_WINDOW(shown.window), 500, 260);
    ASSERT_TRUE(pump_until([&] { return expected_width() != old_width; }));
    settle(view);
    gtk_widget_get_size_request(rule, &w, &h);
    EXPECT_EQ(w, expected_width());
    EXPECT_GT(w, old_width);
}

// Clearing drops every rule, leaving scaled_children as NULL, and empties the buffer. Appending
// afterwards works again from empty.
TEST_F(QwhtmlView, ClearAllRemovesTextAndRules)
{
    show(false);
    gtk_qwhtml_append_markup(view, "a<hr>b<hr>c", OPT_NO_TITLE);
    settle(view);
    ASSERT_EQ(g_list_length(view->scaled_children), 2u);
    gtk_qwhtml_clear_all(view);
    EXPECT_EQ(view->scaled_children, nullptr);
    EXPECT_EQ(buffer_text(view), "");
    gtk_qwhtml_append_markup(view, "again", OPT_NO_TITLE);
    EXPECT_EQ(buffer_text(view), "again");
}

// Sends a synthetic enter event to the text window. An editable view shows text_cursor, a
// read-only one arrow_cursor, and the leave event sets the cursor back to none.
TEST_F(QwhtmlView, PointerCursorFollowsEditability)
{
    for (bool editable : {true, false}) {
        SCOPED_TRACE(editable);
        show(editable);
        GdkWindow *text = gtk_text_view_get_window(GTK_TEXT_VIEW(view), GTK_TEXT_WINDOW_TEXT);
        GdkEvent *crossing = gdk_event_new(GDK_ENTER_NOTIFY);
        // The extra reference balances the one gdk_event_free drops on the event's window.
        crossing->crossing.window = GDK_WINDOW(g_object_ref(text));
        gboolean handled = FALSE;
        g_signal_emit_by_name(view, "enter-notify-event", crossing, &handled);
        EXPECT_EQ(gdk_window_get_cursor(text), editable ? view->text_cursor : view->arrow_cursor);
        crossing->type = GDK_LEAVE_NOTIFY;
        g_signal_emit_by_name(view, "leave-notify-event", crossing, &handled);
        EXPECT_EQ(gdk_window_get_cursor(text), nullptr);
        gdk_event_free(crossing);
        // The window is destroyed on each pass so the next show builds a fresh view. The field is
        // then cleared so it no longer points at the destroyed window.
        gtk_widget_destroy(shown.window);
        shown.window = nullptr;
    }
}

// Checks the nick and blurb of the link colour properties. Then an rc style sets hyperlink-color
// to #00ff00 for every GtkQWHtml, and the styles are reset before the link is appended. The link's
// tag at the start of the text must then be pure green.
TEST_F(QwhtmlView, StylePropertiesAndLinkColours)
{
    show(false);
    GParamSpec *pspec =
        gtk_widget_class_find_style_property(GTK_WIDGET_GET_CLASS(view), "hyperlink-color");
    ASSERT_NE(pspec, nullptr);
    EXPECT_STREQ(g_param_spec_get_nick(pspec), "Hyperlink color");
    EXPECT_STREQ(g_param_spec_get_blurb(pspec), "Color to draw hyperlinks.");
    pspec = gtk_widget_class_find_style_property(GTK_WIDGET_GET_CLASS(view),
                                                 "hyperlink-prelight-color");
    ASSERT_NE(pspec, nullptr);
    EXPECT_STREQ(g_param_spec_get_blurb(pspec),
                 "Color to draw hyperlinks when mouse is over them.");

    gtk_rc_parse_string("style \"qwlinks\" { GtkQWHtml::hyperlink-color = \"#00ff00\" }\n"
                        "widget_class \"*GtkQWHtml\" style \"qwlinks\"\n");
    gtk_widget_reset_rc_styles(shown.window);
    gtk_qwhtml_append_markup(view, "<a href=x>y</a>", OPT_NO_TITLE);
    GtkTextIter start;
    gtk_text_buffer_get_start_iter(view->text_buffer, &start);
    GSList *tags = gtk_text_iter_get_tags(&start);
    ASSERT_NE(tags, nullptr);
    GdkColor *color = nullptr;
    // Getting a boxed property hands back a copy, which is why it is freed with gdk_color_free.
    // The tag list itself is freed with g_slist_free.
    g_object_get(tags->data, "foreground-gdk", &color, nullptr);
    EXPECT_EQ(color->green, 0xffff);
    EXPECT_EQ(color->blue, 0);
    gdk_color_free(color);
    g_slist_free(tags);
}

// Masks each signal's flags to run-first, run-last and action, so any other flag bits do not
// affect the comparison. Then it checks the parameter count, the type name and parent, and the
// view's default wrap mode, line spacing and smiley and format settings.
TEST_F(QwhtmlView, SignalsAreRegisteredWithTheirFlags)
{
    show(false);
    const struct {
        const char *name;
        GSignalFlags flags;
        guint params;
    } cases[] = {
        {"url_clicked", G_SIGNAL_RUN_FIRST, 1},
        {"format_buttons_update", G_SIGNAL_RUN_FIRST, 1},
        {"format_function_toggle", GSignalFlags(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION), 1},
        {"format_function_clear", GSignalFlags(G_SIGNAL_RUN_FIRST | G_SIGNAL_ACTION), 0},
        {"format_function_update", G_SIGNAL_RUN_FIRST, 0},
        {"message_send", GSignalFlags(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        GSignalQuery query;
        g_signal_query(g_signal_lookup(c.name, GTK_TYPE_QWHTML), &query);
        ASSERT_NE(query.signal_id, 0u);
        EXPECT_EQ(query.signal_flags & (G_SIGNAL_RUN_FIRST | G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION),
                  guint(c.flags));
        EXPECT_EQ(query.n_params, c.params);
    }
    EXPECT_STREQ(g_type_name(GTK_TYPE_QWHTML), "GtkQWHtml");
    EXPECT_EQ(g_type_parent(GTK_TYPE_QWHTML), GTK_TYPE_TEXT_VIEW);
    EXPECT_EQ(gtk_text_view_get_wrap_mode(GTK_TEXT_VIEW(view)), GTK_WRAP_WORD_CHAR);
    EXPECT_EQ(gtk_text_view_get_pixels_below_lines(GTK_TEXT_VIEW(view)), 5);
    EXPECT_TRUE(view->show_smileys);
    EXPECT_FALSE(view->unlimited_smileys);
    EXPECT_EQ(view->format_functions, QWHTML_FMT_ALL);
}

} // namespace
