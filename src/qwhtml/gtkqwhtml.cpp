// GtkQWHtml, the rich-text view.
//
// Insertion. Text enters the buffer in runs: the parser (markup_insert.cpp) collects
// plain text and inserts it only when the formatting is about to change, at a newline,
// or at the end. Tags are never applied by the parser itself. Every insertion goes
// through the buffer's "insert-text" signal, where the view remembers where the
// insertion began and, after it, gives the whole run the tags that cursor_format names
// (format_state.cpp). The parser only moves cursor_format: it emits
// "format_function_toggle" for bold and its kin and calls the setters for colours, faces,
// sizes and links. Typing into an input box takes exactly the same road, which is why
// the toolbar and the parser cannot disagree about what a format looks like.
//
// Formatting. Tag names are the formats: "BOLD", "FORECOLOR 00ff00", "FONT SIZE 5",
// "LINK 12". A tag is made once per name and reused, so a long history of coloured
// messages holds a handful of tags. The serializer (markup_serialize.cpp) and the band
// painter below read formats back from these names alone.
//
// Appending, trimming and scrolling to the end: view_filling.cpp. Windowed views
// (conversation displays) put what is appended into a store first and hold only a window
// of it in the buffer; message_store.cpp decides what goes in when.
//
// Bands. "BACKGROUND %s" tags have no properties; the expose handler paints their colour
// across the whole width of every line they touch, under the text.

#include "qwhtml/gtkqwhtml.h"

#include "markup/qwhtml_check.h"
#include "qwhtml/clipboard.h"
#include "qwhtml/gtkqwhtml_private.h"
#include "qwhtml/scaled_object.h"
#include "qwhtml/smiley_trie.h"

#include <gdk/gdkkeysyms.h>

#include <cstring>

enum {
    URL_CLICKED,
    FORMAT_BUTTONS_UPDATE,
    FORMAT_FUNCTION_TOGGLE,
    FORMAT_FUNCTION_CLEAR,
    FORMAT_FUNCTION_UPDATE,
    MESSAGE_SEND,
    LAST_SIGNAL
};

static guint signals[LAST_SIGNAL];

G_DEFINE_TYPE(GtkQWHtml, gtk_qwhtml, GTK_TYPE_TEXT_VIEW)

static void gtk_qwhtml_finalize(GObject *object);
static gboolean gtk_qwhtml_expose(GtkWidget *widget, GdkEventExpose *event);
static void gtk_qwhtml_message_send_default(GtkQWHtml *) {}

static void add_key_binding(GtkBindingSet *set, guint key, GdkModifierType mods, gint function)
{
    gtk_binding_entry_add_signal(set, key, mods, "format_function_toggle", 1, G_TYPE_INT, function);
}

