// Finding text in a view, with no regard to case.
//
// A windowed view shows only a window of its store, so the search runs over the store's
// pieces: a piece whose markup shows the text is brought into the buffer, and the match
// is then looked for in the characters the piece took there. The two can disagree (a
// smiley code is text in the markup and a picture in the buffer); such a piece is passed
// over. A view without a store is searched as one piece: its whole buffer.
//
// The current match is kept as a piece and a character offset within it, not as marks:
// the piece keeps its number when the window moves or trims it away, so the next search
// goes on from it.

#include "qwhtml/gtkqwhtml.h"

#include "markup/markup_scan.h"
#include "qwhtml/gtkqwhtml_private.h"

#include <cstring>
#include <string>

namespace
{

gunichar fold_char(gunichar c)
{
    // A no-break space reads as a space; the display writes one for every run of blanks.
    return c == 0x00A0 ? ' ' : g_unichar_tolower(c);
}

std::u32string fold_wide(const char *text, std::size_t length)
{
    std::u32string out;
    out.reserve(length);
    for (const char *p = text, *end = text + length; p < end; p = g_utf8_next_char(p))
        out.push_back(fold_char(g_utf8_get_char(p)));
    return out;
}

// The first (or, older, the last) match in the buffer's characters [start, end), or -1.
int find_in_range(GtkQWHtml *qwhtml, int start, int end, const std::u32string &needle, bool older)
{
    if (end - start < static_cast<int>(needle.size()))
        return -1;
    GtkTextIter from, to;
    gtk_text_buffer_get_iter_at_offset(qwhtml->text_buffer, &from, start);
    gtk_text_buffer_get_iter_at_offset(qwhtml->text_buffer, &to, end);
    // A slice keeps one character for every embedded picture or child, so its characters
    // are the buffer's.
    gchar *slice = gtk_text_iter_get_slice(&from, &to);
    const std::u32string text = fold_wide(slice, std::strlen(slice));
    g_free(slice);
    const std::size_t at = older ? text.rfind(needle) : text.find(needle);
    return at == std::u32string::npos ? -1 : start + static_cast<int>(at);
}

struct Search {
    GtkQWHtml *qwhtml;
    std::string needle;  // folded UTF-8, for the store's markup
    std::u32string wide; // folded characters, for the buffer
    bool older;
    bool store;
    std::size_t count;
};

void show_match(GtkQWHtml *qwhtml, std::size_t piece, int piece_start, int at, int length)
{
    GtkTextIter start, end;
    gtk_text_buffer_get_iter_at_offset(qwhtml->text_buffer, &start, at);
    gtk_text_buffer_get_iter_at_offset(qwhtml->text_buffer, &end, at + length);
    gtk_text_buffer_select_range(qwhtml->text_buffer, &start, &end);
    qwhtml->find_valid = TRUE;
    qwhtml->find_piece = piece;
    qwhtml->find_offset = at - piece_start;
    // The reader goes to the match: no scroll to the end may take them away from it.
    qwhtml_cancel_scroll(qwhtml);
    qwhtml->scroll_when_shown = FALSE;
    // A match already in sight stays where it is; one out of sight comes to the middle,
    // with what was said around it. Lines not laid out yet have estimated places: the
    // view scrolls once it has laid them out.
    GtkTextView *view = GTK_TEXT_VIEW(qwhtml);
    GdkRectangle visible, where;
    gtk_text_view_get_visible_rect(view, &visible);
    gtk_text_view_get_iter_location(view, &start, &where);
    const bool in_sight =
        where.y >= visible.y && where.y + where.height <= visible.y + visible.height;
    gtk_text_view_scroll_to_mark(view, gtk_text_buffer_get_insert(qwhtml->text_buffer), 0,
                                 !in_sight, 0, 0.5);
}

// The buffer range of a piece, brought in first when it lies outside the window.
void piece_range(const Search &s, std::size_t piece, int *start, int *end)
{
    if (s.store) {
        qwhtml_window_show_piece(s.qwhtml, piece, start, end);
    } else {
        *start = 0;
        *end = gtk_text_buffer_get_char_count(s.qwhtml->text_buffer);
    }
}

// The nearest match in the pieces [from, to), in the search's direction.
bool find_in_pieces(const Search &s, std::size_t from, std::size_t to)
{
    while (from < to) {
        const std::size_t piece =
            s.store ? qwhtml_window_find_piece(s.qwhtml, s.needle, from, to, s.older)
                    : (s.older ? to - 1 : from);
        if (piece == QWHTML_NO_PIECE)
            return false;
        int start = 0, end = 0;
        piece_range(s, piece, &start, &end);
        const int at = find_in_range(s.qwhtml, start, end, s.wide, s.older);
        if (at >= 0) {
            show_match(s.qwhtml, piece, start, at, static_cast<int>(s.wide.size()));
            return true;
        }
        if (s.older)
            to = piece;
        else
            from = piece + 1;
    }
    return false;
}

// Within the current match's piece: before it (older) or after it; again leaves the
// current match out.
bool find_in_current(const Search &s, bool again)
{
    const std::size_t piece = s.qwhtml->find_piece;
    int start = 0, end = 0;
    piece_range(s, piece, &start, &end);
    const int at = start + s.qwhtml->find_offset;
    const int length = static_cast<int>(s.wide.size());
    const int found =
        s.older ? find_in_range(s.qwhtml, start, std::min(end, at + length - again), s.wide, true)
                : find_in_range(s.qwhtml, at + again, end, s.wide, false);
    if (found < 0)
        return false;
    show_match(s.qwhtml, piece, start, found, length);
    return true;
}

} // namespace

