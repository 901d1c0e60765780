// Links in the view. The link tags themselves are made by the formatting state
// (gtk_qwhtml_set_link); what a link does when it is used starts here: the hover
// colour, the URL tooltip, clicks and the link menu, and opening a URL.
//
// Hover recolours the link's tag, not its text, so every range of one link lights up
// together and nothing else does. Clicks come through the tag's "event" signal, which
// the text view emits for the tags under the pointer; only read-only views act on them,
// so an input box never opens a link while the user edits it.
//
// Many links. GTK's text buffer finds a tag's bookkeeping by walking a list of every tag
// ever applied, newest first, so a history with one tag per link makes each later
// append slower. Only the newest QWHTML_LIVE_LINKS_MAX links keep a tag of their own;
// an older link gives its tag up: its ranges get the shared "OLD-LINK" look and are
// remembered by marks with the URL. When the pointer comes over an old link it gets a
// tag of its own again, so hover and its tooltip work as for any link; clicks and the
// menu on an old link use the remembered URL directly.

#include "qwhtml/gtkqwhtml.h"

#include "dialogs/dialogs.h"
#include "platform/message_box.h"
#include "qwhtml/gtkqwhtml_private.h"
#include "runtime/app_state.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

namespace
{

constexpr guint TOOLTIP_DELAY_MS = 500;
const char URL_DATA_KEY[] = "x-qwhtml-url-data";

void set_text_window_cursor(GtkQWHtml *qwhtml, GdkCursor *cursor)
{
    GdkWindow *window = gtk_text_view_get_window(GTK_TEXT_VIEW(qwhtml), GTK_TEXT_WINDOW_TEXT);
    if (window)
        gdk_window_set_cursor(window, cursor);
}

void recolour(GtkQWHtml *qwhtml, GtkTextTag *tag, gboolean prelight)
{
    GdkColor color;
    qwhtml_link_color(qwhtml, prelight, &color);
    g_object_set(tag, "foreground-gdk", &color, nullptr);
}

gboolean paint_tooltip(GtkWidget *window, GdkEventExpose *, gpointer layout)
{
    gtk_paint_flat_box(window->style, window->window, GTK_STATE_NORMAL, GTK_SHADOW_OUT, nullptr,
                       window, "tooltip", 0, 0, window->allocation.width,
                       window->allocation.height);
    gtk_paint_layout(window->style, window->window, GTK_STATE_NORMAL, TRUE, nullptr, window,
                     nullptr, 4, 4, PANGO_LAYOUT(layout));
    return FALSE;
}

gboolean show_tooltip(gpointer data)
{
    GtkQWHtml *qwhtml = GTK_QWHTML(data);
    GtkWidget *widget = GTK_WIDGET(qwhtml);
    qwhtml->tooltip_timer = 0;
    if (!qwhtml->tooltip_url || !GTK_WIDGET_VISIBLE(widget) || !GTK_WIDGET_MAPPED(widget))
        return FALSE;
    if (qwhtml->tooltip_window) {
        gtk_widget_destroy(qwhtml->tooltip_window);
        qwhtml->tooltip_window = nullptr;
    }
    GtkWidget *window = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_set_screen(GTK_WINDOW(window), gtk_widget_get_screen(widget));
    gtk_widget_set_app_paintable(window, TRUE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_widget_set_name(window, "gtk-tooltips");
    gtk_widget_ensure_style(window);

    PangoContext *context = gtk_widget_get_pango_context(window);
    PangoFont *font = pango_context_load_font(context, window->style->font_desc);
    if (!font) {
        gtk_widget_destroy(window);
        return FALSE;
    }
    PangoFontMetrics *metrics = pango_font_get_metrics(font, pango_context_get_language(context));
    const int h =
        (pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics) + 512) /
        1024;
    pango_font_metrics_unref(metrics);
    g_object_unref(font);

    PangoLayout *layout = gtk_widget_create_pango_layout(window, qwhtml->tooltip_url);
    int w = 0, unused = 0;
    pango_layout_get_pixel_size(layout, &w, &unused);
    g_object_set_data_full(G_OBJECT(window), "qwhtml-tooltip-layout", layout, g_object_unref);
    g_signal_connect(window, "expose_event", G_CALLBACK(paint_tooltip), layout);
    gtk_widget_set_size_request(window, w + 8, h + 8);

    int px = 0, py = 0;
    gdk_display_get_pointer(gtk_widget_get_display(widget), nullptr, &px, &py, nullptr);
    int x = px - (w + 8) / 2 - 4;
    const int screen_width = gdk_screen_get_width(gtk_widget_get_screen(widget));
    if (x + w + 8 > screen_width)
        x -= x + w + 8 - screen_width;
    if (x < 0)
        x = 0;
    gtk_window_move(GTK_WINDOW(window), x, py + h);
    gtk_widget_show(window);
    qwhtml->tooltip_window = window;
    return FALSE;
}

struct OldLink {
    GtkTextMark *start; // owned by the buffer
    GtkTextMark *end;
    char *url; // owned
    guint id;  // the ranges of one link share it
};

struct LinkStore {
    std::deque<GtkTextTag *> live;   // oldest first; the table owns them
    std::deque<OldLink> old;         // in text order, by where each range starts
    std::vector<GtkTextTag *> spare; // tags of old links, in no text, for new links
    GtkTextTag *style = nullptr;     // the look every old link shares
    guint next_id = 0;
};

const char STORE_KEY[] = "qwhtml-link-store";

LinkStore &link_store(GtkQWHtml *qwhtml)
{
    auto *store = static_cast<LinkStore *>(g_object_get_data(G_OBJECT(qwhtml), STORE_KEY));
    if (!store) {
        store = new LinkStore();
        g_object_set_data_full(G_OBJECT(qwhtml), STORE_KEY, store, [](gpointer p) {
            auto *s = static_cast<LinkStore *>(p);
            for (OldLink &link : s->old)
                g_free(link.url);
            delete s;
        });
    }
    return *store;
}

void forget_old_link(GtkQWHtml *qwhtml, OldLink &link)
{
    gtk_text_buffer_delete_mark(qwhtml->text_buffer, link.start);
    gtk_text_buffer_delete_mark(qwhtml->text_buffer, link.end);
    g_free(link.url);
}

bool old_link_empty(GtkQWHtml *qwhtml, const OldLink &link)
{
    GtkTextIter a, b;
    gtk_text_buffer_get_iter_at_mark(qwhtml->text_buffer, &a, link.start);
    gtk_text_buffer_get_iter_at_mark(qwhtml->text_buffer, &b, link.end);
    return gtk_text_iter_compare(&a, &b) >= 0;
}

gboolean on_old_link_event(GtkTextTag *, GObject *event_object, GdkEvent *event, GtkTextIter *iter,
                           gpointer);

GtkTextTag *old_link_style(GtkQWHtml *qwhtml, LinkStore &store)
{
    if (!store.style) {
        GdkColor color;
        qwhtml_link_color(qwhtml, FALSE, &color);
        store.style =
            gtk_text_buffer_create_tag(qwhtml->text_buffer, "OLD-LINK", "foreground-gdk", &color,
                                       "underline", PANGO_UNDERLINE_SINGLE, nullptr);
        g_signal_connect(store.style, "event", G_CALLBACK(on_old_link_event), nullptr);
    }
    // Its priority stays where it was made: raising it later would make the view lay
    // out every old link again. A colour made later shows over an old link's blue.
    return store.style;
}

int mark_offset(GtkTextBuffer *buffer, GtkTextMark *mark)
{
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_mark(buffer, &at, mark);
    return gtk_text_iter_get_offset(&at);
}

// Old links stay in text order, whatever order they retire in (a link revived by the
// pointer retires again long after its neighbours): old_link_at searches them by offset.
void add_old_link(GtkQWHtml *qwhtml, LinkStore &store, const OldLink &link)
{
    GtkTextBuffer *buffer = qwhtml->text_buffer;
    const int offset = mark_offset(buffer, link.start);
    auto at = std::upper_bound(
        store.old.begin(), store.old.end(), offset,
        [&](int off, const OldLink &other) { return off < mark_offset(buffer, other.start); });
    store.old.insert(at, link);
}

void retire_link(GtkQWHtml *qwhtml, LinkStore &store, GtkTextTag *tag)
{
    GtkTextBuffer *buffer = qwhtml->text_buffer;
    if (qwhtml->hovered_link == tag)
        qwhtml->hovered_link = nullptr;
    const char *url = static_cast<const char *>(g_object_get_data(G_OBJECT(tag), "link_url"));
    if (qwhtml->tooltip_url == url) {
        qwhtml_drop_tooltip(qwhtml);
        qwhtml->tooltip_url = nullptr;
    }
    GtkTextTag *style = old_link_style(qwhtml, store);
    const guint id = store.next_id++;
    GtkTextIter at;
    gtk_text_buffer_get_start_iter(buffer, &at);
    while (gtk_text_iter_begins_tag(&at, tag) || gtk_text_iter_forward_to_tag_toggle(&at, tag)) {
        if (!gtk_text_iter_begins_tag(&at, tag))
            continue;
        GtkTextIter end = at;
        gtk_text_iter_forward_to_tag_toggle(&end, tag);
        OldLink link;
        link.start = gtk_text_buffer_create_mark(buffer, nullptr, &at, FALSE);
        link.end = gtk_text_buffer_create_mark(buffer, nullptr, &end, TRUE);
        link.url = g_strdup(url);
        link.id = id;
        add_old_link(qwhtml, store, link);
        gtk_text_buffer_apply_tag(buffer, style, &at, &end);
        gtk_text_buffer_get_iter_at_mark(buffer, &end, link.end);
        gtk_text_buffer_get_iter_at_mark(buffer, &at, link.start);
        gtk_text_buffer_remove_tag(buffer, tag, &at, &end);
        at = end;
    }
    // Kept for a later link rather than taken out of the table: the view lays out every
    // line again when a tag leaves the table.
    store.spare.push_back(tag);
}

// The old link at iter: its index in store.old, or -1.
long old_link_at(GtkQWHtml *qwhtml, LinkStore &store, const GtkTextIter *iter)
{
    GtkTextBuffer *buffer = qwhtml->text_buffer;
    const int offset = gtk_text_iter_get_offset(iter);
    auto start_of = [&](const OldLink &link) { return mark_offset(buffer, link.start); };
    auto contains = [&](const OldLink &link) {
        GtkTextIter a, b;
        gtk_text_buffer_get_iter_at_mark(buffer, &a, link.start);
        gtk_text_buffer_get_iter_at_mark(buffer, &b, link.end);
        return gtk_text_iter_get_offset(&a) <= offset && offset < gtk_text_iter_get_offset(&b);
    };
    // Appended views keep the old links in text order; an input box has few of them.
    if (!qwhtml->editable) {
        auto it =
            std::upper_bound(store.old.begin(), store.old.end(), offset,
                             [&](int off, const OldLink &link) { return off < start_of(link); });
        if (it != store.old.begin() && contains(*(it - 1)))
            return (it - 1) - store.old.begin();
        return -1;
    }
    for (std::size_t i = 0; i < store.old.size(); i++)
        if (contains(store.old[i]))
            return static_cast<long>(i);
    return -1;
}

// The pointer came over an old link: it gets a tag of its own again.
GtkTextTag *revive_link_at(GtkQWHtml *qwhtml, const GtkTextIter *iter)
{
    LinkStore &store = link_store(qwhtml);
    const long index = old_link_at(qwhtml, store, iter);
    if (index < 0)
        return nullptr;
    const guint id = store.old[index].id;
    char *url = g_strdup(store.old[index].url);
    std::vector<std::pair<GtkTextMark *, GtkTextMark *>> ranges;
    for (auto it = store.old.begin(); it != store.old.end();) {
        if (it->id == id) {
            ranges.emplace_back(it->start, it->end);
            g_free(it->url);
            it = store.old.erase(it);
        } else {
            ++it;
        }
    }
    GtkTextTag *tag = qwhtml_make_link_tag(qwhtml, url);
    g_free(url);
    GtkTextBuffer *buffer = qwhtml->text_buffer;
    for (auto &range : ranges) {
        GtkTextIter a, b;
        gtk_text_buffer_get_iter_at_mark(buffer, &a, range.first);
        gtk_text_buffer_get_iter_at_mark(buffer, &b, range.second);
        gtk_text_buffer_remove_tag(buffer, store.style, &a, &b);
        gtk_text_buffer_apply_tag(buffer, tag, &a, &b);
        gtk_text_buffer_delete_mark(buffer, range.first);
        gtk_text_buffer_delete_mark(buffer, range.second);
    }
    return tag;
}

gboolean on_motion(GtkWidget *widget, GdkEventMotion *event, gpointer)
{
    GtkQWHtml *qwhtml = GTK_QWHTML(widget);
    GtkTextView *view = GTK_TEXT_VIEW(widget);
    // The text window asks for motion hints: without this answer X reports no further
    // motion after the first, and the hover would stay where the pointer came in.
    gdk_event_request_motions(event);
    const GtkTextWindowType from =
        event->window == gtk_text_view_get_window(view, GTK_TEXT_WINDOW_TEXT)
            ? GTK_TEXT_WINDOW_TEXT
            : GTK_TEXT_WINDOW_WIDGET;
    int x, y;
    gtk_text_view_window_to_buffer_coords(view, from, static_cast<int>(event->x),
                                          static_cast<int>(event->y), &x, &y);
    GtkTextIter iter;
    gtk_text_view_get_iter_at_location(view, &iter, x, y);
    GtkTextTag *link = qwhtml_link_tag_at(&iter);
    if (!link)
        link = revive_link_at(qwhtml, &iter);
    const char *url =
        link ? static_cast<const char *>(g_object_get_data(G_OBJECT(link), "link_url")) : nullptr;

    GtkTextTag *before = qwhtml->hovered_link;
    qwhtml->hovered_link = link;
    if (link && link != before)
        recolour(qwhtml, link, TRUE);
    if (before && before != link)
        recolour(qwhtml, before, FALSE);

    if (qwhtml->tooltip_url) {
        if (url && std::strcmp(url, qwhtml->tooltip_url) == 0)
            return FALSE;
        qwhtml_drop_tooltip(qwhtml);
        set_text_window_cursor(qwhtml,
                               qwhtml->editable ? qwhtml->text_cursor : qwhtml->arrow_cursor);
    }
    if (url) {
        if (!qwhtml->editable)
            set_text_window_cursor(qwhtml, qwhtml->hand_cursor);
        if (qwhtml->tooltip_timer)
            g_source_remove(qwhtml->tooltip_timer);
        qwhtml->tooltip_timer = g_timeout_add(TOOLTIP_DELAY_MS, show_tooltip, qwhtml);
    }
    qwhtml->tooltip_url = const_cast<char *>(url);
    return FALSE;
}

struct UrlData {
    GtkQWHtml *qwhtml; // a reference of the menu's own
    char *url;
};

void free_url_data(gpointer data)
{
    UrlData *d = static_cast<UrlData *>(data);
    g_object_unref(d->qwhtml);
    g_free(d->url);
    g_free(d);
}

UrlData *url_data_of(GtkWidget *item)
{
    GtkWidget *menu = gtk_widget_get_parent(item);
    return static_cast<UrlData *>(g_object_get_data(G_OBJECT(menu), URL_DATA_KEY));
}

void copy_text(GtkWidget *widget, const char *text)
{
    GdkDisplay *display = gtk_widget_get_display(widget);
    for (GdkAtom selection : {GDK_SELECTION_PRIMARY, GDK_SELECTION_CLIPBOARD})
        gtk_clipboard_set_text(gtk_clipboard_get_for_display(display, selection), text, -1);
}

void on_open_activate(GtkMenuItem *item, gpointer)
{
    UrlData *d = url_data_of(GTK_WIDGET(item));
    qwhtml_emit_url_clicked(d->qwhtml, d->url);
}

void on_copy_link_activate(GtkMenuItem *item, gpointer)
{
    UrlData *d = url_data_of(GTK_WIDGET(item));
    copy_text(GTK_WIDGET(d->qwhtml), d->url);
}

void on_copy_address_activate(GtkMenuItem *item, gpointer)
{
    UrlData *d = url_data_of(GTK_WIDGET(item));
    copy_text(GTK_WIDGET(d->qwhtml), d->url + std::strlen("mailto:"));
}

void add_item(GtkWidget *menu, const char *label, const char *stock, GCallback activate)
{
    GtkWidget *item = gtk_image_menu_item_new_with_mnemonic(label);
    gtk_image_menu_item_set_image(GTK_IMAGE_MENU_ITEM(item),
                                  gtk_image_new_from_stock(stock, GTK_ICON_SIZE_MENU));
    g_signal_connect(item, "activate", activate, nullptr);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    gtk_widget_show(item);
}

// After an item has run: the menu goes with its record.
void on_selection_done(GtkMenuShell *menu, gpointer)
{
    gtk_widget_destroy(GTK_WIDGET(menu));
}

// What a click on a link does, whichever way the link is kept. TRUE stops the event.
gboolean on_link_click(GtkQWHtml *qwhtml, const char *url, GdkEvent *event)
{
    if (event->type == GDK_BUTTON_RELEASE) {
        const guint button = event->button.button;
        if (button == 1 || button == 2) {
            // A release that ends a selection is the user selecting, not clicking.
            if (!gtk_text_buffer_get_selection_bounds(qwhtml->text_buffer, nullptr, nullptr))
                qwhtml_emit_url_clicked(qwhtml, url);
            return FALSE;
        }
        if (button == 3) {
            GtkWidget *menu = qwhtml_link_menu_new(qwhtml, url);
            g_signal_connect(menu, "selection-done", G_CALLBACK(on_selection_done), nullptr);
            gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, nullptr, nullptr, button,
                           event->button.time);
            return TRUE;
        }
    }
    // The text view's own menu would open over the link's.
    return event->type == GDK_BUTTON_PRESS && event->button.button == 3;
}

