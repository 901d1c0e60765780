// The serializer: a buffer range back into the HTML subset, as the input box sends it.
//
// Tags in a buffer overlap freely; HTML must nest. The walk keeps the open tags as a
// stack: when a tag ends, the tags opened inside it are closed with it and those that
// go on are opened again right after, so that no formatting and no character is lost.

#include "qwhtml/gtkqwhtml.h"

#include "markup/qwhtml_check.h"
#include "qwhtml/format_state.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{

struct TagMarkup {
    const char *prefix; // the whole name for fixed tags
    bool exact;
    const char *opening; // with one %s for the value after the prefix
    const char *closing;
};

const TagMarkup TAG_MARKUP[] = {
    {"BOLD", true, "<b>", "</b>"},
    {"ITALICS", true, "<i>", "</i>"},
    {"UNDERLINE", true, "<u>", "</u>"},
    {"STRIKE", true, "<s>", "</s>"},
    {QWHTML_PREFIX_LINK, false, "<a href=\"%s\">", "</a>"},
    {QWHTML_PREFIX_FORECOLOR, false, "<font color=\"%s\">", "</font>"},
    {QWHTML_PREFIX_BACKCOLOR, false, "<font back=\"%s\">", "</font>"},
    {QWHTML_PREFIX_BACKGROUND, false, "<body bgcolor=\"%s\">", "</body>"},
    {QWHTML_PREFIX_FONT_FACE, false, "<font face=\"%s\">", "</font>"},
    {QWHTML_PREFIX_FONT_SIZE, false, "<font size=\"%s\">", "</font>"},
};

const TagMarkup *markup_of(GtkTextTag *tag)
{
    if (!tag->name) {
        QWHTML_CHECK_FAILED("name != NULL");
        return nullptr;
    }
    for (const TagMarkup &markup : TAG_MARKUP) {
        if (markup.exact ? std::strcmp(tag->name, markup.prefix) == 0
                         : g_str_has_prefix(tag->name, markup.prefix))
            return &markup;
    }
    return nullptr;
}

// The opening text; a link's value is its URL, every other value follows the prefix.
// Not cut to any length: a cut opening would swallow the text behind it. A double quote
// in a value is written as an entity, which the parser decodes again; written bare it
// would end the attribute early and turn the rest of the line into the tag.
std::string opening_text(GtkTextTag *tag, const TagMarkup &markup)
{
    const char *value = "";
    if (std::strcmp(markup.prefix, QWHTML_PREFIX_LINK) == 0) {
        auto *url = static_cast<const char *>(g_object_get_data(G_OBJECT(tag), "link_url"));
        value = url ? url : "";
    } else if (!markup.exact) {
        value = tag->name + std::strlen(markup.prefix);
    }
    const char *mark = std::strstr(markup.opening, "%s");
    if (!mark)
        return markup.opening;
    std::string out(markup.opening, mark);
    for (const char *v = value; *v; v++) {
        if (*v == '"')
            out += "&quot;";
        else
            out += *v;
    }
    return out + (mark + 2);
}

class Serializer
{
  public:
    explicit Serializer(std::string *out) : out_(out) {}

    void open(GtkTextTag *tag)
    {
        const TagMarkup *markup = markup_of(tag);
        if (!markup)
            return;
        out_->append(opening_text(tag, *markup));
        open_.push_back(tag);
    }

    // Closes tag and reopens what was opened inside it and goes on after next.
    void close(GtkTextTag *tag, const GtkTextIter *next, bool next_is_end)
    {
        if (std::find(open_.begin(), open_.end(), tag) == open_.end())
            return;
        std::vector<GtkTextTag *> set_aside;
        while (!open_.empty()) {
            GtkTextTag *popped = open_.back();
            open_.pop_back();
            out_->append(markup_of(popped)->closing);
            if (popped == tag)
                break;
            if (!next_is_end && gtk_text_iter_has_tag(next, popped))
                set_aside.push_back(popped);
        }
        for (GtkTextTag *again : set_aside)
            open(again);
    }

    void close_all()
    {
        while (!open_.empty()) {
            out_->append(markup_of(open_.back())->closing);
            open_.pop_back();
        }
    }

