// The store behind a windowed view, and the window of it that the buffer holds.
//
// Laying out a paragraph and inserting its tagged runs is what a text view spends its
// time on, and it spends it on every paragraph in its buffer whether anyone sees it or
// not. A windowed view therefore keeps every piece appended to it (the markup as it
// came, with its options and smiley switch) in a compact store, and its buffer holds one
// contiguous run of the pieces: [first, end). The pieces after end are pending.
//
// Filling. While the buffer is quiet a piece goes in at once, as in any view; once a
// frame has taken a screenful of lines that way, the rest wait for the end of the frame
// (a 40 ms timer), which puts them in with one scroll, and so do all the pieces of the
// frames that follow until one ends with nothing waiting. When more lines wait than fit on
// the screen with a margin, only the newest of them go in: the buffer is emptied and
// starts again at that piece, the older ones stay in the store.
//
// Reading back. A reader who scrolled away from the end is never moved: the frame leaves
// the pending pieces where they are, and when that reader reaches the bottom of the
// window the next pieces come in below, a chunk at a time. Reaching the top brings the
// previous chunk back above, with the line the reader looked at kept in its place. The
// buffer is trimmed from the top, at chunk boundaries, only while the reader is at the
// end. A hidden view takes nothing; it is filled when it is drawn again.
//
// Formats. The parser carries the formatting state from piece to piece; the display
// closes it after every message. A piece that opens and closes its formats in pairs
// leaves the state as it found it, so what is still open at the end of the pending
// pieces is known without parsing them, unless one of them leaves a format open.

#include "qwhtml/gtkqwhtml.h"

#include "markup/markup_scan.h"
#include "qwhtml/gtkqwhtml_private.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace
{

// Lines that go straight in within one frame; more wait for its end.
constexpr int DIRECT_LINES = 64;
constexpr guint FRAME_MS = 40;
// Lines of one line height, and the margin above a screenful, filled after a burst.
constexpr int LINE_PIXELS = 12;
constexpr int FILL_MARGIN_LINES = 20;
// The buffer is trimmed to KEEP_LINES once it holds more than MAX_LINES.
constexpr int MAX_LINES = 1000;
constexpr int KEEP_LINES = 750;
// Pieces per chunk: the buffer starts and is cut at multiples of it, and scrolling
// brings back one chunk at a time.
constexpr std::size_t CHUNK = 128;
constexpr std::size_t BLOCK_BYTES = 64 * 1024;
// A piece found this close to the window is brought in with everything between.
constexpr std::size_t NEAR_PIECES = 4 * CHUNK;
// Before GTK's resizing and redrawing, so the next frame shows the new lines.
constexpr int WINDOW_IDLE_PRIORITY = G_PRIORITY_HIGH_IDLE + 5;

enum : guint8 {
    PIECE_SMILEYS = 1, // show_smileys was set for it
    PIECE_CLOSE = 2,   // not markup: the open formats were closed here
};

struct Piece {
    std::uint32_t block;
    std::uint32_t offset;
    std::uint16_t options;
    std::uint8_t flags;
    std::uint8_t lines; // line breaks in it, at most 255
    // Characters it took in the buffer the last time it went in: where a piece lies in
    // the buffer is counted from the chunk bound before it.
    std::uint32_t chars;
};

} // namespace

struct QwhtmlWindow {
    std::vector<std::string> blocks; // NUL-terminated markup, back to back
    std::deque<Piece> pieces;
    std::size_t first = 0, end = 0; // pieces in the buffer
    // Where the pieces with an index that is a multiple of CHUNK begin in the buffer.
    std::deque<std::pair<std::size_t, GtkTextMark *>> bounds;
    guint frame_timer = 0;
    guint idle = 0;
    int frame_lines = 0;
    bool burst = false;        // the last frame had pieces waiting: this one takes none at once
    bool reading_back = false; // pending pieces wait for a reader scrolled back
    bool was_shown = false;
    bool pending_closed = true; // no format open at the end of the pending pieces

    std::size_t pending() const { return pieces.size() - end; }
    const char *text(const Piece &p) const { return blocks[p.block].data() + p.offset; }

