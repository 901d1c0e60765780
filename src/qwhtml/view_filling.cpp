// Filling a GtkQWHtml: appending markup, trimming and clearing, and following the end.
//
// Scrolling. An append decides before inserting whether the reader is at the bottom:
// when the last line already lies below the visible area the reader has scrolled back
// and the view stays put. Otherwise the scroll happens later, from an idle source that
// runs after GTK's layout (so the adjustment's upper bound is current) but before the
// next slice of queued events, so a view follows a burst as it arrives. A smooth scroll
// runs a 33 ms timer that covers a third of the remaining distance per tick and reads
// the target afresh each time; appends that come while it moves let it go on rather than
// restart it (a burst would otherwise restart it for ever and the view would stand
// still), and after 0.4 seconds it jumps the rest. Only one scroll is pending per view.
// A view that is not shown (a hidden window, a tab in the background) asks for no
// geometry at all: it only remembers to scroll to the end when it is drawn again.
//
#include "qwhtml/gtkqwhtml.h"

#include "markup/qwhtml_check.h"
#include "qwhtml/gtkqwhtml_private.h"
#include "qwhtml/scaled_object.h"

#include <cstring>

// After GTK's own layout and redraw work, ahead of the event runner's default idle.
constexpr int SCROLL_PRIORITY = G_PRIORITY_DEFAULT_IDLE - 10;
constexpr guint SMOOTH_TICK_MS = 33;
constexpr double SMOOTH_SECONDS = 0.4;

static GtkAdjustment *vertical_adjustment(GtkQWHtml *qwhtml)
{
    return GTK_TEXT_VIEW(qwhtml)->vadjustment;
}

static double scroll_target(GtkAdjustment *adj)
{
    return gtk_adjustment_get_upper(adj) - gtk_adjustment_get_page_size(adj);
}

// Where the reader left a hidden view: its adjustment keeps the last position.
static gboolean reader_at_end(GtkQWHtml *qwhtml)
{
    GtkAdjustment *adj = vertical_adjustment(qwhtml);
    return !adj || gtk_adjustment_get_value(adj) >= scroll_target(adj) - 1;
}

gboolean gtk_qwhtml_is_shown(GtkQWHtml *qwhtml)
{
    g_return_val_if_fail(GTK_IS_QWHTML(qwhtml), FALSE);
    GtkWidget *widget = GTK_WIDGET(qwhtml);
    return GTK_WIDGET_MAPPED(widget) && GTK_WIDGET_MAPPED(gtk_widget_get_toplevel(widget));
}

static gboolean scroll_jump(gpointer data)
{
    GtkQWHtml *qwhtml = GTK_QWHTML(data);
    qwhtml->scroll_source = 0;
    if (GtkAdjustment *adj = vertical_adjustment(qwhtml))
        gtk_adjustment_set_value(adj, scroll_target(adj));
    return FALSE;
}

static gboolean scroll_tick(gpointer data)
{
    GtkQWHtml *qwhtml = GTK_QWHTML(data);
    if (!qwhtml->scroll_time) {
        QWHTML_CHECK_FAILED("qwhtml->scroll_time != NULL");
        qwhtml->scroll_source = 0;
        qwhtml->scroll_ticking = FALSE;
        return FALSE;
    }
    GtkAdjustment *adj = vertical_adjustment(qwhtml);
    if (!adj) {
        qwhtml_cancel_scroll(qwhtml);
        return FALSE;
    }
    double target = scroll_target(adj);
    if (g_timer_elapsed(qwhtml->scroll_time, nullptr) > SMOOTH_SECONDS) {
        gtk_adjustment_set_value(adj, target);
        g_timer_destroy(qwhtml->scroll_time);
        qwhtml->scroll_time = nullptr;
        qwhtml->scroll_source = 0;
        qwhtml->scroll_ticking = FALSE;
        return FALSE;
    }
    double value = gtk_adjustment_get_value(adj);
    gtk_adjustment_set_value(adj, value + (target - value) / 3);
    return TRUE;
}

static gboolean scroll_smooth_start(gpointer data)
{
    GtkQWHtml *qwhtml = GTK_QWHTML(data);
    qwhtml->scroll_source = g_timeout_add(SMOOTH_TICK_MS, scroll_tick, qwhtml);
    qwhtml->scroll_ticking = TRUE;
    return FALSE;
}

void gtk_qwhtml_scroll_to_end(GtkQWHtml *qwhtml, gboolean smooth)
{
    g_return_if_fail(GTK_IS_QWHTML(qwhtml));
    if (qwhtml->window)
        qwhtml_window_follow(qwhtml);
    if (!gtk_qwhtml_is_shown(qwhtml)) {
        qwhtml_cancel_scroll(qwhtml);
        qwhtml->scroll_when_shown = TRUE;
        return;
    }
    if (smooth && qwhtml->scroll_ticking && qwhtml->scroll_time)
        return;
    qwhtml_cancel_scroll(qwhtml);
    if (smooth)
        qwhtml->scroll_time = g_timer_new();
    qwhtml->scroll_source = g_idle_add_full(
        SCROLL_PRIORITY, smooth ? scroll_smooth_start : scroll_jump, qwhtml, nullptr);
}

gboolean qwhtml_end_in_view(GtkQWHtml *qwhtml)
{
    GtkTextView *view = GTK_TEXT_VIEW(qwhtml);
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(qwhtml->text_buffer, &end);
    GdkRectangle visible;
    gtk_text_view_get_visible_rect(view, &visible);
    int line_y, line_height;
    gtk_text_view_get_line_yrange(view, &end, &line_y, &line_height);
    return line_y <= visible.y + visible.height || gtk_text_iter_get_offset(&end) == 0;
}