// The view a link event is for, when it is one that acts on links.
GtkQWHtml *acting_view(GObject *event_object)
{
    if (!GTK_IS_QWHTML(event_object))
        return nullptr;
    GtkQWHtml *qwhtml = GTK_QWHTML(event_object);
    return qwhtml->editable ? nullptr : qwhtml;
}

gboolean on_link_event(GtkTextTag *tag, GObject *event_object, GdkEvent *event, GtkTextIter *,
                       gpointer)
{
    GtkQWHtml *qwhtml = acting_view(event_object);
    if (!qwhtml)
        return FALSE;
    const char *url = static_cast<const char *>(g_object_get_data(G_OBJECT(tag), "link_url"));
    return url ? on_link_click(qwhtml, url, event) : FALSE;
}

// Clicks and the menu on an old link, with its remembered URL.
gboolean on_old_link_event(GtkTextTag *, GObject *event_object, GdkEvent *event, GtkTextIter *iter,
                           gpointer)
{
    GtkQWHtml *qwhtml = acting_view(event_object);
    if (!qwhtml)
        return FALSE;
    LinkStore &store = link_store(qwhtml);
    const long index = old_link_at(qwhtml, store, iter);
    if (index < 0)
        return FALSE;
    // A copy: what the click runs may change the store.
    char *url = g_strdup(store.old[index].url);
    const gboolean stop = on_link_click(qwhtml, url, event);
    g_free(url);
    return stop;
}

} // namespace

