// The formatting state of a view and the tags that express it.
//
// cursor_format says what new content looks like. The buffer's insert handlers give
// every inserted run and child anchor the tags the state names; the toggles and setters
// change the state and, in an input box with a selection, the selected text as well.

#include "qwhtml/format_state.h"

#include "qwhtml/gtkqwhtml.h"
#include "qwhtml/gtkqwhtml_private.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{

// Pairs a bit of cursor_format.flags with the name of a tag this code only looks up in the table
// and never creates, and with the format function whose toggle flips that bit.
struct FixedTag {
    guint flag;
    const char *name;
    gint function;
};

// Each loop over the fixed formats (applying state, toggling, clearing, closing and reading back
// at the cursor) walks these four entries in this order.
const FixedTag FIXED_TAGS[] = {
    {CURSOR_BOLD, "BOLD", QWHTML_FMT_BOLD},
    {CURSOR_ITALIC, "ITALICS", QWHTML_FMT_ITALIC},
    {CURSOR_UNDERLINE, "UNDERLINE", QWHTML_FMT_UNDERLINE},
    {CURSOR_STRIKE, "STRIKE", QWHTML_FMT_STRIKE},
};

// The kinds of tags made on demand and how long their names may grow: only the first
// seven characters of a colour take part in its name.
enum class Kind { fore, back, band, face, size, link };

// prefix starts the name of every tag of a kind; max_name caps the whole name in bytes, prefix
// included.
struct KindInfo {
    const char *prefix;
    std::size_t max_name;
};

// Indexed by the enum's value, so INFO must list its rows in the order Kind declares its members.
const KindInfo &kind_info(Kind kind)
{
    static const KindInfo INFO[] = {
        {QWHTML_PREFIX_FORECOLOR, 17},  {QWHTML_PREFIX_BACKCOLOR, 17},
        {QWHTML_PREFIX_BACKGROUND, 18}, {QWHTML_PREFIX_FONT_FACE, 255},
        {QWHTML_PREFIX_FONT_SIZE, 255}, {QWHTML_PREFIX_LINK, 255},
    };
    return INFO[static_cast<int>(kind)];
}

// The order in which apply_state and the clearing of formats visit the kinds.
const Kind ALL_KINDS[] = {Kind::fore, Kind::back, Kind::band, Kind::face, Kind::size, Kind::link};

// Tags without a name never count as a kind; a kind is recognised only by the start of the tag's
// name.
bool is_kind(GtkTextTag *tag, Kind kind)
{
    return tag->name && g_str_has_prefix(tag->name, kind_info(kind).prefix);
}

// Value and prefix become one tag name, so equal values share one tag.
std::string tag_name(Kind kind, const char *value)
{
    const KindInfo &info = kind_info(kind);
    std::string name = std::string(info.prefix) + value;
    // Example: a 20-byte name with max_name 17 looks for the character that starts before byte 18;
    // if byte 17 starts a character the name keeps 17 bytes, and if a two-byte character starts at
    // byte 16 it keeps 16 bytes, so no character is split.
    if (name.size() > info.max_name) {
        // Cut on a character boundary: a tag name is text the serializer writes back.
        const char *cut = g_utf8_find_prev_char(name.c_str(), name.c_str() + info.max_name + 1);
        name.resize(cut ? cut - name.c_str() : info.max_name);
    }
    return name;
}

// In Pango units; 10 points when the style has no font or gives a size of zero.
int default_font_size(GtkQWHtml *qwhtml)
{
    GtkStyle *style = GTK_WIDGET(qwhtml)->style;
    int size = style && style->font_desc ? pango_font_description_get_size(style->font_desc) : 0;
    return size > 0 ? size : 10 * PANGO_SCALE;
}

// Other people's messages choose colours and faces. Every distinct value makes a tag
// that stays in the view's table as long as the view, so a sender using thousands of
// values would grow it without end. Past MADE_TAGS_MAX tags of one kind no new tag is
// made: a colour is shown with the nearest colour already made (the tag's name, and so
// what the serializer writes back, is that colour's), a face with the neutral face.
// Sizes need no bound: the parser allows only 100 of them.
const std::size_t MADE_TAGS_MAX = 256;
// The face that stands in for new faces once a view has made its last allowed face tag.
const char NEUTRAL_FACE[] = "sans";