    std::size_t push(const char *markup, guint options, guint8 flags, int lines)
    {
        const std::size_t length = std::strlen(markup) + 1;
        if (blocks.empty() || blocks.back().size() + length > blocks.back().capacity()) {
            blocks.emplace_back();
            blocks.back().reserve(std::max(BLOCK_BYTES, length));
        }
        std::string &block = blocks.back();
        Piece piece;
        piece.block = static_cast<std::uint32_t>(blocks.size() - 1);
        piece.offset = static_cast<std::uint32_t>(block.size());
        piece.options = static_cast<std::uint16_t>(options);
        piece.flags = flags;
        piece.lines = static_cast<std::uint8_t>(std::min(lines, 255));
        piece.chars = 0;
        block.append(markup, length);
        pieces.push_back(piece);
        return pieces.size() - 1;
    }
};

namespace
{

// Line breaks the parser makes of a piece: "<br>" tags and newlines.
int count_lines(const char *markup)
{
    int lines = 0;
    for (const char *p = markup; *p; ++p) {
        if (*p == '\n')
            ++lines;
        else if (*p == '<' && (p[1] == 'b' || p[1] == 'B') && (p[2] == 'r' || p[2] == 'R'))
            ++lines;
    }
    return lines;
}

// Whether parsing the markup leaves the formats the display closes (bold and its kin,
// colours, faces, sizes, links) as it found them: every one it opens it closes, in order.
bool balanced(const char *markup)
{
    static const struct {
        QwhtmlTagKind open, close;
    } PAIRS[] = {{QWHTML_TAG_BOLD, QWHTML_TAG_BOLD_END},
                 {QWHTML_TAG_ITALIC, QWHTML_TAG_ITALIC_END},
                 {QWHTML_TAG_UNDERLINE, QWHTML_TAG_UNDERLINE_END},
                 {QWHTML_TAG_STRIKE, QWHTML_TAG_STRIKE_END},
                 {QWHTML_TAG_FONT, QWHTML_TAG_FONT_END},
                 {QWHTML_TAG_LINK, QWHTML_TAG_LINK_END}};
    int depth[std::size(PAIRS)] = {};
    const std::size_t length = std::strlen(markup);
    QwhtmlTagScanner scanner(markup, length);
    for (std::size_t pos = 0; pos < length; ++pos) {
        QwhtmlTagScanner::Match match;
        if (markup[pos] != '<' || !scanner.match(pos + 1, &match))
            continue;
        pos += match.consumed;
        // Styles set several formats at once: not worth following.
        if (match.kind == QWHTML_TAG_STYLE || match.kind == QWHTML_TAG_STYLE_END)
            return false;
        for (std::size_t i = 0; i < std::size(PAIRS); ++i) {
            if (match.kind == PAIRS[i].open)
                ++depth[i];
            else if (match.kind == PAIRS[i].close && --depth[i] < 0)
                return false;
        }
    }
    return std::all_of(std::begin(depth), std::end(depth), [](int d) { return d == 0; });
}

bool formats_closed(const CursorFormat &f)
{
    return f.flags == 0 && !f.fore_color && !f.back_color && !f.font_face && f.font_size == 0 &&
           !f.link;
}

void start_frame(GtkQWHtml *qwhtml);

int screen_lines(GtkQWHtml *qwhtml)
{
    GdkRectangle visible;
    gtk_text_view_get_visible_rect(GTK_TEXT_VIEW(qwhtml), &visible);
    return std::max(visible.height, 0) / LINE_PIXELS + FILL_MARGIN_LINES;
}

// Puts one stored piece in at iter (which moves past it), as it was appended.
void insert_piece(GtkQWHtml *qwhtml, Piece &piece, GtkTextIter *iter)
{
    if (piece.flags & PIECE_CLOSE) {
        qwhtml_close_formats_now(qwhtml);
        return;
    }
    const gboolean smileys = qwhtml->show_smileys;
    qwhtml->show_smileys = (piece.flags & PIECE_SMILEYS) != 0;
    const gint before = gtk_text_buffer_get_char_count(qwhtml->text_buffer);
    gtk_qwhtml_insert_markup_at_iter(qwhtml, qwhtml->window->text(piece), piece.options, iter);
    piece.chars =
        static_cast<std::uint32_t>(gtk_text_buffer_get_char_count(qwhtml->text_buffer) - before);
    qwhtml->show_smileys = smileys;
}

void add_bound(GtkQWHtml *qwhtml, std::size_t index, const GtkTextIter *at)
{
    QwhtmlWindow &w = *qwhtml->window;
    if (index % CHUNK == 0)
        w.bounds.emplace_back(index,
                              gtk_text_buffer_create_mark(qwhtml->text_buffer, nullptr, at, TRUE));
}

void drop_bounds(GtkQWHtml *qwhtml)
{
    QwhtmlWindow &w = *qwhtml->window;
    for (auto &bound : w.bounds)
        if (!gtk_text_mark_get_deleted(bound.second))
            gtk_text_buffer_delete_mark(qwhtml->text_buffer, bound.second);
    w.bounds.clear();
}

// Puts pieces [end, upto) in at the end of the buffer; a selection that reaches the end
// stays as it was.
void insert_at_end(GtkQWHtml *qwhtml, std::size_t upto)
{
    QwhtmlWindow &w = *qwhtml->window;
    const QwhtmlEndSelection selection = qwhtml_end_selection_save(qwhtml);
    for (; w.end < upto; ++w.end) {
        GtkTextIter end;
        gtk_text_buffer_get_end_iter(qwhtml->text_buffer, &end);
        add_bound(qwhtml, w.end, &end);
        insert_piece(qwhtml, w.pieces[w.end], &end);
    }
    qwhtml_end_selection_restore(qwhtml, selection);
    if (!w.pending()) {
        w.reading_back = false;
        w.pending_closed = true;
    }
}

// The buffer starts again at piece `from`, the pieces before it stay in the store.
void restart_at(GtkQWHtml *qwhtml, std::size_t from)
{
    QwhtmlWindow &w = *qwhtml->window;
    drop_bounds(qwhtml);
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(qwhtml->text_buffer, &end);
    qwhtml_delete_to(qwhtml, &end);
    // What the skipped pieces left open is not known; the display closes every message.
    qwhtml_cursor_format_clear(&qwhtml->cursor_format);
    w.first = w.end = from;
}

// Where the newest pieces that fill a screen and a margin begin.
std::size_t newest_start(GtkQWHtml *qwhtml)
{
    QwhtmlWindow &w = *qwhtml->window;
    const int wanted = screen_lines(qwhtml);
    int lines = 0;
    std::size_t from = w.pieces.size();
    while (from > w.end && lines < wanted)
        lines += w.pieces[--from].lines;
    return from;
}

// Cuts the oldest chunks off while the buffer is longer than the window.
void trim(GtkQWHtml *qwhtml)
{
    QwhtmlWindow &w = *qwhtml->window;
    GtkTextBuffer *buffer = qwhtml->text_buffer;
    const int count = gtk_text_buffer_get_line_count(buffer);
    if (count <= MAX_LINES)
        return;
    std::size_t keep = w.bounds.size();
    for (std::size_t i = 0; i < w.bounds.size(); ++i) {
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_mark(buffer, &at, w.bounds[i].second);
        if (count - gtk_text_iter_get_line(&at) < KEEP_LINES)
            break;
        keep = i;
    }
    if (keep == w.bounds.size() || w.bounds[keep].first <= w.first)
        return;
    GtkTextIter cut;
    gtk_text_buffer_get_iter_at_mark(buffer, &cut, w.bounds[keep].second);
    qwhtml_delete_to(qwhtml, &cut);
    for (std::size_t i = 0; i < keep; ++i)
        gtk_text_buffer_delete_mark(buffer, w.bounds[i].second);
    w.bounds.erase(w.bounds.begin(), w.bounds.begin() + static_cast<long>(keep));
    w.first = w.bounds.front().first;
}

// The end of a frame, or a reader who asked for everything now.
void fill(GtkQWHtml *qwhtml, bool now)
{
    QwhtmlWindow &w = *qwhtml->window;
    const bool shown = gtk_qwhtml_is_shown(qwhtml);
    // A scroll on its way to the end follows, though the end is not in sight yet.
    const bool following =
        !w.reading_back &&
        (shown ? qwhtml->scroll_source || qwhtml->scroll_when_shown || qwhtml_end_in_view(qwhtml)
               : qwhtml_reader_at_end(qwhtml));
    if (w.pending() && !now && (!shown || !following)) {
        // Scrolled back: the lines wait below until the reader comes down to them.
        w.reading_back = shown;
        return;
    }
    bool jump = false;
    if (w.pending() && following) {
        const std::size_t from = newest_start(qwhtml);
        if (from > w.end) {
            restart_at(qwhtml, from);
            jump = true;
        }
    }
    if (w.pending()) {
        guint options = w.pieces.back().options;
        insert_at_end(qwhtml, w.pieces.size());
        if (following && !(options & OPT_NO_SCROLL))
            gtk_qwhtml_scroll_to_end(qwhtml, !jump && (options & OPT_SMOOTH_SCROLL));
    }
    if (following && shown)
        trim(qwhtml);
}

gboolean frame_end(gpointer data)
{
    GtkQWHtml *qwhtml = GTK_QWHTML(data);
    QwhtmlWindow &w = *qwhtml->window;
    w.frame_timer = 0;
    w.frame_lines = 0;
    // Within a burst every frame takes its lines in one go, until a frame passes quietly.
    w.burst = w.pending() > 0;
    fill(qwhtml, false);
    return FALSE;
}

void start_frame(GtkQWHtml *qwhtml)
{
    QwhtmlWindow &w = *qwhtml->window;
    if (!w.frame_timer)
        w.frame_timer = g_timeout_add(FRAME_MS, frame_end, qwhtml);
}

// Pieces [from, first) of the store above the window, the reader's line kept in place;
// from is a chunk boundary.
void bring_back(GtkQWHtml *qwhtml, std::size_t from)
{
    QwhtmlWindow &w = *qwhtml->window;
    if (from >= w.first)
        return;
    GtkTextView *view = GTK_TEXT_VIEW(qwhtml);
    GtkTextBuffer *buffer = qwhtml->text_buffer;
    GdkRectangle visible;
    gtk_text_view_get_visible_rect(view, &visible);
    GtkTextIter line;
    int line_top = 0, line_height = 0;
    gtk_text_view_get_line_at_y(view, &line, visible.y, &line_top);
    if (line_top < visible.y && gtk_text_iter_forward_line(&line))
        gtk_text_view_get_line_yrange(view, &line, &line_top, &line_height);
    double align = visible.height > 0 ? double(line_top - visible.y) / visible.height : 0;
    align = std::clamp(align, 0.0, 1.0);
    GtkTextMark *reader = gtk_text_buffer_create_mark(buffer, nullptr, &line, FALSE);

    CursorFormat end_format = qwhtml->cursor_format;
    std::memset(&qwhtml->cursor_format, 0, sizeof qwhtml->cursor_format);
    const gboolean unlimited = qwhtml->unlimited_smileys;
    // The reader asked for these lines: the burst limit is for lines nobody asked for.
    qwhtml->unlimited_smileys = TRUE;
    GtkTextIter at;
    gtk_text_buffer_get_start_iter(buffer, &at);
    std::vector<int> offsets;
    for (std::size_t i = from; i < w.first; ++i) {
        if (i % CHUNK == 0)
            offsets.push_back(gtk_text_iter_get_offset(&at));
        insert_piece(qwhtml, w.pieces[i], &at);
    }
    qwhtml->unlimited_smileys = unlimited;
    qwhtml_cursor_format_clear(&qwhtml->cursor_format);
    qwhtml->cursor_format = end_format;
    // The old first bound stood at the start, where the chunk went in before it.
    for (auto &bound : w.bounds) {
        GtkTextIter b;
        gtk_text_buffer_get_iter_at_mark(buffer, &b, bound.second);
        if (gtk_text_iter_get_offset(&b) != 0)
            break;
        gtk_text_buffer_move_mark(buffer, bound.second, &at);
    }
    for (std::size_t k = offsets.size(); k-- > 0;) {
        GtkTextIter b;
        gtk_text_buffer_get_iter_at_offset(buffer, &b, offsets[k]);
        w.bounds.emplace_front(from + k * CHUNK,
                               gtk_text_buffer_create_mark(buffer, nullptr, &b, TRUE));
    }
    w.first = from;
    gtk_text_view_scroll_to_mark(view, reader, 0, TRUE, 0, align);
    gtk_text_buffer_delete_mark(buffer, reader);
}

bool at_top(GtkQWHtml *qwhtml)
{
    GtkAdjustment *adj = GTK_TEXT_VIEW(qwhtml)->vadjustment;
    return adj && gtk_adjustment_get_value(adj) <= gtk_adjustment_get_lower(adj);
}

bool at_bottom(GtkQWHtml *qwhtml)
{
    GtkAdjustment *adj = GTK_TEXT_VIEW(qwhtml)->vadjustment;
    return adj && gtk_adjustment_get_value(adj) >=
                      gtk_adjustment_get_upper(adj) - gtk_adjustment_get_page_size(adj) - 1;
}

gboolean window_idle(gpointer data)
{
    GtkQWHtml *qwhtml = GTK_QWHTML(data);
    QwhtmlWindow &w = *qwhtml->window;
    w.idle = 0;
    if (!gtk_qwhtml_is_shown(qwhtml) || qwhtml->scroll_source)
        return FALSE;
    if (w.reading_back && w.pending() && at_bottom(qwhtml)) {
        insert_at_end(qwhtml, std::min(w.pieces.size(), (w.end / CHUNK + 1) * CHUNK));
        return FALSE;
    }
    if (w.first > 0 && at_top(qwhtml) && (w.reading_back || !w.pending()))
        bring_back(qwhtml, (w.first - 1) / CHUNK * CHUNK);
    return FALSE;
}

} // namespace