void qwhtml_link_tag_made(GtkQWHtml *qwhtml, GtkTextTag *tag)
{
    LinkStore &store = link_store(qwhtml);
    // Old links whose text is gone (the oldest lines dropped, a view cleared).
    while (!store.old.empty() && old_link_empty(qwhtml, store.old.front())) {
        forget_old_link(qwhtml, store.old.front());
        store.old.pop_front();
    }
    store.live.push_back(tag);
    while (store.live.size() > QWHTML_LIVE_LINKS_MAX) {
        GtkTextTag *oldest = store.live.front();
        store.live.pop_front();
        if (oldest == qwhtml->cursor_format.link) {
            store.live.push_back(oldest); // still being written
            continue;
        }
        retire_link(qwhtml, store, oldest);
    }
}

GtkTextTag *qwhtml_spare_link_tag(GtkQWHtml *qwhtml)
{
    LinkStore &store = link_store(qwhtml);
    if (store.spare.empty())
        return nullptr;
    GtkTextTag *tag = store.spare.back();
    store.spare.pop_back();
    // In no text, so moving it above the tags made since costs no layout.
    GtkTextTagTable *table = gtk_text_buffer_get_tag_table(qwhtml->text_buffer);
    gtk_text_tag_set_priority(tag, gtk_text_tag_table_get_size(table) - 1);
    return tag;
}