static void gtk_qwhtml_class_init(GtkQWHtmlClass *klass)
{
    GObjectClass *object_class = G_OBJECT_CLASS(klass);
    GtkWidgetClass *widget_class = GTK_WIDGET_CLASS(klass);

    // Default handlers and virtual methods.
    object_class->finalize = gtk_qwhtml_finalize;
    widget_class->expose_event = gtk_qwhtml_expose;
    widget_class->drag_motion = qwhtml_drag_motion;
    klass->format_function_toggle = qwhtml_format_toggle_default;
    klass->format_function_clear = qwhtml_format_clear_default;
    klass->message_send = gtk_qwhtml_message_send_default;

    // Style properties.
    gtk_widget_class_install_style_property(widget_class,
                                            g_param_spec_boxed("hyperlink-color", "Hyperlink color",
                                                               "Color to draw hyperlinks.",
                                                               GDK_TYPE_COLOR, G_PARAM_READABLE));
    gtk_widget_class_install_style_property(
        widget_class, g_param_spec_boxed("hyperlink-prelight-color", "Hyperlink prelight color",
                                         "Color to draw hyperlinks when mouse is over them.",
                                         GDK_TYPE_COLOR, G_PARAM_READABLE));

    // Signals.
    GType type = G_TYPE_FROM_CLASS(klass);
    signals[URL_CLICKED] = g_signal_new(
        "url_clicked", type, G_SIGNAL_RUN_FIRST, G_STRUCT_OFFSET(GtkQWHtmlClass, url_clicked),
        nullptr, nullptr, g_cclosure_marshal_VOID__POINTER, G_TYPE_NONE, 1, G_TYPE_POINTER);
    signals[FORMAT_BUTTONS_UPDATE] =
        g_signal_new("format_buttons_update", type, G_SIGNAL_RUN_FIRST,
                     G_STRUCT_OFFSET(GtkQWHtmlClass, format_buttons_update), nullptr, nullptr,
                     g_cclosure_marshal_VOID__INT, G_TYPE_NONE, 1, G_TYPE_INT);
    signals[FORMAT_FUNCTION_TOGGLE] = g_signal_new(
        "format_function_toggle", type, GSignalFlags(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION),
        G_STRUCT_OFFSET(GtkQWHtmlClass, format_function_toggle), nullptr, nullptr,
        g_cclosure_marshal_VOID__INT, G_TYPE_NONE, 1, G_TYPE_INT);
    signals[FORMAT_FUNCTION_CLEAR] = g_signal_new(
        "format_function_clear", type, GSignalFlags(G_SIGNAL_RUN_FIRST | G_SIGNAL_ACTION),
        G_STRUCT_OFFSET(GtkQWHtmlClass, format_function_clear), nullptr, nullptr,
        g_cclosure_marshal_VOID__VOID, G_TYPE_NONE, 0);
    signals[FORMAT_FUNCTION_UPDATE] =
        g_signal_new("format_function_update", type, G_SIGNAL_RUN_FIRST,
                     G_STRUCT_OFFSET(GtkQWHtmlClass, format_function_update), nullptr, nullptr,
                     g_cclosure_marshal_VOID__VOID, G_TYPE_NONE, 0);
    signals[MESSAGE_SEND] =
        g_signal_new("message_send", type, GSignalFlags(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION),
                     G_STRUCT_OFFSET(GtkQWHtmlClass, message_send), nullptr, nullptr,
                     g_cclosure_marshal_VOID__VOID, G_TYPE_NONE, 0);

    // Key bindings. Return without modifiers sends; Ctrl+Return is left to the text view,
    // which inserts a line break into an input box.
    GtkBindingSet *set = gtk_binding_set_by_class(klass);
    add_key_binding(set, GDK_b, GDK_CONTROL_MASK, QWHTML_FMT_BOLD);
    add_key_binding(set, GDK_i, GDK_CONTROL_MASK, QWHTML_FMT_ITALIC);
    add_key_binding(set, GDK_u, GDK_CONTROL_MASK, QWHTML_FMT_UNDERLINE);
    add_key_binding(set, GDK_plus, GDK_CONTROL_MASK, QWHTML_FMT_GROW);
    add_key_binding(set, GDK_equal, GDK_CONTROL_MASK, QWHTML_FMT_GROW);
    add_key_binding(set, GDK_minus, GDK_CONTROL_MASK, QWHTML_FMT_SHRINK);
    gtk_binding_entry_add_signal(set, GDK_r, GDK_CONTROL_MASK, "format_function_clear", 0);
    gtk_binding_entry_add_signal(set, GDK_Return, GdkModifierType(0), "message_send", 0);
    gtk_binding_entry_add_signal(set, GDK_KP_Enter, GdkModifierType(0), "message_send", 0);
}

void qwhtml_emit_url_clicked(GtkQWHtml *qwhtml, const char *url)
{
    g_signal_emit(qwhtml, signals[URL_CLICKED], 0, url);
}

void qwhtml_emit_toggle(GtkQWHtml *qwhtml, gint function)
{
    g_signal_emit(qwhtml, signals[FORMAT_FUNCTION_TOGGLE], 0, function);
}

void qwhtml_scaled_area(GtkQWHtml *qwhtml, int *width, int *height)
{
    GtkTextView *view = GTK_TEXT_VIEW(qwhtml);
    GdkRectangle visible;
    gtk_text_view_get_visible_rect(view, &visible);
    *width =
        visible.width - gtk_text_view_get_left_margin(view) - gtk_text_view_get_right_margin(view);
    *height = visible.height;
}

void qwhtml_add_scaled_child(GtkQWHtml *qwhtml, ScaledObject *object, GtkTextMark *mark)
{
    ScaledChild *child = g_new0(ScaledChild, 1);
    child->object = object;
    child->mark = mark;
    qwhtml->scaled_children = g_list_append(qwhtml->scaled_children, child);
}