void gtk_qwhtml_set_windowed(GtkQWHtml *qwhtml, gboolean windowed)
{
    g_return_if_fail(GTK_IS_QWHTML(qwhtml));
    if (!windowed) {
        gtk_qwhtml_flush(qwhtml);
        qwhtml_window_free(qwhtml);
        return;
    }
    if (qwhtml->window)
        return;
    qwhtml->window = new QwhtmlWindow();
    // What the buffer holds already stays out of the store.
    qwhtml->window->was_shown = gtk_qwhtml_is_shown(qwhtml);
}

void qwhtml_window_append(GtkQWHtml *qwhtml, const char *text, guint options)
{
    QwhtmlWindow &w = *qwhtml->window;
    const bool shown = gtk_qwhtml_is_shown(qwhtml);
    w.was_shown = w.was_shown || shown;
    const int lines = count_lines(text);
    const bool was_pending = w.pending() > 0;
    const std::size_t index =
        w.push(text, options, qwhtml->show_smileys ? PIECE_SMILEYS : 0, lines);
    if (!was_pending && (!w.was_shown || (shown && !w.burst && w.frame_lines < DIRECT_LINES))) {
        GtkTextIter end;
        gtk_text_buffer_get_end_iter(qwhtml->text_buffer, &end);
        add_bound(qwhtml, index, &end);
        const gint before = gtk_text_buffer_get_char_count(qwhtml->text_buffer);
        qwhtml_append_now(qwhtml, text, options);
        w.pieces[index].chars = static_cast<std::uint32_t>(
            gtk_text_buffer_get_char_count(qwhtml->text_buffer) - before);
        w.end = index + 1;
        if (shown) {
            w.frame_lines += lines;
            start_frame(qwhtml);
        }
        return;
    }
    if (!was_pending)
        w.pending_closed = formats_closed(qwhtml->cursor_format);
    w.pending_closed = w.pending_closed && balanced(text);
    if (shown)
        start_frame(qwhtml);
    else if (!(options & OPT_NO_SCROLL) &&
             (gtk_text_buffer_get_char_count(qwhtml->text_buffer) == 0 ||
              qwhtml_reader_at_end(qwhtml)))
        qwhtml->scroll_when_shown = TRUE;
}

