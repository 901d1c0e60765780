// Clipboard, PRIMARY selection and drops of the view.
//
// Formatting has to survive a copy, so the view answers selection requests itself: the
// HTML of its subset ("text/html", sent as UTF-16 with a byte-order mark, which is what
// browsers and word processors read) and plain text for everything else. The CLIPBOARD
// keeps the texts taken at copy time in clip_html and clip_plain, because the selection
// the user copied from is long gone when someone pastes; PRIMARY is answered from the
// selection as it stands when asked, and is given up (the highlight collapses) as soon as
// another program selects something, as X users expect.
//
// "HTML Format" is the clipboard format Windows programs exchange HTML in: a text header
// with byte offsets around the fragment. Programs running under Wine and some
// cross-platform ones offer and read it on X as a target of that name, so a copy offers
// it too and a paste prefers it.
//
// Every byte that arrives from another program is hostile: it is copied and terminated
// before it is read, checked for valid UTF-8 before it reaches the buffer, and every
// offset in it is cut to the data's length. What cannot be read is dropped.
//
// Requests are asynchronous: the view is referenced while one is outstanding and may
// have been destroyed when the answer arrives, in which case the answer is ignored.

#include "qwhtml/clipboard.h"

#include "qwhtml/gtkqwhtml.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace
{

struct GFreeDeleter {
    void operator()(void *p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

// Targets offered for the view's selections, by info.
enum : guint {
    OFFER_HTML = 0,
    OFFER_UTF8 = 1,
    OFFER_COMPOUND = 2,
    OFFER_STRING = 3,
    OFFER_TEXT = 4,
    OFFER_HTML_FORMAT = 5,
};

// "HTML Format" goes last: the CLIPBOARD offers all six, PRIMARY the first five.
const GtkTargetEntry OFFER_TARGETS[] = {
    {const_cast<char *>("text/html"), 0, OFFER_HTML},
    {const_cast<char *>("UTF8_STRING"), 0, OFFER_UTF8},
    {const_cast<char *>("COMPOUND_TEXT"), 0, OFFER_COMPOUND},
    {const_cast<char *>("STRING"), 0, OFFER_STRING},
    {const_cast<char *>("TEXT"), 0, OFFER_TEXT},
    {const_cast<char *>("HTML Format"), 0, OFFER_HTML_FORMAT},
};
constexpr guint PRIMARY_TARGET_COUNT = 5;
constexpr guint CLIPBOARD_TARGET_COUNT = 6;

// Drop targets, by info.
enum : guint {
    DROP_URLS = 0,
    DROP_HTML = 1,
    DROP_PLAIN = 5,
};

const GtkTargetEntry DROP_TARGETS[] = {
    {const_cast<char *>("text/uri-list"), 0, DROP_URLS},
    {const_cast<char *>("_NETSCAPE_URL"), 0, DROP_URLS},
    {const_cast<char *>("text/html"), 0, DROP_HTML},
    {const_cast<char *>("x-url/ftp"), 0, DROP_URLS},
    {const_cast<char *>("x-url/http"), 0, DROP_URLS},
    {const_cast<char *>("UTF8_STRING"), 0, 2},
    {const_cast<char *>("COMPOUND_TEXT"), 0, 3},
    {const_cast<char *>("STRING"), 0, 4},
    {const_cast<char *>("text/plain"), 0, DROP_PLAIN},
    {const_cast<char *>("TEXT"), 0, DROP_PLAIN},
};

constexpr char HTML_FORMAT_TARGET[] = "HTML Format";
constexpr guint PASTE_HTML_OPTIONS = OPT_NO_COMMENTS | OPT_NEWLINE_AS_SPACE;

// Destroying a text view takes its buffer away; our own reference keeps text_buffer.
bool view_alive(GtkQWHtml *qwhtml)
{
    return gtk_text_view_get_buffer(GTK_TEXT_VIEW(qwhtml)) == qwhtml->text_buffer;
}

GtkClipboard *view_clipboard(GtkQWHtml *qwhtml, GdkAtom selection)
{
    return gtk_widget_get_clipboard(GTK_WIDGET(qwhtml), selection);
}

void selection_range(GtkQWHtml *qwhtml, GtkTextIter *start, GtkTextIter *end)
{
    GtkTextBuffer *buffer = qwhtml->text_buffer;
    gtk_text_buffer_get_iter_at_mark(buffer, start, gtk_text_buffer_get_selection_bound(buffer));
    gtk_text_buffer_get_iter_at_mark(buffer, end, gtk_text_buffer_get_insert(buffer));
    gtk_text_iter_order(start, end);
}

// A copy of received bytes with a NUL after them; length < 0 gives NULL.
char *terminated_copy(const guchar *data, gint length)
{
    if (!data || length < 0)
        return nullptr;
    char *copy = static_cast<char *>(g_malloc(gsize(length) + 1));
    std::memcpy(copy, data, gsize(length));
    copy[length] = '\0';
    return copy;
}

// Usable text: not empty and valid UTF-8 up to its first NUL. What lies beyond the limit
// is cut off, at a character's start.
bool usable(char *text)
{
    if (!text || !*text || !g_utf8_validate(text, -1, nullptr))
        return false;
    if (std::strlen(text) > QWHTML_PASTE_LIMIT)
        *g_utf8_find_prev_char(text, text + QWHTML_PASTE_LIMIT + 1) = '\0';
    return true;
}

bool begins_with_mark(const char *data, gsize length)
{
    if (length < 2)
        return false;
    guint16 unit;
    std::memcpy(&unit, data, 2);
    return unit == 0xFEFF || unit == 0xFFFE;
}

// ---- answering requests ----------------------------------------------------------------

void answer_html(GtkSelectionData *data, const char *html)
{
    glong units = 0;
    gunichar2 *utf16 = g_utf8_to_utf16(html ? html : "", -1, nullptr, &units, nullptr);
    if (!utf16)
        return;
    gsize count = gsize(units) + 2; // the mark, the text, the closing U+0000
    gunichar2 *answer = g_new(gunichar2, count);
    answer[0] = 0xFEFF;
    std::memcpy(answer + 1, utf16, gsize(units) * sizeof(gunichar2));
    answer[count - 1] = 0;
    gtk_selection_data_set(data, gdk_atom_intern_static_string("text/html"), 16,
                           reinterpret_cast<const guchar *>(answer),
                           gint(count * sizeof(gunichar2)));
    g_free(answer);
    g_free(utf16);
}

void answer_html_format(GtkSelectionData *data, const char *html)
{
    gsize length = 0;
    GCharPtr text(qwhtml_html_format_build(html ? html : "", &length));
    gtk_selection_data_set(data, gdk_atom_intern_static_string(HTML_FORMAT_TARGET), 8,
                           reinterpret_cast<const guchar *>(text.get()), gint(length));
}

void selection_get(GtkClipboard *, GtkSelectionData *data, guint info, gpointer owner)
{
    GtkQWHtml *qwhtml = GTK_QWHTML(owner);
    GCharPtr html, plain;
    if (gtk_selection_data_get_selection(data) == GDK_SELECTION_PRIMARY) {
        GtkTextIter start, end;
        selection_range(qwhtml, &start, &end);
        html.reset(gtk_qwhtml_get_markup_range(qwhtml, &start, &end));
        plain.reset(gtk_qwhtml_get_plain_range(qwhtml, &start, &end));
    } else {
        html.reset(g_strdup(qwhtml->clip_html));
        plain.reset(g_strdup(qwhtml->clip_plain));
    }
    if (info == OFFER_HTML)
        answer_html(data, html.get());
    else if (info == OFFER_HTML_FORMAT)
        answer_html_format(data, html.get());
    else
        gtk_selection_data_set_text(data, plain ? plain.get() : "", -1);
}

// Another program took PRIMARY: the highlight must not suggest we still hold it.
void primary_cleared(GtkClipboard *, gpointer owner)
{
    GtkQWHtml *qwhtml = GTK_QWHTML(owner);
    if (!view_alive(qwhtml))
        return;
    GtkTextBuffer *buffer = qwhtml->text_buffer;
    GtkTextIter insert;
    gtk_text_buffer_get_iter_at_mark(buffer, &insert, gtk_text_buffer_get_insert(buffer));
    gtk_text_buffer_move_mark(buffer, gtk_text_buffer_get_selection_bound(buffer), &insert);
}

void on_mark_set(GtkTextBuffer *buffer, GtkTextIter *, GtkTextMark *mark, gpointer data)
{
    GtkQWHtml *qwhtml = GTK_QWHTML(data);
    // Only the two marks of the selection change it. Other marks move with every message
    // a display receives, and each claim is a round trip to the X server.
    if (mark != gtk_text_buffer_get_insert(buffer) &&
        mark != gtk_text_buffer_get_selection_bound(buffer))
        return;
    if (!view_alive(qwhtml) || !gtk_text_buffer_get_has_selection(buffer))
        return;
    // Claiming again with the same owner keeps the claim without clearing it.
    gtk_clipboard_set_with_owner(view_clipboard(qwhtml, GDK_SELECTION_PRIMARY), OFFER_TARGETS,
                                 PRIMARY_TARGET_COUNT, selection_get, primary_cleared,
                                 G_OBJECT(qwhtml));
}

// The buffer's own PRIMARY handling would offer plain text only and fight ours.
void on_realize(GtkWidget *widget, gpointer)
{
    GtkQWHtml *qwhtml = GTK_QWHTML(widget);
    gtk_text_buffer_remove_selection_clipboard(qwhtml->text_buffer,
                                               view_clipboard(qwhtml, GDK_SELECTION_PRIMARY));
}

// Runs before the text view's own unrealize, which takes the buffer's handling away again.
void on_unrealize(GtkWidget *widget, gpointer)
{
    GtkQWHtml *qwhtml = GTK_QWHTML(widget);
    gtk_text_buffer_add_selection_clipboard(qwhtml->text_buffer,
                                            view_clipboard(qwhtml, GDK_SELECTION_PRIMARY));
}

// ---- copy and cut ----------------------------------------------------------------------

void copy_selection(GtkQWHtml *qwhtml)
{
    GtkTextIter start, end;
    if (!gtk_text_buffer_get_selection_bounds(qwhtml->text_buffer, &start, &end))
        return;
    selection_range(qwhtml, &start, &end);
    gtk_clipboard_set_with_owner(view_clipboard(qwhtml, GDK_SELECTION_CLIPBOARD), OFFER_TARGETS,
                                 CLIPBOARD_TARGET_COUNT, selection_get, nullptr, G_OBJECT(qwhtml));
    g_free(qwhtml->clip_html);
    qwhtml->clip_html = gtk_qwhtml_get_markup_range(qwhtml, &start, &end);
    g_free(qwhtml->clip_plain);
    qwhtml->clip_plain = gtk_qwhtml_get_plain_range(qwhtml, &start, &end);
}

void on_copy(GtkTextView *view, gpointer)
{
    copy_selection(GTK_QWHTML(view));
    g_signal_stop_emission_by_name(view, "copy-clipboard");
}

void on_cut(GtkTextView *view, gpointer)
{
    GtkQWHtml *qwhtml = GTK_QWHTML(view);
    copy_selection(qwhtml);
    if (qwhtml->editable)
        gtk_text_buffer_delete_selection(qwhtml->text_buffer, TRUE, TRUE);
    g_signal_stop_emission_by_name(view, "cut-clipboard");
}

// ---- pasting ---------------------------------------------------------------------------

// Pasted markup goes in at the cursor, over the selection. HTML brings its own
// formatting, so the cursor's is closed around it; plain text takes the cursor's.
// Whether what was put in brought a line more.
void note_lines_added(GtkQWHtml *qwhtml, gint lines_before)
{
    if (gtk_text_buffer_get_line_count(qwhtml->text_buffer) > lines_before)
        qwhtml->holds_pasted_lines = TRUE;
}

void insert_pasted(GtkQWHtml *qwhtml, const char *markup, bool html)
{
    GtkTextBuffer *buffer = qwhtml->text_buffer;
    const gint lines_before = gtk_text_buffer_get_line_count(buffer);
    gtk_text_buffer_delete_selection(buffer, TRUE, qwhtml->editable);
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_mark(buffer, &iter, gtk_text_buffer_get_insert(buffer));
    if (html) {
        gtk_qwhtml_close_formats(qwhtml, &iter);
        gtk_qwhtml_insert_markup_at_iter(qwhtml, markup, PASTE_HTML_OPTIONS, &iter);
        gtk_qwhtml_close_formats(qwhtml, &iter);
    } else {
        gtk_qwhtml_insert_markup_at_iter(qwhtml, markup, 0, &iter);
    }
    note_lines_added(qwhtml, lines_before);
    gtk_text_buffer_place_cursor(buffer, &iter);
    gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(qwhtml), gtk_text_buffer_get_insert(buffer));
}

void on_received_text(GtkClipboard *, const gchar *text, gpointer data)
{
    GtkQWHtml *qwhtml = GTK_QWHTML(data);
    GCharPtr copy(g_strdup(text));
    if (view_alive(qwhtml) && qwhtml->editable && usable(copy.get())) {
        GCharPtr escaped(g_markup_escape_text(copy.get(), -1));
        insert_pasted(qwhtml, escaped.get(), false);
    }
    g_object_unref(qwhtml);
}

// The answer to a "text/html" request of the CLIPBOARD or PRIMARY.
void on_received_html(GtkClipboard *clipboard, GtkSelectionData *data, gpointer user)
{
    GtkQWHtml *qwhtml = GTK_QWHTML(user);
    if (!view_alive(qwhtml) || !qwhtml->editable) {
        g_object_unref(qwhtml);
        return;
    }
    gint length = gtk_selection_data_get_length(data);
    const guchar *bytes = gtk_selection_data_get_data(data);
    if (length < 0 || !bytes) {
        // Keeps the reference for the text request.
        gtk_clipboard_request_text(clipboard, on_received_text, qwhtml);
        return;
    }
    GCharPtr text(terminated_copy(bytes, length));
    if (begins_with_mark(text.get(), gsize(length)))
        text.reset(qwhtml_ucs2_to_utf8(text.get(), gsize(length)));
    if (usable(text.get()))
        insert_pasted(qwhtml, text.get(), true);
    g_object_unref(qwhtml);
}

void request_html(GtkClipboard *clipboard, GtkQWHtml *qwhtml)
{
    gtk_clipboard_request_contents(clipboard, gdk_atom_intern_static_string("text/html"),
                                   on_received_html, qwhtml);
}

void on_received_html_format(GtkClipboard *clipboard, GtkSelectionData *data, gpointer user)
{
    GtkQWHtml *qwhtml = GTK_QWHTML(user);
    gint length = gtk_selection_data_get_length(data);
    const guchar *bytes = gtk_selection_data_get_data(data);
    if (!view_alive(qwhtml)) {
        g_object_unref(qwhtml);
        return;
    }
    if (length < 0 || !bytes) {
        // Offered but not delivered: the HTML target may still work.
        request_html(clipboard, qwhtml);
        return;
    }
    // Offered and delivered ends the paste, even when it holds no fragment.
    GCharPtr text(terminated_copy(bytes, length));
    GCharPtr fragment(qwhtml_html_format_fragment(text.get()));
    if (usable(fragment.get()))
        insert_pasted(qwhtml, fragment.get(), true);
    g_object_unref(qwhtml);
}

void on_paste_targets(GtkClipboard *clipboard, GdkAtom *atoms, gint count, gpointer user)
{
    GtkQWHtml *qwhtml = GTK_QWHTML(user);
    GdkAtom html_format = gdk_atom_intern_static_string(HTML_FORMAT_TARGET);
    for (gint i = 0; atoms && i < count; i++) {
        if (atoms[i] == html_format) {
            gtk_clipboard_request_contents(clipboard, html_format, on_received_html_format, qwhtml);
            return;
        }
    }
    request_html(clipboard, qwhtml);
}

void on_paste(GtkTextView *view, gpointer)
{
    GtkQWHtml *qwhtml = GTK_QWHTML(view);
    GtkClipboard *clipboard = view_clipboard(qwhtml, GDK_SELECTION_CLIPBOARD);
    g_object_ref(qwhtml);
    if (qwhtml->editable)
        gtk_clipboard_request_targets(clipboard, on_paste_targets, qwhtml);
    else
        request_html(clipboard, qwhtml);
    g_signal_stop_emission_by_name(view, "paste-clipboard");
}

gboolean on_button_press(GtkWidget *widget, GdkEventButton *event, gpointer)
{
    GtkQWHtml *qwhtml = GTK_QWHTML(widget);
    GtkTextView *view = GTK_TEXT_VIEW(widget);
    if (event->button != 2 || !qwhtml->editable ||
        event->window != gtk_text_view_get_window(view, GTK_TEXT_WINDOW_TEXT))
        return FALSE;
    // A double or triple press is part of the same click and pastes nothing more.
    if (event->type == GDK_BUTTON_PRESS) {
        gint x, y;
        gtk_text_view_window_to_buffer_coords(view, GTK_TEXT_WINDOW_TEXT, gint(event->x),
                                              gint(event->y), &x, &y);
        GtkTextIter iter;
        gtk_text_view_get_iter_at_location(view, &iter, x, y);
        gtk_text_buffer_place_cursor(qwhtml->text_buffer, &iter);
        g_object_ref(qwhtml);
        request_html(view_clipboard(qwhtml, GDK_SELECTION_PRIMARY), qwhtml);
    }
    return TRUE;
}

// ---- drops -----------------------------------------------------------------------------

bool is_url(const char *line)
{
    return g_str_has_prefix(line, "http://") || g_str_has_prefix(line, "https://") ||
           g_str_has_prefix(line, "ftp://");
}

void insert_link(GtkQWHtml *qwhtml, const char *url, const char *text)
{
    GtkTextBuffer *buffer = qwhtml->text_buffer;
    gtk_text_buffer_delete_selection(buffer, TRUE, qwhtml->editable);
    gtk_qwhtml_set_link(qwhtml, url);
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_mark(buffer, &iter, gtk_text_buffer_get_insert(buffer));
    gtk_text_buffer_insert(buffer, &iter, text, -1);
    gtk_qwhtml_set_link(qwhtml, nullptr);
}

// A URL list: each URL may be followed by its link text. Returns whether every line was
// read; links before a line that is not a URL stay.
bool drop_urls(GtkQWHtml *qwhtml, char *text)
{
    if (!usable(text))
        return false;
    char *out = text;
    for (const char *in = text; *in; in++)
        if (*in != '\r')
            *out++ = *in;
    *out = '\0';
    char **lines = g_strsplit(text, "\n", -1);
    bool whole = true;
    for (int i = 0; lines[i]; i++) {
        const char *url = lines[i];
        if (!is_url(url)) {
            whole = false;
            break;
        }
        const char *label = url;
        if (lines[i + 1])
            label = lines[++i];
        insert_link(qwhtml, url, label);
    }
    g_strfreev(lines);
    return whole;
}

void insert_dropped(GtkQWHtml *qwhtml, const char *markup)
{
    const gint lines_before = gtk_text_buffer_get_line_count(qwhtml->text_buffer);
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_mark(qwhtml->text_buffer, &iter,
                                     gtk_text_buffer_get_insert(qwhtml->text_buffer));
    gtk_qwhtml_insert_markup_at_iter(qwhtml, markup, 0, &iter);
    note_lines_added(qwhtml, lines_before);
}

bool drop_html(GtkQWHtml *qwhtml, const char *bytes, gsize length)
{
    GCharPtr text(g_strndup(bytes, length));
    // Whatever is not UTF-8 (the closing byte aside, often a NUL) is taken for UCS-2.
    if (length >= 2 && !g_utf8_validate(bytes, gssize(length - 1), nullptr))
        text.reset(qwhtml_ucs2_to_utf8(bytes, length));
    if (!usable(text.get()))
        return false;
    insert_dropped(qwhtml, text.get());
    return true;
}

bool drop_plain(GtkQWHtml *qwhtml, char *text)
{
    if (!usable(text))
        return false;
    GCharPtr escaped(g_markup_escape_text(text, -1));
    insert_dropped(qwhtml, escaped.get());
    return true;
}

void on_drag_data_received(GtkWidget *widget, GdkDragContext *context, gint, gint,
                           GtkSelectionData *data, guint info, guint time, gpointer)
{
    g_signal_stop_emission_by_name(widget, "drag_data_received");
    gboolean done =
        qwhtml_insert_dropped(GTK_QWHTML(widget), info, gtk_selection_data_get_data(data),
                              gtk_selection_data_get_length(data));
    gtk_drag_finish(context, done, done && context->action == GDK_ACTION_MOVE, time);
}

gboolean on_drag_drop(GtkWidget *widget, GdkDragContext *context, gint, gint, guint time, gpointer)
{
    g_signal_stop_emission_by_name(widget, "drag_drop");
    GdkAtom target = gtk_drag_dest_find_target(widget, context, nullptr);
    if (target != GDK_NONE)
        gtk_drag_get_data(widget, context, target, time);
    else
        gtk_drag_finish(context, FALSE, FALSE, time);
    return TRUE;
}

// Reads a signed decimal number after key; false when key is missing. Values beyond the
// range of gint64 saturate, which the caller cuts to the text anyway.
bool offset_after(const char *text, const char *key, gint64 *value)
{
    const char *found = std::strstr(text, key);
    if (!found)
        return false;
    *value = g_ascii_strtoll(found + std::strlen(key), nullptr, 10);
    return true;
}

} // namespace

char *qwhtml_html_format_build(const char *fragment, gsize *length)
{
    gsize n = std::strlen(fragment);
    char *text = g_strdup_printf("Version:1.0\r\n"
                                 "StartHTML:0000000105\r\n"
                                 "EndHTML:%010lu\r\n"
                                 "StartFragment:0000000127\r\n"
                                 "EndFragment:%010lu\r\n"
                                 "<!--StartFragment-->\r\n"
                                 "%s"
                                 "\r\n<!--EndFragment-->",
                                 static_cast<unsigned long>(n + 147),
                                 static_cast<unsigned long>(n + 127), fragment);
    if (length)
        *length = std::strlen(text);
    return text;
}

char *qwhtml_html_format_fragment(const char *text)
{
    g_return_val_if_fail(text != nullptr, nullptr);
    gint64 start, end;
    if (!offset_after(text, "StartFragment:", &start) || !offset_after(text, "EndFragment:", &end))
        return nullptr;
    gint64 size = gint64(std::strlen(text));
    end = CLAMP(end, 0, size);
    start = CLAMP(start, 0, end);
    std::string fragment;
    fragment.reserve(gsize(end - start));
    for (gint64 i = start; i < end; i++) {
        if (text[i] == '\r' && i + 1 < end && text[i + 1] == '\n')
            continue;
        fragment += text[i];
    }
    return g_strstrip(g_strdup(fragment.c_str()));
}

char *qwhtml_ucs2_to_utf8(const char *data, gsize length)
{
    g_return_val_if_fail(data != nullptr, nullptr);
    // The mark names the byte order and is not part of the text. Read as UTF-16, which
    // is UCS-2 plus surrogate pairs: our own answers carry pairs for characters beyond
    // the first plane (emoji), and a strict UCS-2 reader would drop the whole text.
    const char *charset = G_BYTE_ORDER == G_LITTLE_ENDIAN ? "UTF-16LE" : "UTF-16BE";
    auto first = reinterpret_cast<const guchar *>(data);
    bool little = length >= 2 && first[0] == 0xFF && first[1] == 0xFE;
    bool big = length >= 2 && first[0] == 0xFE && first[1] == 0xFF;
    if (little || big) {
        charset = little ? "UTF-16LE" : "UTF-16BE";
        data += 2;
        length -= 2;
    }
    return g_convert(data, gssize(length), "UTF-8", charset, nullptr, nullptr, nullptr);
}

gboolean qwhtml_insert_dropped(GtkQWHtml *qwhtml, guint info, const guchar *data, gint length)
{
    g_return_val_if_fail(GTK_IS_QWHTML(qwhtml), FALSE);
    if (!qwhtml->editable || length <= 0 || !data)
        return FALSE;
    GCharPtr text(terminated_copy(data, length));
    switch (info) {
    case DROP_URLS:
        return drop_urls(qwhtml, text.get());
    case DROP_HTML:
        return drop_html(qwhtml, text.get(), gsize(length));
    case DROP_PLAIN:
        return drop_plain(qwhtml, text.get());
    default:
        return FALSE;
    }
}

gboolean qwhtml_drag_motion(GtkWidget *widget, GdkDragContext *context, gint, gint, guint time)
{
    GdkDragAction action = GdkDragAction(0);
    if (gtk_drag_dest_find_target(widget, context, nullptr) != GDK_NONE) {
        action = context->suggested_action;
        if (gtk_drag_get_source_widget(context) == widget && (context->actions & GDK_ACTION_MOVE))
            action = GDK_ACTION_MOVE;
    }
    gdk_drag_status(context, action, time);
    return TRUE;
}

void qwhtml_clipboard_init(GtkQWHtml *qwhtml)
{
    GtkWidget *widget = GTK_WIDGET(qwhtml);
    gtk_drag_dest_set(widget, GtkDestDefaults(0), DROP_TARGETS, G_N_ELEMENTS(DROP_TARGETS),
                      GDK_ACTION_COPY);
    g_signal_connect(widget, "drag_data_received", G_CALLBACK(on_drag_data_received), nullptr);
    g_signal_connect(widget, "drag_drop", G_CALLBACK(on_drag_drop), nullptr);
    g_signal_connect(widget, "copy-clipboard", G_CALLBACK(on_copy), nullptr);
    g_signal_connect(widget, "cut-clipboard", G_CALLBACK(on_cut), nullptr);
    g_signal_connect(widget, "paste-clipboard", G_CALLBACK(on_paste), nullptr);
    g_signal_connect_after(widget, "realize", G_CALLBACK(on_realize), nullptr);
    g_signal_connect(widget, "unrealize", G_CALLBACK(on_unrealize), nullptr);
    g_signal_connect_after(qwhtml->text_buffer, "mark-set", G_CALLBACK(on_mark_set), qwhtml);
    g_signal_connect(widget, "button_press_event", G_CALLBACK(on_button_press), nullptr);
}

char *gtk_qwhtml_get_plain_range(GtkQWHtml *qwhtml, const GtkTextIter *start,
                                 const GtkTextIter *end)
{
    g_return_val_if_fail(GTK_IS_QWHTML(qwhtml), nullptr);
    GtkTextBuffer *buffer = qwhtml->text_buffer;
    GtkTextIter from, to;
    if (start)
        from = *start;
    else
        gtk_text_buffer_get_start_iter(buffer, &from);
    if (end)
        to = *end;
    else
        gtk_text_buffer_get_end_iter(buffer, &to);
    gtk_text_iter_order(&from, &to);

    // The slice holds U+FFFC for every embedded child, at the same character offsets as
    // the buffer, so only those places need an iterator.
    GCharPtr slice(gtk_text_buffer_get_slice(buffer, &from, &to, TRUE));
    std::string out;
    gint offset = gtk_text_iter_get_offset(&from);
    const char *run = slice.get();
    for (const char *p = slice.get(); *p; p = g_utf8_next_char(p), offset++) {
        if (g_utf8_get_char(p) != 0xFFFC)
            continue;
        out.append(run, gsize(p - run));
        run = g_utf8_next_char(p);
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_offset(buffer, &at, offset);
        GtkTextChildAnchor *anchor = gtk_text_iter_get_child_anchor(&at);
        const char *plain = anchor ? static_cast<const char *>(
                                         g_object_get_data(G_OBJECT(anchor), "gtkqwhtml_plaintext"))
                                   : nullptr;
        if (plain)
            out += plain;
    }
    out.append(run);
    return g_strndup(out.data(), out.size());
}
