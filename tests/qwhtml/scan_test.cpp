// Recognising tags, entities, attribute values and style properties.

#include "markup/markup_scan.h"

#include "qwhtml_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Input starts just past the "<". consumed counts up to and including the closing ">", so "b>x"
// gives 2. tag_text is what lies between, except that a comment yields its body.
struct TagCase {
    const char *text; // after the "<"
    bool recognised;
    QwhtmlTagKind kind;
    int consumed;
    const char *tag_text;
};

// Names match in any case and must match in full, so "abbr" and "blink" come out unknown. A ">"
// inside either kind of quote does not end the tag. span, p and body count only with the attribute
// they need, and are otherwise ignored. Other text ending in ">" is unknown, and with no ">" at
// all nothing is recognised.
const TagCase TAG_CASES[] = {
    {"b>x", true, QWHTML_TAG_BOLD, 2, "b"},
    {"BOLD>", true, QWHTML_TAG_BOLD, 5, "BOLD"},
    {"/b>", true, QWHTML_TAG_BOLD_END, 3, "/b"},
    {"strong>", true, QWHTML_TAG_BOLD, 7, "strong"},
    {"Em>", true, QWHTML_TAG_ITALIC, 3, "Em"},
    {"/S>", true, QWHTML_TAG_STRIKE_END, 3, "/S"},
    {"br>", true, QWHTML_TAG_BR, 3, "br"},
    {"br/>", true, QWHTML_TAG_BR, 4, "br/"},
    {"br clear=all>", true, QWHTML_TAG_BR, 13, "br clear=all"},
    {"hr>", true, QWHTML_TAG_HR, 3, "hr"},
    {"FoNt CoLoR=red>x", true, QWHTML_TAG_FONT, 15, "FoNt CoLoR=red"},
    {"font color=\"a>b\">x", true, QWHTML_TAG_FONT, 17, "font color=\"a>b\""},
    {"font color='a\">b'>x", true, QWHTML_TAG_FONT, 18, "font color='a\">b'"},
    // An unclosed quote: no ">" outside quotes, so the unknown-tag fallback takes it.
    {"font color=\"red>x", true, QWHTML_TAG_UNKNOWN, 16, "font color=\"red"},
    {"/font>", true, QWHTML_TAG_FONT_END, 6, "/font"},
    {"span style=x>", true, QWHTML_TAG_STYLE, 13, "span style=x"},
    {"p style=x>", true, QWHTML_TAG_STYLE, 10, "p style=x"},
    {"/span>", true, QWHTML_TAG_STYLE_END, 6, "/span"},
    {"span>", true, QWHTML_TAG_IGNORED, 5, "span"},
    {"body bgcolor=red>", true, QWHTML_TAG_BODY, 17, "body bgcolor=red"},
    {"body>", true, QWHTML_TAG_IGNORED, 5, "body"},
    {"/body>", true, QWHTML_TAG_BODY_END, 6, "/body"},
    {"a href=x>", true, QWHTML_TAG_LINK, 9, "a href=x"},
    {"/A>", true, QWHTML_TAG_LINK_END, 3, "/A"},
    {"img id=3>", true, QWHTML_TAG_IMAGE, 9, "img id=3"},
    {"IMG>", true, QWHTML_TAG_IMAGE, 4, "IMG"},
    {"title>", true, QWHTML_TAG_TITLE, 6, "title"},
    {"!--note-->x", true, QWHTML_TAG_COMMENT, 10, "note"},
    {"!--a>b-->", true, QWHTML_TAG_COMMENT, 9, "a>b"},
    {"!--note>", true, QWHTML_TAG_UNKNOWN, 8, "!--note"},
    {"blink>", true, QWHTML_TAG_UNKNOWN, 6, "blink"},
    {"abbr>", true, QWHTML_TAG_UNKNOWN, 5, "abbr"},
    {"b", false, QWHTML_TAG_UNKNOWN, 0, nullptr},
    {"!--note", false, QWHTML_TAG_UNKNOWN, 0, nullptr},
    {"", false, QWHTML_TAG_UNKNOWN, 0, nullptr},
};