// colours keeps each made colour tag with the colour it was parsed to, so a substitute can be
// measured; faces only counts.
struct MadeTags {
    std::vector<std::pair<GtkTextTag *, GdkColor>> colours[3]; // fore, back, band
    std::size_t faces = 0;
};

// Kept on the tag table, made on first use and deleted by the destroy notify when the table drops
// the data, so its lifetime is the table's.
MadeTags &made_tags(GtkTextTagTable *table)
{
    static const char KEY[] = "qw-made-tags";
    auto *made = static_cast<MadeTags *>(g_object_get_data(G_OBJECT(table), KEY));
    if (!made) {
        made = new MadeTags();
        g_object_set_data_full(G_OBJECT(table), KEY, made,
                               [](gpointer p) { delete static_cast<MadeTags *>(p); });
    }
    return *made;
}

// Index into MadeTags::colours; -1 for kinds that are not colours.
int colour_slot(Kind kind)
{
    return kind == Kind::fore ? 0 : kind == Kind::back ? 1 : kind == Kind::band ? 2 : -1;
}

// Text that cannot be parsed falls back to black, a back or band colour to white.
const char *colour_fallback(Kind kind)
{
    return kind == Kind::fore ? "black" : "white";
}

// Squared distance over the 16-bit red, green and blue; a later tag wins only when strictly
// nearer, so the first of equal ones is kept, and an empty list gives NULL.
GtkTextTag *nearest_colour_tag(const std::vector<std::pair<GtkTextTag *, GdkColor>> &made,
                               const GdkColor &want)
{
    GtkTextTag *best = nullptr;
    double best_distance = 0;
    for (const auto &m : made) {
        const double dr = double(m.second.red) - want.red, dg = double(m.second.green) - want.green,
                     db = double(m.second.blue) - want.blue;
        const double d = dr * dr + dg * dg + db * db;
        if (!best || d < best_distance) {
            best = m.first;
            best_distance = d;
        }
    }
    return best;
}

GtkTextTag *make_kind_tag(GtkQWHtml *qwhtml, Kind kind, const char *value, const std::string &name);

// The tag that shows value as a format of this kind, made on first use.
GtkTextTag *kind_tag(GtkQWHtml *qwhtml, Kind kind, const char *value)
{
    // A name already in the table is returned before any bound is checked, so a value seen before
    // is always shown as itself.
    std::string name = tag_name(kind, value);
    GtkTextTagTable *table = gtk_text_buffer_get_tag_table(qwhtml->text_buffer);
    if (GtkTextTag *tag = gtk_text_tag_table_lookup(table, name.c_str()))
        return tag;
    MadeTags &made = made_tags(table);
    const int slot = colour_slot(kind);
    if (slot >= 0) {
        GdkColor color;
        qwhtml_parse_color(value, colour_fallback(kind), &color);
        // Past the bound the list holds 256 tags, so a substitute is always found; it is measured
        // against the value as parsed, with the kind's fallback when parsing fails.
        if (made.colours[slot].size() >= MADE_TAGS_MAX)
            return nearest_colour_tag(made.colours[slot], color);
        GtkTextTag *tag = make_kind_tag(qwhtml, kind, value, name);
        made.colours[slot].emplace_back(tag, color);
        return tag;
    }
    // Example: with 255 faces made, "serif" calls back with "sans", which is either found by name
    // or made as the 256th face, because the neutral face bypasses the check.
    if (kind == Kind::face) {
        // The last place is kept for the neutral face.
        if (made.faces + 1 >= MADE_TAGS_MAX && std::strcmp(value, NEUTRAL_FACE) != 0)
            return kind_tag(qwhtml, kind, NEUTRAL_FACE);
        ++made.faces;
    }
    return make_kind_tag(qwhtml, kind, value, name);
}