void qwhtml_window_close_formats(GtkQWHtml *qwhtml)
{
    QwhtmlWindow &w = *qwhtml->window;
    const std::size_t index = w.push("", 0, PIECE_CLOSE, 0);
    if (w.end == index) {
        qwhtml_close_formats_now(qwhtml);
        w.end = index + 1;
    } else {
        w.pending_closed = true;
    }
}

void qwhtml_window_exposed(GtkQWHtml *qwhtml)
{
    QwhtmlWindow &w = *qwhtml->window;
    w.was_shown = true;
    if (w.pending() && !w.reading_back)
        start_frame(qwhtml);
    const bool more_below = w.reading_back && w.pending();
    if (!w.idle && (more_below || w.first > 0))
        w.idle = g_idle_add_full(WINDOW_IDLE_PRIORITY, window_idle, qwhtml, nullptr);
}

void qwhtml_window_follow(GtkQWHtml *qwhtml)
{
    QwhtmlWindow &w = *qwhtml->window;
    w.reading_back = false;
    if (w.pending() && gtk_qwhtml_is_shown(qwhtml))
        start_frame(qwhtml);
}

void qwhtml_window_clear(GtkQWHtml *qwhtml)
{
    QwhtmlWindow &w = *qwhtml->window;
    drop_bounds(qwhtml);
    w.blocks.clear();
    w.pieces.clear();
    w.first = w.end = 0;
    w.reading_back = false;
    w.pending_closed = true;
}

