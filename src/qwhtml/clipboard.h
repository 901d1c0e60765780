#pragma once

// Clipboard, PRIMARY selection and drops of the view (clipboard.cpp), and the byte
// formats they exchange with other programs.

#include <gtk/gtk.h>

typedef struct _GtkQWHtml GtkQWHtml;

// Most bytes of UTF-8 that one paste or drop puts into a view; the rest is cut off.
// Whatever goes in is parsed and laid out at once on the GUI thread, where megabytes of
// nested tags take minutes; a message never needs more than a few hundred bytes.
constexpr gsize QWHTML_PASTE_LIMIT = 64 * 1024;

// Connects the copy, cut, paste, middle-button, selection and drop handlers of a new view
// and makes it a drop site.
void qwhtml_clipboard_init(GtkQWHtml *qwhtml);

// The class's drag_motion: claims every motion, with an action only over a known target.
gboolean qwhtml_drag_motion(GtkWidget *widget, GdkDragContext *context, gint x, gint y, guint time);

// Inserts dropped data of a drop target's info at the cursor: 0 a URL list (each URL
// optionally followed by its link text), 1 HTML in UTF-8 or UCS-2, 5 plain text. Returns
// whether the drop succeeded; links inserted before a bad line of a URL list stay.
gboolean qwhtml_insert_dropped(GtkQWHtml *qwhtml, guint info, const guchar *data, gint length);

// "HTML Format" text carrying an HTML fragment: the header with its byte offsets, the
// start marker, the fragment and the end marker. Newly allocated; *length (when given)
// receives its length in bytes without the terminating NUL.
char *qwhtml_html_format_build(const char *fragment, gsize *length);

// The fragment of "HTML Format" text, with "\r\n" made "\n" and the ends stripped of
// white space; NULL when either offset line is missing. Offsets out of range are cut to
// the text. Newly allocated.
char *qwhtml_html_format_fragment(const char *text);

// UTF-8 of UCS-2 data (surrogate pairs allowed): a leading byte-order mark picks the
// byte order and is skipped;
// without one the data is read in the machine's order. NULL when it cannot be converted.
char *qwhtml_ucs2_to_utf8(const char *data, gsize length);