void qwhtml_free_scaled_children(GtkQWHtml *qwhtml, gboolean delete_marks)
{
    for (GList *l = qwhtml->scaled_children; l; l = l->next) {
        ScaledChild *child = static_cast<ScaledChild *>(l->data);
        child->object->ops->free(child->object);
        if (delete_marks && !gtk_text_mark_get_deleted(child->mark))
            gtk_text_buffer_delete_mark(qwhtml->text_buffer, child->mark);
        g_free(child);
    }
    g_list_free(qwhtml->scaled_children);
    qwhtml->scaled_children = nullptr;
}

static void on_size_allocate(GtkWidget *widget, GtkAllocation *, gpointer)
{
    GtkQWHtml *qwhtml = GTK_QWHTML(widget);
    GdkRectangle visible;
    gtk_text_view_get_visible_rect(GTK_TEXT_VIEW(widget), &visible);
    if (visible.width != qwhtml->last_visible_rect.width ||
        visible.height != qwhtml->last_visible_rect.height) {
        int width, height;
        qwhtml_scaled_area(qwhtml, &width, &height);
        for (GList *l = qwhtml->scaled_children; l; l = l->next) {
            ScaledObject *object = static_cast<ScaledChild *>(l->data)->object;
            object->ops->scale(object, width, height);
        }
    }
    qwhtml->last_visible_rect = visible;
}

static void set_text_window_cursor(GtkQWHtml *qwhtml, GdkCursor *cursor)
{
    GdkWindow *window = gtk_text_view_get_window(GTK_TEXT_VIEW(qwhtml), GTK_TEXT_WINDOW_TEXT);
    if (window)
        gdk_window_set_cursor(window, cursor);
}

static gboolean on_enter_notify(GtkWidget *widget, GdkEventCrossing *, gpointer)
{
    GtkQWHtml *qwhtml = GTK_QWHTML(widget);
    set_text_window_cursor(qwhtml, qwhtml->editable ? qwhtml->text_cursor : qwhtml->arrow_cursor);
    return FALSE;
}

static gboolean on_leave_notify(GtkWidget *widget, GdkEventCrossing *, gpointer)
{
    GtkQWHtml *qwhtml = GTK_QWHTML(widget);
    if (qwhtml->hovered_link) {
        GdkColor color;
        qwhtml_link_color(qwhtml, FALSE, &color);
        g_object_set(qwhtml->hovered_link, "foreground-gdk", &color, nullptr);
        qwhtml->hovered_link = nullptr;
    }
    qwhtml_drop_tooltip(qwhtml);
    qwhtml->tooltip_url = nullptr;
    set_text_window_cursor(qwhtml, nullptr);
    return FALSE;
}

static void gtk_qwhtml_init(GtkQWHtml *qwhtml)
{
    GtkTextView *view = GTK_TEXT_VIEW(qwhtml);

    qwhtml->text_buffer = gtk_text_buffer_new(nullptr);
    gtk_text_view_set_buffer(view, qwhtml->text_buffer);

    gtk_text_view_set_wrap_mode(view, GTK_WRAP_WORD_CHAR);
    gtk_text_view_set_pixels_below_lines(view, 5);
    gtk_text_view_set_left_margin(view, 2);
    gtk_text_view_set_right_margin(view, 2);

    gtk_text_buffer_create_tag(qwhtml->text_buffer, "BOLD", "weight", 700, nullptr);
    gtk_text_buffer_create_tag(qwhtml->text_buffer, "ITALICS", "style", PANGO_STYLE_ITALIC,
                               nullptr);
    gtk_text_buffer_create_tag(qwhtml->text_buffer, "UNDERLINE", "underline",
                               PANGO_UNDERLINE_SINGLE, nullptr);
    gtk_text_buffer_create_tag(qwhtml->text_buffer, "STRIKE", "strikethrough", TRUE, nullptr);

    qwhtml->hand_cursor = gdk_cursor_new(GDK_HAND2);
    qwhtml->arrow_cursor = gdk_cursor_new(GDK_LEFT_PTR);
    qwhtml->text_cursor = gdk_cursor_new(GDK_XTERM);
    qwhtml->smiley_root = smiley_trie_new();

    g_signal_connect_after(qwhtml, "size-allocate", G_CALLBACK(on_size_allocate), nullptr);
    g_signal_connect(qwhtml, "enter-notify-event", G_CALLBACK(on_enter_notify), nullptr);
    g_signal_connect(qwhtml, "leave-notify-event", G_CALLBACK(on_leave_notify), nullptr);
    qwhtml_links_init(qwhtml);

    qwhtml_connect_buffer_handlers(qwhtml);
    qwhtml_clipboard_init(qwhtml);

    gtk_widget_add_events(GTK_WIDGET(qwhtml), GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);

    qwhtml_cursor_format_clear(&qwhtml->cursor_format);
    qwhtml->tooltip_window = nullptr;
    qwhtml->tooltip_url = nullptr;
    qwhtml->tooltip_timer = 0;
    qwhtml->hovered_link = nullptr;
    qwhtml->scaled_children = nullptr;
    gtk_text_view_set_editable(view, FALSE);
    qwhtml->editable = FALSE;
    qwhtml->format_functions = QWHTML_FMT_ALL;
}

