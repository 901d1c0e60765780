/*
 * Recognises the pieces of the HTML subset at a given point: tags, named and numeric entities,
 * attribute values inside a tag and properties inside a style value. Tags are matched against
 * TAG_FORMS in order by QwhtmlTagScanner::match, which decides where each kind of tag ends. The
 * scanner remembers its searches ahead (">", "-->", ">" outside quotes) for as long as one scanner
 * object is used over one input. qwhtml_match_tag wraps a one-shot scanner for a single "<".
 * Attribute and style values are cut out of the tag text and passed through
 * qwhtml_decode_entities, which relies on qwhtml_match_entity.
 */
#include "markup/markup_scan.h"

#include "markup/qwhtml_check.h"

#include <cstring>

namespace
{

// How a matched tag ends: a plain form already contains its ">", an attributes form ends at the
// first ">" outside quotes, a comment form at the next "-->".
enum class Form { plain, attributes, comment };

// One TAG_FORMS entry; text is compared without regard to ASCII case at the position just after
// the "<".
struct TagForm {
    const char *text;
    Form form;
    QwhtmlTagKind kind;
};

// Tried in this order; the first match wins.
const TagForm TAG_FORMS[] = {
    {"B>", Form::plain, QWHTML_TAG_BOLD},
    {"BOLD>", Form::plain, QWHTML_TAG_BOLD},
    {"/B>", Form::plain, QWHTML_TAG_BOLD_END},
    {"/BOLD>", Form::plain, QWHTML_TAG_BOLD_END},
    {"I>", Form::plain, QWHTML_TAG_ITALIC},
    {"ITALIC>", Form::plain, QWHTML_TAG_ITALIC},
    {"/I>", Form::plain, QWHTML_TAG_ITALIC_END},
    {"/ITALIC>", Form::plain, QWHTML_TAG_ITALIC_END},
    {"U>", Form::plain, QWHTML_TAG_UNDERLINE},
    {"UNDERLINE>", Form::plain, QWHTML_TAG_UNDERLINE},
    {"/U>", Form::plain, QWHTML_TAG_UNDERLINE_END},
    {"/UNDERLINE>", Form::plain, QWHTML_TAG_UNDERLINE_END},
    {"S>", Form::plain, QWHTML_TAG_STRIKE},
    {"STRIKE>", Form::plain, QWHTML_TAG_STRIKE},
    {"/S>", Form::plain, QWHTML_TAG_STRIKE_END},
    {"/STRIKE>", Form::plain, QWHTML_TAG_STRIKE_END},
    {"SUB>", Form::plain, QWHTML_TAG_IGNORED},
    {"/SUB>", Form::plain, QWHTML_TAG_IGNORED},
    {"SUP>", Form::plain, QWHTML_TAG_IGNORED},
    {"/SUP>", Form::plain, QWHTML_TAG_IGNORED},
    {"PRE>", Form::plain, QWHTML_TAG_IGNORED},
    {"/PRE>", Form::plain, QWHTML_TAG_IGNORED},
    {"TITLE>", Form::plain, QWHTML_TAG_TITLE},
    {"/TITLE>", Form::plain, QWHTML_TAG_TITLE_END},
    {"BR>", Form::plain, QWHTML_TAG_BR},
    {"HR>", Form::plain, QWHTML_TAG_HR},
    {"/FONT>", Form::plain, QWHTML_TAG_FONT_END},
    {"/A>", Form::plain, QWHTML_TAG_LINK_END},
    {"P>", Form::plain, QWHTML_TAG_IGNORED},
    {"/P>", Form::plain, QWHTML_TAG_IGNORED},
    {"H3>", Form::plain, QWHTML_TAG_IGNORED},
    {"/H3>", Form::plain, QWHTML_TAG_IGNORED},
    {"HTML>", Form::plain, QWHTML_TAG_IGNORED},
    {"/HTML>", Form::plain, QWHTML_TAG_IGNORED},
    {"BODY>", Form::plain, QWHTML_TAG_IGNORED},
    {"/BODY>", Form::plain, QWHTML_TAG_BODY_END},
    {"FONT>", Form::plain, QWHTML_TAG_IGNORED},
    {"HEAD>", Form::plain, QWHTML_TAG_IGNORED},
    {"/HEAD>", Form::plain, QWHTML_TAG_IGNORED},
    {"BINARY>", Form::plain, QWHTML_TAG_IGNORED},
    {"/BINARY>", Form::plain, QWHTML_TAG_IGNORED},
    {"HR ", Form::attributes, QWHTML_TAG_HR},
    {"FONT ", Form::attributes, QWHTML_TAG_FONT},
    {"BODY ", Form::attributes, QWHTML_TAG_BODY},
    {"A ", Form::attributes, QWHTML_TAG_LINK},
    {"IMG ", Form::attributes, QWHTML_TAG_IMAGE},
    {"P ", Form::attributes, QWHTML_TAG_STYLE},
    {"H3 ", Form::attributes, QWHTML_TAG_STYLE},
    {"HTML ", Form::attributes, QWHTML_TAG_STYLE},
    {"CITE>", Form::plain, QWHTML_TAG_IGNORED},
    {"/CITE>", Form::plain, QWHTML_TAG_IGNORED},
    {"EM>", Form::plain, QWHTML_TAG_ITALIC},
    {"/EM>", Form::plain, QWHTML_TAG_ITALIC_END},
    {"STRONG>", Form::plain, QWHTML_TAG_BOLD},
    {"/STRONG>", Form::plain, QWHTML_TAG_BOLD_END},
    {"SPAN ", Form::attributes, QWHTML_TAG_STYLE},
    {"/SPAN>", Form::plain, QWHTML_TAG_STYLE_END},
    {"BR/>", Form::plain, QWHTML_TAG_BR},
    {"IMG>", Form::plain, QWHTML_TAG_IMAGE},
    {"SPAN>", Form::plain, QWHTML_TAG_IGNORED},
    {"BR ", Form::attributes, QWHTML_TAG_BR},
    {"!--", Form::comment, QWHTML_TAG_COMMENT},
};

// A recognised entity and the text it decodes to.
struct Entity {
    const char *text;
    const char *replace;
};

// Named entities are matched without regard to ASCII case, so "&AMP;" decodes like "&amp;";
// "&nbsp;" becomes a plain space.
const Entity ENTITIES[] = {
    {"&amp;", "&"},         {"&lt;", "<"},    {"&gt;", ">"},         {"&nbsp;", " "},
    {"&copy;", "\xC2\xA9"}, {"&quot;", "\""}, {"&reg;", "\xC2\xAE"}, {"&apos;", "'"},
};

// The longest code point a numeric entity may spell: U+10FFFF has seven digits.
constexpr int MAX_ENTITY_DIGITS = 7;

// Compares at most prefix_len bytes with ASCII case folding; a text that ends before prefix_len
// bytes simply does not match.
bool starts_with_nocase(const char *text, const char *prefix, std::size_t prefix_len)
{
    return g_ascii_strncasecmp(text, prefix, prefix_len) == 0;
}

} // namespace