TEST(QwhtmlScan, TagTable)
{
    for (const TagCase &c : TAG_CASES) {
        SCOPED_TRACE(c.text);
        // The outputs are primed so that a recognised match has to overwrite them, and so that a
        // failed one can be seen leaving tag_text null.
        QwhtmlTagKind kind = QWHTML_TAG_UNKNOWN;
        int consumed = -1;
        char *tag_text = nullptr;
        gboolean ok = qwhtml_match_tag(c.text, &kind, &consumed, &tag_text);
        EXPECT_EQ(ok, c.recognised);
        if (c.recognised) {
            EXPECT_EQ(kind, c.kind);
            EXPECT_EQ(consumed, c.consumed);
            EXPECT_STREQ(tag_text, c.tag_text);
        } else {
            EXPECT_EQ(tag_text, nullptr);
        }
        // tag_text is newly allocated for the caller, and g_free accepts the null of a failed
        // match.
        g_free(tag_text);
    }
}

struct EntityCase {
    const char *text;
    const char *replace; // nullptr: not recognised
    int length;
};

// Named entities match in any case. Numeric ones must be plain decimal with no leading zero, sign
// or space, end in ";", and lie from 1 to 1114111 outside the surrogates. length covers the whole
// entity including "&" and ";", so "&#8364;" gives 7.
const EntityCase ENTITY_CASES[] = {
    {"&amp;", "&", 5},
    {"&AMP;x", "&", 5},
    {"&lt;", "<", 4},
    {"&gt;", ">", 4},
    {"&nbsp;", " ", 6},
    {"&copy;", "\xC2\xA9", 6},
    {"&quot;", "\"", 6},
    {"&reg;", "\xC2\xAE", 5},
    {"&apos;", "'", 6},
    {"&#65;", "A", 5},
    {"&#8364;x", "\xE2\x82\xAC", 7},
    {"&#1114111;", "\xF4\x8F\xBF\xBF", 10},
    {"&#065;", nullptr, 0},
    {"&#0;", nullptr, 0},
    {"&#65", nullptr, 0},
    {"&#", nullptr, 0},
    {"&#;", nullptr, 0},
    {"&#-1;", nullptr, 0},
    {"&#+65;", nullptr, 0},
    {"&# 65;", nullptr, 0},
    {"&#55296;", nullptr, 0},             // a surrogate is no character
    {"&#1114112;", nullptr, 0},           // beyond Unicode
    {"&#99999999999999999;", nullptr, 0}, // must not overflow into a small number
    {"&foo;", nullptr, 0},
    {"&", nullptr, 0},
    {"&am", nullptr, 0},
};

TEST(QwhtmlScan, EntityTable)
{
    for (const EntityCase &c : ENTITY_CASES) {
        SCOPED_TRACE(c.text);
        const char *replace = nullptr;
        int length = -1;
        // replace is a const string that the test does not free.
        gboolean ok = qwhtml_match_entity(c.text, &replace, &length);
        EXPECT_EQ(ok, c.replace != nullptr);
        if (c.replace) {
            EXPECT_STREQ(replace, c.replace);
            EXPECT_EQ(length, c.length);
        }
    }
}

TEST(QwhtmlScan, EntityArgumentChecksAreCriticalMessages)
{
    // Each null argument logs one critical and makes the call return FALSE.
    CriticalCapture capture;
    const char *replace;
    int length;
    EXPECT_FALSE(qwhtml_match_entity(nullptr, &replace, &length));
    EXPECT_FALSE(qwhtml_match_entity("&amp;", nullptr, &length));
    EXPECT_FALSE(qwhtml_match_entity("&amp;", &replace, nullptr));
    ASSERT_EQ(capture.messages().size(), 3u);
    const char *conditions[] = {"string != NULL", "replace != NULL", "length != NULL"};
    for (int i = 0; i < 3; i++) {
        const std::string &m = capture.messages()[i];
        // The message starts with the source file and line, then names the failed condition.
        EXPECT_EQ(m.rfind("file .\\gtkqwhtml.c: line ", 0), 0u) << m;
        EXPECT_NE(m.find(std::string(": assertion `") + conditions[i] + "' failed"),
                  std::string::npos)
            << m;
    }
}