void qwhtml_drop_tooltip(GtkQWHtml *qwhtml)
{
    if (qwhtml->tooltip_window) {
        gtk_widget_destroy(qwhtml->tooltip_window);
        qwhtml->tooltip_window = nullptr;
    }
    if (qwhtml->tooltip_timer) {
        g_source_remove(qwhtml->tooltip_timer);
        qwhtml->tooltip_timer = 0;
    }
}

GtkTextTag *qwhtml_link_tag_at(const GtkTextIter *iter)
{
    GSList *tags = gtk_text_iter_get_tags(iter);
    GtkTextTag *link = nullptr;
    for (GSList *l = tags; l && !link; l = l->next)
        if (g_object_get_data(G_OBJECT(l->data), "link_url"))
            link = GTK_TEXT_TAG(l->data);
    g_slist_free(tags);
    return link;
}

void qwhtml_connect_link_tag(GtkTextTag *tag)
{
    g_signal_connect(tag, "event", G_CALLBACK(on_link_event), nullptr);
}

void qwhtml_links_init(GtkQWHtml *qwhtml)
{
    g_signal_connect(qwhtml, "motion-notify-event", G_CALLBACK(on_motion), nullptr);
    gtk_widget_add_events(GTK_WIDGET(qwhtml), GDK_POINTER_MOTION_MASK);
}