// Each Finder caches one needle, so every needle needs its own Finder. Example: a search from 5
// that found ">" at 40 answers a later call at 12 with no scan, while a call at 41 scans again
// from 41.
std::size_t QwhtmlTagScanner::find(Finder &finder, const char *needle, std::size_t pos)
{
    // An answer at or after pos from an earlier search that started at or before pos is
    // still the answer; so every byte is searched at most once per needle.
    if (finder.valid && pos >= finder.from &&
        (finder.found == std::string::npos || finder.found >= pos))
        return finder.found;
    std::size_t needle_len = std::strlen(needle);
    // A pos past the end yields no hit instead of a negative length.
    const void *hit =
        pos <= length_ ? memmem(text_ + pos, length_ - pos, needle, needle_len) : nullptr;
    finder.valid = true;
    finder.from = pos;
    finder.found = hit ? static_cast<const char *>(hit) - text_ : std::string::npos;
    return finder.found;
}

// Returns the first ">" at or after pos, skipping anything between a quote character and the next
// matching one. Example: for text href='a>b'> it skips the ">" inside the quotes and returns the
// last character.
std::size_t QwhtmlTagScanner::gt_outside_quotes(std::size_t pos)
{
    if (gt_outside_.empty()) {
        // A direct scan first: a scan that finds its ">" is consumed with the tag, so
        // only a failing scan could repeat; that one builds the table.
        char quote = 0;
        for (std::size_t i = pos; i < length_; i++) {
            char c = text_[i];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '>') {
                return i;
            } else if (c == '"' || c == '\'') {
                quote = c;
            }
        }
        // Backwards: the answer from position i outside quotes, and the answers from
        // i + 1 inside each kind of quote, carried along.
        gt_outside_.assign(length_ + 1, std::string::npos);
        std::size_t in_single = std::string::npos, in_double = std::string::npos;
        // Walks backwards so that entry i + 1 is already filled when i is computed; entry length_
        // stays npos, meaning no ">" remains.
        for (std::size_t i = length_; i-- > 0;) {
            char c = text_[i];
            std::size_t after = gt_outside_[i + 1];
            // Outside quotes, a quote character defers to the answer from i + 1 inside that kind
            // of quote. Any other character defers to the answer from i + 1 outside quotes.
            std::size_t here = c == '>' ? i : c == '\'' ? in_single : c == '"' ? in_double : after;
            if (c == '\'')
                in_single = after;
            if (c == '"')
                in_double = after;
            gt_outside_[i] = here;
        }
    }
    // A pos past the end has no ">" to find.
    return pos <= length_ ? gt_outside_[pos] : std::string::npos;
}