void qwhtml_window_free(GtkQWHtml *qwhtml)
{
    QwhtmlWindow *w = qwhtml->window;
    if (!w)
        return;
    if (w->frame_timer)
        g_source_remove(w->frame_timer);
    if (w->idle)
        g_source_remove(w->idle);
    qwhtml->window = nullptr;
    delete w;
}

void gtk_qwhtml_flush(GtkQWHtml *qwhtml)
{
    g_return_if_fail(GTK_IS_QWHTML(qwhtml));
    if (qwhtml->window && qwhtml->window->pending())
        fill(qwhtml, true);
}

const CursorFormat *gtk_qwhtml_open_formats(GtkQWHtml *qwhtml)
{
    g_return_val_if_fail(GTK_IS_QWHTML(qwhtml), nullptr);
    static const CursorFormat none{};
    if (qwhtml->window && qwhtml->window->pending()) {
        if (qwhtml->window->pending_closed)
            return &none;
        gtk_qwhtml_flush(qwhtml);
    }
    return &qwhtml->cursor_format;
}

std::size_t qwhtml_window_pieces(GtkQWHtml *qwhtml)
{
    return qwhtml->window ? qwhtml->window->pieces.size() : 0;
}

std::size_t qwhtml_window_find_piece(GtkQWHtml *qwhtml, const std::string &needle, std::size_t from,
                                     std::size_t to, bool older)
{
    const QwhtmlWindow &w = *qwhtml->window;
    to = std::min(to, w.pieces.size());
    std::string plain;
    const auto holds = [&](std::size_t i) {
        const Piece &piece = w.pieces[i];
        if (piece.flags & PIECE_CLOSE)
            return false;
        plain.clear();
        qwhtml_fold_markup(w.text(piece), &plain);
        return plain.find(needle) != std::string::npos;
    };
    if (older) {
        for (std::size_t i = to; i-- > from;)
            if (holds(i))
                return i;
    } else {
        for (std::size_t i = from; i < to; ++i)
            if (holds(i))
                return i;
    }
    return QWHTML_NO_PIECE;
}

