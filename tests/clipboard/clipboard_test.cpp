// Copy, paste, PRIMARY and drops of the view, against the real X server, with xclip as
// the other program; and the byte formats they exchange.

#include "qwhtml/clipboard.h"
#include "qwhtml/gtkqwhtml.h"

#include "qw_test.h"
#include "qwhtml_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <algorithm>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Takes ownership of a GLib-allocated string: copies it, frees it with g_free and turns a null
// result into the visible text "<NULL>", since a std::string cannot be built from a null pointer.
std::string take(char *text)
{
    std::string out = text ? text : "<NULL>";
    g_free(text);
    return out;
}

// "HTML Format" text whose StartFragment is where body begins.
std::string at_body(const std::string &end, const std::string &body)
{
    // The offset counts the whole header: "StartFragment:" (14 bytes), its 10-digit number and the
    // tail. With end "43" the tail "\nEndFragment:43\n" is 16 bytes, so start is 14 + 10 + 16 =
    // 40, exactly where body begins.
    std::string tail = "\nEndFragment:" + end + "\n";
    std::size_t start = std::strlen("StartFragment:") + 10 + tail.size();
    char number[16];
    // Zero-padding to ten digits makes the number exactly as long as the 10 counted above; a
    // shorter number would move the body so that start no longer points at it.
    g_snprintf(number, sizeof number, "%010zu", start);
    return "StartFragment:" + std::string(number) + tail + body;
}

// ---- byte formats ------------------------------------------------------------------------

TEST(HtmlFormat, HeaderOffsetsPointAtTheFragment)
{
    // The third fragment holds a two-byte UTF-8 character, which checks that the offsets count
    // bytes, not characters.
    for (std::string fragment :
         {"", "<b>bold</b>", "caf\xC3\xA9 <font color=\"#ff0000\">x</font>"}) {
        gsize length = 0;
        std::string text = take(qwhtml_html_format_build(fragment.c_str(), &length));
        SCOPED_TRACE(fragment);
        ASSERT_EQ(text.size(), length);
        // The header layout is fixed. The 105-byte header ends at StartHTML, and the 22-byte
        // "<!--StartFragment-->\r\n" marker puts the fragment at 127. The 20-byte closing marker
        // makes EndHTML the fragment size plus 147. For "<b>bold</b>" (11 bytes), EndFragment is
        // 138 and EndHTML is 158.
        std::string header = "Version:1.0\r\nStartHTML:0000000105\r\nEndHTML:" +
                             take(g_strdup_printf("%010zu", fragment.size() + 147)) +
                             "\r\nStartFragment:0000000127\r\nEndFragment:" +
                             take(g_strdup_printf("%010zu", fragment.size() + 127)) + "\r\n";
        EXPECT_EQ(header.size(), 105u);
        EXPECT_EQ(text, header + "<!--StartFragment-->\r\n" + fragment + "\r\n<!--EndFragment-->");
        EXPECT_EQ(text.substr(127, fragment.size()), fragment);
        EXPECT_EQ(text.size(), fragment.size() + 147);
        // These fragments hold no CR LF and no outer white space, so extraction gives them back
        // unchanged.
        EXPECT_EQ(take(qwhtml_html_format_fragment(text.c_str())), fragment);
    }
}