// Fills out with the first TAG_FORMS entry that both matches and ends. Otherwise the text up to
// the next ">" becomes an UNKNOWN tag.
bool QwhtmlTagScanner::match(std::size_t pos, Match *out)
{
    // Without any ">" ahead, nothing here can be a tag, and the caller treats the "<" as text.
    std::size_t gt = find(next_gt_, ">", pos);
    if (gt == std::string::npos)
        return false;
    const char *at = text_ + pos;
    for (const TagForm &form : TAG_FORMS) {
        std::size_t form_len = std::strlen(form.text);
        // Keeps the comparison within length_ bytes of the input.
        if (pos + form_len > length_ || !starts_with_nocase(at, form.text, form_len))
            continue;
        switch (form.form) {
        case Form::plain:
            *out = {form.kind, form_len, pos, pos + form_len - 1};
            return true;
        case Form::attributes: {
            std::size_t end = gt_outside_quotes(pos + form_len);
            // An attributes tag with no ">" outside quotes is not taken. Later forms are tried,
            // and at worst it becomes UNKNOWN, which ends at the first ">" regardless of quotes.
            if (end == std::string::npos)
                continue;
            *out = {form.kind, end + 1 - pos, pos, end};
            return true;
        }
        case Form::comment: {
            std::size_t end = find(comment_end_, "-->", pos + form_len);
            // An unterminated comment likewise falls through to the UNKNOWN case.
            if (end == std::string::npos)
                continue;
            *out = {form.kind, end + 3 - pos, pos + form_len, end};
            return true;
        }
        }
    }
    *out = {QWHTML_TAG_UNKNOWN, gt + 1 - pos, pos, gt};
    return true;
}

// Builds a fresh scanner on each call, so nothing is remembered between calls and each call may
// search to the end of text.
gboolean qwhtml_match_tag(const char *text, QwhtmlTagKind *kind, int *consumed, char **tag_text)
{
    // Cleared first, so tag_text is NULL after any FALSE return.
    if (tag_text)
        *tag_text = nullptr;
    if (!text)
        return FALSE;
    std::size_t length = std::strlen(text);
    QwhtmlTagScanner scanner(text, length);
    QwhtmlTagScanner::Match match;
    if (!scanner.match(0, &match))
        return FALSE;
    if (kind)
        *kind = match.kind;
    if (consumed)
        *consumed = static_cast<int>(match.consumed);
    if (tag_text)
        *tag_text = g_strndup(text + match.text_begin, match.text_end - match.text_begin);
    return TRUE;
}

// Named entities come first. After that, only a numeric "&#digits;" form is accepted.
gboolean qwhtml_match_entity(const char *string, const char **replace, int *length)
{
    QWHTML_RETURN_VAL_IF_FAIL(string != nullptr, "string != NULL", FALSE);
    QWHTML_RETURN_VAL_IF_FAIL(replace != nullptr, "replace != NULL", FALSE);
    QWHTML_RETURN_VAL_IF_FAIL(length != nullptr, "length != NULL", FALSE);

    for (const Entity &entity : ENTITIES) {
        std::size_t len = std::strlen(entity.text);
        if (starts_with_nocase(string, entity.text, len)) {
            *replace = entity.replace;
            *length = static_cast<int>(len);
            return TRUE;
        }
    }
    if (string[0] != '&' || string[1] != '#')
        return FALSE;
    // Decimal digits without a leading zero, then ";". The value must be a character
    // GTK can hold: no NUL, no surrogate, nothing beyond U+10FFFF.
    gunichar value = 0;
    int digits = 0;
    // Example: "&#65;" reads 6 then 65, leaving digits at 2 and "&#65;" 5 bytes long. An eighth
    // digit makes the loop give up, which keeps value far below any overflow.
    while (g_ascii_isdigit(string[2 + digits])) {
        if (digits == MAX_ENTITY_DIGITS)
            return FALSE;
        value = value * 10 + (string[2 + digits] - '0');
        digits++;
    }
    // Rejects "&#;", a leading zero such as "&#065;", a missing ";", the value 0, and any value
    // that g_unichar_validate refuses.
    if (digits == 0 || string[2] == '0' || string[2 + digits] != ';' || value == 0 ||
        !g_unichar_validate(value))
        return FALSE;
    // One buffer shared by all calls; it holds the UTF-8 bytes of one character plus the
    // terminating NUL.
    static char numeric[8];
    numeric[g_unichar_to_utf8(value, numeric)] = '\0';
    *replace = numeric;
    *length = 2 + digits + 1;
    return TRUE;
}