GtkTextTag *make_kind_tag(GtkQWHtml *qwhtml, Kind kind, const char *value, const std::string &name)
{
    // The name is known to be free, since kind_tag looked it up first.
    GtkTextTag *tag = gtk_text_buffer_create_tag(qwhtml->text_buffer, name.c_str(), nullptr);
    GdkColor color;
    switch (kind) {
    case Kind::fore:
        qwhtml_parse_color(value, "black", &color);
        g_object_set(tag, "foreground-gdk", &color, nullptr);
        break;
    case Kind::back:
        qwhtml_parse_color(value, "white", &color);
        g_object_set(tag, "background-gdk", &color, nullptr);
        break;
    case Kind::face:
        g_object_set(tag, "family", value, nullptr);
        break;
    case Kind::size: {
        // A size that is not a number reads as 0, and qwhtml_size_factor clamps it to 1; with a
        // 10-point default, size 4 gives 1.2, that is 12 points.
        int size = static_cast<int>(std::strtol(value, nullptr, 10));
        g_object_set(tag, "size",
                     static_cast<int>(default_font_size(qwhtml) * qwhtml_size_factor(size)),
                     nullptr);
        break;
    }
    case Kind::band: // painted by the view itself
    case Kind::link: // made by gtk_qwhtml_set_link only
        break;
    }
    return tag;
}

// Sizes are named by their decimal number, so every call for the same size returns one tag.
GtkTextTag *size_tag(GtkQWHtml *qwhtml, int size)
{
    char value[16];
    g_snprintf(value, sizeof value, "%d", size);
    return kind_tag(qwhtml, Kind::size, value);
}

// Only the kinds stored as strings have a field; size and link give NULL, so callers handle those
// before asking.
char **value_field(CursorFormat *format, Kind kind)
{
    switch (kind) {
    case Kind::fore:
        return &format->fore_color;
    case Kind::back:
        return &format->back_color;
    case Kind::band:
        return &format->background;
    case Kind::face:
        return &format->font_face;
    default:
        return nullptr;
    }
}

// Sees only tags that cover start, but removes each over the whole range; tags that begin inside
// the range are left to remove_kind_throughout.
void remove_kind_at_start(GtkTextBuffer *buffer, Kind kind, const GtkTextIter *start,
                          const GtkTextIter *end)
{
    GSList *tags = gtk_text_iter_get_tags(start);
    for (GSList *l = tags; l; l = l->next)
        if (is_kind(GTK_TEXT_TAG(l->data), kind))
            gtk_text_buffer_remove_tag(buffer, GTK_TEXT_TAG(l->data), start, end);
    g_slist_free(tags);
}

// After clearing what covers start, stops at every toggle inside the range and removes each tag of
// the kind that switches on there, from that point to end.
void remove_kind_throughout(GtkTextBuffer *buffer, Kind kind, const GtkTextIter *start,
                            const GtkTextIter *end)
{
    remove_kind_at_start(buffer, kind, start, end);
    GtkTextIter iter = *start;
    while (gtk_text_iter_forward_to_tag_toggle(&iter, nullptr) &&
           gtk_text_iter_compare(&iter, end) < 0) {
        GSList *tags = gtk_text_iter_get_toggled_tags(&iter, TRUE);
        for (GSList *l = tags; l; l = l->next)
            if (is_kind(GTK_TEXT_TAG(l->data), kind))
                gtk_text_buffer_remove_tag(buffer, GTK_TEXT_TAG(l->data), &iter, end);
        g_slist_free(tags);
    }
}

// Only an input box restyles a selection; in a read-only view or with nothing selected the setters
// change the state alone.
bool selection(GtkQWHtml *qwhtml, GtkTextIter *start, GtkTextIter *end)
{
    return qwhtml->editable &&
           gtk_text_buffer_get_selection_bounds(qwhtml->text_buffer, start, end);
}