// Offsets are byte positions in the whole text, header included, and are taken as written:
// "StartFragment:5" cuts bytes 5 to 10 out of the header itself. A missing key gives null, while a
// range that clamps to nothing gives an empty string.
TEST(HtmlFormat, FragmentExtraction)
{
    struct Case {
        const char *name;
        std::string text;
        const char *fragment; // nullptr: nothing to paste
    };
    // In "end inside the text", at_body builds a 40-byte header, so EndFragment 43 keeps three
    // bytes of the body, "<b>".
    const std::vector<Case> cases = {
        {"offsets as given", "StartFragment:5\nEndFragment:10\nxxxxxxxx", "Fragm"},
        {"no StartFragment", "Version:1.0\r\nEndFragment:0000000010\r\n<b>x</b>", nullptr},
        {"no EndFragment", "Version:1.0\r\nStartFragment:0000000010\r\n<b>x</b>", nullptr},
        {"end beyond the text is cut at its end", at_body("99999", "<b>x</b>"), "<b>x</b>"},
        {"huge end", at_body("99999999999999999999999", "<b>y</b>"), "<b>y</b>"},
        {"end inside the text", at_body("43", "<b>y</b>"), "<b>"},
        {"negative start reads from the beginning", "StartFragment:-7\nEndFragment:8\n",
         "StartFra"},
        {"negative end pastes nothing", "StartFragment:3\nEndFragment:-5\nabc", ""},
        {"start after end pastes nothing", "StartFragment:30\nEndFragment:20\nabcdefghijklmnop",
         ""},
        {"start beyond the text", "StartFragment:999\nEndFragment:9999\nabc", ""},
        {"CR LF become LF, white space stripped",
         at_body("999", " \r\n<b>a</b>\r\n<i>b</i>\r\n\t "), "<b>a</b>\n<i>b</i>"},
        {"not a number reads as 0", "StartFragment:zz\nEndFragment:5\n", "Start"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char *got = qwhtml_html_format_fragment(c.text.c_str());
        if (!c.fragment) {
            // Streaming got prints the unexpected text when the result is not null.
            EXPECT_EQ(got, nullptr) << got;
        } else {
            ASSERT_NE(got, nullptr);
            EXPECT_STREQ(got, c.fragment);
        }
        // g_free accepts null, so the null cases need no separate branch.
        g_free(got);
    }
}

// A trailing half unit or an unpaired surrogate makes the whole conversion fail with null rather
// than give a partial string; a mark alone converts to an empty string.
TEST(Ucs2, ByteOrderMarkPicksTheOrder)
{
    struct Case {
        const char *name;
        std::string bytes;
        const char *utf8; // nullptr: no text
    };
    const std::vector<Case> cases = {
        {"little-endian with mark", std::string("\xFF\xFE<\0b\0>\0\xE9\0", 10), "<b>\xC3\xA9"},
        {"big-endian with mark", std::string("\xFE\xFF\0<\0b\0>\0\xE9", 10), "<b>\xC3\xA9"},
        {"no mark: the machine's order", std::string("h\0i\0", 4), "hi"},
        {"mark only", std::string("\xFF\xFE", 2), ""},
        {"odd length", std::string("\xFF\xFEh\0i", 5), nullptr},
        {"lone surrogate", std::string("\xFF\xFE\x00\xD8", 4), nullptr},
        {"surrogate pair beyond the first plane", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6),
         "\xF0\x9F\x98\x80"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char *got = qwhtml_ucs2_to_utf8(c.bytes.data(), c.bytes.size());
        if (!c.utf8) {
            EXPECT_EQ(got, nullptr) << got;
        } else {
            ASSERT_NE(got, nullptr);
            EXPECT_STREQ(got, c.utf8);
        }
        g_free(got);
    }
}

// ---- plain-text export -------------------------------------------------------------------

using PlainRange = QwhtmlViewTest;

// An anchor is exported as its "gtkqwhtml_plaintext" data. An anchor without that data and a typed
// U+FFFC are both dropped, and a horizontal rule becomes "---" between blank lines.
TEST_F(PlainRange, ChildrenBecomeTheirPlainText)
{
    gtk_qwhtml_append_markup(view, "a<b>b</b><hr>c", OPT_NO_TITLE);
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(view->text_buffer, &end);
    // A smiley's anchor carries its code; an anchor without one stands for nothing.
    GtkTextChildAnchor *smiley = gtk_text_buffer_create_child_anchor(view->text_buffer, &end);
    // The anchor owns the string and frees it with g_free when the anchor goes.
    g_object_set_data_full(G_OBJECT(smiley), "gtkqwhtml_plaintext", g_strdup(">:|"), g_free);
    gtk_text_buffer_insert(view->text_buffer, &end, "d", -1);
    gtk_text_buffer_create_child_anchor(view->text_buffer, &end);
    gtk_text_buffer_insert(view->text_buffer, &end,
                           "e\xEF\xBF\xBC"
                           "f",
                           -1); // a typed U+FFFC

    // The rule stands on a line of its own: "ab\n#\nc#d#e\xEF\xBF\xBC" "f".
    ASSERT_EQ(describe_buffer(view), "a|b{BOLD}|\n#\nc#d#e#f");
    EXPECT_EQ(take(gtk_qwhtml_get_plain_range(view, nullptr, nullptr)), "ab\n\n---\n\nc>:|def");

    // Buffer offsets: a 0, b 1, newline 2, rule 3, newline 4, c 5, smiley 6, d 7, bare anchor 8, e
    // 9, U+FFFC 10, f 11. So the range 1 to 7 stops just before "d" and takes in the rule and the
    // smiley.
    GtkTextIter from, to;
    gtk_text_buffer_get_iter_at_offset(view->text_buffer, &from, 1);
    gtk_text_buffer_get_iter_at_offset(view->text_buffer, &to, 7);
    EXPECT_EQ(take(gtk_qwhtml_get_plain_range(view, &from, &to)), "b\n\n---\n\nc>:|");
    // The order of the two ends makes no difference to the result.
    EXPECT_EQ(take(gtk_qwhtml_get_plain_range(view, &to, &from)), "b\n\n---\n\nc>:|");
    // A null end stands for the buffer's end and a null start for its beginning. From 7 to the end
    // the buffer holds "d", the code-less anchor, "e", the typed U+FFFC and "f", which export as
    // "def".
    EXPECT_EQ(take(gtk_qwhtml_get_plain_range(view, &to, nullptr)), "def");
    EXPECT_EQ(take(gtk_qwhtml_get_plain_range(view, nullptr, &from)), "a");
}

// ---- drops -------------------------------------------------------------------------------

class Drops : public QwhtmlViewTest
{
  protected:
    // Drops into a read-only view are refused, as the end of PlainTextIsEscapedAndOtherTargetsFail
    // shows, so each drop test first makes the view editable, but only when the base SetUp
    // produced a view.
    void SetUp() override
    {
        QwhtmlViewTest::SetUp();
        if (view)
            gtk_qwhtml_set_editable(view, TRUE);
    }
    // info chooses how the bytes are read. In these tests 0 is a URL list, 1 is HTML and 5 is
    // plain text, while 2, 3, 4 and 9 are refused. The length is passed as a gint.
    gboolean drop(guint info, const std::string &bytes)
    {
        return qwhtml_insert_dropped(view, info, reinterpret_cast<const guchar *>(bytes.data()),
                                     gint(bytes.size()));
    }
};

// Entries alternate a URL line and a title line, split at LF or CR LF. Links go in as they are
// read, so a bad later entry fails the drop but leaves the earlier links in the buffer. Here http,
// https and ftp are accepted, while file: and mailto: fail.
TEST_F(Drops, UrlListsBecomeLinks)
{
    struct Case {
        const char *name;
        std::string data;
        bool ok;
        const char *buffer;
    };
    const std::vector<Case> cases = {
        {"URL and title", "http://a.example/x\r\nThe A page", true,
         "The A page{LINK=http://a.example/x}"},
        {"URL alone is its own text", "https://b.example/", true,
         "https://b.example/{LINK=https://b.example/}"},
        {"two links", "ftp://f.example/\nFiles\nhttp://h.example/\nHome", true,
         "Files{LINK=ftp://f.example/}|Home{LINK=http://h.example/}"},
        {"second entry not a URL fails, first link stays",
         "http://a.example/\nA\nmailto:x@example.com\nX", false, "A{LINK=http://a.example/}"},
        {"first line not a URL", "file:///etc/passwd\nx", false, ""},
        {"invalid UTF-8", "http://a.example/\n\xC3(", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer is cleared for each case, since a drop adds to whatever the buffer already
        // holds.
        gtk_qwhtml_clear_all(view);
        EXPECT_EQ(bool(drop(0, c.data)), c.ok);
        EXPECT_EQ(describe_buffer(view), c.buffer);
    }
}

TEST_F(Drops, HtmlInUtf8OrUcs2)
{
    // Each ASCII byte followed by a zero byte is its little-endian UCS-2 unit. le_marked starts
    // with the FF FE mark; le_bare has none.
    const std::string html = "<b>bo</b>ld";
    std::string le_marked("\xFF\xFE", 2), le_bare;
    for (char c : html) {
        le_marked += std::string{c, '\0'};
        le_bare += std::string{c, '\0'};
    }
    struct Case {
        const char *name;
        std::string data;
        bool ok;
        const char *buffer;
    };
    // A trailing NUL or U+0000 is accepted. The drop is refused for the 7-byte slice (the mark
    // plus two and a half units), for the 5 bytes that are neither valid UTF-8 nor of even length,
    // and for empty input.
    const std::vector<Case> cases = {
        {"UTF-8", html, true, "bo{BOLD}|ld"},
        {"UTF-8 with a closing NUL", html + std::string(1, '\0'), true, "bo{BOLD}|ld"},
        {"UCS-2 little-endian with mark", le_marked, true, "bo{BOLD}|ld"},
        {"UCS-2 little-endian with mark and closing U+0000", le_marked + std::string(2, '\0'), true,
         "bo{BOLD}|ld"},
        {"UCS-2 without mark", le_bare, true, "bo{BOLD}|ld"},
        {"odd-length UCS-2", le_marked.substr(0, 7), false, ""},
        {"neither UTF-8 nor UCS-2", std::string("\xC3(\xFF\xFF\xFF", 5), false, ""},
        {"empty", "", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gtk_qwhtml_clear_all(view);
        EXPECT_EQ(bool(drop(1, c.data)), c.ok);
        EXPECT_EQ(describe_buffer(view), c.buffer);
    }
}

TEST_F(Drops, PlainTextIsEscapedAndOtherTargetsFail)
{
    // The cursor goes between the brackets, so the drop lands there. Its markup characters stay
    // literal: the text and the description match because no format tags were made.
    gtk_qwhtml_append_markup(view, "[]", OPT_NO_TITLE);
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_offset(view->text_buffer, &at, 1);
    gtk_text_buffer_place_cursor(view->text_buffer, &at);
    EXPECT_TRUE(drop(5, "<b>not bold</b> & co"));
    EXPECT_EQ(buffer_text(view), "[<b>not bold</b> & co]");
    EXPECT_EQ(describe_buffer(view), "[<b>not bold</b> & co]");

    // Targets other than 0, 1 and 5 are refused whatever the bytes. Plain text that is not UTF-8,
    // or that is empty, is refused too, and nothing reaches the buffer.
    for (guint info : {2u, 3u, 4u, 9u})
        EXPECT_FALSE(drop(info, "text")) << info;
    EXPECT_FALSE(drop(5, "\xFF\xFE"));
    EXPECT_FALSE(drop(5, ""));
    EXPECT_EQ(buffer_text(view), "[<b>not bold</b> & co]");

    // A drop beyond the limit is cut at a character's start.
    std::string many;
    while (many.size() < 3 * QWHTML_PASTE_LIMIT)
        many += "\xC3\xA9";
    gtk_qwhtml_clear_all(view);
    EXPECT_TRUE(drop(5, "x" + many));
    // After the one-byte "x", every two-byte character starts at an odd offset. If the limit were
    // 10, byte 9 would be the first byte of the fifth character, so the cut falls back to 9 bytes:
    // "x" and four characters, which is "x" plus limit minus 2 bytes.
    EXPECT_EQ(buffer_text(view), "x" + many.substr(0, QWHTML_PASTE_LIMIT - 2));
    gtk_qwhtml_clear_all(view);
    // The escaped markup rebuilds the earlier text, so the read-only checks below can show that it
    // stays unchanged.
    gtk_qwhtml_append_markup(view, "[&lt;b&gt;not bold&lt;/b&gt; &amp; co]", OPT_NO_TITLE);

    // Once the view is read-only, both plain-text and URL drops are refused.
    gtk_qwhtml_set_editable(view, FALSE);
    EXPECT_FALSE(drop(5, "read-only"));
    EXPECT_FALSE(drop(0, "http://a.example/"));
    EXPECT_EQ(buffer_text(view), "[<b>not bold</b> & co]");
}

// ---- the real X server ---------------------------------------------------------------------

// xclip, run while the main loop serves the selections it asks for.
class XclipTest : public ::testing::Test
{
  protected:
    // Both views are real windows, so the selection traffic goes over the X server. The last
    // argument of show_view tells them apart: the display takes no paste or drop, while the input
    // box does.
    void SetUp() override
    {
        ensure_gtk();
        if (!g_find_program_in_path("xclip"))
            GTEST_SKIP() << "xclip is not installed";
        // Another test program's selection must not be what we read.
        display = show_view(360, 160, false);
        input = show_view(360, 120, true);
    }
    void TearDown() override
    {
        // Each xclip started by xclip_offer was spawned without reaping, so it is ended and reaped
        // here. The temporary files it read are then deleted.
        for (GPid pid : servers) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        for (const std::string &file : files)
            unlink(file.c_str());
        if (display.window)
            gtk_widget_destroy(display.window);
        if (input.window)
            gtk_widget_destroy(input.window);
        // This lets the destroyed windows finish going before the next test starts.
        pump_pending();
    }

    // Runs xclip to its end and returns what it wrote.
    std::string xclip_out(const std::string &selection, const std::string &target)
    {
        // args outlives argv, which points into it; data() gives the writable char pointers the
        // spawn call takes.
        std::vector<std::string> args = {"xclip", "-o", "-selection", selection, "-t", target};
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        GPid pid;
        gint out = -1;
        GError *error = nullptr;
        if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr,
                                      GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                                      nullptr, nullptr, &pid, nullptr, &out, nullptr, &error)) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
            return "";
        }
        // The pipe is made non-blocking so that reading inside pump_until never stalls the main
        // loop. xclip may be asking this very program for the selection, and a blocking read would
        // wait for an answer that only the loop can give.
        fcntl(out, F_SETFL, fcntl(out, F_GETFL) | O_NONBLOCK);
        std::string text;
        bool eof = false;
        pump_until([&] {
            char chunk[4096];
            ssize_t n;
            while ((n = read(out, chunk, sizeof chunk)) > 0)
                text.append(chunk, gsize(n));
            // read returns 0 only at the end of the output; -1 with nothing available yet keeps
            // the wait going.
            eof = n == 0;
            return eof;
        });
        EXPECT_TRUE(eof) << "xclip -o did not finish";
        close(out);
        // The kill covers an xclip that did not finish. The process was spawned without reaping,
        // so waitpid and g_spawn_close_pid clean it up.
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        g_spawn_close_pid(pid);
        return text;
    }

    // xclip keeps offering the bytes as target of the selection until the test ends.
    void xclip_offer(const std::string &selection, const std::string &target,
                     const std::string &bytes)
    {
        // The bytes go through a temporary file whose path xclip -i reads; the path is kept so
        // TearDown can delete it.
        char path[] = "/tmp/qw-clip-XXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        close(fd);
        files.push_back(path);
        // With -quiet, xclip stays in the foreground serving the selection until TearDown kills
        // it.
        std::vector<std::string> args = {"xclip",   "-quiet", "-i",   "-selection",
                                         selection, "-t",     target, path};
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        GPid pid;
        ASSERT_TRUE(
            g_spawn_async(nullptr, argv.data(), nullptr,
                          GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                      G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                          nullptr, nullptr, &pid, nullptr));
        // Offered once xclip answers for the target and the xclip of an earlier offer,
        // which may answer for the same target, has lost the selection and gone.
        std::vector<GPid> earlier;
        // The earlier servers leave servers, so only this one is killed in TearDown. The earlier
        // ones are expected to exit by themselves once they lose the selection.
        earlier.swap(servers);
        servers.push_back(pid);
        std::string targets;
        ASSERT_TRUE(pump_until([&] {
            // waitpid with WNOHANG returns the pid only for a process that has exited, and it
            // reaps that process as well.
            earlier.erase(std::remove_if(earlier.begin(), earlier.end(),
                                         [](GPid p) { return waitpid(p, nullptr, WNOHANG) == p; }),
                          earlier.end());
            // Each check runs a fresh xclip -o, which itself pumps the main loop while it waits.
            targets = xclip_out(selection, "TARGETS");
            return earlier.empty() && targets.find(target) != std::string::npos;
        })) << "xclip did not take the selection: "
            << targets;
    }

    // select_range puts the insert mark at to and the selection bound at from.
    void select(GtkQWHtml *view, int from, int to)
    {
        GtkTextIter a, b;
        gtk_text_buffer_get_iter_at_offset(view->text_buffer, &a, from);
        gtk_text_buffer_get_iter_at_offset(view->text_buffer, &b, to);
        gtk_text_buffer_select_range(view->text_buffer, &b, &a);
    }

    // Emits paste and waits for the input box to change.
    std::string paste_into_input(bool expect_change = true)
    {
        // Success is judged only by the description changing, so a paste that inserts nothing
        // shows up as a timeout. A case that expects no change waits 1.5 s instead of 10 s.
        std::string before = describe_buffer(input.view);
        g_signal_emit_by_name(input.view, "paste-clipboard");
        bool changed = pump_until([&] { return describe_buffer(input.view) != before; },
                                  expect_change ? 10000 : 1500);
        EXPECT_EQ(changed, expect_change);
        return describe_buffer(input.view);
    }

    // display and input are filled in SetUp. servers holds the xclip processes still serving
    // offers, and files holds their temporary inputs.
    ShownView display{}, input{};
    std::vector<GPid> servers;
    std::vector<std::string> files;
};

