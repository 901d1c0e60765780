// Smileys in the view: the codes a view knows live in its trie (smiley_trie.cpp); the
// parser finds them and hands each one here.
//
// A hostile sender can fill a line with smiley codes, so pictures are rationed across
// all views: a burst window lets SMILEY_BURST_MAX through and swallows the rest (image
// and text alike) until it closes, and only ANIMATIONS_PER_PERIOD animations may start
// per period of the application's reset timer; the others show their still frame. Every
// animation stops moving after ANIMATION_FREEZE_MS, so a long conversation does not keep
// redrawing old pictures. A text window (a log) has a picture budget of its own instead
// of the burst: reading a log is no flood, and must not silence the live conversations.

#include "qwhtml/gtkqwhtml.h"

#include "markup/markup_scan.h"
#include "markup/qwhtml_check.h"
#include "qwhtml/smiley_limits.h"
#include "qwhtml/smiley_table.h"
#include "qwhtml/smiley_trie.h"
#include "runtime/app_state.h"
#include "runtime/locks.h"

#include <algorithm>
#include <vector>

namespace
{

int smiley_burst_count = 0;
// The pictures a view with a budget of its own may still show, plus one; none: shared.
const char OWN_BUDGET_KEY[] = "qwhtml-own-picture-budget";
guint burst_timer = 0;

// An animation not yet frozen: the record lives exactly as long as its one-shot timer,
// so a frozen or destroyed picture costs nothing more.
struct AnimationFreeze {
    GdkPixbufAnimation *animation; // a reference of our own
    GtkWidget *image;              // not owned; the record goes with it
    gulong destroy_handler;
    guint timer;
};

std::vector<AnimationFreeze *> freezes;

gboolean end_burst(gpointer)
{
    GdkLock gdk;
    burst_timer = 0;
    smiley_burst_count = 0;
    return FALSE;
}

void free_freeze(AnimationFreeze *freeze)
{
    freezes.erase(std::remove(freezes.begin(), freezes.end(), freeze), freezes.end());
    g_object_unref(freeze->animation);
    g_free(freeze);
}

// The picture went before its freeze: the timer goes with it.
void on_image_destroyed(GtkWidget *, gpointer data)
{
    auto *freeze = static_cast<AnimationFreeze *>(data);
    g_source_remove(freeze->timer);
    free_freeze(freeze);
}

// Shows the still frame and ends the record; the caller ends the timer.
void freeze_now(AnimationFreeze *freeze)
{
    g_signal_handler_disconnect(freeze->image, freeze->destroy_handler);
    gtk_image_set_from_pixbuf(GTK_IMAGE(freeze->image),
                              gdk_pixbuf_animation_get_static_image(freeze->animation));
    free_freeze(freeze);
}

gboolean on_freeze_timer(gpointer data)
{
    GdkLock gdk;
    freeze_now(static_cast<AnimationFreeze *>(data));
    return FALSE;
}

// GtkTextView paints its children itself; the image's own drawing is all it needs.
gboolean on_image_expose(GtkWidget *widget, GdkEventExpose *event, gpointer)
{
    GtkWidgetClass *image_class = GTK_WIDGET_CLASS(g_type_class_peek(GTK_TYPE_IMAGE));
    image_class->expose_event(widget, event);
    return TRUE;
}

GtkWidget *picture_for(GdkPixbufAnimation *animation)
{
    if (gdk_pixbuf_animation_is_static_image(animation) ||
        app_state.animated_image_count >= ANIMATIONS_PER_PERIOD)
        return gtk_image_new_from_pixbuf(gdk_pixbuf_animation_get_static_image(animation));
    GtkWidget *image = gtk_image_new_from_animation(animation);
    AnimationFreeze *freeze = g_new0(AnimationFreeze, 1);
    freeze->animation = GDK_PIXBUF_ANIMATION(g_object_ref(animation));
    freeze->image = image;
    freeze->destroy_handler =
        g_signal_connect(image, "destroy", G_CALLBACK(on_image_destroyed), freeze);
    freeze->timer = g_timeout_add(ANIMATION_FREEZE_MS, on_freeze_timer, freeze);
    freezes.push_back(freeze);
    app_state.animated_image_count++;
    return image;
}

void attach_texts(GtkTextChildAnchor *anchor, const char *plain, const char *html)
{
    g_object_set_data_full(G_OBJECT(anchor), "gtkqwhtml_plaintext", g_strdup(plain), g_free);
    g_object_set_data_full(G_OBJECT(anchor), "gtkqwhtml_htmltext", g_strdup(html), g_free);
}

} // namespace

