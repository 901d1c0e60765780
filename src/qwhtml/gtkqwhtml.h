#pragma once

// GtkQWHtml: the rich-text view of every conversation, input box, log and WHOIS window.
// It shows and edits a small HTML subset; see gtkqwhtml.cpp for how insertion,
// formatting and scrolling work together.

#include <gtk/gtk.h>

#include "qwhtml/format_state.h"

G_BEGIN_DECLS

#define GTK_TYPE_QWHTML (gtk_qwhtml_get_type())
#define GTK_QWHTML(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), GTK_TYPE_QWHTML, GtkQWHtml))
#define GTK_QWHTML_CLASS(klass) (G_TYPE_CHECK_CLASS_CAST((klass), GTK_TYPE_QWHTML, GtkQWHtmlClass))
#define GTK_IS_QWHTML(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), GTK_TYPE_QWHTML))
#define GTK_IS_QWHTML_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), GTK_TYPE_QWHTML))
#define GTK_QWHTML_GET_CLASS(obj)                                                                  \
    (G_TYPE_INSTANCE_GET_CLASS((obj), GTK_TYPE_QWHTML, GtkQWHtmlClass))

// Format functions: the parameter of "format_function_toggle", the bits of
// format_functions and what the conversation toolbar sends.
enum : guint32 {
    QWHTML_FMT_BOLD = 1,
    QWHTML_FMT_ITALIC = 2,
    QWHTML_FMT_UNDERLINE = 4,
    QWHTML_FMT_GROW = 8,
    QWHTML_FMT_SHRINK = 16,
    QWHTML_FMT_FACE = 32,
    QWHTML_FMT_FORECOLOR = 64,
    QWHTML_FMT_BACKCOLOR = 128,
    QWHTML_FMT_BACKGROUND = 256,
    QWHTML_FMT_LINK = 512,
    QWHTML_FMT_IMAGE = 1024,
    QWHTML_FMT_SMILEY = 2048,
    QWHTML_FMT_STRIKE = 8192,
    QWHTML_FMT_ALL = 0xFFFFFFFFu,
};

// Insertion options of gtk_qwhtml_insert_markup_at_iter and gtk_qwhtml_append_markup.
enum : guint {
    OPT_NO_COLOR = 1,
    OPT_NO_FONT_FACE = 2,
    OPT_NO_COMMENTS = 4,
    OPT_NO_TITLE = 8,
    OPT_NEWLINE_AS_SPACE = 16,
    OPT_NO_SIZE = 32,
    OPT_NO_SCROLL = 64,
    OPT_NO_BASIC_FORMAT = 512,
    OPT_SMOOTH_SCROLL = 1024,
};

struct SmileyTrieNode;
struct Smiley;
struct ScaledObject;
struct QwhtmlWindow;

// An embedded child whose width follows the view (horizontal rules).
struct ScaledChild {
    ScaledObject *object; // owned
    GtkTextMark *mark;    // left gravity, where the child's anchor went in
};

typedef struct _GtkQWHtml GtkQWHtml;
typedef struct _GtkQWHtmlClass GtkQWHtmlClass;

struct _GtkQWHtml {
    GtkTextView text_view;

    GtkTextBuffer *text_buffer;
    GdkCursor *hand_cursor;
    GdkCursor *arrow_cursor;
    GdkCursor *text_cursor;
    SmileyTrieNode *smiley_root;
    guint scroll_source;
    GTimer *scroll_time;
    gboolean scroll_ticking;    // scroll_source is the smooth scroll's running timer
    gboolean scroll_when_shown; // text came while hidden, with the reader at the end
    GtkWidget *tooltip_window;
    char *tooltip_url; // not owned: the hovered link tag's data
    guint tooltip_timer;
    GtkTextTag *hovered_link; // not owned
    GList *scaled_children;   // of ScaledChild
    GdkRectangle last_visible_rect;
    gboolean editable;
    guint32 format_functions;
    gint insert_offset;
    CursorFormat cursor_format;
    char *clip_plain;
    char *clip_html;
    gboolean show_smileys;
    gboolean unlimited_smileys;
    QwhtmlWindow *window; // the store behind a windowed view (message_store.cpp), or NULL
    // The current match of gtk_qwhtml_find: a piece of the store (0 without one) and the
    // character offset of the match in what the piece shows.
    gboolean find_valid;
    gsize find_piece;
    gint find_offset;
    // A paste or drop put more than one line in since the text was last cleared: the
    // box holds text from elsewhere, whose lines are no commands of the user's.
    gboolean holds_pasted_lines;
};

struct _GtkQWHtmlClass {
    GtkTextViewClass parent_class;

    void (*url_clicked)(GtkQWHtml *qwhtml, const gchar *url);
    void (*format_buttons_update)(GtkQWHtml *qwhtml, gint value);
    void (*format_function_toggle)(GtkQWHtml *qwhtml, gint function);
    void (*format_function_clear)(GtkQWHtml *qwhtml);
    void (*format_function_update)(GtkQWHtml *qwhtml);
    void (*message_send)(GtkQWHtml *qwhtml);
};

GType gtk_qwhtml_get_type(void) G_GNUC_CONST;

