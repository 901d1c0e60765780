// Links in a shown view: hover colour, tooltip, clicks through real pointer events, the
// link menu and its copies.

#include "qwhtml/gtkqwhtml.h"
#include "qwhtml/gtkqwhtml_private.h"

#include "qw_test.h"
#include "qwhtml_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Fixture for link tests on a shown view: show() opens the view and records every url_clicked
// emission in clicked, and the helpers turn a character offset into real window events, so each
// test drives the same path a pointer would.
class QwhtmlLinks : public ShownViewTest
{
  protected:
    // Each test calls this before send(), link_at() or any other helper, because the view they use
    // comes from open_view; the click test calls it once per case and destroys shown.window in
    // between.
    void show(bool editable, const char *markup)
    {
        open_view(400, 200, editable);
        // The default handler would start a browser: the tests count clicks instead.
        const guint signal = g_signal_lookup("url_clicked", GTK_TYPE_QWHTML);
        // Each turn removes one handler connected for the signal id, and the loop ends when
        // g_signal_handler_find returns 0; the recorder is connected after the loop, so it is
        // never removed here.
        while (gulong id = g_signal_handler_find(view, G_SIGNAL_MATCH_ID, signal, 0, nullptr,
                                                 nullptr, nullptr))
            g_signal_handler_disconnect(view, id);
        // The unary plus turns the captureless lambda into a plain function pointer that
        // G_CALLBACK can cast; data is &clicked, so URLs are appended in the order they are
        // emitted.
        g_signal_connect(view, "url_clicked",
                         G_CALLBACK(+[](GtkQWHtml *, const char *url, gpointer data) {
                             static_cast<std::vector<std::string> *>(data)->push_back(url);
                         }),
                         &clicked);
        gtk_qwhtml_append_markup(view, markup, OPT_NO_TITLE);
        // The view is settled before any test asks for character rectangles, so point_at reads
        // positions from a view that has been laid out.
        settle(view);
    }
    GdkWindow *text_window()
    {
        // The text window, not the widget's outer window, is the one whose coordinates point_at
        // returns and whose cursor the hover tests compare against hand_cursor, arrow_cursor and
        // text_cursor.
        return gtk_text_view_get_window(GTK_TEXT_VIEW(view), GTK_TEXT_WINDOW_TEXT);
    }
    // Window coordinates of the middle of the character at offset.
    void point_at(int offset, int *x, int *y)
    {
        GtkTextIter iter;
        // Takes the character's rectangle in buffer coordinates and converts its centre to
        // text-window coordinates, which accounts for scrolling; for example, a rectangle at x 10
        // with width 8 gives buffer x 14 before the conversion.
        gtk_text_buffer_get_iter_at_offset(view->text_buffer, &iter, offset);
        GdkRectangle r;
        gtk_text_view_get_iter_location(GTK_TEXT_VIEW(view), &iter, &r);
        gtk_text_view_buffer_to_window_coords(GTK_TEXT_VIEW(view), GTK_TEXT_WINDOW_TEXT,
                                              r.x + r.width / 2, r.y + r.height / 2, x, y);
    }
    void send(GdkEventType type, int offset, guint button = 0)
    {
        int x, y;
        point_at(offset, &x, &y);
        GdkEvent *event = gdk_event_new(type);
        GdkWindow *window = text_window();
        if (type == GDK_MOTION_NOTIFY) {
            // The event keeps a reference to its window, which gdk_event_free drops, so the window
            // gets its own reference here.
            event->motion.window = GDK_WINDOW(g_object_ref(window));
            event->motion.x = x;
            event->motion.y = y;
            event->motion.time = GDK_CURRENT_TIME;
        } else {
            event->button.window = GDK_WINDOW(g_object_ref(window));
            event->button.x = x;
            event->button.y = y;
            event->button.button = button;
            event->button.time = GDK_CURRENT_TIME;
            // Button events carry the core pointer as their device.
            event->button.device = gdk_display_get_core_pointer(gdk_display_get_default());
        }
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
    void click(int offset, guint button)
    {
        send(GDK_BUTTON_PRESS, offset, button);
        send(GDK_BUTTON_RELEASE, offset, button);
    }
    GtkTextTag *link_at(int offset)
    {
        GtkTextIter iter;
        gtk_text_buffer_get_iter_at_offset(view->text_buffer, &iter, offset);
        return qwhtml_link_tag_at(&iter);
    }
    std::string colour_of(GtkTextTag *tag)
    {
        GdkColor *color = nullptr;
        g_object_get(tag, "foreground-gdk", &color, nullptr);
        char *text = gdk_color_to_string(color);
        std::string out = text;
        g_free(text);
        gdk_color_free(color);
        return out;
    }
    // URLs received through url_clicked, in emission order; tests clear it between cases.
    std::vector<std::string> clicked;
};

// "one two three four": the first link spans "one " and a bold "two", the second is
// "four".
const char TWO_LINKS[] = "<a href=\"http://one.example/\">one <b>two</b></a> three <a "
                         "href=\"http://four.example/\">four</a>";
// The colour an unhovered link must have, written in the 16-bit-per-channel form that colour_of
// returns.
const std::string BLUE = "#00000000ffff";
const std::string prelight_color()
{
    GdkColor c;
    gdk_color_parse("#70a0ff", &c);
    char *text = gdk_color_to_string(&c);
    std::string out = text;
    g_free(text);
    return out;
}

TEST_F(QwhtmlLinks, ClicksOpenOnceOnReleaseOnlyWithoutSelectionInReadOnlyViews)
{
    const struct Case {
        const char *what;
        bool editable;
        guint button;
        bool select_while_pressed;
        int opened;
    } cases[] = {
        {"left button", false, 1, false, 1},
        {"middle button", false, 2, false, 1},
        {"selecting text", false, 1, true, 0},
        {"input box", true, 1, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clicked.clear();
        show(c.editable, TWO_LINKS);
        send(GDK_BUTTON_PRESS, 1, c.button);
        EXPECT_TRUE(clicked.empty()) << "a press opens nothing";
        if (c.select_while_pressed) {
            GtkTextIter a, b;
            gtk_text_buffer_get_iter_at_offset(view->text_buffer, &a, 0);
            gtk_text_buffer_get_iter_at_offset(view->text_buffer, &b, 3);
            gtk_text_buffer_select_range(view->text_buffer, &a, &b);
        }
        send(GDK_BUTTON_RELEASE, 1, c.button);
        ASSERT_EQ(int(clicked.size()), c.opened);
        if (c.opened) {
            EXPECT_EQ(clicked[0], "http://one.example/");
        }
        // Destroying the window and nulling shown.window lets the next case's show() start over;
        // pump_pending then handles the events queued by the destruction.
        gtk_widget_destroy(shown.window);
        shown.window = nullptr;
        pump_pending();
    }
}

TEST_F(QwhtmlLinks, RightButtonOpensTheLinkMenuInsteadOfTheViewsOwn)
{
    show(false, TWO_LINKS);
    GtkTextTag *tag = link_at(15);
    ASSERT_NE(tag, nullptr);
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_offset(view->text_buffer, &iter, 15);
    GdkEvent *event = gdk_event_new(GDK_BUTTON_PRESS);
    event->button.button = 3;
    event->button.window = GDK_WINDOW(g_object_ref(text_window()));
    gboolean stopped = FALSE;
    g_signal_emit_by_name(tag, "event", view, event, &iter, &stopped);
    EXPECT_TRUE(stopped) << "the press of button 3 is stopped";
    // The same event is reused as the release by changing only its type.
    event->type = GDK_BUTTON_RELEASE;
    stopped = FALSE;
    g_signal_emit_by_name(tag, "event", view, event, &iter, &stopped);
    EXPECT_TRUE(stopped);
    gdk_event_free(event);

    // Exactly one menu must be attached to the view, and it must be visible without any URL having
    // been reported as clicked.
    GList *menus = gtk_menu_get_for_attach_widget(GTK_WIDGET(view));
    ASSERT_EQ(g_list_length(menus), 1u);
    GtkWidget *menu = GTK_WIDGET(menus->data);
    EXPECT_TRUE(gtk_widget_get_visible(menu));
    EXPECT_TRUE(clicked.empty());
    gtk_menu_popdown(GTK_MENU(menu));
    gtk_widget_destroy(menu);
}

std::vector<std::string> item_labels(GtkWidget *menu)
{
    std::vector<std::string> labels;
    GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList *l = items; l; l = l->next) {
        GtkWidget *label = gtk_bin_get_child(GTK_BIN(l->data));
        labels.push_back(gtk_label_get_label(GTK_LABEL(label)));
        GtkWidget *image = gtk_image_menu_item_get_image(GTK_IMAGE_MENU_ITEM(l->data));
        gchar *stock = nullptr;
        gtk_image_get_stock(GTK_IMAGE(image), &stock, nullptr);
        labels.back() += std::string(" [") + (stock ? stock : "") + "]";
    }
    g_list_free(items);
    return labels;
}

std::string clipboard_text(GdkAtom selection)
{
    gchar *text = gtk_clipboard_wait_for_text(gtk_clipboard_get(selection));
    std::string out = text ? text : "(none)";
    g_free(text);
    return out;
}

TEST_F(QwhtmlLinks, LinkMenuItemsAndWhatTheyCopy)
{
    show(false, "x");
    const struct Case {
        const char *url;
        std::vector<std::string> labels;
        int copy_item;
        const char *copied;
    } cases[] = {
        {"http://one.example/a",
         {"_Open Link in Browser [gtk-jump-to]", "_Copy Link Location [gtk-copy]"},
         1,
         "http://one.example/a"},
        {"mailto:bob@host.example", {"_Copy E-Mail Address [gtk-copy]"}, 0, "bob@host.example"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        // The view's reference count must rise while the menu exists and return to this value once
        // the menu is destroyed.
        const guint refs = G_OBJECT(view)->ref_count;
        GtkWidget *menu = qwhtml_link_menu_new(view, c.url);
        EXPECT_GT(G_OBJECT(view)->ref_count, refs) << "the menu holds the view";
        EXPECT_EQ(item_labels(menu), c.labels);
        GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
        gtk_menu_item_activate(GTK_MENU_ITEM(g_list_nth_data(items, c.copy_item)));
        g_list_free(items);
        EXPECT_EQ(clipboard_text(GDK_SELECTION_CLIPBOARD), c.copied);
        EXPECT_EQ(clipboard_text(GDK_SELECTION_PRIMARY), c.copied);
        EXPECT_TRUE(clicked.empty());
        gtk_widget_destroy(menu);
        EXPECT_EQ(G_OBJECT(view)->ref_count, refs) << "and lets it go";
    }
    // The first item of an http link's menu is the open item, and activating it must report the
    // URL through url_clicked exactly once.
    GtkWidget *menu = qwhtml_link_menu_new(view, "http://one.example/a");
    GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
    gtk_menu_item_activate(GTK_MENU_ITEM(items->data));
    g_list_free(items);
    EXPECT_EQ(clicked, std::vector<std::string>{"http://one.example/a"});
    gtk_widget_destroy(menu);
}

TEST_F(QwhtmlLinks, HoverRecoloursEveryRangeOfOneLinkAndShowsItsAddressLater)
{
    show(false, TWO_LINKS);
    GtkTextTag *first = link_at(1), *second = link_at(15);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(link_at(5), first) << "the bold part is the same link";
    EXPECT_EQ(colour_of(first), BLUE);

    send(GDK_MOTION_NOTIFY, 5);
    EXPECT_EQ(view->hovered_link, first);
    EXPECT_EQ(colour_of(first), prelight_color());
    EXPECT_EQ(colour_of(second), BLUE);
    EXPECT_STREQ(view->tooltip_url, "http://one.example/");
    EXPECT_EQ(gdk_window_get_cursor(text_window()), view->hand_cursor);
    EXPECT_EQ(view->tooltip_window, nullptr) << "not before 500 ms";
    // The tooltip window appears after a delay, so the loop pumps events until it exists, with a
    // limit of 3000.
    EXPECT_TRUE(pump_until([&] { return view->tooltip_window != nullptr; }, 3000));
    GtkWidget *tip = view->tooltip_window;
    EXPECT_STREQ(gtk_widget_get_name(tip), "gtk-tooltips");
    EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(tip)));
    int w = 0, h = 0;
    gtk_widget_get_size_request(tip, &w, &h);
    EXPECT_GT(w, 8);
    EXPECT_GT(h, 8);