void qwhtml_cancel_scroll(GtkQWHtml *qwhtml)
{
    qwhtml->scroll_ticking = FALSE;
    if (qwhtml->scroll_time) {
        g_timer_destroy(qwhtml->scroll_time);
        qwhtml->scroll_time = nullptr;
    }
    if (qwhtml->scroll_source) {
        g_source_remove(qwhtml->scroll_source);
        qwhtml->scroll_source = 0;
    }
}

static void gtk_qwhtml_finalize(GObject *object)
{
    GtkQWHtml *qwhtml = GTK_QWHTML(object);
    qwhtml_cancel_scroll(qwhtml);
    qwhtml_window_free(qwhtml);
    smiley_trie_free(qwhtml->smiley_root);
    qwhtml->smiley_root = nullptr;
    gdk_cursor_unref(qwhtml->hand_cursor);
    gdk_cursor_unref(qwhtml->arrow_cursor);
    gdk_cursor_unref(qwhtml->text_cursor);
    qwhtml_drop_tooltip(qwhtml);
    qwhtml_free_scaled_children(qwhtml, FALSE);
    g_free(qwhtml->clip_plain);
    g_free(qwhtml->clip_html);
    qwhtml_cursor_format_clear(&qwhtml->cursor_format);
    g_object_unref(qwhtml->text_buffer);
    G_OBJECT_CLASS(gtk_qwhtml_parent_class)->finalize(object);
}

static QwhtmlOwnLinkHook own_link_hook = nullptr;

void qwhtml_set_own_link_hook(QwhtmlOwnLinkHook hook)
{
    own_link_hook = hook;
}

static void open_clicked_url(GtkQWHtml *qwhtml, const char *url, gpointer)
{
    if (own_link_hook && own_link_hook(qwhtml, url))
        return;
    qwhtml_open_url(url);
}

GtkWidget *gtk_qwhtml_new(void)
{
    GtkQWHtml *qwhtml = GTK_QWHTML(g_object_new(GTK_TYPE_QWHTML, nullptr));
    qwhtml->show_smileys = TRUE;
    qwhtml->unlimited_smileys = FALSE;
    g_signal_connect(qwhtml, "url_clicked", G_CALLBACK(open_clicked_url), nullptr);
    return GTK_WIDGET(qwhtml);
}

void gtk_qwhtml_set_editable(GtkQWHtml *qwhtml, gboolean editable)
{
    g_return_if_fail(GTK_IS_QWHTML(qwhtml));
    gtk_text_view_set_editable(GTK_TEXT_VIEW(qwhtml), editable);
    qwhtml->editable = editable;
    qwhtml->format_functions = QWHTML_FMT_ALL;
    // Called again, the tracker must still run once per cursor move, and a view made
    // read-only no longer follows its cursor.
    g_signal_handlers_disconnect_by_func(
        qwhtml->text_buffer, reinterpret_cast<gpointer>(qwhtml_track_cursor_format), qwhtml);
    if (editable)
        g_signal_connect_after(qwhtml->text_buffer, "mark-set",
                               G_CALLBACK(qwhtml_track_cursor_format), qwhtml);
}

// Background bands.

static void band_color(const char *tag_name, GdkColor *color)
{
    qwhtml_parse_color(tag_name + std::strlen(QWHTML_PREFIX_BACKGROUND), "white", color);
}