// Puts tag (of kind) over the selection of an input box in place of the kind's others.
void restyle_selection(GtkQWHtml *qwhtml, Kind kind, GtkTextTag *tag)
{
    // A NULL tag only strips the kind from the selection.
    GtkTextIter start, end;
    if (!selection(qwhtml, &start, &end))
        return;
    remove_kind_throughout(qwhtml->text_buffer, kind, &start, &end);
    if (tag)
        gtk_text_buffer_apply_tag(qwhtml->text_buffer, tag, &start, &end);
}

// The tag the state holds for a kind, or NULL.
GtkTextTag *state_tag(GtkQWHtml *qwhtml, Kind kind)
{
    // Link is held as a tag, size as a number from 1 to 7 with 0 meaning none, and the rest as
    // strings; each gives its tag, which for colours and faces may be made here or replaced by a
    // substitute.
    CursorFormat *format = &qwhtml->cursor_format;
    if (kind == Kind::link)
        return format->link;
    if (kind == Kind::size)
        return format->font_size ? size_tag(qwhtml, format->font_size) : nullptr;
    const char *value = *value_field(format, kind);
    return value ? kind_tag(qwhtml, kind, value) : nullptr;
}

void apply_state(GtkQWHtml *qwhtml, const GtkTextIter *start, const GtkTextIter *end)
{
    // New content carries the tags that covered the place it went in, the same over the
    // whole range. Asking for the tags at a position walks the summaries of every tag in
    // the buffer, and a history holds one tag per link; at the end of the buffer the
    // inherited tags are simply those that end there, which the last line alone can tell.
    GSList *inherited = gtk_text_iter_is_end(end) ? gtk_text_iter_get_toggled_tags(end, FALSE)
                                                  : gtk_text_iter_get_tags(start);
    GtkTextBuffer *buffer = qwhtml->text_buffer;
    GtkTextTagTable *table = gtk_text_buffer_get_tag_table(buffer);
    // Inherited fixed formats are taken off when the state lacks them, so text typed after bold
    // text is plain once bold is toggled off.
    for (const FixedTag &fixed : FIXED_TAGS) {
        GtkTextTag *tag = gtk_text_tag_table_lookup(table, fixed.name);
        bool wanted = (qwhtml->cursor_format.flags & fixed.flag) != 0;
        bool carried = g_slist_find(inherited, tag) != nullptr;
        if (wanted && !carried)
            gtk_text_buffer_apply_tag(buffer, tag, start, end);
        else if (!wanted && carried)
            gtk_text_buffer_remove_tag(buffer, tag, start, end);
    }
    // A kind the state leaves empty keeps whatever tags of that kind were inherited; one it names
    // replaces every other tag of the same kind over the new range.
    for (Kind kind : ALL_KINDS) {
        GtkTextTag *tag = state_tag(qwhtml, kind);
        if (!tag)
            continue;
        bool carried = false;
        for (GSList *l = inherited; l; l = l->next) {
            GtkTextTag *other = GTK_TEXT_TAG(l->data);
            if (other == tag)
                carried = true;
            else if (is_kind(other, kind))
                gtk_text_buffer_remove_tag(buffer, other, start, end);
        }
        if (!carried)
            gtk_text_buffer_apply_tag(buffer, tag, start, end);
    }
    g_slist_free(inherited);
}

// Runs before the default handler, while location still marks where the text will go; the offset
// is stable across the insertion, unlike location.
void on_insert_text_before(GtkTextBuffer *, GtkTextIter *location, gchar *, gint, gpointer data)
{
    GTK_QWHTML(data)->insert_offset = gtk_text_iter_get_offset(location);
}

void on_insert_text_after(GtkTextBuffer *buffer, GtkTextIter *location, gchar *, gint length,
                          gpointer data)
{
    // length counts bytes; an empty insertion has nothing to style.
    if (length <= 0)
        return;
    GtkQWHtml *qwhtml = GTK_QWHTML(data);
    GtkTextIter start;
    // After the default handler location points past the new text, so [saved offset, location) is
    // exactly what was inserted.
    gtk_text_buffer_get_iter_at_offset(buffer, &start, qwhtml->insert_offset);
    apply_state(qwhtml, &start, location);
}

