#pragma once

// What the view's own source files share and nobody else needs.

#include "qwhtml/gtkqwhtml.h"

#include <cstddef>
#include <string>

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
// Frees every scaled child (with delete_marks, their marks too: the text stays).
void qwhtml_free_scaled_children(GtkQWHtml *qwhtml, gboolean delete_marks);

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

// Appending without the store: inserts at the end of the buffer at once and scrolls by
// the reader's position (gtkqwhtml.cpp).
void qwhtml_append_now(GtkQWHtml *qwhtml, const char *text, guint options);
// A selection with an end at the end of the buffer, kept from growing with what is
// appended: saved before, restored after.
struct QwhtmlEndSelection {
    int end_offset;
    gboolean keep_insert, keep_bound;
};
QwhtmlEndSelection qwhtml_end_selection_save(GtkQWHtml *qwhtml);
void qwhtml_end_selection_restore(GtkQWHtml *qwhtml, const QwhtmlEndSelection &saved);
// Whether the end of the buffer lies within the visible area (the reader follows).
gboolean qwhtml_end_in_view(GtkQWHtml *qwhtml);
// Whether a hidden view's reader was at the end when it was last seen.
gboolean qwhtml_reader_at_end(GtkQWHtml *qwhtml);
// Deletes from the start of the buffer to cut, with the scaled children in that part.
void qwhtml_delete_to(GtkQWHtml *qwhtml, GtkTextIter *cut);
// Closes every open format of the cursor format (gtk_qwhtml_close_formats without the store).
void qwhtml_close_formats_now(GtkQWHtml *qwhtml);

// The store of a windowed view (message_store.cpp).
void qwhtml_window_append(GtkQWHtml *qwhtml, const char *text, guint options);
void qwhtml_window_close_formats(GtkQWHtml *qwhtml);
// The view is drawn: a view shown again is filled, a reader at either end of the window
// gets the next lines of the store.
void qwhtml_window_exposed(GtkQWHtml *qwhtml);
// The owner wants the end shown: a reader who was reading back is taken to the newest lines.
void qwhtml_window_follow(GtkQWHtml *qwhtml);
void qwhtml_window_clear(GtkQWHtml *qwhtml);
void qwhtml_window_free(GtkQWHtml *qwhtml);

// Finding text (find.cpp, message_store.cpp). Text is compared folded: every character in
// lower case, a no-break space as a space.
// Appends the folded text of UTF-8 text to out.
void qwhtml_fold(const char *text, std::size_t length, std::string *out);
// Appends the folded text a piece of markup shows: tags left out ("<br>" a newline),
// entities decoded.
void qwhtml_fold_markup(const char *markup, std::string *out);
// The pieces in the store of a windowed view, numbered from 0 (oldest); 0 without a store.
std::size_t qwhtml_window_pieces(GtkQWHtml *qwhtml);
constexpr std::size_t QWHTML_NO_PIECE = static_cast<std::size_t>(-1);
// The nearest piece of [from, to) whose folded text holds the folded needle: the newest of
// them when older, else the oldest; QWHTML_NO_PIECE when none does.
std::size_t qwhtml_window_find_piece(GtkQWHtml *qwhtml, const std::string &needle, std::size_t from,
                                     std::size_t to, bool older);
// Brings a piece of the store into the buffer, moving the window if it must, and gives the
// buffer's character offsets of what it shows there.
void qwhtml_window_show_piece(GtkQWHtml *qwhtml, std::size_t index, int *start, int *end);
// Stops a scroll on its way to the end.
void qwhtml_cancel_scroll(GtkQWHtml *qwhtml);
