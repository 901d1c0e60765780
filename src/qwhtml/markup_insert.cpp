// The parser: one forward scan over the HTML subset that inserts text into a view.
//
// Text is collected in a pending run and inserted only at a flush: before the formatting
// changes, at a newline, around smileys and comments, and at the end. A plain message is
// therefore one buffer insertion. The parser never applies tags: it moves the view's
// cursor_format, and the buffer's insert handler formats each run as it goes in.

#include "qwhtml/gtkqwhtml.h"

#include "markup/markup_scan.h"
#include "markup/qwhtml_check.h"
#include "qwhtml/gtkqwhtml_private.h"
#include "qwhtml/scaled_object.h"
#include "qwhtml/smiley_trie.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{

struct FontLevel {
    guint16 size = 0; // 1..100, 0 = none
    std::optional<std::string> face, fore, back, sml;
    bool underline = false;
};

struct GFreeDeleter {
    void operator()(char *p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

const char *const PROTOCOL_PREFIXES[] = {"http://", "https://", "ftp://"};

class Parser
{
  public:
    // Records the view's smiley switch at the start, so that a link's end and the end of the run
    // can put it back.
    Parser(GtkQWHtml *qwhtml, const char *text, std::size_t length, guint options,
           GtkTextIter *iter)
        : qwhtml_(qwhtml), text_(text), length_(length), options_(options), iter_(iter),
          scanner_(text, length), start_show_smileys_(qwhtml->show_smileys)
    {
        pending_.reserve(length + 1);
    }

    void run();

  private:
    // Tests one bit of the view's format_functions mask; a format whose bit is clear is parsed but
    // never applied to the view.
    bool allowed(guint32 bit) const { return (qwhtml_->format_functions & bit) != 0; }
    // Size changes are permitted when either growing or shrinking is allowed.
    bool sizes_allowed() const { return allowed(QWHTML_FMT_GROW) || allowed(QWHTML_FMT_SHRINK); }
    void flush();
    void insert_text(const char *text, std::size_t length);
    // Returns the length of the protocol prefix at pos, compared without regard to case, or 0; the
    // bounds check keeps the comparison inside length_.
    std::size_t protocol_prefix(std::size_t pos) const;

    // Dispatches one scanned tag; every change to the view's formatting flushes the pending text
    // first.
    void tag(const QwhtmlTagScanner::Match &match);
    void open_basic(int &counter, guint32 bit);
    void close_basic(int &counter, guint32 bit);
    void line_break();
    void rule();
    void open_font(const char *tag_text);
    void close_font();
    void open_style(const char *tag_text);
    void close_style();
    void band(const char *tag_text);
    void open_link(const char *tag_text);
    void close_link();

    GtkQWHtml *qwhtml_;
    const char *text_;
    std::size_t length_;
    guint options_;
    GtkTextIter *iter_;
    QwhtmlTagScanner scanner_;
    // Text read but not yet inserted; every gtk_qwhtml_set_* and toggle call comes after a flush,
    // so each run goes in under the format it was read with.
    std::string pending_;
    // One level per font or style tag that took effect; closing tags pop it and restore what the
    // new top records.
    std::vector<FontLevel> fonts_;
    // Nesting depths, so only the outermost opening and closing tags of a kind toggle the view.
    int bold_ = 0, italic_ = 0, underline_ = 0, strike_ = 0, title_ = 0;
    // Set by <br> and cleared by any tag, so with OPT_NEWLINE_AS_SPACE a newline between a <br>
    // and the next tag adds no space.
    bool line_break_ = false;
    gboolean start_show_smileys_;
};

void Parser::insert_text(const char *text, std::size_t length)
{
    // Skipping empty runs avoids an insertion per flush with nothing queued; the insertion moves
    // iter_ past the new text, so later runs follow it.
    if (length)
        gtk_text_buffer_insert(qwhtml_->text_buffer, iter_, text, static_cast<gint>(length));
}

void Parser::flush()
{
    insert_text(pending_.data(), pending_.size());
    // Clearing keeps the reserved capacity for the next run.
    pending_.clear();
}

std::size_t Parser::protocol_prefix(std::size_t pos) const
{
    for (const char *prefix : PROTOCOL_PREFIXES) {
        std::size_t len = std::strlen(prefix);
        if (pos + len <= length_ && g_ascii_strncasecmp(text_ + pos, prefix, len) == 0)
            return len;
    }
    return 0;
}

void Parser::run()
{
    // The checks run in a fixed order: tag, smiley, entity, newline, protocol prefix, plain byte.
    // For example, "a<b>c" queues "a", the bold tag flushes it and toggles bold, and "c" goes in
    // bold at the final flush.
    std::size_t pos = 0;
    while (pos < length_) {
        char c = text_[pos];
        QwhtmlTagScanner::Match match;
        // A '<' that starts no recognised tag falls through and is kept as text; consumed counts
        // the bytes after the '<'.
        if (c == '<' && scanner_.match(pos + 1, &match)) {
            line_break_ = false;
            tag(match);
            pos += 1 + match.consumed;
            continue;
        }
        if (qwhtml_->show_smileys) {
            // Checked before entities and newlines, so a smiley code wins at the same position;
            // pending text is flushed first to keep the buffer in reading order.
            if (std::size_t n = smiley_trie_match(qwhtml_->smiley_root, text_ + pos)) {
                flush();
                std::string code(text_ + pos, n);
                gtk_qwhtml_insert_smiley_at_iter(qwhtml_, code.c_str(), iter_);
                pos += n;
                continue;
            }
        }
        const char *replace;
        int consumed;
        // The entity's replacement joins the pending run; consumed covers the whole entity.
        if (c == '&' && qwhtml_match_entity(text_ + pos, &replace, &consumed)) {
            pending_.append(replace);
            pos += consumed;
            continue;
        }
        if (c == '\n') {
            // Without the option each newline ends its run and is flushed with it, so every line
            // goes in as its own insertion.
            if (!(options_ & OPT_NEWLINE_AS_SPACE)) {
                pending_.push_back('\n');
                flush();
            } else if (!line_break_) {
                pending_.push_back(' ');
                flush();
            }
            pos++;
            continue;
        }
        // The whole prefix is copied at once, so the smiley check never starts on a character
        // inside it.
        if (std::size_t n = protocol_prefix(pos)) {
            pending_.append(text_ + pos, n);
            pos += n;
            continue;
        }
        pending_.push_back(c);
        pos++;
    }
    flush();
    // The levels belong to this call only; formats still open stay in the view's own state.
    fonts_.clear();
    // A link left open must not leave smileys off in this view for good.
    qwhtml_->show_smileys = start_show_smileys_;
    // The reference keeps the view alive while the signal's handlers run.
    g_object_ref(qwhtml_);
    g_signal_emit_by_name(qwhtml_, "format_function_update");
    g_object_unref(qwhtml_);
}

void Parser::tag(const QwhtmlTagScanner::Match &match)
{
    // A copy of the tag's span, terminated so the attribute lookups can read it as a C string.
    std::string tag_text(text_ + match.text_begin, match.text_end - match.text_begin);
    switch (match.kind) {
    case QWHTML_TAG_BOLD:
        open_basic(bold_, QWHTML_FMT_BOLD);
        break;
    case QWHTML_TAG_BOLD_END:
        close_basic(bold_, QWHTML_FMT_BOLD);
        break;
    case QWHTML_TAG_ITALIC:
        open_basic(italic_, QWHTML_FMT_ITALIC);
        break;
    case QWHTML_TAG_ITALIC_END:
        close_basic(italic_, QWHTML_FMT_ITALIC);
        break;
    case QWHTML_TAG_UNDERLINE:
        open_basic(underline_, QWHTML_FMT_UNDERLINE);
        break;
    case QWHTML_TAG_UNDERLINE_END:
        close_basic(underline_, QWHTML_FMT_UNDERLINE);
        break;
    case QWHTML_TAG_STRIKE:
        open_basic(strike_, QWHTML_FMT_STRIKE);
        break;
    case QWHTML_TAG_STRIKE_END:
        close_basic(strike_, QWHTML_FMT_STRIKE);
        break;
    case QWHTML_TAG_TITLE:
        // What came before the title is not part of it and must not go with it.
        if (options_ & OPT_NO_TITLE)
            flush();
        title_++;
        break;
    case QWHTML_TAG_TITLE_END:
        // A stray closing tag leaves the count at 0. With OPT_NO_TITLE the title text still
        // pending is dropped, but text another tag flushed inside the title is already in the
        // buffer.
        if (title_ > 0) {
            if (options_ & OPT_NO_TITLE)
                pending_.clear();
            title_--;
        }
        break;
    case QWHTML_TAG_BR:
        line_break();
        break;
    case QWHTML_TAG_HR:
        rule();
        break;
    case QWHTML_TAG_FONT:
        open_font(tag_text.c_str());
        break;
    case QWHTML_TAG_FONT_END:
        close_font();
        break;
    case QWHTML_TAG_STYLE:
        open_style(tag_text.c_str());
        break;
    case QWHTML_TAG_STYLE_END:
        close_style();
        break;
    case QWHTML_TAG_BODY:
        band(tag_text.c_str());
        break;
    case QWHTML_TAG_BODY_END:
        flush();
        break;
    case QWHTML_TAG_LINK:
        open_link(tag_text.c_str());
        break;
    case QWHTML_TAG_LINK_END:
        close_link();
        break;
    // The image tag ends the pending run but inserts nothing.
    case QWHTML_TAG_IMAGE:
        // Numbered images have no store in the views: nothing is shown.
        flush();
        break;
    case QWHTML_TAG_COMMENT:
        flush();
        // The comment goes in as plain text, with the format in force, unless OPT_NO_COMMENTS.
        if (!(options_ & OPT_NO_COMMENTS))
            insert_text(tag_text.data(), tag_text.size());
        break;
    case QWHTML_TAG_IGNORED:
    case QWHTML_TAG_UNKNOWN:
        break;
    }
}

void Parser::open_basic(int &counter, guint32 bit)
{
    // OPT_NO_BASIC_FORMAT leaves strike tags working.
    if (bit != QWHTML_FMT_STRIKE && (options_ & OPT_NO_BASIC_FORMAT))
        return;
    flush();
    if (counter == 0 && allowed(bit))
        qwhtml_emit_toggle(qwhtml_, bit);
    // Counted even when the format is not allowed, so the matching close stays balanced.
    counter++;
}

void Parser::close_basic(int &counter, guint32 bit)
{
    if (bit != QWHTML_FMT_STRIKE && (options_ & OPT_NO_BASIC_FORMAT))
        return;
    flush();
    // A closing tag without its opening one still toggles: it switches off a format the
    // view's state carried over from an earlier insertion.
    if (counter > 0 && --counter > 0)
        return;
    if (allowed(bit))
        qwhtml_emit_toggle(qwhtml_, bit);
}

// The newline is only queued, not flushed; the background set by a body tag's BGCOLOR ends here.
void Parser::line_break()
{
    pending_.push_back('\n');
    line_break_ = true;
    gtk_qwhtml_set_background(qwhtml_, nullptr);
}

void Parser::rule()
{
    pending_.push_back('\n');
    // The rule must follow the text and its newline in the buffer.
    flush();
    ScaledObject *object = qwhtml_rule_new();
    // Left gravity keeps the mark in front of the object add_to puts in at iter_.
    GtkTextMark *mark = gtk_text_buffer_create_mark(qwhtml_->text_buffer, nullptr, iter_, TRUE);
    object->ops->add_to(object, qwhtml_, iter_);
    int width, height;
    qwhtml_scaled_area(qwhtml_, &width, &height);
    // Sized to the view's area before the view takes it as a scaled child.
    object->ops->scale(object, width, height);
    qwhtml_add_scaled_child(qwhtml_, object, mark);
    // The next run starts on a line of its own below the rule.
    pending_.assign(1, '\n');
}

std::optional<std::string> attribute(const char *name, const char *tag_text)
{
    // Takes ownership of the returned string and frees it once copied; an absent attribute gives
    // nullopt.
    GCharPtr value(qwhtml_tag_attribute(name, tag_text));
    if (!value)
        return std::nullopt;
    return std::string(value.get());
}

std::optional<std::string> style_property(const char *name, const std::string &style)
{
    GCharPtr value(qwhtml_style_property(name, style.c_str()));
    if (!value)
        return std::nullopt;
    return std::string(value.get());
}

const char *c_str_or_null(const std::optional<std::string> &value)
{
    return value ? value->c_str() : nullptr;
}

// SIZE= of a font tag: "+N" is N steps above the normal 3, "-N" below it.
guint16 font_size_number(const std::string &value)
{
    // The cast to 16 bits wraps large numbers before any clamp.
    auto read_short = [](const char *digits) {
        return static_cast<std::int16_t>(std::strtol(digits, nullptr, 10));
    };
    int size;
    // Traced: "+2" gives 5, "-1" gives 2, "-5" gives 0, "7" gives 7, "x" or an empty value gives
    // 0.
    if (value[0] == '+') {
        size = read_short(value.c_str() + 1) + 3;
    } else if (value[0] == '-') {
        int n = read_short(value.c_str() + 1);
        size = n >= 0 && n <= 3 ? 3 - n : 0;
    } else if (g_ascii_isdigit(value[0])) {
        size = read_short(value.c_str());
    } else {
        size = 0;
    }
    guint16 result = static_cast<guint16>(size);
    // A negative result wraps and is clamped: "+-10" gives -7, then 65529, then 100.
    return result > 100 ? 100 : result;
}

void Parser::open_font(const char *tag_text)
{
    auto color = attribute("COLOR=", tag_text);
    auto back = attribute("BACK=", tag_text);
    auto face = attribute("FACE=", tag_text);
    auto size = attribute("SIZE=", tag_text);
    auto sml = attribute("SML=", tag_text);
    // A font tag with none of these attributes pushes no level.
    if (!color && !back && !face && !size && !sml)
        return;
    flush();
    const FontLevel *outer = fonts_.empty() ? nullptr : &fonts_.back();
    FontLevel level;
    if (color && !(options_ & OPT_NO_COLOR) && allowed(QWHTML_FMT_FORECOLOR)) {
        level.fore = color;
        gtk_qwhtml_set_fore_color(qwhtml_, color->c_str());
    }
    if (back && !(options_ & OPT_NO_COLOR) && allowed(QWHTML_FMT_BACKCOLOR)) {
        level.back = back;
        gtk_qwhtml_set_back_color(qwhtml_, back->c_str());
    }
    if (face && !(options_ & OPT_NO_FONT_FACE) && allowed(QWHTML_FMT_FACE)) {
        level.face = face;
        gtk_qwhtml_set_font_face(qwhtml_, face->c_str());
    }
    // sml is inherited from the outer level, while face and colours are recorded only when this
    // tag applied them.
    level.sml = sml ? sml : outer ? outer->sml : std::nullopt;
    if (size && !(options_ & OPT_NO_SIZE) && sizes_allowed())
        level.size = font_size_number(*size);
    else
        level.size = outer ? outer->size : 3;
    if (sizes_allowed())
        gtk_qwhtml_set_font_size(qwhtml_, level.size);
    fonts_.push_back(std::move(level));
}

void Parser::close_font()
{
    if (fonts_.empty())
        return;
    flush();
    FontLevel popped = std::move(fonts_.back());
    fonts_.pop_back();
    // First every value the popped level applied is reset, then the new top's own values are
    // applied again.
    if (popped.face && allowed(QWHTML_FMT_FACE))
        gtk_qwhtml_set_font_face(qwhtml_, nullptr);
    if (popped.fore && allowed(QWHTML_FMT_FORECOLOR))
        gtk_qwhtml_set_fore_color(qwhtml_, nullptr);
    if (popped.back && allowed(QWHTML_FMT_BACKCOLOR))
        gtk_qwhtml_set_back_color(qwhtml_, nullptr);
    // 3 is the normal size, so a level at 3 needs no reset.
    if (popped.size != 3 && sizes_allowed())
        gtk_qwhtml_set_font_size(qwhtml_, 3);
    if (fonts_.empty())
        return;
    const FontLevel &top = fonts_.back();
    if (top.face && allowed(QWHTML_FMT_FACE))
        gtk_qwhtml_set_font_face(qwhtml_, top.face->c_str());
    if (top.fore && allowed(QWHTML_FMT_FORECOLOR))
        gtk_qwhtml_set_fore_color(qwhtml_, top.fore->c_str());
    if (top.back && allowed(QWHTML_FMT_BACKCOLOR))
        gtk_qwhtml_set_back_color(qwhtml_, top.back->c_str());
    if (top.size != 3 && sizes_allowed())
        gtk_qwhtml_set_font_size(qwhtml_, top.size);
}

// Maps a CSS size keyword, case-insensitively, to a font size; "large" gives 5, and anything
// unlisted, such as "12px", gives 3.
int style_size_number(const std::string &keyword)
{
    static const struct {
        const char *keyword;
        int size;
    } KEYWORDS[] = {{"xx-small", 1}, {"smaller", 2}, {"x-small", 2}, {"larger", 4},
                    {"medium", 4},   {"large", 5},   {"x-large", 6}, {"xx-large", 7}};
    for (const auto &entry : KEYWORDS)
        if (g_ascii_strcasecmp(keyword.c_str(), entry.keyword) == 0)
            return entry.size;
    return 3;
}

void Parser::open_style(const char *tag_text)
{
    auto style = attribute("style=", tag_text);
    if (!style)
        return;
    auto color = style_property("color:", *style);
    auto background = style_property("background:", *style);
    auto family = style_property("font-family:", *style);
    auto size = style_property("font-size:", *style);
    auto decoration = style_property("text-decoration:", *style);
    if (!color && !background && !family && !size && !decoration)
        return;
    flush();
    // Unlike a font tag, a style level inherits face and colours from the outer level when it sets
    // none itself.
    const FontLevel *outer = fonts_.empty() ? nullptr : &fonts_.back();
    FontLevel level;
    bool colors = !(options_ & OPT_NO_COLOR);
    if (color && colors && allowed(QWHTML_FMT_FORECOLOR)) {
        level.fore = color;
        gtk_qwhtml_set_fore_color(qwhtml_, color->c_str());
    } else if (outer) {
        level.fore = outer->fore;
    }
    if (background && colors && allowed(QWHTML_FMT_BACKCOLOR)) {
        level.back = background;
        gtk_qwhtml_set_back_color(qwhtml_, background->c_str());
    } else if (outer) {
        level.back = outer->back;
    }
    if (family && !(options_ & OPT_NO_FONT_FACE) && allowed(QWHTML_FMT_FACE)) {
        level.face = family;
        gtk_qwhtml_set_font_face(qwhtml_, family->c_str());
    } else if (outer) {
        level.face = outer->face;
    }
    if (outer)
        level.sml = outer->sml;
    if (size && !(options_ & OPT_NO_SIZE) && sizes_allowed()) {
        level.size = static_cast<guint16>(style_size_number(*size));
        gtk_qwhtml_set_font_size(qwhtml_, level.size);
    } else {
        // With no outer level the size is 0.
        level.size = outer ? outer->size : 0;
    }
    level.underline = outer && outer->underline;
    if (decoration && g_ascii_strcasecmp(decoration->c_str(), "underline") == 0 &&
        !level.underline && allowed(QWHTML_FMT_UNDERLINE)) {
        qwhtml_emit_toggle(qwhtml_, QWHTML_FMT_UNDERLINE);
        level.underline = true;
    }
    fonts_.push_back(std::move(level));
}

void Parser::close_style()
{
    if (fonts_.empty())
        return;
    flush();
    FontLevel popped = std::move(fonts_.back());
    fonts_.pop_back();
    using Setter = gboolean (*)(GtkQWHtml *, const char *);
    // Pairs each string member of a level with its setter, so the three values are restored by one
    // loop.
    struct Value {
        const std::optional<std::string> FontLevel::*member;
        Setter set;
    };
    const Value VALUES[] = {{&FontLevel::face, gtk_qwhtml_set_font_face},
                            {&FontLevel::fore, gtk_qwhtml_set_fore_color},
                            {&FontLevel::back, gtk_qwhtml_set_back_color}};
    // Leaving the outermost level resets size to 3, turns its underline back off and clears face
    // and both colours unconditionally.
    if (fonts_.empty()) {
        gtk_qwhtml_set_font_size(qwhtml_, 3);
        if (popped.underline)
            qwhtml_emit_toggle(qwhtml_, QWHTML_FMT_UNDERLINE);
        for (const Value &value : VALUES)
            value.set(qwhtml_, nullptr);
        return;
    }
    const FontLevel &top = fonts_.back();
    if (top.size != popped.size)
        gtk_qwhtml_set_font_size(qwhtml_, top.size);
    if (top.underline != popped.underline)
        qwhtml_emit_toggle(qwhtml_, QWHTML_FMT_UNDERLINE);
    // Traced: popped red over top blue sets blue; popped red over no colour clears it; a value the
    // popped level lacked is left alone.
    for (const Value &value : VALUES) {
        const auto &had = popped.*value.member;
        const auto &restore = top.*value.member;
        if (!had)
            continue;
        if (!restore)
            value.set(qwhtml_, nullptr);
        else if (*restore != *had)
            value.set(qwhtml_, restore->c_str());
    }
}

void Parser::band(const char *tag_text)
{
    // OPT_NO_COLOR ignores body colours entirely.
    if (options_ & OPT_NO_COLOR)
        return;
    auto color = attribute("BGCOLOR=", tag_text);
    if (!color || !allowed(QWHTML_FMT_BACKCOLOR))
        return;
    flush();
    gtk_qwhtml_set_background(qwhtml_, c_str_or_null(color));
}

void Parser::open_link(const char *tag_text)
{
    auto href = attribute("HREF=", tag_text);
    if (!href || !allowed(QWHTML_FMT_LINK))
        return;
    // Smiley matching stays off inside the link's text until </a> or the end of the run.
    qwhtml_->show_smileys = FALSE;
    flush();
    gtk_qwhtml_set_link(qwhtml_, href->c_str());
}

void Parser::close_link()
{
    flush();
    gtk_qwhtml_set_link(qwhtml_, nullptr);
    // Restores the starting value even when no link was open.
    qwhtml_->show_smileys = start_show_smileys_;
}

// Markup that is not UTF-8 would break the buffer: every byte that breaks the encoding
// becomes "?", the way received lines are repaired.
std::string repaired_utf8(const char *text, std::size_t length)
{
    std::string out;
    out.reserve(length);
    const char *p = text, *end = text + length;
    while (p < end) {
        const char *valid_end;
        // Validation stops at the first bad byte; that one byte becomes '?' and scanning resumes
        // after it, so "a\xFFb" becomes "a?b".
        g_utf8_validate(p, end - p, &valid_end);
        out.append(p, valid_end);
        if (valid_end == end)
            break;
        out.push_back('?');
        p = valid_end + 1;
    }
    return out;
}

} // namespace

void gtk_qwhtml_insert_markup_at_iter(GtkQWHtml *qwhtml, const char *text, guint options,
                                      GtkTextIter *iter)
{
    QWHTML_RETURN_IF_FAIL(GTK_IS_QWHTML(qwhtml), "GTK_IS_QWHTML (qwhtml)");
    QWHTML_RETURN_IF_FAIL(text != nullptr, "text != NULL");
    QWHTML_RETURN_IF_FAIL(iter != nullptr, "iter != NULL");

    // strlen bounds the text, so the parser and the repair never see a NUL inside it.
    std::size_t length = std::strlen(text);
    std::string repaired;
    // Valid text is parsed in place; only invalid text is copied and repaired.
    if (!g_utf8_validate(text, static_cast<gssize>(length), nullptr)) {
        repaired = repaired_utf8(text, length);
        text = repaired.c_str();
        length = repaired.size();
    }
    // repaired lives until the end of this function, so the parser's text stays valid while it
    // runs.
    Parser(qwhtml, text, length, options, iter).run();
}