void qwhtml_set_own_picture_budget(GtkQWHtml *qwhtml, int pictures)
{
    g_object_set_data(G_OBJECT(qwhtml), OWN_BUDGET_KEY, GINT_TO_POINTER(std::max(pictures, 0) + 1));
}

int qwhtml_smiley_burst_count(void)
{
    return smiley_burst_count;
}

void qwhtml_smiley_burst_reset(void)
{
    if (burst_timer)
        g_source_remove(burst_timer);
    burst_timer = 0;
    smiley_burst_count = 0;
}

int qwhtml_freeze_timers(void)
{
    return static_cast<int>(freezes.size());
}

int qwhtml_animations_running(void)
{
    return qwhtml_freeze_timers(); // an animation moves exactly while its freeze is pending
}

void qwhtml_freeze_animations_now(void)
{
    const std::vector<AnimationFreeze *> now = freezes;
    for (AnimationFreeze *freeze : now) {
        g_source_remove(freeze->timer);
        freeze_now(freeze);
    }
}

void gtk_qwhtml_insert_smiley_at_iter(GtkQWHtml *qwhtml, const char *code, GtkTextIter *iter)
{
    QWHTML_RETURN_IF_FAIL(qwhtml != nullptr, "qwhtml != NULL");
    QWHTML_RETURN_IF_FAIL(GTK_IS_QWHTML(qwhtml), "GTK_IS_QWHTML (qwhtml)");
    QWHTML_RETURN_IF_FAIL(code != nullptr, "text != NULL");
    QWHTML_RETURN_IF_FAIL(iter != nullptr, "iter != NULL");

    // A text window (a log, a report) rations its own pictures: it is no flood in a
    // conversation, and the live views' burst must not pay for it.
    const int own_budget = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(qwhtml), OWN_BUDGET_KEY));
    // The burst stops other people's floods: the user's own input box (the picker, what
    // the user types or pastes) is neither limited by it nor counted in it.
    const bool shared_burst = own_budget == 0 && !qwhtml->editable;
    if (shared_burst) {
        if (!qwhtml->unlimited_smileys && smiley_burst_count >= SMILEY_BURST_MAX)
            return;
        if (smiley_burst_count == 0 && !burst_timer)
            burst_timer = g_timeout_add(SMILEY_BURST_WINDOW_MS, end_burst, nullptr);
        smiley_burst_count++;
    }
    char *plain = qwhtml_unescape(code);
    Smiley *smiley = smiley_trie_find(qwhtml->smiley_root, plain);

    const bool allowed = (qwhtml->format_functions & QWHTML_FMT_SMILEY) != 0;
    const bool budget_left = own_budget != 1; // stored one above the pictures left
    GtkWidget *image = nullptr;
    if (allowed && smiley && budget_left) {
        if (own_budget > 1)
            g_object_set_data(G_OBJECT(qwhtml), OWN_BUDGET_KEY, GINT_TO_POINTER(own_budget - 1));
        if (GdkPixbufAnimation *animation = smiley_image(smiley))
            image = picture_for(animation);
    }
    GtkTextBuffer *buffer = qwhtml->text_buffer;
    if (image) {
        GtkTextChildAnchor *anchor = gtk_text_buffer_create_child_anchor(buffer, iter);
        attach_texts(anchor, plain, code);
        g_signal_connect(image, "expose-event", G_CALLBACK(on_image_expose), nullptr);
        gtk_widget_show(image);
        gtk_text_view_add_child_at_anchor(GTK_TEXT_VIEW(qwhtml), image, anchor);
    } else if (allowed && smiley && budget_left) {
        // A picture that cannot be read leaves an empty place; copying still gives the
        // code back.
        GtkTextChildAnchor *anchor = gtk_text_buffer_create_child_anchor(buffer, iter);
        attach_texts(anchor, plain, code);
    } else {
        // Decoded: "&lt;3" in markup reads "<3" on the screen like the text around it.
        gtk_text_buffer_insert(buffer, iter, plain, -1);
    }
    g_free(plain);
}