void qwhtml_window_show_piece(GtkQWHtml *qwhtml, std::size_t index, int *start, int *end)
{
    QwhtmlWindow &w = *qwhtml->window;
    const std::size_t size = w.pieces.size();
    const std::size_t chunk = index / CHUNK * CHUNK;
    const std::size_t chunk_end = std::min(size, chunk + CHUNK);
    // A piece near the window joins it, as scrolling would bring it; one far away gets a
    // window of its own chunk, since filling everything between could take seconds.
    if (index < w.first) {
        if (w.first - chunk <= NEAR_PIECES) {
            bring_back(qwhtml, chunk);
        } else {
            restart_at(qwhtml, chunk);
            insert_at_end(qwhtml, chunk_end);
        }
    } else if (index >= w.end) {
        if (chunk_end - w.end > NEAR_PIECES)
            restart_at(qwhtml, chunk);
        insert_at_end(qwhtml, chunk_end);
    }
    // What is left below waits for the reader to scroll down to it.
    w.reading_back = w.pending() > 0;

    std::size_t counted = w.first;
    int offset = 0;
    for (const auto &bound : w.bounds) {
        if (bound.first > index)
            break;
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_mark(qwhtml->text_buffer, &at, bound.second);
        counted = bound.first;
        offset = gtk_text_iter_get_offset(&at);
    }
    for (; counted < index; ++counted)
        offset += static_cast<int>(w.pieces[counted].chars);
    *start = offset;
    *end = offset + static_cast<int>(w.pieces[index].chars);
}