    // To the other link: colours swap, the old tooltip goes.
    send(GDK_MOTION_NOTIFY, 15);
    EXPECT_EQ(colour_of(first), BLUE);
    EXPECT_EQ(colour_of(second), prelight_color());
    EXPECT_EQ(view->tooltip_window, nullptr);
    EXPECT_STREQ(view->tooltip_url, "http://four.example/");

    // Off every link.
    send(GDK_MOTION_NOTIFY, 9);
    EXPECT_EQ(view->hovered_link, nullptr);
    EXPECT_EQ(colour_of(second), BLUE);
    EXPECT_EQ(view->tooltip_url, nullptr);
    EXPECT_EQ(view->tooltip_timer, 0u);
    EXPECT_EQ(gdk_window_get_cursor(text_window()), view->arrow_cursor);
}

TEST_F(QwhtmlLinks, InputBoxKeepsTheTextCursorButStillShowsTheAddress)
{
    show(true, TWO_LINKS);
    send(GDK_MOTION_NOTIFY, 1);
    EXPECT_NE(gdk_window_get_cursor(text_window()), view->hand_cursor);
    EXPECT_TRUE(pump_until([&] { return view->tooltip_window != nullptr; }, 3000));
    send(GDK_MOTION_NOTIFY, 9);
    EXPECT_EQ(gdk_window_get_cursor(text_window()), view->text_cursor);
    EXPECT_EQ(view->tooltip_window, nullptr);
}