// The leading line break sits at offset 0, so "bold red" spans offsets 1 to 9 and offsets 10 to 13
// are "and".
const char BOLD_RED[] = "<br><b><font color=\"#ff0000\">bold red</font></b> and plain";

TEST_F(XclipTest, CopyFromADisplayPastesFormattedIntoAnInputBox)
{
    gtk_qwhtml_append_markup(display.view, BOLD_RED, OPT_NO_TITLE);
    // The range 1 to 15 is "bold red and p"; the paste keeps the formatting and splits at the end
    // of the bold red run.
    select(display.view, 1, 15);
    g_signal_emit_by_name(display.view, "copy-clipboard");
    // The cursor goes between the brackets so the paste is shown to land at the cursor.
    gtk_qwhtml_append_markup(input.view, "[]", OPT_NO_TITLE);
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_offset(input.view->text_buffer, &at, 1);
    gtk_text_buffer_place_cursor(input.view->text_buffer, &at);

    const char *pasted = "bold red{BOLD,FONT SIZE 3,FORECOLOR #ff0000}| and p{FONT SIZE 3}";
    EXPECT_EQ(paste_into_input(), std::string("[|") + pasted + "|]");
    // The copy is the texts of copy time; selecting elsewhere does not change it.
    select(display.view, 0, 3);
    gtk_qwhtml_clear_all(input.view);
    EXPECT_EQ(paste_into_input(), pasted);
}