void qwhtml_fold(const char *text, std::size_t length, std::string *out)
{
    const char *end = text + length;
    for (const char *p = text; p < end;) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            out->push_back(g_ascii_tolower(static_cast<char>(c)));
            ++p;
            continue;
        }
        const gunichar wide = g_utf8_get_char_validated(p, end - p);
        if (wide == static_cast<gunichar>(-1) || wide == static_cast<gunichar>(-2)) {
            out->push_back(*p++);
            continue;
        }
        char utf8[6];
        out->append(utf8, g_unichar_to_utf8(fold_char(wide), utf8));
        p = g_utf8_next_char(p);
    }
}

void qwhtml_fold_markup(const char *markup, std::string *out)
{
    const char *p = markup;
    while (*p) {
        const char *run = p;
        while (*p && *p != '<' && *p != '&')
            ++p;
        qwhtml_fold(run, p - run, out);
        if (*p == '<') {
            // The display escapes every "<" of what people write, so this is a tag.
            if ((p[1] == 'b' || p[1] == 'B') && (p[2] == 'r' || p[2] == 'R'))
                out->push_back('\n');
            const char *close = std::strchr(p, '>');
            p = close ? close + 1 : p + std::strlen(p);
        } else if (*p == '&') {
            const char *replace = nullptr;
            int length = 0;
            if (qwhtml_match_entity(p, &replace, &length) && length > 0) {
                qwhtml_fold(replace, std::strlen(replace), out);
                p += length;
            } else {
                out->push_back('&');
                ++p;
            }
        }
    }
}

QwhtmlFindResult gtk_qwhtml_find(GtkQWHtml *qwhtml, const char *text, gboolean older,
                                 gboolean again)
{
    g_return_val_if_fail(GTK_IS_QWHTML(qwhtml), QWHTML_FIND_NONE);
    g_return_val_if_fail(text != nullptr, QWHTML_FIND_NONE);
    Search s{qwhtml, {}, {}, older != FALSE, qwhtml->window != nullptr, 1};
    qwhtml_fold(text, std::strlen(text), &s.needle);
    s.wide = fold_wide(s.needle.data(), s.needle.size());
    if (s.store)
        s.count = qwhtml_window_pieces(qwhtml);
    if (s.wide.empty() || s.count == 0)
        return QWHTML_FIND_NONE;
    if (!qwhtml->find_valid || qwhtml->find_piece >= s.count)
        return find_in_pieces(s, 0, s.count) ? QWHTML_FIND_FOUND : QWHTML_FIND_NONE;
    const std::size_t piece = qwhtml->find_piece;
    if (find_in_current(s, again != FALSE))
        return QWHTML_FIND_FOUND;
    if (s.older ? find_in_pieces(s, 0, piece) : find_in_pieces(s, piece + 1, s.count))
        return QWHTML_FIND_FOUND;
    // Round from the other end, back to the current match's piece, which counts whole.
    if (s.older ? find_in_pieces(s, piece, s.count) : find_in_pieces(s, 0, piece + 1))
        return QWHTML_FIND_WRAPPED;
    return QWHTML_FIND_NONE;
}

void gtk_qwhtml_find_reset(GtkQWHtml *qwhtml)
{
    g_return_if_fail(GTK_IS_QWHTML(qwhtml));
    qwhtml->find_valid = FALSE;
}