// A child anchor takes one character, so the step back covers just it; if the step fails nothing
// is styled.
void on_insert_anchor_after(GtkTextBuffer *, GtkTextIter *location, GtkTextChildAnchor *,
                            gpointer data)
{
    GtkTextIter start = *location;
    if (gtk_text_iter_backward_char(&start))
        apply_state(GTK_QWHTML(data), &start, location);
}

// Deleting a whole formatted word from its first letter ends its formats, so that what
// is typed in its place does not silently continue a link.
void on_delete_range_before(GtkTextBuffer *buffer, GtkTextIter *start, GtkTextIter *end,
                            gpointer data)
{
    GtkQWHtml *qwhtml = GTK_QWHTML(data);
    // Only deletions that start at the beginning of a word are considered.
    if (!gtk_text_iter_starts_word(start))
        return;
    GSList *tags = gtk_text_iter_get_tags(start);
    for (GSList *l = tags; l; l = l->next) {
        GtkTextTag *tag = GTK_TEXT_TAG(l->data);
        // A tag is kept unless it begins exactly at start and the character at end no longer
        // carries it, that is, unless the deletion takes the tag's whole run from its start.
        if (!gtk_text_iter_begins_tag(start, tag) ||
            (gtk_text_iter_has_tag(end, tag) && !gtk_text_iter_ends_tag(end, tag)))
            continue;
        gtk_text_buffer_remove_tag(buffer, tag, start, end);
        // Any link held by the state is ended, not only the one being deleted, so typing that
        // follows starts unlinked.
        if (is_kind(tag, Kind::link) && qwhtml->cursor_format.link)
            gtk_qwhtml_set_link(qwhtml, nullptr);
    }
    g_slist_free(tags);
}

// The bit is flipped first and the selection then follows its new value: with bold off, one toggle
// sets the bit and bolds the selection.
void toggle_flag(GtkQWHtml *qwhtml, const FixedTag &fixed)
{
    qwhtml->cursor_format.flags ^= fixed.flag;
    GtkTextIter start, end;
    if (!selection(qwhtml, &start, &end))
        return;
    GtkTextTag *tag =
        gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(qwhtml->text_buffer), fixed.name);
    if (qwhtml->cursor_format.flags & fixed.flag)
        gtk_text_buffer_apply_tag(qwhtml->text_buffer, tag, &start, &end);
    else
        gtk_text_buffer_remove_tag(qwhtml->text_buffer, tag, &start, &end);
}

// Sizes run from 1 to 7 with 0 for none; none acts as 3, whose factor is 1.0, so the first grow
// gives 4 and the first shrink 2, and a step at either limit does nothing at all.
void step_size(GtkQWHtml *qwhtml, bool grow)
{
    gint &size = qwhtml->cursor_format.font_size;
    if (grow ? size == 7 : size == 1)
        return;
    if (size == 0)
        size = grow ? 4 : 2;
    else
        size += grow ? 1 : -1;
    restyle_selection(qwhtml, Kind::size, size_tag(qwhtml, size));
}

// NULL or an empty string ends the kind; the toggle is emitted in both cases, and the result says
// whether the state now holds a value.
gboolean set_value(GtkQWHtml *qwhtml, Kind kind, const char *value, gint function)
{
    char **field = value_field(&qwhtml->cursor_format, kind);
    g_free(*field);
    *field = nullptr;
    if (value && *value) {
        *field = g_strdup(value);
        restyle_selection(qwhtml, kind, kind_tag(qwhtml, kind, value));
    } else {
        GtkTextIter start, end;
        if (selection(qwhtml, &start, &end))
            remove_kind_at_start(qwhtml->text_buffer, kind, &start, &end);
    }
    qwhtml_emit_toggle(qwhtml, function);
    return *field != nullptr;
}

// Shared by every view: link tag names never repeat.
guint link_counter = 0;

} // namespace