struct AttributeCase {
    const char *name;
    const char *tag_text;
    const char *value; // nullptr: absent
};

// Names are given upper case with their "=", yet match lower-case attributes. An unquoted value
// ends at a space, and text inside another value's quotes never matches. Entities in the value are
// decoded. An unclosed quote finds nothing, "color=" gives an empty string, and a tab does not
// separate attributes.
const AttributeCase ATTRIBUTE_CASES[] = {
    {"COLOR=", "font color=red", "red"},
    {"COLOR=", "FONT COLOR=\"#ff0000\" size=2", "#ff0000"},
    {"SIZE=", "font color=\"a b\" size=2", "2"},
    {"SIZE=", "font color=\"size=9 x\" size=2", "2"},
    {"FACE=", "font face='Comic Sans'", "Comic Sans"},
    {"HREF=", "a href=\"http://x/?a=1&amp;b=2\"", "http://x/?a=1&b=2"},
    {"COLOR=", "font color=\"red", nullptr},
    {"COLOR=", "font back=red", nullptr},
    {"COLOR=", "font color=", ""},
    {"COLOR=", "font   color=blue  ", "blue"},
    {"BACK=", "font color=red\tback=blue", nullptr},
};

// Serves both lookups, which take a name and a text and return a newly allocated value or null.
template <size_t N>
void check_lookups(char *(*lookup)(const char *, const char *), const AttributeCase (&cases)[N])
{
    for (const AttributeCase &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in " + c.tag_text);
        char *value = lookup(c.name, c.tag_text);
        if (c.value)
            EXPECT_STREQ(value, c.value);
        else
            EXPECT_EQ(value, nullptr);
        g_free(value);
    }
}

TEST(QwhtmlScan, AttributeTable)
{
    check_lookups(qwhtml_tag_attribute, ATTRIBUTE_CASES);
}

// A property is found only at the start or after a space, so "x-color:" and ";color:" do not
// count. A colon followed only by spaces gives no value, and the value is not entity-decoded.
const AttributeCase STYLE_CASES[] = {
    {"color:", "color: red", "red"},
    {"color:", "background: blue; color:green", "green"},
    {"color:", "background:blue;color:green", nullptr}, // only after spaces or at the start
    {"background:", "color: red; background: #00ff00;", "#00ff00"},
    {"font-size:", "font-size:   xx-large", "xx-large"},
    {"font-size:", "font-size:   ", nullptr},
    {"color:", "x-color: red", nullptr},
    // The value ends at the first ";", which is also where an entity ends.
    {"color:", "color: &lt;b&gt;", "&lt"},
};

TEST(QwhtmlScan, StylePropertyTable)
{
    check_lookups(qwhtml_style_property, STYLE_CASES);
}

// Only lower-case &amp; &lt; &gt; &quot; &apos; and a lower-case "<br>" are replaced, and only one
// level deep. Other entities stay as written.
TEST(QwhtmlScan, Unescape)
{
    const struct {
        const char *in, *out;
    } cases[] = {
        {"a &amp; b", "a & b"},
        {"&lt;b&gt;", "<b>"},
        {"&quot;&apos;", "\"'"},
        {"one<br>two", "one\ntwo"},
        {"one<BR>two", "one<BR>two"}, // case-sensitive
        {"&AMP;&nbsp;&#65;", "&AMP;&nbsp;&#65;"},
        {"&amp;lt;", "&lt;"}, // one level only
        {"", ""},
    };
    for (const auto &c : cases) {
        char *out = qwhtml_unescape(c.in);
        EXPECT_STREQ(out, c.out) << c.in;
        g_free(out);
    }
    // A null input gives null rather than a string.
    EXPECT_EQ(qwhtml_unescape(nullptr), nullptr);
}

} // namespace