TEST_F(XclipTest, OtherProgramsReadHtmlPlainTextAndHtmlFormat)
{
    gtk_qwhtml_append_markup(display.view, BOLD_RED, OPT_NO_TITLE);
    gtk_qwhtml_append_markup(display.view, "<hr>\xC3\xA9", OPT_NO_TITLE);
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(display.view->text_buffer, &start, &end);
    // Skipping the first character leaves out the leading line break, so html covers exactly what
    // the selection from offset 1 to the end copies.
    gtk_text_iter_forward_char(&start);
    std::string html = take(gtk_qwhtml_get_markup_range(display.view, &start, &end));
    ASSERT_NE(html.find("<b>"), std::string::npos) << html;
    select(display.view, 1, gtk_text_iter_get_offset(&end));
    g_signal_emit_by_name(display.view, "copy-clipboard");

    // The bytes as sent: UTF-16 in the machine's order after a byte-order mark, closed
    // by U+0000.
    std::string utf16("\xFF\xFE", 2);
    glong units = 0;
    gunichar2 *converted = g_utf8_to_utf16(html.c_str(), -1, nullptr, &units, nullptr);
    for (glong i = 0; i < units; i++)
        utf16 += std::string{char(converted[i] & 0xFF), char(converted[i] >> 8)};
    g_free(converted);
    utf16 += std::string(2, '\0');
    // gtk_clipboard_wait_for_contents runs the main loop while it waits, so this program can
    // answer its own request.
    GtkSelectionData *raw = gtk_clipboard_wait_for_contents(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), gdk_atom_intern("text/html", FALSE));
    ASSERT_NE(raw, nullptr);
    // Format 16 marks the data as 16-bit units.
    EXPECT_EQ(gtk_selection_data_get_format(raw), 16);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(gtk_selection_data_get_data(raw)),
                          gsize(gtk_selection_data_get_length(raw))),
              utf16);
    gtk_selection_data_free(raw);

    // xclip turns UTF-16 that begins with a byte-order mark into UTF-8, so what it prints
    // shows the mark was there; the closing U+0000 comes out as a NUL.
    EXPECT_EQ(xclip_out("clipboard", "text/html"), html + std::string(1, '\0'));
    // The plain-text target carries the plain export, with the rule as "---" between blank lines.
    EXPECT_EQ(xclip_out("clipboard", "UTF8_STRING"), "bold red and plain\n\n---\n\n\xC3\xA9");
    EXPECT_EQ(xclip_out("clipboard", "HTML Format"),
              take(qwhtml_html_format_build(html.c_str(), nullptr)));
    std::string targets = xclip_out("clipboard", "TARGETS");
    for (const char *t :
         {"text/html", "UTF8_STRING", "COMPOUND_TEXT", "STRING", "TEXT", "HTML Format"})
        EXPECT_NE(targets.find(t), std::string::npos) << t << " not in " << targets;
}