// Strings are freed and every field zeroed, flags, size and link included; the link tag is only
// forgotten, and callers that keep a field save it first and put it back.
void qwhtml_cursor_format_clear(CursorFormat *format)
{
    g_free(format->fore_color);
    g_free(format->back_color);
    g_free(format->background);
    g_free(format->font_face);
    *format = CursorFormat{};
}

// Each step from size 3 multiplies by 1.2 (2 is 1/1.2, 1 is 1/1.44); out-of-range sizes clamp, so
// 0 reads as 1 and 9 as 7.
double qwhtml_size_factor(gint size)
{
    static const double FACTORS[] = {0.69444444, 0.8333333, 1.0, 1.2, 1.44, 1.728, 2.0736};
    return FACTORS[CLAMP(size, 1, 7) - 1];
}

// A value is tried as given, then as "#" plus at most its first six characters ("ff8000zz" becomes
// "#ff8000"), then the fallback; NULL goes straight to the fallback.
void qwhtml_parse_color(const char *value, const char *fallback, GdkColor *color)
{
    if (value && gdk_color_parse(value, color))
        return;
    if (value) {
        char hashed[8] = "#";
        g_strlcpy(hashed + 1, value, 7);
        if (gdk_color_parse(hashed, color))
            return;
    }
    gdk_color_parse(fallback, color);
}

void qwhtml_link_color(GtkQWHtml *qwhtml, gboolean prelight, GdkColor *color)
{
    // The style property may be unset, giving NULL; when set it is a copy this code frees.
    GdkColor *styled = nullptr;
    gtk_widget_style_get(GTK_WIDGET(qwhtml),
                         prelight ? "hyperlink-prelight-color" : "hyperlink-color", &styled,
                         nullptr);
    if (styled) {
        *color = *styled;
        gdk_color_free(styled);
    } else {
        gdk_color_parse(prelight ? "#70a0ff" : "blue", color);
    }
}

// The plain connections run before the buffer's default handlers, the _after ones once the text or
// anchor is in place, which the offset saved in on_insert_text_before relies on.
void qwhtml_connect_buffer_handlers(GtkQWHtml *qwhtml)
{
    GtkTextBuffer *buffer = qwhtml->text_buffer;
    g_signal_connect(buffer, "insert-text", G_CALLBACK(on_insert_text_before), qwhtml);
    g_signal_connect(buffer, "delete_range", G_CALLBACK(on_delete_range_before), qwhtml);
    g_signal_connect_after(buffer, "insert-text", G_CALLBACK(on_insert_text_after), qwhtml);
    g_signal_connect_after(buffer, "insert-child-anchor", G_CALLBACK(on_insert_anchor_after),
                           qwhtml);
}

void qwhtml_format_toggle_default(GtkQWHtml *qwhtml, gint function)
{
    // A function outside format_functions masks to something that matches no entry, and so does a
    // mix of several functions: only one allowed function at a time acts.
    guint32 masked = static_cast<guint32>(function) & qwhtml->format_functions;
    for (const FixedTag &fixed : FIXED_TAGS)
        if (masked == static_cast<guint32>(fixed.function))
            toggle_flag(qwhtml, fixed);
    if (masked == QWHTML_FMT_GROW || masked == QWHTML_FMT_SHRINK)
        step_size(qwhtml, masked == QWHTML_FMT_GROW);
}

void qwhtml_format_clear_default(GtkQWHtml *qwhtml)
{
    // Read-only views keep their formats; in an input box the selection is cleared, or the whole
    // buffer when nothing is selected.
    if (!qwhtml->editable)
        return;
    GtkTextBuffer *buffer = qwhtml->text_buffer;
    GtkTextIter start, end;
    if (!gtk_text_buffer_get_selection_bounds(buffer, &start, &end))
        gtk_text_buffer_get_bounds(buffer, &start, &end);
    GtkTextTagTable *table = gtk_text_buffer_get_tag_table(buffer);
    for (const FixedTag &fixed : FIXED_TAGS)
        gtk_text_buffer_remove_tag(buffer, gtk_text_tag_table_lookup(table, fixed.name), &start,
                                   &end);
    // Link tags are stripped from the text too, yet the state keeps its link, so what is typed
    // next is still linked.
    for (Kind kind : ALL_KINDS)
        remove_kind_throughout(buffer, kind, &start, &end);

    CursorFormat *format = &qwhtml->cursor_format;
    GtkTextTag *link = format->link;
    qwhtml_cursor_format_clear(format);
    format->link = link;
}

