#pragma once

// The formatting state that every view applies to what enters its buffer.

#include <gtk/gtk.h>

enum : guint {
    CURSOR_BOLD = 1,
    CURSOR_ITALIC = 2,
    CURSOR_UNDERLINE = 4,
    CURSOR_STRIKE = 8,
};

struct CursorFormat {
    guint flags;
    char *fore_color; // owned
    char *back_color; // owned
    char *background; // owned
    char *font_face;  // owned
    gint font_size;   // 1.., 0 = none
    GtkTextTag *link; // not owned
};

typedef struct _GtkQWHtml GtkQWHtml;

// Tag names carry the formats; these prefixes name the kinds made on demand.
#define QWHTML_PREFIX_FORECOLOR "FORECOLOR "
#define QWHTML_PREFIX_BACKCOLOR "BACKCOLOR "
#define QWHTML_PREFIX_BACKGROUND "BACKGROUND "
#define QWHTML_PREFIX_FONT_FACE "FONT FACE "
#define QWHTML_PREFIX_FONT_SIZE "FONT SIZE "
#define QWHTML_PREFIX_LINK "LINK "

// Frees the strings and clears every field.
void qwhtml_cursor_format_clear(CursorFormat *format);

// Scale of a size number against the view's default font size.
double qwhtml_size_factor(gint size);

// The view's handlers and defaults that live with the state; gtkqwhtml.cpp wires them.
void qwhtml_format_toggle_default(GtkQWHtml *qwhtml, gint function);
void qwhtml_format_clear_default(GtkQWHtml *qwhtml);
void qwhtml_connect_buffer_handlers(GtkQWHtml *qwhtml);
void qwhtml_track_cursor_format(GtkTextBuffer *buffer, GtkTextIter *location, GtkTextMark *mark,
                                gpointer qwhtml);
