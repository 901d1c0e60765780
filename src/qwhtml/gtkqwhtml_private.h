#pragma once

// What the view's own source files share and nobody else needs.

#include "qwhtml/gtkqwhtml.h"

// Emits "format_function_toggle" with one format-function value.
void qwhtml_emit_toggle(GtkQWHtml *qwhtml, gint function);

// The link colour of the view's style: "hyperlink-color" ("blue" when unset) or, for
// prelight, "hyperlink-prelight-color" ("#70a0ff").
void qwhtml_link_color(GtkQWHtml *qwhtml, gboolean prelight, GdkColor *color);

// Parses a colour value the way tags do: as given, then as "#" and its first six
// characters, then the fallback name.
void qwhtml_parse_color(const char *value, const char *fallback, GdkColor *color);

// Width and height offered to a scaled child: the visible area less the margins.
void qwhtml_scaled_area(GtkQWHtml *qwhtml, int *width, int *height);

// Takes ownership of object, whose anchor was inserted just before mark.
void qwhtml_add_scaled_child(GtkQWHtml *qwhtml, ScaledObject *object, GtkTextMark *mark);

// Links (links.cpp).
// Emits "url_clicked" with a URL.
void qwhtml_emit_url_clicked(GtkQWHtml *qwhtml, const char *url);
// Destroys the URL tooltip and cancels its timer.
void qwhtml_drop_tooltip(GtkQWHtml *qwhtml);
// The first tag at iter that carries a link URL ("link_url"), or NULL.
GtkTextTag *qwhtml_link_tag_at(const GtkTextIter *iter);
// Gives a new link tag its clicks and menu.
void qwhtml_connect_link_tag(GtkTextTag *tag);
// A new link tag with its URL, clicks and menu (gtk_qwhtml_set_link without the state).
GtkTextTag *qwhtml_make_link_tag(GtkQWHtml *qwhtml, const char *url);
// A tag an old link gave up, for a new link, or NULL.
GtkTextTag *qwhtml_spare_link_tag(GtkQWHtml *qwhtml);
// A new link tag is in the view's table; the oldest links may give up their tags.
void qwhtml_link_tag_made(GtkQWHtml *qwhtml, GtkTextTag *tag);
// Links of the view that have their own tag at most; older ones share one style tag.
constexpr std::size_t QWHTML_LIVE_LINKS_MAX = 200;
// Hover highlight and tooltip of the view's links.
void qwhtml_links_init(GtkQWHtml *qwhtml);
// The link menu for a URL (not yet shown); it holds a reference to the view.
GtkWidget *qwhtml_link_menu_new(GtkQWHtml *qwhtml, const char *url);