TEST_F(XclipTest, PastesWhatOtherProgramsOffer)
{
    struct Case {
        const char *name;
        const char *target;
        std::string bytes;
        const char *pasted; // nullptr: nothing is pasted
    };
    // The CR LF between the two elements comes out as a space between the italic and underlined
    // runs, as the LF in the first case does.
    const std::string html_format =
        take(qwhtml_html_format_build("<i>it</i>\r\n<u>un</u>", nullptr));
    // A null pasted value means the buffer must stay as it was. That covers offsets that clamp to
    // an empty fragment as well as offers that yield no fragment at all.
    const std::vector<Case> cases = {
        {"UTF-8 HTML", "text/html", "<b>b</b>\nx", "b{BOLD}| x"},
        {"HTML Format", "HTML Format", html_format, "it{ITALICS}| |un{UNDERLINE}"},
        {"HTML Format with EndFragment past the end", "HTML Format",
         at_body("999999", "<b>cut</b>"), "cut{BOLD}"},
        {"HTML Format without StartFragment", "HTML Format", "EndFragment:20\n<b>none</b>",
         nullptr},
        {"invalid UTF-8 HTML", "text/html", "\xC3(<b>x</b>", nullptr},
        {"UCS-2 HTML with a mark", "text/html", std::string("\xFF\xFE<\0u\0>\0w\0", 10),
         "w{UNDERLINE}"},
        {"big-endian UCS-2 HTML", "text/html", std::string("\xFE\xFF\0<\0u\0>\0w", 10),
         "w{UNDERLINE}"},
        {"UTF-16 HTML with an emoji", "text/html",
         std::string("\xFF\xFE<\0i\0>\0\x3D\xD8\x00\xDE", 12), "\xF0\x9F\x98\x80{ITALICS}"},
        {"odd-length UCS-2 HTML", "text/html", std::string("\xFF\xFE<\0u\0>", 7), nullptr},
        {"HTML Format with negative offsets", "HTML Format",
         "StartFragment:-50\nEndFragment:-1\n<b>x</b>", nullptr},
        {"HTML Format with a huge start", "HTML Format",
         "StartFragment:99999999999999999999\nEndFragment:99999999999999999999\n<b>x</b>", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gtk_qwhtml_clear_all(input.view);
        xclip_offer("clipboard", c.target, c.bytes);
        // A case that expects nothing gets the short wait.
        std::string got = paste_into_input(c.pasted != nullptr);
        EXPECT_EQ(got, c.pasted ? c.pasted : "");
    }
}

TEST_F(XclipTest, WithoutHtmlThePlainTextIsPastedEscaped)
{
    // xclip answers every target with its bytes, so the program that offers text alone is
    // this one.
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "<b>plain</b> & co", -1);
    // The paste lands after the italic "x" without taking its italics. It takes the bold switched
    // on at the cursor, and its tags stay literal text.
    gtk_qwhtml_append_markup(input.view, "<i>x</i>", OPT_NO_TITLE);
    // Plain text takes the cursor's format.
    g_signal_emit_by_name(input.view, "format_function_toggle", gint(QWHTML_FMT_BOLD));
    EXPECT_EQ(paste_into_input(), "x{ITALICS}|<b>plain</b> & co{BOLD}");
}