// An "&" that starts no recognised entity is copied as it is, so "&foo" stays "&foo".
void qwhtml_decode_entities(const char *text, std::size_t length, std::string *out)
{
    // The entity matcher reads NUL-terminated text; a value cut out of a tag is not.
    std::string value(text, length);
    for (std::size_t i = 0; i < value.size();) {
        const char *replace;
        int consumed;
        if (value[i] == '&' && qwhtml_match_entity(value.c_str() + i, &replace, &consumed)) {
            out->append(replace);
            i += consumed;
        } else {
            out->push_back(value[i++]);
        }
    }
}

// Returns a g_strndup copy that the caller owns and releases with g_free.
static char *decoded_copy(const char *text, std::size_t length)
{
    std::string out;
    qwhtml_decode_entities(text, length, &out);
    return g_strndup(out.data(), out.size());
}

// Looks for name at the start of each space-separated token of the tag text, the tag's own name
// included. Example: with FONT SIZE=3 COLOR="red", the name "COLOR=" gives "red".
char *qwhtml_tag_attribute(const char *name, const char *tag_text)
{
    if (!name || !tag_text)
        return nullptr;
    std::size_t name_len = std::strlen(name);
    const char *p = tag_text;
    while (!starts_with_nocase(p, name, name_len)) {
        bool quoted = false;
        // A double-quoted run keeps its spaces within one token; a single quote does not.
        while (*p && (*p != ' ' || quoted)) {
            if (*p == '"')
                quoted = !quoted;
            p++;
        }
        while (*p == ' ')
            p++;
        // Reaching the end without a match means the attribute is absent.
        if (!*p)
            return nullptr;
    }
    const char *value = p + name_len;
    if (*value == '"' || *value == '\'') {
        // A quoted value runs to the next quote of the same kind; without one there is no value.
        const char *close = std::strchr(value + 1, *value);
        if (!close)
            return nullptr;
        return decoded_copy(value + 1, close - value - 1);
    }
    // An unquoted value ends at the first white space or at the end of the tag text.
    const char *end = value;
    while (*end && !g_ascii_isspace(*end))
        end++;
    return decoded_copy(value, end - value);
}

// Example: with "font-size: 12px; color: red" and "color:", the match is found after the space and
// "red" is returned. With "background-color: blue", "color:" is not found, because a match must
// start the text or follow a space.
char *qwhtml_style_property(const char *name, const char *style)
{
    if (!name || !style)
        return nullptr;
    std::size_t name_len = std::strlen(name);
    for (const char *p = style; *p; p++) {
        if ((p != style && p[-1] != ' ') || !starts_with_nocase(p, name, name_len))
            continue;
        const char *value = p + name_len;
        while (*value == ' ')
            value++;
        // The first match decides the result: if it is followed only by spaces, NULL is returned
        // and no later match is tried.
        if (!*value)
            return nullptr;
        const char *end = std::strchr(value, ';');
        return decoded_copy(value, end ? end - value : std::strlen(value));
    }
    return nullptr;
}

// Matching is exact, unlike qwhtml_match_entity, so "&AMP;" and "<BR>" stay as they are.
char *qwhtml_unescape(const char *text)
{
    if (!text)
        return nullptr;
    static const Entity ESCAPES[] = {{"&amp;", "&"},   {"&lt;", "<"},   {"&gt;", ">"},
                                     {"&quot;", "\""}, {"&apos;", "'"}, {"<br>", "\n"}};
    std::string out;
    for (const char *p = text; *p;) {
        const Entity *hit = nullptr;
        for (const Entity &escape : ESCAPES) {
            if (std::strncmp(p, escape.text, std::strlen(escape.text)) == 0) {
                hit = &escape;
                break;
            }
        }
        if (hit) {
            out.append(hit->replace);
            p += std::strlen(hit->text);
        } else {
            out.push_back(*p++);
        }
    }
    return g_strndup(out.data(), out.size());
}