  private:
    std::string *out_;
    std::vector<GtkTextTag *> open_;
};

void append_char(std::string *out, const GtkTextIter *iter)
{
    gunichar c = gtk_text_iter_get_char(iter);
    switch (c) {
    case '\n':
        out->append("<br>");
        return;
    case '"':
        out->append("&quot;");
        return;
    case '&':
        out->append("&amp;");
        return;
    case '<':
        out->append("&lt;");
        return;
    case '>':
        out->append("&gt;");
        return;
    case 0xFFFC: {
        GtkTextChildAnchor *anchor = gtk_text_iter_get_child_anchor(iter);
        const char *html = anchor ? static_cast<const char *>(
                                        g_object_get_data(G_OBJECT(anchor), "gtkqwhtml_htmltext"))
                                  : nullptr;
        if (html)
            out->append(html);
        return;
    }
    default: {
        char utf8[8];
        out->append(utf8, g_unichar_to_utf8(c, utf8));
        return;
    }
    }
}

void serialize(GtkTextIter start, GtkTextIter end, std::string *out)
{
    gtk_text_iter_order(&start, &end);
    Serializer serializer(out);

    GSList *tags = gtk_text_iter_get_tags(&start);
    for (GSList *l = tags; l; l = l->next)
        if (!gtk_text_iter_begins_tag(&start, GTK_TEXT_TAG(l->data)))
            serializer.open(GTK_TEXT_TAG(l->data));
    g_slist_free(tags);

    GtkTextIter iter = start;
    while (gtk_text_iter_compare(&iter, &end) < 0 && !gtk_text_iter_is_end(&iter)) {
        tags = gtk_text_iter_get_toggled_tags(&iter, TRUE);
        for (GSList *l = tags; l; l = l->next)
            serializer.open(GTK_TEXT_TAG(l->data));
        g_slist_free(tags);

        append_char(out, &iter);

        GtkTextIter next = iter;
        gtk_text_iter_forward_char(&next);
        bool next_is_end = gtk_text_iter_is_end(&next);
        // Highest priority first; gtk_text_iter_get_tags lists them lowest first.
        tags = g_slist_reverse(gtk_text_iter_get_tags(&iter));
        for (GSList *l = tags; l; l = l->next) {
            GtkTextTag *tag = GTK_TEXT_TAG(l->data);
            if (next_is_end || !gtk_text_iter_has_tag(&next, tag))
                serializer.close(tag, &next, next_is_end);
        }
        g_slist_free(tags);
        iter = next;
    }
    serializer.close_all();
}

} // namespace

char *gtk_qwhtml_get_markup_range(GtkQWHtml *qwhtml, const GtkTextIter *start,
                                  const GtkTextIter *end)
{
    g_return_val_if_fail(GTK_IS_QWHTML(qwhtml), nullptr);
    g_return_val_if_fail(start != nullptr && end != nullptr, nullptr);
    std::string out;
    serialize(*start, *end, &out);
    return g_strndup(out.data(), out.size());
}

char **gtk_qwhtml_get_markup_lines(GtkQWHtml *qwhtml)
{
    g_return_val_if_fail(GTK_IS_QWHTML(qwhtml), nullptr);
    GtkTextBuffer *buffer = qwhtml->text_buffer;
    int lines = gtk_text_buffer_get_line_count(buffer);
    GPtrArray *result = g_ptr_array_sized_new(lines + 1);
    for (int line = 0; line < lines; line++) {
        GtkTextIter start, end;
        gtk_text_buffer_get_iter_at_line(buffer, &start, line);
        if (gtk_text_iter_get_char(&start) == '\n')
            continue;
        end = start;
        if (!gtk_text_iter_ends_line(&end))
            gtk_text_iter_forward_to_line_end(&end);
        std::string out;
        serialize(start, end, &out);
        g_ptr_array_add(result, g_strndup(out.data(), out.size()));
    }
    g_ptr_array_add(result, nullptr);
    return reinterpret_cast<char **>(g_ptr_array_free(result, FALSE));
}