gboolean qwhtml_reader_at_end(GtkQWHtml *qwhtml)
{
    return reader_at_end(qwhtml);
}

void gtk_qwhtml_append_markup(GtkQWHtml *qwhtml, const char *text, guint options)
{
    QWHTML_RETURN_IF_FAIL(qwhtml != nullptr, "qwhtml != NULL");
    QWHTML_RETURN_IF_FAIL(GTK_IS_QWHTML(qwhtml), "GTK_IS_QWHTML (qwhtml)");
    QWHTML_RETURN_IF_FAIL(text != nullptr, "text != NULL");
    if (qwhtml->window)
        qwhtml_window_append(qwhtml, text, options);
    else
        qwhtml_append_now(qwhtml, text, options);
}

QwhtmlEndSelection qwhtml_end_selection_save(GtkQWHtml *qwhtml)
{
    GtkTextBuffer *buffer = qwhtml->text_buffer;
    GtkTextIter end, mark_iter;
    gtk_text_buffer_get_end_iter(buffer, &end);
    const gboolean has_selection = gtk_text_buffer_get_selection_bounds(buffer, nullptr, nullptr);
    QwhtmlEndSelection saved;
    saved.end_offset = gtk_text_iter_get_offset(&end);
    gtk_text_buffer_get_iter_at_mark(buffer, &mark_iter, gtk_text_buffer_get_insert(buffer));
    saved.keep_insert = has_selection && gtk_text_iter_equal(&mark_iter, &end);
    gtk_text_buffer_get_iter_at_mark(buffer, &mark_iter,
                                     gtk_text_buffer_get_selection_bound(buffer));
    saved.keep_bound = has_selection && gtk_text_iter_equal(&mark_iter, &end);
    return saved;
}

void qwhtml_end_selection_restore(GtkQWHtml *qwhtml, const QwhtmlEndSelection &saved)
{
    GtkTextBuffer *buffer = qwhtml->text_buffer;
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_offset(buffer, &at, saved.end_offset);
    if (saved.keep_insert)
        gtk_text_buffer_move_mark(buffer, gtk_text_buffer_get_insert(buffer), &at);
    if (saved.keep_bound)
        gtk_text_buffer_move_mark(buffer, gtk_text_buffer_get_selection_bound(buffer), &at);
}

void qwhtml_append_now(GtkQWHtml *qwhtml, const char *text, guint options)
{
    // A selection that reaches the end must not grow with the new text.
    const QwhtmlEndSelection selection = qwhtml_end_selection_save(qwhtml);
    if (!gtk_qwhtml_is_shown(qwhtml)) {
        // Asking a hidden view for geometry would make it lay out text nobody sees.
        if (!(options & OPT_NO_SCROLL) && (selection.end_offset == 0 || reader_at_end(qwhtml)))
            qwhtml->scroll_when_shown = TRUE;
        options |= OPT_NO_SCROLL;
    } else if (!(options & OPT_NO_SCROLL) && !qwhtml_end_in_view(qwhtml)) {
        options |= OPT_NO_SCROLL;
    }

    GtkTextIter end;
    gtk_text_buffer_get_end_iter(qwhtml->text_buffer, &end);
    gtk_qwhtml_insert_markup_at_iter(qwhtml, text, options, &end);
    qwhtml_end_selection_restore(qwhtml, selection);

    if (!(options & OPT_NO_SCROLL))
        gtk_qwhtml_scroll_to_end(qwhtml, (options & OPT_SMOOTH_SCROLL) != 0);
}

void gtk_qwhtml_keep_last_lines(GtkQWHtml *qwhtml, gint lines)
{
    g_return_if_fail(GTK_IS_QWHTML(qwhtml));
    g_return_if_fail(lines >= 0);
    GtkTextBuffer *buffer = qwhtml->text_buffer;
    const gint count = gtk_text_buffer_get_line_count(buffer);
    if (count <= lines)
        return;
    GtkTextIter cut;
    gtk_text_buffer_get_iter_at_line(buffer, &cut, count - lines);
    qwhtml_delete_to(qwhtml, &cut);
}

void qwhtml_delete_to(GtkQWHtml *qwhtml, GtkTextIter *cut_iter)
{
    GtkTextBuffer *buffer = qwhtml->text_buffer;
    GtkTextIter start, cut = *cut_iter;
    gtk_text_buffer_get_start_iter(buffer, &start);
    const gint cut_offset = gtk_text_iter_get_offset(&cut);
    for (GList *l = qwhtml->scaled_children; l;) {
        GList *next = l->next;
        ScaledChild *child = static_cast<ScaledChild *>(l->data);
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_mark(buffer, &at, child->mark);
        if (gtk_text_iter_get_offset(&at) < cut_offset) {
            child->object->ops->free(child->object);
            gtk_text_buffer_delete_mark(buffer, child->mark);
            g_free(child);
            qwhtml->scaled_children = g_list_delete_link(qwhtml->scaled_children, l);
        }
        l = next;
    }
    gtk_text_buffer_delete(buffer, &start, &cut);
}

void gtk_qwhtml_clear_all(GtkQWHtml *qwhtml)
{
    g_return_if_fail(GTK_IS_QWHTML(qwhtml));
    g_object_ref(qwhtml);
    qwhtml->find_valid = FALSE;
    qwhtml->holds_pasted_lines = FALSE;
    if (qwhtml->window)
        qwhtml_window_clear(qwhtml);
    qwhtml_free_scaled_children(qwhtml, TRUE);
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(qwhtml->text_buffer, &start, &end);
    gtk_text_buffer_delete(qwhtml->text_buffer, &start, &end);
    g_object_unref(qwhtml);
}