// Answers every mark-set but acts only for the insert mark in a non-empty buffer, rebuilding the
// state from the tags at the cursor.
void qwhtml_track_cursor_format(GtkTextBuffer *buffer, GtkTextIter *, GtkTextMark *mark,
                                gpointer data)
{
    GtkQWHtml *qwhtml = GTK_QWHTML(data);
    if (mark != gtk_text_buffer_get_insert(buffer) || gtk_text_buffer_get_char_count(buffer) == 0)
        return;
    CursorFormat *format = &qwhtml->cursor_format;
    // The band colour is never read back from tags, so it is saved across the clear and survives
    // cursor moves.
    char *band = format->background;
    format->background = nullptr;
    qwhtml_cursor_format_clear(format);
    format->background = band;

    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_mark(buffer, &iter, mark);
    bool at_end = gtk_text_iter_is_end(&iter);
    // At the end of the buffer the cursor takes the formats that end there, those of the last
    // character.
    GSList *tags =
        at_end ? gtk_text_iter_get_toggled_tags(&iter, FALSE) : gtk_text_iter_get_tags(&iter);
    for (GSList *l = tags; l; l = l->next) {
        GtkTextTag *tag = GTK_TEXT_TAG(l->data);
        if (!tag->name)
            continue;
        for (const FixedTag &fixed : FIXED_TAGS)
            if (std::strcmp(tag->name, fixed.name) == 0)
                format->flags |= fixed.flag;
        for (Kind kind : {Kind::fore, Kind::back, Kind::face}) {
            if (is_kind(tag, kind)) {
                char **field = value_field(format, kind);
                g_free(*field);
                *field = g_strdup(tag->name + std::strlen(kind_info(kind).prefix));
            }
        }
        if (is_kind(tag, Kind::size))
            format->font_size = static_cast<gint>(
                std::strtol(tag->name + std::strlen(QWHTML_PREFIX_FONT_SIZE), nullptr, 10));
        // A link is picked up only inside the text, so typing at the very end does not continue a
        // link.
        if (is_kind(tag, Kind::link) && !at_end)
            format->link = tag;
    }
    g_slist_free(tags);
}

// As in the other three setters, TRUE means a value is now held and NULL or "" clears it.
gboolean gtk_qwhtml_set_fore_color(GtkQWHtml *qwhtml, const char *value)
{
    g_return_val_if_fail(GTK_IS_QWHTML(qwhtml), FALSE);
    return set_value(qwhtml, Kind::fore, value, QWHTML_FMT_FORECOLOR);
}

gboolean gtk_qwhtml_set_back_color(GtkQWHtml *qwhtml, const char *value)
{
    g_return_val_if_fail(GTK_IS_QWHTML(qwhtml), FALSE);
    return set_value(qwhtml, Kind::back, value, QWHTML_FMT_BACKCOLOR);
}

gboolean gtk_qwhtml_set_background(GtkQWHtml *qwhtml, const char *value)
{
    g_return_val_if_fail(GTK_IS_QWHTML(qwhtml), FALSE);
    return set_value(qwhtml, Kind::band, value, QWHTML_FMT_BACKGROUND);
}

gboolean gtk_qwhtml_set_font_face(GtkQWHtml *qwhtml, const char *value)
{
    g_return_val_if_fail(GTK_IS_QWHTML(qwhtml), FALSE);
    return set_value(qwhtml, Kind::face, value, QWHTML_FMT_FACE);
}