TEST_F(XclipTest, CutTakesTheSelectionOnlyFromAnInputBox)
{
    gtk_qwhtml_append_markup(display.view, "<i>shown</i> text", OPT_NO_TITLE);
    select(display.view, 0, 5);
    // Cutting in a display copies the selection but deletes nothing.
    g_signal_emit_by_name(display.view, "cut-clipboard");
    EXPECT_EQ(buffer_text(display.view), "shown text");
    EXPECT_EQ(xclip_out("clipboard", "UTF8_STRING"), "shown");

    gtk_qwhtml_append_markup(input.view, "keep <b>gone</b> keep", OPT_NO_TITLE);
    select(input.view, 5, 9);
    // In an input box the cut also deletes, leaving the two spaces that surrounded the removed
    // word.
    g_signal_emit_by_name(input.view, "cut-clipboard");
    EXPECT_EQ(buffer_text(input.view), "keep  keep");
    EXPECT_EQ(xclip_out("clipboard", "UTF8_STRING"), "gone");
    EXPECT_NE(xclip_out("clipboard", "text/html").find("<b>gone</b>"), std::string::npos);

    // A display takes no paste, and a copy without a selection leaves the clipboard.
    g_signal_emit_by_name(display.view, "paste-clipboard");
    // The display ignores the paste, so after a short wait its text is unchanged.
    pump_for(300);
    EXPECT_EQ(buffer_text(display.view), "shown text");
    // An empty selection (2 to 2) copies nothing, so the clipboard still holds "gone".
    select(display.view, 2, 2);
    g_signal_emit_by_name(display.view, "copy-clipboard");
    EXPECT_EQ(xclip_out("clipboard", "UTF8_STRING"), "gone");
}

TEST_F(XclipTest, AnInputBoxDestroyedBeforeTheAnswerIsLeftAlone)
{
    // The answer to the paste comes from the xclip process, so it can only arrive once the main
    // loop runs again.
    xclip_offer("clipboard", "text/html", "<b>late</b>");
    g_signal_emit_by_name(input.view, "paste-clipboard");
    // Nulling input.window keeps TearDown from destroying the window a second time.
    gtk_widget_destroy(input.window);
    input.window = nullptr;
    // The answer arrives for a destroyed view: nothing may touch it (ASan watches).
    pump_for(1000);
    // A new view pasting afterwards shows that clipboard pastes still work after the abandoned
    // request.
    xclip_offer("clipboard", "UTF8_STRING", "later");
    ShownView again = show_view(200, 80, true);
    g_signal_emit_by_name(again.view, "paste-clipboard");
    EXPECT_TRUE(pump_until([&] { return buffer_text(again.view) == "later"; }));
    // TearDown does not know about again, so it is destroyed here.
    gtk_widget_destroy(again.window);
}

TEST_F(XclipTest, LargeHostileHtmlIsPastedWithoutHanging)
{
    // Ten megabytes of unterminated tags and text: read, never a crash.
    std::string big;
    // Each 35-byte piece carries 8 bytes of text and leaves its last "<i" open, so the tags never
    // close.
    while (big.size() < 10u * 1024 * 1024)
        big += "<b><font color=\"#00ff00\">growing <i";
    xclip_offer("clipboard", "text/html", big);
    g_signal_emit_by_name(input.view, "paste-clipboard");
    // The test allows up to 120 s for the first text to appear; only the start and the size of the
    // result are checked.
    EXPECT_TRUE(pump_until(
        [&] { return gtk_text_buffer_get_char_count(input.view->text_buffer) > 0; }, 120000));
    std::string text = buffer_text(input.view);
    // buffer_text has the tags removed, so "growing growing " shows the first two pieces came
    // through as text.
    EXPECT_EQ(text.substr(0, 16), "growing growing ");
    // Only what lies within the limit: its text without the tags.
    EXPECT_LE(text.size(), QWHTML_PASTE_LIMIT);
    EXPECT_GT(text.size(), QWHTML_PASTE_LIMIT / 8);
}

