// Random markup against the parser and the serializer. The suite runs a bounded number
// of inputs with a fixed seed; QWHTML_FUZZ_SECONDS runs longer with a random seed
// (printed, so a failure can be repeated with QWHTML_FUZZ_SEED).

#include "markup/markup_scan.h"
#include "qwhtml/gtkqwhtml.h"
#include "qwhtml/smiley_table.h"
#include "qwhtml/smiley_trie.h"

#include "qwhtml_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>

namespace
{

// Pieces that reach the parser's corners: whole and broken tags, quotes, entities,
// protocol prefixes, smiley codes, newlines and bytes that are not UTF-8.
const char *const PIECES[] = {
    "<b>",
    "</b>",
    "<i>",
    "</i>",
    "<u>",
    "</u>",
    "<s>",
    "</s>",
    "<strike>",
    "</strike>",
    "<br>",
    "<BR/>",
    "<br clear=x>",
    "<hr>",
    "<hr size=3>",
    "<font color=red>",
    "<font color=\"#00ff00\" size=+2>",
    "<font size=-1 face='Serif'>",
    "<font back=blue sml=x>",
    "<font size=250>",
    "<font size=\"",
    "</font>",
    "<span style=\"color: red; font-size: large\">",
    "<span style='text-decoration: underline'>",
    "<span style=\"background: #fff\">",
    "</span>",
    "<p style=\"font-family: Mono\">",
    "</p>",
    "<body bgcolor=#123456>",
    "<body bgcolor=zz>",
    "</body>",
    "<a href=\"http://x/?a=1&amp;b=2\">",
    "<a href='q\"uote'>",
    "<a href=x>",
    "</a>",
    "<img id=3>",
    "<img>",
    "<title>",
    "</title>",
    "<!--",
    "-->",
    "<!--c-->",
    "<",
    ">",
    "\"",
    "'",
    "=",
    " ",
    "&",
    "&amp;",
    "&lt;",
    "&#65;",
    "&#065;",
    "&#1114111;",
    "&#55296;",
    "&#",
    ";",
    "&nbsp;",
    "&copy;",
    "http://",
    "HTTPS://",
    "ftp://",
    ":)",
    ":/",
    "&lt;3",
    "\n",
    "\r\n",
    "\t",
    "text",
    "\xc3\xa9",
    "\xe2\x82\xac",
    "\xff",
    "\xc3",
    "\xed\xa0\x80",
    "\xef\xbf\xbc",
};

const guint OPTION_BITS[] = {OPT_NO_COLOR,       OPT_NO_FONT_FACE,     OPT_NO_COMMENTS,
                             OPT_NO_TITLE,       OPT_NEWLINE_AS_SPACE, OPT_NO_SIZE,
                             OPT_NO_BASIC_FORMAT};

std::string random_markup(std::mt19937 &rng)
{
    std::uniform_int_distribution<int> count(0, 60);
    std::uniform_int_distribution<size_t> piece(0, G_N_ELEMENTS(PIECES) - 1);
    std::uniform_int_distribution<int> byte(1, 255);
    std::uniform_int_distribution<int> coin(0, 9);
    std::string markup;
    for (int n = count(rng); n > 0; n--) {
        if (coin(rng) == 0)
            markup.push_back(static_cast<char>(byte(rng)));
        else
            markup += PIECES[piece(rng)];
    }
    return markup;
}

guint random_options(std::mt19937 &rng)
{
    guint options = 0;
    for (guint bit : OPTION_BITS)
        if (rng() % 4 == 0)
            options |= bit;
    return options;
}

std::string serialized(GtkQWHtml *view)
{
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(view->text_buffer, &start, &end);
    char *markup = gtk_qwhtml_get_markup_range(view, &start, &end);
    std::string out = markup;
    g_free(markup);
    return out;
}

void fuzz_one(GtkQWHtml *view, GtkQWHtml *echo, std::mt19937 &rng)
{
    std::string markup = random_markup(rng);
    SCOPED_TRACE(markup);
    gtk_qwhtml_clear_all(view);
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(view->text_buffer, &end);
    gtk_qwhtml_insert_markup_at_iter(view, markup.c_str(), random_options(rng), &end);
    gtk_qwhtml_close_formats(view, nullptr);

    std::string text = buffer_text(view);
    ASSERT_TRUE(g_utf8_validate(text.c_str(), -1, nullptr));
    std::string html = serialized(view);
    ASSERT_TRUE(g_utf8_validate(html.c_str(), -1, nullptr));

    // What the serializer wrote reads back as the same text: no character is lost or
    // invented. Rules come back with their own line breaks, so they are left out here.
    if (text.find("\xef\xbf\xbc") != std::string::npos)
        return;
    gtk_qwhtml_clear_all(echo);
    gtk_qwhtml_close_formats(echo, nullptr);
    gtk_text_buffer_get_end_iter(echo->text_buffer, &end);
    gtk_qwhtml_insert_markup_at_iter(echo, html.c_str(), 0, &end);
    ASSERT_EQ(buffer_text(echo), text) << html;

    // The pure scanners on the same bytes, from every "<" and "&".
    for (size_t i = 0; i < markup.size(); i++) {
        if (markup[i] == '<') {
            QwhtmlTagKind kind;
            int consumed;
            char *tag_text = nullptr;
            if (qwhtml_match_tag(markup.c_str() + i + 1, &kind, &consumed, &tag_text)) {
                ASSERT_GT(consumed, 0);
                ASSERT_LE(i + 1 + consumed, markup.size());
                char *a = qwhtml_tag_attribute("COLOR=", tag_text);
                char *s = qwhtml_style_property("color:", tag_text);
                g_free(a);
                g_free(s);
            }
            g_free(tag_text);
        } else if (markup[i] == '&') {
            const char *replace;
            int length;
            if (qwhtml_match_entity(markup.c_str() + i, &replace, &length)) {
                ASSERT_LE(i + length, markup.size());
            }
        }
    }
}

TEST(QwhtmlFuzz, RandomMarkupNeverBreaksTheView)
{
    ensure_gtk();
    GtkQWHtml *view = GTK_QWHTML(gtk_qwhtml_new());
    GtkQWHtml *echo = GTK_QWHTML(gtk_qwhtml_new());
    g_object_ref_sink(view);
    g_object_ref_sink(echo);
    // Smileys whose pictures are missing: each leaves an empty place that copies back as
    // its code. Unlimited, so that every code of a long run is matched.
    static Smiley smile = {const_cast<char *>(":)"), const_cast<char *>("/nonexistent/smile.gif"),
                           nullptr, FALSE};
    static Smiley heart = {const_cast<char *>("<3"), const_cast<char *>("/nonexistent/heart.gif"),
                           nullptr, FALSE};
    gtk_qwhtml_add_smiley(view, &smile);
    gtk_qwhtml_add_smiley(view, &heart);
    view->unlimited_smileys = TRUE;

    const char *seconds_env = std::getenv("QWHTML_FUZZ_SECONDS");
    const char *seed_env = std::getenv("QWHTML_FUZZ_SEED");
    double seconds = seconds_env ? std::atof(seconds_env) : 0;
    unsigned seed = seed_env      ? static_cast<unsigned>(std::strtoul(seed_env, nullptr, 10))
                    : seconds > 0 ? std::random_device{}()
                                  : 20240601u;
    std::printf("fuzz seed %u\n", seed);
    std::mt19937 rng(seed);

    auto start = std::chrono::steady_clock::now();
    long runs = 0;
    while (true) {
        fuzz_one(view, echo, rng);
        if (HasFatalFailure())
            break;
        runs++;
        double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds > 0 ? elapsed >= seconds : runs >= 3000)
            break;
    }
    std::printf("fuzz runs %ld\n", runs);
    gtk_widget_destroy(GTK_WIDGET(view));
    gtk_widget_destroy(GTK_WIDGET(echo));
    g_object_unref(view);
    g_object_unref(echo);
}

} // namespace
