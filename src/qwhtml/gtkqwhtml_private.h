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