TEST_F(XclipTest, PrimaryMiddleClickAndLosingTheSelection)
{
    gtk_qwhtml_append_markup(display.view, BOLD_RED, OPT_NO_TITLE);
    // Making a selection alone, with no copy, offers the text on PRIMARY.
    select(display.view, 1, 9);
    EXPECT_EQ(xclip_out("primary", "UTF8_STRING"), "bold red");
    // PRIMARY follows the selection as it is when asked.
    select(display.view, 10, 13);
    EXPECT_EQ(xclip_out("primary", "UTF8_STRING"), "and");
    select(display.view, 1, 9);

    // A middle click in the input box pastes at the pointer, with formatting.
    gtk_qwhtml_append_markup(input.view, "ab", OPT_NO_TITLE);
    // Layout must be finished before asking where offset 1 is drawn.
    settle(input.view);
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_offset(input.view->text_buffer, &at, 1);
    GdkRectangle place;
    gtk_text_view_get_iter_location(GTK_TEXT_VIEW(input.view), &at, &place);
    gint wx, wy;
    // The point is one pixel right of the left edge of "b" and halfway down its line, in the text
    // window's coordinates, where the simulated click is delivered.
    gtk_text_view_buffer_to_window_coords(GTK_TEXT_VIEW(input.view), GTK_TEXT_WINDOW_TEXT,
                                          place.x + 1, place.y + place.height / 2, &wx, &wy);
    GdkWindow *text_window =
        gtk_text_view_get_window(GTK_TEXT_VIEW(input.view), GTK_TEXT_WINDOW_TEXT);
    // A button 2 press and release make a middle click. The paste goes where the click is, between
    // "a" and "b", and keeps the formatting.
    ASSERT_TRUE(
        gdk_test_simulate_button(text_window, wx, wy, 2, GdkModifierType(0), GDK_BUTTON_PRESS));
    gdk_test_simulate_button(text_window, wx, wy, 2, GdkModifierType(0), GDK_BUTTON_RELEASE);
    // The paste arrives through the main loop, so the test waits for the text to grow beyond "ab".
    EXPECT_TRUE(pump_until([&] { return buffer_text(input.view).size() > 2; }));
    EXPECT_EQ(describe_buffer(input.view), "a|bold red{BOLD,FONT SIZE 3,FORECOLOR #ff0000}|b");

    // Selecting in another view of this program takes the highlight from the display...
    EXPECT_TRUE(gtk_text_buffer_get_has_selection(display.view->text_buffer));
    select(input.view, 0, 2);
    EXPECT_FALSE(gtk_text_buffer_get_has_selection(display.view->text_buffer));
    EXPECT_EQ(xclip_out("primary", "UTF8_STRING"), "ab");

    // ...and so does another program's selection.
    select(display.view, 1, 9);
    EXPECT_TRUE(gtk_text_buffer_get_has_selection(display.view->text_buffer));
    // xclip taking PRIMARY from this program has to clear the display's highlight, which happens
    // as the main loop handles the loss.
    xclip_offer("primary", "UTF8_STRING", "elsewhere");
    EXPECT_TRUE(
        pump_until([&] { return !gtk_text_buffer_get_has_selection(display.view->text_buffer); }));
}

TEST_F(XclipTest, TheTextViewsOwnPrimaryHandlingIsGone)
{
    // A selection made in a shown view is answered with HTML, which the buffer's own
    // PRIMARY handling does not offer.
    gtk_qwhtml_append_markup(display.view, BOLD_RED, OPT_NO_TITLE);
    // Offsets 1 to 9 select "bold red".
    select(display.view, 1, 9);
    GtkTextIter start, end;
    gtk_text_buffer_get_selection_bounds(display.view->text_buffer, &start, &end);
    std::string html = take(gtk_qwhtml_get_markup_range(display.view, &start, &end));
    ASSERT_NE(html.find("<b>"), std::string::npos) << html;
    // xclip prints the UTF-16 answer, mark and all, as UTF-8.
    EXPECT_EQ(xclip_out("primary", "text/html"), html + std::string(1, '\0'));
}

// ---- real drags ---------------------------------------------------------------------------

// A drag with the real pointer (XTest through xdotool) from a little source window of this
// program onto an input box: the whole drop path, motion, drop, data and finish, over X.
class RealDrag : public ::testing::Test
{
  protected:
    // The input box sits at 400,300 and the 80x60 source box at 40,300, so the path between them
    // stays on screen. The source must be mapped, and given a further 200 ms, before xdotool moves
    // the pointer.
    void SetUp() override
    {
        ensure_gtk();
        if (!g_find_program_in_path("xdotool"))
            GTEST_SKIP() << "xdotool is not installed";
        input = show_view(300, 120, true);
        gtk_window_move(GTK_WINDOW(input.window), 400, 300);
        source = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWidget *box = gtk_event_box_new();
        gtk_widget_set_size_request(box, 80, 60);
        gtk_container_add(GTK_CONTAINER(source), box);
        gtk_window_move(GTK_WINDOW(source), 40, 300);
        g_signal_connect(box, "drag-data-get", G_CALLBACK(give_data), this);
        g_signal_connect(box, "drag-end", G_CALLBACK(ended), this);
        gtk_widget_show_all(source);
        pump_until([&] { return gtk_widget_get_mapped(box); });
        pump_for(200);
        // box is kept so that drag can make it the drag source on each call.
        this->box = box;
    }
    void TearDown() override
    {
        if (source)
            gtk_widget_destroy(source);
        if (input.window)
            gtk_widget_destroy(input.window);
        pump_pending();
    }