void gtk_qwhtml_set_font_size(GtkQWHtml *qwhtml, gint size)
{
    g_return_if_fail(GTK_IS_QWHTML(qwhtml));
    // No range check is made here: 0 strips sizes from the selection, and sizes beyond 1 to 7 get
    // their own tag but are drawn as the nearest limit.
    qwhtml->cursor_format.font_size = size;
    restyle_selection(qwhtml, Kind::size, size ? size_tag(qwhtml, size) : nullptr);
    // Both bits are emitted because a set size can change whether growing and shrinking are
    // possible.
    qwhtml_emit_toggle(qwhtml, QWHTML_FMT_GROW | QWHTML_FMT_SHRINK);
}

GtkTextTag *qwhtml_make_link_tag(GtkQWHtml *qwhtml, const char *url)
{
    GdkColor normal;
    qwhtml_link_color(qwhtml, FALSE, &normal);
    // A spare link tag returned by qwhtml_spare_link_tag gets the current link colour and a new
    // URL; otherwise a tag with a counter-based name is created, so every call yields a distinct
    // link even for the same URL.
    if (GtkTextTag *spare = qwhtml_spare_link_tag(qwhtml)) {
        g_object_set(spare, "foreground-gdk", &normal, nullptr);
        g_object_set_data_full(G_OBJECT(spare), "link_url", g_strdup(url), g_free);
        qwhtml_link_tag_made(qwhtml, spare);
        return spare;
    }
    char name[32];
    g_snprintf(name, sizeof name, QWHTML_PREFIX_LINK "%u", link_counter++);
    GdkColor color;
    qwhtml_link_color(qwhtml, FALSE, &color);
    GtkTextTag *tag =
        gtk_text_buffer_create_tag(qwhtml->text_buffer, name, "foreground-gdk", &color, "underline",
                                   PANGO_UNDERLINE_SINGLE, nullptr);
    // The URL lives as object data on the tag and is freed with it.
    g_object_set_data_full(G_OBJECT(tag), "link_url", g_strdup(url), g_free);
    qwhtml_connect_link_tag(tag);
    qwhtml_link_tag_made(qwhtml, tag);
    return tag;
}

void gtk_qwhtml_set_link(GtkQWHtml *qwhtml, const char *url)
{
    g_return_if_fail(GTK_IS_QWHTML(qwhtml));
    // The state's link is dropped first, so NULL ends the link at the cursor without touching the
    // text.
    qwhtml->cursor_format.link = nullptr;
    if (url) {
        GtkTextTag *tag = qwhtml_make_link_tag(qwhtml, url);
        qwhtml->cursor_format.link = tag;
        restyle_selection(qwhtml, Kind::link, tag);
    }
    qwhtml_emit_toggle(qwhtml, QWHTML_FMT_LINK);
}

void gtk_qwhtml_close_formats(GtkQWHtml *qwhtml, GtkTextIter *)
{
    g_return_if_fail(GTK_IS_QWHTML(qwhtml));
    // A view with a store hands the closing to its window; others close at once.
    if (qwhtml->window)
        qwhtml_window_close_formats(qwhtml);
    else
        qwhtml_close_formats_now(qwhtml);
}

void qwhtml_close_formats_now(GtkQWHtml *qwhtml)
{
    CursorFormat *format = &qwhtml->cursor_format;
    // Set fixed flags are not cleared here: each emits its function's toggle and the answer to
    // that signal turns it off.
    for (const FixedTag &fixed : FIXED_TAGS)
        if (format->flags & fixed.flag)
            qwhtml_emit_toggle(qwhtml, fixed.function);
    // Going through the setters emits their toggles and, in an input box with a selection, strips
    // those formats from it; the band colour is left as it is.
    if (format->fore_color)
        gtk_qwhtml_set_fore_color(qwhtml, nullptr);
    if (format->back_color)
        gtk_qwhtml_set_back_color(qwhtml, nullptr);
    if (format->font_face)
        gtk_qwhtml_set_font_face(qwhtml, nullptr);
    // The size is zeroed directly, with no toggle emitted.
    format->font_size = 0;
    if (format->link)
        gtk_qwhtml_set_link(qwhtml, nullptr);
}