GtkWidget *gtk_qwhtml_new(void);
void gtk_qwhtml_set_editable(GtkQWHtml *qwhtml, gboolean editable);

void gtk_qwhtml_append_markup(GtkQWHtml *qwhtml, const char *text, guint options);
// Leaves iter after the inserted content.
void gtk_qwhtml_insert_markup_at_iter(GtkQWHtml *qwhtml, const char *text, guint options,
                                      GtkTextIter *iter);
void gtk_qwhtml_clear_all(GtkQWHtml *qwhtml);
void gtk_qwhtml_scroll_to_end(GtkQWHtml *qwhtml, gboolean smooth);
// Whether the view is on the screen: mapped, in a top-level window that is mapped (a
// hidden top-level window leaves its children's mapped flags as they were).
gboolean gtk_qwhtml_is_shown(GtkQWHtml *qwhtml);
// Deletes every line but the last `lines`, with whatever was embedded in them.
void gtk_qwhtml_keep_last_lines(GtkQWHtml *qwhtml, gint lines);

// A windowed view keeps everything appended in a store of its own and its buffer holds
// only a window of it: appends reach the buffer at most once per frame, a burst larger
// than a screen puts only its newest lines in, the oldest lines leave the buffer while
// the reader is at the end, and scrolling to the top brings them back. For read-only
// views fed a stream of messages (conversation displays).
void gtk_qwhtml_set_windowed(GtkQWHtml *qwhtml, gboolean windowed);
// Brings the buffer up to date with everything appended, now rather than at the next
// frame: for whoever must read the buffer right after an append.
void gtk_qwhtml_flush(GtkQWHtml *qwhtml);
// The formats left open at the end of everything appended so far.
const CursorFormat *gtk_qwhtml_open_formats(GtkQWHtml *qwhtml);

// Finding text, with no regard to case (find.cpp). A windowed view searches its whole
// store and brings the piece with the match into its window. The match is selected and
// scrolled into sight. older searches towards the oldest text; again goes past the current
// match, otherwise it counts itself (finding as the user types). Without a current match
// the search starts at the newest text (older) or the oldest. At the far end it goes round
// to the other end: QWHTML_FIND_WRAPPED.
typedef enum { QWHTML_FIND_NONE, QWHTML_FIND_FOUND, QWHTML_FIND_WRAPPED } QwhtmlFindResult;
QwhtmlFindResult gtk_qwhtml_find(GtkQWHtml *qwhtml, const char *text, gboolean older,
                                 gboolean again);
// Forgets the current match: the next search starts afresh.
void gtk_qwhtml_find_reset(GtkQWHtml *qwhtml);

// The formatting state (see format_state.cpp). The setters return whether the state
// now holds a value; NULL or "" clears.
gboolean gtk_qwhtml_set_fore_color(GtkQWHtml *qwhtml, const char *value);
gboolean gtk_qwhtml_set_back_color(GtkQWHtml *qwhtml, const char *value);
gboolean gtk_qwhtml_set_background(GtkQWHtml *qwhtml, const char *value);
gboolean gtk_qwhtml_set_font_face(GtkQWHtml *qwhtml, const char *value);
void gtk_qwhtml_set_font_size(GtkQWHtml *qwhtml, gint size);
// NULL ends the link.
void gtk_qwhtml_set_link(GtkQWHtml *qwhtml, const char *url);
void gtk_qwhtml_close_formats(GtkQWHtml *qwhtml, GtkTextIter *iter);

// HTML of a range (newly allocated), and of every line (free with g_strfreev).
char *gtk_qwhtml_get_markup_range(GtkQWHtml *qwhtml, const GtkTextIter *start,
                                  const GtkTextIter *end);
char **gtk_qwhtml_get_markup_lines(GtkQWHtml *qwhtml);

// Text of a range (newly allocated; NULL ends mean the buffer's ends) with every embedded
// child as its plain-text form: a smiley as its code, a rule as "\n---\n".
char *gtk_qwhtml_get_plain_range(GtkQWHtml *qwhtml, const GtkTextIter *start,
                                 const GtkTextIter *end);

// Inserts the smiley for a code the matcher found (code as it stands in the markup).
void gtk_qwhtml_insert_smiley_at_iter(GtkQWHtml *qwhtml, const char *code, GtkTextIter *iter);

// Opens a URL with the desktop's handler for web pages: only http, https, ftp and mailto
// addresses that do not start with "-"; any other, or one the handler refuses, is
// reported as "Error opening URL." in a dialog that gives m_protect up while it waits.
void qwhtml_open_url(const char *url);
// Replaces the desktop's handler (tests: no browser is started); nullptr restores it.
typedef void (*QwhtmlUrlHook)(const char *url);
void qwhtml_set_url_hook(QwhtmlUrlHook hook);
// Links the program puts into a view itself (a "Join" under an invitation) act in the
// program instead of the browser: the hook returns TRUE when it took the click.
typedef gboolean (*QwhtmlOwnLinkHook)(GtkQWHtml *qwhtml, const char *url);
void qwhtml_set_own_link_hook(QwhtmlOwnLinkHook hook);

G_END_DECLS
