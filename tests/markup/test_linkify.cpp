// Addresses in escaped message text becoming anchors, and the e-mail address rule.

#include "markup/linkify.h"
#include "markup/markup_scan.h"

#include <cstring>
#include <glib.h>
#include <gtest/gtest.h>

#include <string>

namespace
{

// One detection case: escaped message HTML and what linkify must turn it into.
struct LinkCase {
    const char *what;
    const char *html;
    const char *linked;
};

const LinkCase LINK_CASES[] = {
    {"plain text stays", "hello there", "hello there"},
    {"web address", "see http://host.example/a",
     "see <A HREF=\"http://host.example/a\">http://host.example/a</A>"},
    {"https, any case", "HTTPS://Host.example",
     "<A HREF=\"HTTPS://Host.example\">HTTPS://Host.example</A>"},
    {"full stop ends a sentence", "go to http://a.example/x.",
     "go to <A HREF=\"http://a.example/x\">http://a.example/x</A>."},
    {"inside parentheses", "(see http://a.example/x)",
     "(see <A HREF=\"http://a.example/x\">http://a.example/x</A>)"},
    {"lone closing parenthesis stays in", "see http://a.example/x) ok",
     "see <A HREF=\"http://a.example/x)\">http://a.example/x)</A> ok"},
    {"comma inside is kept", "http://a.example/x,y z",
     "<A HREF=\"http://a.example/x,y\">http://a.example/x,y</A> z"},
    {"comma and space end it", "http://a.example/x, then",
     "<A HREF=\"http://a.example/x\">http://a.example/x</A>, then"},
    {"www gets a scheme", "at www.host.example now",
     "at <A HREF=\"http://www.host.example\">www.host.example</A> now"},
    {"www alone", "www.", "www."},
    {"www then a separator", "www. and www.|x", "www. and www.|x"},
    {"www with a second full stop", "www..host.example", "www..host.example"},
    {"ftp address", "ftp://files.example/a,b c",
     "<A HREF=\"ftp://files.example/a\">ftp://files.example/a</A>,b c"},
    {"ftp host gets a scheme", "ftp.files.example.",
     "<A HREF=\"ftp://ftp.files.example\">ftp.files.example</A>."},
    {"ftp host alone", "ftp. x", "ftp. x"},
    {"mailto keeps its prefix", "mailto:bob@host.example.",
     "<A HREF=\"mailto:bob@host.example\">mailto:bob@host.example</A>."},
    {"existing anchor untouched", "<a href=\"http://x.example\">http://x.example</a> and more",
     "<a href=\"http://x.example\">http://x.example</a> and more"},
    {"tags stay", "<b>http://x.example</b>",
     "<b><A HREF=\"http://x.example\">http://x.example</A></b>"},
    {"escaped angle brackets end an address", "&lt;http://x.example/a&gt;",
     "&lt;<A HREF=\"http://x.example/a\">http://x.example/a</A>&gt;"},
    {"escaped quote ends an address", "http://x.example/&quot;onclick",
     "<A HREF=\"http://x.example/\">http://x.example/</A>&quot;onclick"},
    {"numeric quote never ends the attribute", "http://x.example/&#34;y",
     "<A HREF=\"http://x.example/&#34;y\">http://x.example/&#34;y</A>"},
    {"ampersand left for the view to decode, as in the text", "http://x.example/?a=1&amp;b=2",
     "<A HREF=\"http://x.example/?a=1&amp;b=2\">http://x.example/?a=1&amp;b=2</A>"},
    {"e-mail address", "mail bob.smith@host.example today",
     "mail <A HREF=\"mailto:bob.smith@host.example\">bob.smith@host.example</A> today"},
    {"e-mail at the start", "bob@host.example",
     "<A HREF=\"mailto:bob@host.example\">bob@host.example</A>"},
    {"e-mail trailing full stops stay text", "bob@host.example..",
     "<A HREF=\"mailto:bob@host.example\">bob@host.example</A>.."},
    {"short domain is text", "bob@a.b", "bob@a.b"},
    {"underscore domain is text", "bob@my_host.example", "bob@my_host.example"},
    {"escaped less-than before e-mail", "&lt;bob@host.example&gt;",
     "&lt;<A HREF=\"mailto:bob@host.example\">bob@host.example</A>&gt;"},
    {"escaped quote before e-mail", "&quot;bob@host.example&quot;",
     "&quot;<A HREF=\"mailto:bob@host.example\">bob@host.example</A>&quot;"},
    {"e-mail in parentheses", "(bob@host.example)",
     "(<A HREF=\"mailto:bob@host.example\">bob@host.example</A>)"},
    {"at sign next to a neighbour", "a @host.example and x@ y", "a @host.example and x@ y"},
    {"at sign first", "@host.example", "@host.example"},
    {"after a link the walk stops", "http://a.example/ bob@host.example",
     "<A HREF=\"http://a.example/\">http://a.example/</A> <A "
     "HREF=\"mailto:bob@host.example\">bob@host.example</A>"},
    {"non-ASCII ends an address", "http://a.example/\xc3\xa9x",
     "<A HREF=\"http://a.example/\">http://a.example/</A>\xc3\xa9x"},
    {"e-mail in a tag is left alone", "<font face=\"a@bcde.example\">x</font>",
     "<font face=\"a@bcde.example\">x</font>"},
    {"unterminated anchor copied to the end", "<a href=x>http://a.example",
     "<a href=x>http://a.example"},
};

// The case name is printed on failure, since the inputs of several cases look alike.
TEST(Linkify, DetectionTable)
{
    for (const LinkCase &c : LINK_CASES)
        EXPECT_EQ(linkify(c.html), c.linked) << c.what;
}

// The view decodes the HREF and the anchor's text once each: what a link opens must be
// what it shows, whatever entities the message spelled out.
TEST(Linkify, TheOpenedAddressIsTheVisibleText)
{
    // Each input spells an entity that decodes once to a different character. "&amp;#64;" must
    // show as "&#64;" both in the text and in the HREF, never as an at sign that would send the
    // link to another host.
    const struct {
        const char *html;
        const char *shown;
    } cases[] = {
        {"http://good.example&amp;#64;evil.example", "http://good.example&#64;evil.example"},
        {"http://a.example/?q=&amp;amp;lt;", "http://a.example/?q=&amp;lt;"},
        {"http://a.example/?a=1&amp;b=2", "http://a.example/?a=1&b=2"},
        {"http://x.example/&#34;y", "http://x.example/\"y"},
        {"www.a.example/&amp;#x40;b", "www.a.example/&#x40;b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.html);
        const std::string linked = linkify(c.html);
        // Only the first anchor is examined, and open + 3 skips the "<A " so that
        // qwhtml_tag_attribute sees just the attributes.
        const std::string::size_type open = linked.find("<A ");
        const std::string::size_type open_end = linked.find('>', open);
        const std::string::size_type close = linked.find("</A>", open_end);
        ASSERT_NE(close, std::string::npos) << linked;
        // The attribute comes back as an allocated string, which is freed with g_free once it has
        // been copied into opened.
        char *href =
            qwhtml_tag_attribute("HREF=", linked.substr(open + 3, open_end - open - 3).c_str());
        ASSERT_NE(href, nullptr);
        std::string shown;
        // Decodes exactly the bytes between the anchor's > and its </A>, giving what the view
        // displays.
        qwhtml_decode_entities(linked.c_str() + open_end + 1, close - open_end - 1, &shown);
        EXPECT_EQ(shown, c.shown);
        std::string opened = href;
        g_free(href);
        // Only the scheme the detector added may differ.
        for (const char *scheme : {"mailto:", "http://"})
            if (opened.rfind(scheme, 0) == 0 && shown.rfind(scheme, 0) != 0)
                opened.erase(0, std::strlen(scheme));
        // After the scheme the detector added has been removed, the address that opens must equal
        // the text that is shown.
        EXPECT_EQ(opened, shown);
    }
}

TEST(Linkify, HostileInputStaysBoundedAndWellFormed)
{
    // Ten thousand addresses, each one anchor.
    std::string many;
    // Each address is followed by a space, so every one ends on its own and must become exactly
    // one anchor.
    for (int i = 0; i < 10000; i++)
        many += "www.h" + std::to_string(i) + ".example ";
    const std::string linked = linkify(many);
    std::size_t anchors = 0;
    // The search restarts one byte past each hit, so no anchor is counted twice.
    for (std::size_t at = linked.find("<A HREF="); at != std::string::npos;
         at = linked.find("<A HREF=", at + 1))
        anchors++;
    EXPECT_EQ(anchors, 10000u);

    // A 100 KB address is one link.
    const std::string huge = "http://h.example/" + std::string(100000, 'a');
    // The whole 100000-byte path stays inside one anchor, with an HREF identical to its text.
    EXPECT_EQ(linkify(huge), "<A HREF=\"" + huge + "\">" + huge + "</A>");

    // Runs of at signs and parentheses neither crash nor lose text.
    const std::string ats(5000, '@');
    // With no local part before any at sign, every one stays text and the output equals the input.
    EXPECT_EQ(linkify(ats), ats);
    const std::string parens = std::string(3000, '(') + std::string(3000, ')');
    EXPECT_EQ(linkify(parens), parens);
}

// One address and whether email_is_valid must accept it.
struct EmailCase {
    const char *address;
    bool valid;
};

// Quoted local parts are accepted, with backslash escapes and dot-joined pieces, but a quoted
// piece followed directly by a letter is not. Domain labels may not be empty or end in a hyphen,
// yet "-host" as the first label passes while "-example" after a dot fails. Underscores and
// non-ASCII bytes are rejected, and the domain "a.b" fails while the single label "abcd" passes.
const EmailCase EMAIL_CASES[] = {
    {"bob@host.example", true},
    {"b.o.b+tag@h-1.example", true},
    {"\"bob smith\"@host.example", true},
    {"\"a\\\"b\"@host.example", true},
    {"\"a\".b@host.example", true},
    {"a.\"b c\"@host.example", true},
    {"\"unterminated@host.example", false},
    {"\"a\"b@host.example", false},
    {"\"a\\", false},
    {"\"a\x01\"@host.example", false},
    {"@host.example", false},
    {"nobody", false},
    {"", false},
    {"bo b@host.example", false},
    {"bo,b@host.example", false},
    {"bo[b@host.example", false},
    {"bob@", false},
    {"bob@a.b", false},
    {"bob@abcd", true},
    {"bob@.host.example", false},
    {"bob@host..example", false},
    {"bob@host-.example", false},
    {"bob@host.-example", false},
    {"bob@host.example-", false},
    {"bob@-host.example", true},
    {"bob@host_x.example", false},
    {"bob@h\xc3\xa9.example", false},
    {"bob@host@example", false},
};

TEST(EmailIsValid, Table)
{
    for (const EmailCase &c : EMAIL_CASES)
        EXPECT_EQ(email_is_valid(c.address), c.valid) << c.address;
    // A null pointer is rejected rather than read.
    EXPECT_FALSE(email_is_valid(nullptr));
}

} // namespace