TEST_F(QwhtmlLinks, ManyLinksKeepTheTagTableSmallAndOldLinksStillWork)
{
    show(false, "<br><a href=\"http://first.example/\">first <b>link</b></a> end");
    // Fifty links more than QWHTML_LIVE_LINKS_MAX force the oldest ones to give up their tags,
    // which keeps the tag table size near that limit.
    const int links = int(QWHTML_LIVE_LINKS_MAX) + 50;
    for (int i = 0; i < links; i++) {
        const std::string url = "http://h" + std::to_string(i) + ".example/";
        const std::string line = "<br><a href=\"" + url + "\">" + url + "</a>";
        gtk_qwhtml_append_markup(view, line.c_str(), OPT_NO_TITLE | OPT_NO_SCROLL);
        gtk_qwhtml_close_formats(view, nullptr);
    }
    GtkTextTagTable *table = gtk_text_buffer_get_tag_table(view->text_buffer);
    EXPECT_LE(gtk_text_tag_table_get_size(table), int(QWHTML_LIVE_LINKS_MAX) + 10);
    // The first link gave its tag up but still looks like a link and opens on a click.
    EXPECT_EQ(link_at(2), nullptr);
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_offset(view->text_buffer, &at, 2);
    EXPECT_TRUE(gtk_text_iter_has_tag(&at, gtk_text_tag_table_lookup(table, "OLD-LINK")));
    // Scrolling back to the top puts offset 2 on screen, which click needs because it goes through
    // real window coordinates.
    gtk_qwhtml_scroll_to_end(view, FALSE);
    GtkAdjustment *adj = GTK_TEXT_VIEW(view)->vadjustment;
    gtk_adjustment_set_value(adj, 0);
    settle(view);
    gtk_adjustment_set_value(adj, 0);
    pump_pending();
    click(2, 1);
    EXPECT_EQ(clicked, std::vector<std::string>{"http://first.example/"});
    // Hovering gives it a tag of its own again, over both of its ranges.
    send(GDK_MOTION_NOTIFY, 8);
    GtkTextTag *revived = link_at(2);
    ASSERT_NE(revived, nullptr);
    EXPECT_EQ(link_at(8), revived) << "the bold part belongs to the same link";
    EXPECT_EQ(view->hovered_link, revived);
    EXPECT_STREQ(view->tooltip_url, "http://first.example/");
    EXPECT_EQ(colour_of(revived), prelight_color());
    // Serialized again as a link.
    GtkTextIter a, b;
    gtk_text_buffer_get_iter_at_offset(view->text_buffer, &a, 0);
    gtk_text_buffer_get_iter_at_offset(view->text_buffer, &b, 16);
    char *html = gtk_qwhtml_get_markup_range(view, &a, &b);
    EXPECT_NE(std::string(html).find("http://first.example/"), std::string::npos) << html;
    g_free(html);
}