    // The callback answers in whichever target the drop asked for, with the current drag's bytes
    // in 8-bit format.
    static void give_data(GtkWidget *, GdkDragContext *, GtkSelectionData *data, guint, guint,
                          gpointer self)
    {
        RealDrag *test = static_cast<RealDrag *>(self);
        gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                               reinterpret_cast<const guchar *>(test->bytes.data()),
                               gint(test->bytes.size()));
    }
    // drag waits for this count to rise to know that the drag is over.
    static void ended(GtkWidget *, GdkDragContext *, gpointer self)
    {
        static_cast<RealDrag *>(self)->drags_ended++;
    }

    // The arguments are joined with spaces and no quoting, which holds for the numbers and words
    // passed here. The pause lets GTK handle the resulting X events.
    void xdotool(const std::vector<std::string> &args)
    {
        std::string line = "xdotool";
        for (const std::string &a : args)
            line += " " + a;
        ASSERT_TRUE(g_spawn_command_line_sync(line.c_str(), nullptr, nullptr, nullptr, nullptr));
        pump_for(120);
    }

    // Drags from the source window to the middle of the input box and lets go.
    void drag(const char *target, const std::string &data)
    {
        bytes = data;
        GtkTargetEntry entry = {const_cast<char *>(target), 0, 0};
        // Setting the source again replaces its single target, so each drag offers only the target
        // under test.
        gtk_drag_source_set(box, GDK_BUTTON1_MASK, &entry, 1, GDK_ACTION_COPY);
        gint sx, sy, dx, dy;
        // The on-screen origins come from the GTK 2 widget->window field.
        gdk_window_get_origin(box->window, &sx, &sy);
        gdk_window_get_origin(GTK_WIDGET(input.view)->window, &dx, &dy);
        // The drag starts at the centre of the 80x60 box and ends 100,40 into the 300x120 input
        // view.
        sx += 40, sy += 30, dx += 100, dy += 40;
        int before = drags_ended;
        xdotool({"mousemove", std::to_string(sx), std::to_string(sy)});
        xdotool({"mousedown", "1"});
        // The pointer moves in integer sixths of the distance, so step 6 lands exactly on dx,dy.
        // Going from x 80 to x 500, for example, each step moves 70 pixels, and every stop gives
        // the drop target a motion event.
        for (int step = 1; step <= 6; step++)
            xdotool({"mousemove", std::to_string(sx + (dx - sx) * step / 6),
                     std::to_string(sy + (dy - sy) * step / 6)});
        xdotool({"mouseup", "1"});
        // The source's drag-end ends the wait, and a short pump afterwards lets the drop's data
        // finish arriving.
        EXPECT_TRUE(pump_until([&] { return drags_ended > before; })) << "the drag never ended";
        pump_for(100);
    }

    ShownView input{};
    GtkWidget *source = nullptr;
    GtkWidget *box = nullptr;
    std::string bytes;
    int drags_ended = 0;
};

TEST_F(RealDrag, LinksHtmlAndTextAreDropped)
{
    // The data is the FF FE mark followed by each ASCII byte with a zero byte after it, which is
    // little-endian UCS-2.
    std::string ucs2("\xFF\xFE", 2);
    for (char c : std::string("<i>sl</i>ant"))
        ucs2 += std::string{c, '\0'};
    struct Case {
        const char *name;
        const char *target;
        std::string data;
        const char *buffer;
    };
    // _NETSCAPE_URL is read as a URL list, like text/uri-list. UTF8_STRING is not taken as a drop,
    // so the buffer stays empty.
    const std::vector<Case> cases = {
        {"a URL with its title", "text/uri-list", "http://q.example/\r\nQ page",
         "Q page{LINK=http://q.example/}"},
        {"a URL list whose second entry is no URL keeps the first", "_NETSCAPE_URL",
         "http://a.example/\nA\nnews:x\nX", "A{LINK=http://a.example/}"},
        {"UCS-2 HTML with a mark", "text/html", ucs2, "sl{ITALICS}|ant"},
        {"plain text, escaped", "text/plain", "<b>as typed</b>", "<b>as typed</b>"},
        {"UTF8_STRING is not taken", "UTF8_STRING", "refused", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gtk_qwhtml_clear_all(input.view);
        drag(c.target, c.data);
        EXPECT_EQ(describe_buffer(input.view), c.buffer);
    }
}

TEST_F(RealDrag, TheDropGoesToTheCursorNotThePointer)
{
    // The cursor sits between the brackets while the pointer lets go to the right of "]", so "[x &
    // y]" shows that the drop follows the cursor.
    gtk_qwhtml_append_markup(input.view, "[]", OPT_NO_TITLE);
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_offset(input.view->text_buffer, &at, 1);
    gtk_text_buffer_place_cursor(input.view->text_buffer, &at);
    drag("text/plain", "x & y"); // let go in the middle of the box, right of "]"
    EXPECT_EQ(buffer_text(input.view), "[x & y]");

    // A display takes no drop.
    ShownView display = show_view(300, 120, false);
    // The display takes the input box's place on screen. Assigning it to input makes TearDown
    // destroy it.
    gtk_window_move(GTK_WINDOW(display.window), 400, 300);
    gtk_widget_destroy(input.window);
    input = display;
    pump_for(200);
    drag("text/plain", "refused");
    EXPECT_EQ(buffer_text(input.view), "");
}

} // namespace