GtkWidget *qwhtml_link_menu_new(GtkQWHtml *qwhtml, const char *url)
{
    qwhtml_drop_tooltip(qwhtml);
    set_text_window_cursor(qwhtml, qwhtml->arrow_cursor);
    GtkWidget *menu = gtk_menu_new();
    // Attached, so that it opens on the view's screen and goes with the view.
    gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(qwhtml), nullptr);
    UrlData *data = g_new0(UrlData, 1);
    data->qwhtml = GTK_QWHTML(g_object_ref(qwhtml));
    data->url = g_strdup(url);
    g_object_set_data_full(G_OBJECT(menu), URL_DATA_KEY, data, free_url_data);
    if (g_str_has_prefix(url, "mailto:")) {
        add_item(menu, "_Copy E-Mail Address", GTK_STOCK_COPY,
                 G_CALLBACK(on_copy_address_activate));
    } else {
        add_item(menu, "_Open Link in Browser", GTK_STOCK_JUMP_TO, G_CALLBACK(on_open_activate));
        add_item(menu, "_Copy Link Location", GTK_STOCK_COPY, G_CALLBACK(on_copy_link_activate));
    }
    return menu;
}

namespace
{
QwhtmlUrlHook url_hook = nullptr;

// A link's address comes from other people. The browser would take a "-..." as an
// option, and any other scheme (file:, javascript:, a desktop's own) as an order:
// whatever put it into an HREF, only these are handed over.
bool url_may_open(const char *url)
{
    if (url[0] == '-')
        return false;
    for (const char *scheme : {"http://", "https://", "ftp://", "mailto:"})
        if (g_ascii_strncasecmp(url, scheme, std::strlen(scheme)) == 0)
            return true;
    return false;
}

// Through the registered dialog, which gives m_protect up while it waits: a report held
// open by a user away from the desk must not keep the connections from answering PING.
void report_url_error()
{
    if (irc_state.m_protect)
        message_dialog("Error opening URL.", "Error opening URL.", nullptr);
    else
        platform_message_box("Error opening URL.", "Error opening URL.");
}

} // namespace

void qwhtml_set_url_hook(QwhtmlUrlHook hook)
{
    url_hook = hook;
}

void qwhtml_open_url(const char *url)
{
    if (!url)
        return;
    gboolean opened = FALSE;
    if (url_may_open(url)) {
        if (url_hook) {
            url_hook(url);
            return;
        }
        // Always the handler for web pages, whatever the URL's scheme: the program hands
        // the browser everything it shows as a link. Never through a shell.
        GAppInfo *app = g_app_info_get_default_for_uri_scheme("http");
        if (app) {
            GList uris = {const_cast<char *>(url), nullptr, nullptr};
            opened = g_app_info_launch_uris(app, &uris, nullptr, nullptr);
            g_object_unref(app);
        }
    }
    if (!opened)
        report_url_error();
}