// A link revived by the pointer and retired again by newer links must still be found
// among the old ones, and so must the links retired around it.
TEST_F(QwhtmlLinks, ALinkRetiredTwiceStillOpensAndSoDoItsNeighbours)
{
    show(false, "<br><a href=\"http://first.example/\">first</a> end");
    // Each appended link sits on its own line, and OPT_NO_SCROLL keeps the view from following the
    // new text.
    auto append_links = [&](const std::string &prefix, int count) {
        for (int i = 0; i < count; i++) {
            const std::string url = "http://" + prefix + std::to_string(i) + ".example/";
            const std::string line = "<br><a href=\"" + url + "\">" + url + "</a>";
            gtk_qwhtml_append_markup(view, line.c_str(), OPT_NO_TITLE | OPT_NO_SCROLL);
            gtk_qwhtml_close_formats(view, nullptr);
        }
    };
    auto to_top = [&] {
        GtkAdjustment *adj = GTK_TEXT_VIEW(view)->vadjustment;
        gtk_adjustment_set_value(adj, 0);
        settle(view);
        gtk_adjustment_set_value(adj, 0);
        pump_pending();
    };
    // Finds the text in the whole buffer, converts its byte position to a character offset and
    // adds 2, so the point lands inside the text; for a URL that is the first "t" of "http".
    auto offset_of = [&](const std::string &text) {
        GtkTextIter a, b;
        gtk_text_buffer_get_bounds(view->text_buffer, &a, &b);
        char *all = gtk_text_buffer_get_text(view->text_buffer, &a, &b, TRUE);
        const std::string whole = all;
        g_free(all);
        const gchar *at = whole.c_str() + whole.find(text);
        return int(g_utf8_pointer_to_offset(whole.c_str(), at)) + 2;
    };
    // Twenty links more than the limit retire the first link once; hovering it at offset 2 then
    // gives it a live tag again.
    append_links("a", int(QWHTML_LIVE_LINKS_MAX) + 20);
    to_top();
    send(GDK_MOTION_NOTIFY, 2);
    ASSERT_NE(link_at(2), nullptr) << "hovering revives the first link";
    // Moving the pointer into " end" leaves the link, so the links appended next can retire it a
    // second time.
    send(GDK_MOTION_NOTIFY, offset_of(" end"));
    // Newer links retire it again, after the ones that were retired before it.
    append_links("b", int(QWHTML_LIVE_LINKS_MAX));
    to_top();
    EXPECT_EQ(link_at(2), nullptr);
    // The first link and several links retired before it must each open their own URL on a click.
    const struct {
        int offset;
        const char *url;
    } clicks[] = {
        {2, "http://first.example/"},
        {offset_of("http://a0.example/"), "http://a0.example/"},
        {offset_of("http://a3.example/"), "http://a3.example/"},
        {offset_of("http://a6.example/"), "http://a6.example/"},
    };
    for (const auto &c : clicks) {
        SCOPED_TRACE(c.url);
        clicked.clear();
        click(c.offset, 1);
        EXPECT_EQ(clicked, std::vector<std::string>{c.url});
    }
}

} // namespace