static GtkTextTag *band_tag_at(const GtkTextIter *iter)
{
    GSList *tags = gtk_text_iter_get_tags(iter);
    GtkTextTag *band = nullptr;
    for (GSList *l = tags; l && !band; l = l->next) {
        GtkTextTag *tag = GTK_TEXT_TAG(l->data);
        if (tag->name && g_str_has_prefix(tag->name, QWHTML_PREFIX_BACKGROUND) &&
            !gtk_text_iter_ends_tag(iter, tag))
            band = tag;
    }
    g_slist_free(tags);
    return band;
}

static void paint_bands(GtkQWHtml *qwhtml, GdkEventExpose *event)
{
    GtkTextView *view = GTK_TEXT_VIEW(qwhtml);
    GdkRectangle visible;
    gtk_text_view_get_visible_rect(view, &visible);
    int left, dummy;
    gtk_text_view_buffer_to_window_coords(view, GTK_TEXT_WINDOW_TEXT, visible.x, visible.y, &left,
                                          &dummy);

    int x0, y0, x1, y1;
    gtk_text_view_window_to_buffer_coords(view, GTK_TEXT_WINDOW_TEXT, event->area.x, event->area.y,
                                          &x0, &y0);
    gtk_text_view_window_to_buffer_coords(view, GTK_TEXT_WINDOW_TEXT,
                                          event->area.x + event->area.width,
                                          event->area.y + event->area.height, &x1, &y1);
    GtkTextIter iter, last;
    gtk_text_view_get_iter_at_location(view, &iter, x0, y0);
    gtk_text_view_get_iter_at_location(view, &last, x1, y1);
    gtk_text_iter_forward_to_line_end(&last);
    // A band that began on a line above the exposed area still covers it.
    gtk_text_iter_set_line_offset(&iter, 0);

    cairo_t *cr = gdk_cairo_create(event->window);
    gdk_cairo_rectangle(cr, &event->area);
    cairo_clip(cr);
    int pixels_below = gtk_text_view_get_pixels_below_lines(view);

    while (gtk_text_iter_compare(&iter, &last) <= 0 && !gtk_text_iter_is_end(&iter)) {
        int before = gtk_text_iter_get_offset(&iter);
        if (GtkTextTag *band = band_tag_at(&iter)) {
            int top, height;
            gtk_text_view_get_line_yrange(view, &iter, &top, &height);
            // Over adjacent ranges of the same band, as one stretch.
            while (gtk_text_iter_forward_to_tag_toggle(&iter, band) &&
                   gtk_text_iter_begins_tag(&iter, band)) {
            }
            GdkRectangle location;
            gtk_text_view_get_iter_location(view, &iter, &location);
            int win_top, win_bottom, unused;
            gtk_text_view_buffer_to_window_coords(view, GTK_TEXT_WINDOW_TEXT, 0, top, &unused,
                                                  &win_top);
            gtk_text_view_buffer_to_window_coords(
                view, GTK_TEXT_WINDOW_TEXT, 0, location.y + location.height, &unused, &win_bottom);
            win_bottom += pixels_below;
            GdkColor color;
            band_color(band->name, &color);
            gdk_cairo_set_source_color(cr, &color);
            cairo_rectangle(cr, left, win_top, visible.width, win_bottom - win_top);
            cairo_fill(cr);
            gtk_text_iter_backward_char(&iter);
        }
        if (!gtk_text_iter_forward_to_tag_toggle(&iter, nullptr) ||
            gtk_text_iter_get_offset(&iter) <= before)
            break;
    }
    cairo_destroy(cr);
}

static gboolean gtk_qwhtml_expose(GtkWidget *widget, GdkEventExpose *event)
{
    GtkTextView *view = GTK_TEXT_VIEW(widget);
    // Drawn again after being hidden (a tab brought forward, a window shown): catch up
    // with what arrived meanwhile.
    GtkQWHtml *qwhtml = GTK_QWHTML(widget);
    if (qwhtml->scroll_when_shown) {
        qwhtml->scroll_when_shown = FALSE;
        gtk_qwhtml_scroll_to_end(qwhtml, FALSE);
    }
    if (event->window == gtk_text_view_get_window(view, GTK_TEXT_WINDOW_TEXT)) {
        if (qwhtml->window)
            qwhtml_window_exposed(qwhtml);
        paint_bands(GTK_QWHTML(widget), event);
    }
    return GTK_WIDGET_CLASS(gtk_qwhtml_parent_class)->expose_event(widget, event);
}
