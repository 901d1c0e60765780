#pragma once

// Recognising the pieces of the HTML subset: tags, entities, attribute values and style
// properties. Pure functions over NUL-terminated text; no view is involved.

#include <glib.h>

#include <cstddef>
#include <string>
#include <vector>

enum QwhtmlTagKind {
    QWHTML_TAG_BOLD,
    QWHTML_TAG_BOLD_END,
    QWHTML_TAG_ITALIC,
    QWHTML_TAG_ITALIC_END,
    QWHTML_TAG_UNDERLINE,
    QWHTML_TAG_UNDERLINE_END,
    QWHTML_TAG_STRIKE,
    QWHTML_TAG_STRIKE_END,
    QWHTML_TAG_TITLE,
    QWHTML_TAG_TITLE_END,
    QWHTML_TAG_BR,
    QWHTML_TAG_HR,
    QWHTML_TAG_FONT,
    QWHTML_TAG_FONT_END,
    QWHTML_TAG_STYLE, // SPAN, P, H3 and HTML with attributes
    QWHTML_TAG_STYLE_END,
    QWHTML_TAG_BODY,
    QWHTML_TAG_BODY_END,
    QWHTML_TAG_LINK,
    QWHTML_TAG_LINK_END,
    QWHTML_TAG_IMAGE,
    QWHTML_TAG_COMMENT,
    QWHTML_TAG_IGNORED, // known, consumed with no effect
    QWHTML_TAG_UNKNOWN, // anything else up to a ">", consumed with no effect
};

// text starts right after a "<". FALSE when it opens no tag (the "<" is then text).
// consumed counts from text through the closing ">"; tag_text (may be NULL) receives a
// newly allocated copy of the name and attributes, or a comment's inner text.
gboolean qwhtml_match_tag(const char *text, QwhtmlTagKind *kind, int *consumed, char **tag_text);

// text starts at "&". replace points at static text, or at a shared buffer that the next
// numeric entity overwrites.
gboolean qwhtml_match_entity(const char *string, const char **replace, int *length);

// name includes the "=" ("COLOR="); newly allocated value with entities decoded, or NULL.
char *qwhtml_tag_attribute(const char *name, const char *tag_text);

// name includes the ":" ("color:"); newly allocated value with entities decoded, or NULL.
char *qwhtml_style_property(const char *name, const char *style);

// "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" and "<br>" back to their characters.
char *qwhtml_unescape(const char *text);

// Tag recognition over one whole input, for the parser: the same answers as
// qwhtml_match_tag, but the searches ahead ("is there a '>' at all", "where does the
// comment end", "which '>' lies outside quotes") are remembered, so that input full of
// unterminated tags still costs one pass instead of one pass per "<".
class QwhtmlTagScanner
{
  public:
    QwhtmlTagScanner(const char *text, std::size_t length) : text_(text), length_(length) {}

    struct Match {
        QwhtmlTagKind kind;
        std::size_t consumed;   // from just after the "<" through the ">"
        std::size_t text_begin; // the tag text, as positions in the input
        std::size_t text_end;
    };
    // pos is just after a "<".
    bool match(std::size_t pos, Match *out);

  private:
    // A search for a fixed needle that remembers its last answer.
    struct Finder {
        std::size_t from = 0;
        std::size_t found = std::string::npos;
        bool valid = false;
    };
    std::size_t find(Finder &finder, const char *needle, std::size_t pos);
    std::size_t gt_outside_quotes(std::size_t pos);

    const char *text_;
    std::size_t length_;
    Finder next_gt_;
    Finder comment_end_;
    // Built on first need: for each position, the first ">" outside quotes when a scan
    // starts there outside quotes.
    std::vector<std::size_t> gt_outside_;
};

// Appends text to out with every recognised entity decoded.
void qwhtml_decode_entities(const char *text, std::size_t length, std::string *out);
