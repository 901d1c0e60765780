/*
 * Tests the log viewer: how log file names are parsed and rows ordered, the View logs window
 * log_viewer_open builds over an account's chats and ims folders, and the windows log_viewer_show
 * opens for one log. The Viewer fixture starts the app in a temporary folder with the account Kim
 * and a connection that points at it. The helpers read the list's tree model, pick the kind combo,
 * rows and buttons, and count visible top-level windows by title. Further tests cover deleting and
 * clearing logs, escaped names written by the writer, big logs filled in after their window shows,
 * formats and smiley pictures in a read-back log, pending logs written before listing, and the
 * word search with its first match selected.
 */
#include "accounts/account.h"
#include "conversation/chat_cont.h"
#include "conversation/display.h"
#include "irc/connection.h"
#include "logging/log_paths.h"
#include "logging/log_writer.h"
#include "logviewer/log_viewer.h"
#include "markup/irc_codes.h"
#include "qw_test.h"
#include "qwhtml/gtkqwhtml.h"
#include "qwhtml/smiley_limits.h"
#include "runtime/app_state.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <vector>

namespace
{

// One line of the viewer list as its three text columns: kind, decoded name and date as
// day/month/year.
struct Row {
    std::string type, name, date;
    bool operator==(const Row &o) const
    {
        return type == o.type && name == o.name && date == o.date;
    }
};

// Lets gtest print rows when a comparison fails.
std::ostream &operator<<(std::ostream &out, const Row &r)
{
    return out << "(" << r.type << ", " << r.name << ", " << r.date << ")";
}

GtkTreeView *viewer_tree()
{
    return GTK_TREE_VIEW(
        find_widget(log_viewer_window(), [](GtkWidget *w) { return GTK_IS_TREE_VIEW(w); }));
}

std::vector<Row> shown_rows()
{
    std::vector<Row> rows;
    // Columns 0 to 2 are read as strings; gtk_tree_model_get hands back copies, which are freed
    // after the row is built.
    GtkTreeModel *model = gtk_tree_view_get_model(viewer_tree());
    GtkTreeIter it;
    for (bool ok = gtk_tree_model_get_iter_first(model, &it); ok;
         ok = gtk_tree_model_iter_next(model, &it)) {
        gchar *t, *n, *d;
        gtk_tree_model_get(model, &it, 0, &t, 1, &n, 2, &d, -1);
        rows.push_back({t, n, d});
        g_free(t);
        g_free(n);
        g_free(d);
    }
    return rows;
}

void show_kind(const char *kind)
{
    GtkWidget *combo =
        find_widget(log_viewer_window(), [](GtkWidget *w) { return GTK_IS_COMBO_BOX(w); });
    // Index 1 shows IMs and index 0 chats; any other kind falls back to chats.
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), std::string(kind) == "IM" ? 1 : 0);
}

void select_row(int index)
{
    GtkTreePath *path = gtk_tree_path_new_from_indices(index, -1);
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(viewer_tree()), path);
    gtk_tree_path_free(path);
}

void click(const char *label)
{
    GtkWidget *button = find_button(log_viewer_window(), label);
    ASSERT_NE(button, nullptr) << label;
    gtk_button_clicked(GTK_BUTTON(button));
}

int count_windows_titled(const std::string &title)
{
    int n = 0;
    GList *all = gtk_window_list_toplevels();
    for (GList *l = all; l; l = l->next) {
        const char *t = gtk_window_get_title(GTK_WINDOW(l->data));
        // Only visible windows count, so a window that was merely hidden does not.
        if (t && title == t && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            ++n;
    }
    g_list_free(all);
    return n;
}

// The account "Kim" with its log folders, and a connection of it.
class Viewer : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        start_app_in(dir_);
        account_ = account_new();
        account_->nick = "Kim";
        // The connection only borrows the account; account_ is declared before conn_, so it is
        // destroyed after it.
        conn_.account = account_.get();
        log_folders_create("Kim");
    }
    void TearDown() override
    {
        // The viewer is one shared window, so destroying it here means the next test starts
        // without one.
        if (GtkWidget *w = log_viewer_window())
            gtk_widget_destroy(w);
    }
    void write_log(const char *kind, const std::string &file, const std::string &text)
    {
        write_file(dir_.file("logs/Kim/" + std::string(kind) + "/" + file), text);
    }

    TempProgramDir dir_;
    std::unique_ptr<Account> account_;
    Connection conn_;
};

} // namespace

TEST(LogFileNames, AreParsedFromTheRight)
{
    struct Case {
        const char *file;
        bool listed;
        const char *name, *day, *month, *year;
    };
    // The date is the last three fields before the .html ending and the name is everything before
    // them, so "a.b.c.07.03.06.HTML" gives "a.b.c". "%2E%2E" is not how the writer escapes ".."
    // (that is "%2E."), so it is refused, and "..07.03.06.html" leaves the name "." and is refused
    // too.
    const Case cases[] = {
        {"lobby.07.03.06.html", true, "lobby", "07", "03", "06"},
        {"a.b.07.03.06.html", true, "a.b", "07", "03", "06"},
        {"a.b.c.07.03.06.HTML", true, "a.b.c", "07", "03", "06"},
        {"%2E..01.02.03.html", true, "..", "01", "02", "03"},
        {"%2E%2E.01.02.03.html", false, "", "", "", ""},
        {"a%2Fb.01.02.03.html", true, "a/b", "01", "02", "03"},
        {"07.03.06.html", false, "", "", "", ""},
        {"lobby.07.03.06.txt", false, "", "", "", ""},
        {"lobby.07.03.06.html.bak", false, "", "", "", ""},
        {"lobby", false, "", "", "", ""},
        {".07.03.06.html", false, "", "", "", ""},
        {"a%zz.07.03.06.html", false, "", "", "", ""},
        {"..07.03.06.html", false, "", "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::optional<LogFileName> parsed = log_parse_file_name(c.file);
        ASSERT_EQ(parsed.has_value(), c.listed);
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->name, c.name);
        EXPECT_EQ(parsed->day, c.day);
        EXPECT_EQ(parsed->month, c.month);
        EXPECT_EQ(parsed->year, c.year);
    }
}

TEST(LogFileNames, RowsAreOrderedByNameWithoutCaseThenOldestFirst)
{
    struct Case {
        const char *name_a, *date_a, *name_b, *date_b;
        int sign;
    };
    // Names compare without case; equal names then compare by year, month and day as numbers, so
    // "10/03/06" comes after "9/03/06", and a date that cannot be read ties.
    const Case cases[] = {
        {"abc", "01/01/06", "ABD", "01/01/01", -1},
        {"Lobby", "01/01/06", "lobby", "01/01/06", 0},
        {"lobby", "31/12/05", "lobby", "01/01/06", -1},
        {"lobby", "02/03/06", "lobby", "01/04/06", -1},
        {"lobby", "09/03/06", "lobby", "10/03/06", -1},
        {"lobby", "10/03/06", "lobby", "9/03/06", 1},
        {"lobby", "x", "lobby", "01/01/06", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name_a) + " " + c.date_a + " / " + c.name_b + " " + c.date_b);
        const int r = log_row_compare(c.name_a, c.date_a, c.name_b, c.date_b);
        // (r > 0) - (r < 0) turns any result into -1, 0 or 1, and the reversed call checks that
        // swapping the rows flips the sign.
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
        const int back = log_row_compare(c.name_b, c.date_b, c.name_a, c.date_a);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign);
    }
}

TEST_F(Viewer, ListsChatsInOrderAndSwitchesToIms)
{
    write_log("chats", "lobby.01.04.06.html", "x");
    write_log("chats", "lobby.07.03.06.html", "x");
    write_log("chats", "Lobby.02.03.07.html", "x");
    write_log("chats", "a.b.07.03.06.html", "x");
    write_log("chats", "Zed.01.01.01.html", "x");
    // This one has too few date fields and the next has the wrong ending, so neither is listed.
    write_log("chats", "short.06.html", "x");
    write_log("chats", "notes.07.03.06.txt", "x");
    write_log("ims", "ann.07.03.06.html", "x");
    log_viewer_open(&conn_, nullptr);
    GtkWidget *window = log_viewer_window();
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "View logs");
    // Names sort without case, and the three lobby rows run oldest first: 07/03/06, 01/04/06, then
    // 02/03/07.
    EXPECT_EQ(shown_rows(), (std::vector<Row>{{"Chat", "a.b", "07/03/06"},
                                              {"Chat", "lobby", "07/03/06"},
                                              {"Chat", "lobby", "01/04/06"},
                                              {"Chat", "Lobby", "02/03/07"},
                                              {"Chat", "Zed", "01/01/01"}}));
    show_kind("IM");
    EXPECT_EQ(shown_rows(), (std::vector<Row>{{"IM", "ann", "07/03/06"}}));
    show_kind("Chat");
    EXPECT_EQ(shown_rows().size(), 5u);
}

TEST_F(Viewer, EmptyFoldersGiveAnEmptyListAndAMissingOneSaysNoLogs)
{
    DialogRecorder dialogs;
    log_viewer_open(&conn_, nullptr);
    ASSERT_NE(log_viewer_window(), nullptr);
    EXPECT_TRUE(shown_rows().empty());
    // Events are pumped so a dialog raised later from the main loop would still be seen.
    pump_for(100);
    EXPECT_TRUE(dialogs.seen().empty());

    // An empty folder only lists nothing; a missing chats folder makes the viewer refuse to open
    // and say so.
    ASSERT_EQ(rmdir(dir_.file("logs/Kim/chats").c_str()), 0);
    log_viewer_open(&conn_, nullptr);
    EXPECT_EQ(log_viewer_window(), nullptr);
    ASSERT_EQ(dialogs.seen().size(), 1u);
    EXPECT_EQ(dialogs.seen()[0].title, "No logs");
    EXPECT_EQ(dialogs.seen()[0].text.rfind("There are no logs for this account.", 0), 0u);
}

TEST_F(Viewer, ARoomWithADotIsListedAndOpened)
{
    write_log("chats", "a.b.07.03.06.html", "<br><b>hello</b> there");
    log_viewer_open(&conn_, nullptr);
    EXPECT_EQ(shown_rows(), (std::vector<Row>{{"Chat", "a.b", "07/03/06"}}));
    select_row(0);
    click("View selected log");
    GtkWidget *shown = find_window_titled("Chat log of a.b");
    ASSERT_NE(shown, nullptr);
    GtkWidget *view = find_widget(shown, [](GtkWidget *w) { return GTK_IS_QWHTML(w); });
    // The <br> becomes a newline and the bold tag adds no text of its own.
    EXPECT_EQ(view_text(view), "\nhello there");
    gtk_widget_destroy(shown);
}

TEST_F(Viewer, RowActivationViewsTheLog)
{
    write_log("ims", "ann.07.03.06.html", "<br>private words");
    log_viewer_open(&conn_, nullptr);
    show_kind("IM");
    select_row(0); // as the first click of a double click does
    GtkTreePath *path = gtk_tree_path_new_from_indices(0, -1);
    // Activation goes through the tree view's row-activated signal on the first column, as a
    // double click does.
    gtk_tree_view_row_activated(viewer_tree(), path, gtk_tree_view_get_column(viewer_tree(), 0));
    gtk_tree_path_free(path);
    GtkWidget *shown = find_window_titled("IM log of ann");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(view_text(find_widget(shown, [](GtkWidget *w) { return GTK_IS_QWHTML(w); })),
              "\nprivate words");
    gtk_widget_destroy(shown);
}

TEST_F(Viewer, DeleteRemovesTheFileAndTheRow)
{
    write_log("chats", "lobby.07.03.06.html", "x");
    write_log("chats", "lobby.08.03.06.html", "y");
    log_viewer_open(&conn_, nullptr);
    // Row 0 is the older log, 07/03/06.
    select_row(0);
    click("Delete selected log");
    EXPECT_EQ(shown_rows(), (std::vector<Row>{{"Chat", "lobby", "08/03/06"}}));
    struct stat st;
    EXPECT_NE(stat(dir_.file("logs/Kim/chats/lobby.07.03.06.html").c_str(), &st), 0);
    EXPECT_EQ(stat(dir_.file("logs/Kim/chats/lobby.08.03.06.html").c_str(), &st), 0);
    // Nothing is selected any more: viewing opens nothing.
    click("View selected log");
    EXPECT_EQ(count_windows_titled("Chat log of lobby"), 0);
}

TEST_F(Viewer, AFileGoneSinceTheListingGivesTheErrorDialogs)
{
    DialogRecorder dialogs;
    write_log("chats", "lobby.07.03.06.html", "x");
    log_viewer_open(&conn_, nullptr);
    // The file goes after the listing, so its row stays while the file is missing.
    unlink(dir_.file("logs/Kim/chats/lobby.07.03.06.html").c_str());
    select_row(0);
    click("View selected log");
    click("Delete selected log");
    ASSERT_EQ(dialogs.seen().size(), 2u);
    EXPECT_EQ(dialogs.seen()[0].title, "(Error) Unable to open log");
    EXPECT_EQ(dialogs.seen()[0].text.rfind("Unable to open log - error accessing file.", 0), 0u);
    EXPECT_EQ(dialogs.seen()[1].title, "(Error) Unable to delete log");
    // A failed delete leaves its row in the list.
    EXPECT_EQ(shown_rows().size(), 1u);
}

TEST_F(Viewer, BinaryAndBrokenFilesAreShownWithoutHarm)
{
    std::string bytes = "<br>start\xff\xfe";
    // The explicit length of 12 keeps the NUL bytes in the string.
    bytes += std::string("\0\0mid\x01\x80<FONT", 12);
    bytes += "\n<br>second line\n";
    write_log("chats", "bin.01.01.01.html", bytes);
    GtkQWHtml *view = log_viewer_show("Kim", "Chat", "bin", "01/01/01", nullptr);
    ASSERT_NE(view, nullptr);
    const std::string text = view_text(GTK_WIDGET(view));
    // Whatever the bytes, the shown text must be valid UTF-8, and the text on both sides of the
    // bad bytes must still show.
    EXPECT_TRUE(g_utf8_validate(text.c_str(), -1, nullptr));
    EXPECT_NE(text.find("start"), std::string::npos);
    EXPECT_NE(text.find("second line"), std::string::npos);
    // log_viewer_show returns the view inside its own window; destroying the toplevel closes that
    // window.
    gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view)));
}

TEST_F(Viewer, OpeningTwiceLeavesOneWindow)
{
    log_viewer_open(&conn_, nullptr);
    GtkWidget *first = log_viewer_window();
    // A second open must leave one visible View logs window, whether it reuses or replaces the
    // first.
    log_viewer_open(&conn_, nullptr);
    EXPECT_NE(log_viewer_window(), nullptr);
    EXPECT_EQ(count_windows_titled("View logs"), 1);
    (void)first;
}

TEST_F(Viewer, HostileNamesWrittenByTheWriterAreListedAndOpenedUnderTheirNames)
{
    const std::vector<std::string> names = {
        "..", "../../x", "a\\b", "a/b", "100%", ".hidden", std::string("nul\0x", 5), "a.b"};
    log_set_clock([] { return std::time_t(1141732800); }); // 7 March 2006, noon UTC
    for (const std::string &name : names) {
        // Each name is written through the writer under the fixed clock, so every file has the
        // same date and only the escaped names tell them apart.
        LogBuffer *log = log_buffer_new(name, "Kim", false);
        log_buffer_append(log, "<br>text of " + log_name_component(name));
        ASSERT_TRUE(log_buffer_flush(log));
        log->closed = true;
    }
    log_set_clock(nullptr);
    log_viewer_open(&conn_, nullptr);
    const std::vector<Row> rows = shown_rows();
    ASSERT_EQ(rows.size(), names.size());
    for (const std::string &name : names) {
        SCOPED_TRACE(testing::PrintToString(name));
        // The list shows a NUL as "?" (a text cannot hold it); the file is found all the same.
        std::string shown = name;
        std::replace(shown.begin(), shown.end(), '\0', '?');
        auto row =
            std::find_if(rows.begin(), rows.end(), [&](const Row &r) { return r.name == shown; });
        ASSERT_NE(row, rows.end());
        // log_viewer_show takes the raw name, NUL included, and finds the escaped file from it.
        GtkQWHtml *view = log_viewer_show("Kim", row->type, name, row->date, nullptr);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view_text(GTK_WIDGET(view)), "\ntext of " + log_name_component(name));
        gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view)));
        // And through the list's own button.
        select_row(int(row - rows.begin()));
        click("View selected log");
        GtkWidget *window = find_window_titled("Chat log of " + shown);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(view_text(find_widget(window, [](GtkWidget *w) { return GTK_IS_QWHTML(w); })),
                  "\ntext of " + log_name_component(name));
        gtk_widget_destroy(window);
    }
}

TEST_F(Viewer, ClearingAllDeletesEveryLogOnOkAndNothingOnCancel)
{
    write_log("chats", "lobby.07.03.06.html", "x");
    write_log("ims", "ann.07.03.06.html", "y");
    const std::string question = "Are you /SURE/ you want to clear all the logs this account owns?";
    {
        DialogRecorder cancel;
        // No answer is given for the question, so the dialog is not confirmed and the log
        // survives.
        log_clear_all(&conn_, nullptr);
        ASSERT_TRUE(cancel.saw(question));
    }
    struct stat st;
    EXPECT_EQ(stat(dir_.file("logs/Kim/chats/lobby.07.03.06.html").c_str(), &st), 0);
    {
        DialogRecorder ok({{question, GTK_RESPONSE_OK}});
        log_clear_all(&conn_, nullptr);
        ASSERT_TRUE(ok.saw(question));
    }
    EXPECT_NE(stat(dir_.file("logs/Kim/chats/lobby.07.03.06.html").c_str(), &st), 0);
    EXPECT_NE(stat(dir_.file("logs/Kim/ims/ann.07.03.06.html").c_str(), &st), 0);
    // Only the files are deleted; the chats and ims folders remain.
    EXPECT_EQ(stat(dir_.file("logs/Kim/chats").c_str(), &st), 0);
    EXPECT_EQ(stat(dir_.file("logs/Kim/ims").c_str(), &st), 0);
    // The account file is not a log.
    EXPECT_EQ(stat(dir_.file("conf.lnk").c_str(), &st), 0);
}

TEST_F(Viewer, ABigLogShowsItsStartAtOnceAndTheRestFollows)
{
    std::string log;
    // 3000 lines are enough for the view to fill in pieces: the start is there when
    // log_viewer_show returns and the end arrives through the main loop.
    for (int i = 0; i < 3000; i++)
        log += "<br><b>nick</b> says: line " + std::to_string(i) + " of a long day";
    write_log("chats", "big.07.03.06.html", log);
    GtkQWHtml *view = log_viewer_show("Kim", "Chat", "big", "07/03/06", nullptr);
    ASSERT_NE(view, nullptr);
    EXPECT_NE(view_text(GTK_WIDGET(view)).find("line 0 of a long day"), std::string::npos);
    ASSERT_TRUE(pump_until(
        [&] { return view_text(GTK_WIDGET(view)).find("line 2999 of") != std::string::npos; }));
    // Every fragment once, in order.
    const std::string text = view_text(GTK_WIDGET(view));
    size_t at = 0;
    for (int i = 0; i < 3000; i++) {
        const size_t found = text.find("line " + std::to_string(i) + " of", at);
        ASSERT_NE(found, std::string::npos) << i;
        // Searching from one past each hit requires the lines in order, and the check after the
        // loop rules out a second copy of the last line.
        at = found + 1;
    }
    EXPECT_EQ(text.find("line 2999 of", at), std::string::npos);
    gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view)));
}

TEST_F(Viewer, ClosingABigLogWhileItFillsEndsTheFilling)
{
    std::string log;
    for (int i = 0; i < 20000; i++)
        log += "<br>fragment " + std::to_string(i);
    write_log("chats", "big.07.03.06.html", log);
    GtkQWHtml *view = log_viewer_show("Kim", "Chat", "big", "07/03/06", nullptr);
    ASSERT_NE(view, nullptr);
    // The end is not shown yet, so the filling is still running when the window is destroyed.
    EXPECT_EQ(view_text(GTK_WIDGET(view)).find("fragment 19999"), std::string::npos);
    gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    pump_for(300); // the filling finds its view gone and stops, touching nothing
    EXPECT_EQ(count_windows_titled("Chat log of big"), 0);
}

namespace
{

std::time_t march_7_2006()
{
    return 1141732800; // noon
}

// The names of the tags on the character at the start of the first "text". "FONT SIZE 3"
// is the normal size (the parser writes it back when a FONT tag closes): it shows nothing.
std::vector<std::string> tags_at(GtkQWHtml *view, const std::string &text)
{
    const std::string all = view_text(GTK_WIDGET(view));
    const size_t at = all.find(text);
    if (at == std::string::npos)
        return {"(missing " + text + ")"};
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_offset(
        view->text_buffer, &iter, int(g_utf8_pointer_to_offset(all.c_str(), all.c_str() + at)));
    std::vector<std::string> names;
    GSList *tags = gtk_text_iter_get_tags(&iter);
    for (GSList *l = tags; l; l = l->next) {
        gchar *name = nullptr;
        g_object_get(l->data, "name", &name, nullptr);
        // Tags without a name are listed under one placeholder.
        if (!name || std::string(name) != "FONT SIZE 3")
            names.push_back(name ? name : "(anonymous)");
        g_free(name);
    }
    g_slist_free(tags);
    // Sorted so the two lists compare regardless of the order of the tags.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// A message whose formats run to its end must not carry them into the next ones when its
// log is read back: the viewer shows each message as the conversation showed it.
TEST_F(Viewer, AMessagesFormatsEndWithItInTheLog)
{
    log_set_clock(march_7_2006);
    using namespace irc_code;
    auto c = [](char code) { return std::string(1, code); };
    const struct {
        const char *what;
        std::string body;
    } bodies[] = {
        {"strike-through", c(STRIKE) + "gone"},
        {"font size", c(FONT_SIZE) + "6" + c(PARAM_END) + "big"},
        {"text colour and background", c(COLOR) + "4,8red on yellow"},
        {"own text colour", c(TEXT_COLOR) + "#00ff00" + c(PARAM_END) + "green"},
        {"own font face", c(FONT_FACE) + "Courier" + c(PARAM_END) + "mono"},
        {"own background", c(BACKGROUND) + "ffff00" + c(BACKGROUND_END) + "yellow"},
        {"bold, italic and underline", c(BOLD) + c(ITALIC_COMMON) + c(UNDERLINE) + "loud"},
        {"everything at once", c(BOLD) + c(STRIKE) + c(FONT_SIZE) + "6" + c(PARAM_END) + c(COLOR) +
                                   "4,8" + c(TEXT_COLOR) + "#00ff00" + c(PARAM_END) + "all"},
    };
    for (const auto &b : bodies) {
        SCOPED_TRACE(b.what);
        // Each pass opens a fresh private conversation with bob, and it must have a log.
        account_->auto_logging = true;
        ChatCont *cont = chat_cont_open_private("bob", &conn_);
        ASSERT_NE(cont->log, nullptr);
        chat_cont_show_message(cont, "bob", "plain before");
        chat_cont_show_message(cont, "bob", b.body);
        chat_cont_show_message(cont, "bob", "plain after");
        gtk_widget_destroy(cont->root); // the log is closed and written
        GtkQWHtml *view = log_viewer_show("Kim", "IM", "bob", "07/03/06", nullptr);
        ASSERT_NE(view, nullptr);
        // The line after the formatted message must carry the same tags as the line before it.
        EXPECT_EQ(tags_at(view, "plain after"), tags_at(view, "plain before"));
        gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view)));
        // The file is removed so the next body starts a new log for the same day.
        unlink(dir_.file("logs/Kim/ims/bob.07.03.06.html").c_str());
    }
    log_set_clock(nullptr);
}

// A log full of smiley codes: a bounded number of pictures, the rest as their codes, and
// the live conversations' smileys untouched by it.
TEST_F(Viewer, AViewedLogShowsBoundedPicturesOutsideTheLiveBudget)
{
    std::string log;
    for (int i = 0; i < 5000; i++)
        log += "<br>:) :(";
    write_log("chats", "smiles.07.03.06.html", log);
    // The live burst counter is zeroed first, so the check of zero below shows the viewer never
    // adds to it.
    qwhtml_smiley_burst_reset();
    GtkQWHtml *view = log_viewer_show("Kim", "Chat", "smiles", "07/03/06", nullptr);
    ASSERT_NE(view, nullptr);
    auto count = [](const std::string &text, const std::string &what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    // Every code is still there once the log is in, as a picture or as text.
    EXPECT_TRUE(
        pump_until([&] { return count(view_text_with_pictures(GTK_WIDGET(view)), ":(") == 5000; }));
    const std::string text = view_text_with_pictures(GTK_WIDGET(view));
    EXPECT_EQ(count(text, ":)"), 5000u);
    // Each "{" marks a picture: some must be drawn, and no more than TEXT_WINDOW_PICTURES_MAX.
    EXPECT_GT(count(text, "{"), 0u);
    EXPECT_LE(count(text, "{"), size_t(TEXT_WINDOW_PICTURES_MAX));
    EXPECT_EQ(qwhtml_smiley_burst_count(), 0) << "a log is no flood in a conversation";
    gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view)));
}

namespace
{

void search_logs(const char *words)
{
    GtkWidget *entry =
        find_widget(log_viewer_window(), [](GtkWidget *w) { return GTK_IS_ENTRY(w); });
    ASSERT_NE(entry, nullptr);
    gtk_entry_set_text(GTK_ENTRY(entry), words);
    // Activating the entry runs the search, as Return would.
    gtk_widget_activate(entry);
}

std::string selected_text(GtkWidget *view)
{
    GtkTextBuffer *buffer = GTK_QWHTML(view)->text_buffer;
    GtkTextIter a, b;
    // With no selection the text is empty.
    if (!gtk_text_buffer_get_selection_bounds(buffer, &a, &b))
        return "";
    gchar *t = gtk_text_buffer_get_text(buffer, &a, &b, FALSE);
    std::string out = t;
    g_free(t);
    return out;
}

} // namespace

// What a conversation said a moment ago is in the files before the viewer reads them.
TEST_F(Viewer, OpeningTheViewerWritesThePendingLogsFirst)
{
    log_set_clock([] { return std::time_t(1141732800); }); // 7 March 2006, noon UTC
    // The buffer is not flushed here, so only opening the viewer can put its text into the file.
    LogBuffer *log = log_buffer_new("lobby", "Kim", false);
    log_buffer_append(log, "<br>just said");
    log_viewer_open(&conn_, nullptr);
    EXPECT_EQ(shown_rows(), (std::vector<Row>{{"Chat", "lobby", "07/03/06"}}));
    // pending must be null or emptied by the open.
    EXPECT_FALSE(log->pending && !log->pending->empty());
    // Said while the list is open: viewing the log writes it too.
    log_buffer_append(log, "<br>and then this");
    select_row(0);
    click("View selected log");
    log_set_clock(nullptr);
    GtkWidget *shown = find_window_titled("Chat log of lobby");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(view_text(find_widget(shown, [](GtkWidget *w) { return GTK_IS_QWHTML(w); })),
              "\njust said\nand then this");
    gtk_widget_destroy(shown);
    log->closed = true;
}

TEST_F(Viewer, SearchListsTheLogsOfTheKindHoldingEveryWordNewestFirst)
{
    // The logs differ in case, words and markup, so the search is checked against case and against
    // text that only a tag holds.
    write_log("chats", "lobby.07.03.06.html", "<br><b>PIZZA</b> time");
    write_log("chats", "kitchen.01.04.06.html", "<br>pizza again");
    write_log("chats", "lobby.02.03.07.html", "<br>nothing to eat");
    // Only the markup says it: not found.
    write_log("chats", "zed.01.01.01.html", "<br><FONT COLOR=\"pizza\">colour</FONT>");
    write_log("chats", "amp.05.05.05.html", "<br>fish &amp; chips");
    write_log("ims", "ann.09.09.09.html", "<br>pizza?");
    log_viewer_open(&conn_, nullptr);
    const struct Case {
        const char *kind;
        const char *words;
        std::vector<Row> rows;
    } cases[] = {
        {"Chat", "pizza", {{"Chat", "kitchen", "01/04/06"}, {"Chat", "lobby", "07/03/06"}}},
        {"Chat", "  Pizza   TIME ", {{"Chat", "lobby", "07/03/06"}}},
        {"Chat", "fish & chips", {{"Chat", "amp", "05/05/05"}}},
        {"Chat", "sushi", {}},
        {"Chat", "font", {}},
        {"IM", "pizza", {{"IM", "ann", "09/09/09"}}},
        {"Chat",
         "",
         {{"Chat", "amp", "05/05/05"},
          {"Chat", "kitchen", "01/04/06"},
          {"Chat", "lobby", "07/03/06"},
          {"Chat", "lobby", "02/03/07"},
          {"Chat", "zed", "01/01/01"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " / " + c.words);
        show_kind(c.kind);
        search_logs(c.words);
        EXPECT_EQ(shown_rows(), c.rows);
    }
    // Choosing the other kind searches it for the same words.
    search_logs("pizza");
    // The words stay in the entry, so choosing the other kind runs them on that folder.
    show_kind("IM");
    EXPECT_EQ(shown_rows(), (std::vector<Row>{{"IM", "ann", "09/09/09"}}));
    show_kind("Chat");
    EXPECT_EQ(shown_rows().size(), 2u);
    // Emptying the entry brings back every log without Return.
    GtkWidget *entry =
        find_widget(log_viewer_window(), [](GtkWidget *w) { return GTK_IS_ENTRY(w); });
    // Emptying the text without activating the entry already restores the full list.
    gtk_entry_set_text(GTK_ENTRY(entry), "");
    EXPECT_EQ(shown_rows().size(), 5u);
}

TEST_F(Viewer, AFoundLogOpensWithItsFirstMatchSelected)
{
    // A small log, and one so big that the match comes in after the window shows.
    std::string big;
    // About 200 KiB of filler puts the match past the part shown at once, so its selection has to
    // wait for the filling.
    while (big.size() < 200 * 1024)
        big += "<br>filler line of the long evening\n";
    big += "<br>the Needle at last\n<br>another needle\n";
    write_log("chats", "small.01.01.01.html", "<br>one <b>NEEDLE</b> here\n<br>needle two\n");
    write_log("chats", "big.02.01.01.html", big);
    log_viewer_open(&conn_, nullptr);
    search_logs("needle");
    ASSERT_EQ(shown_rows(),
              (std::vector<Row>{{"Chat", "big", "02/01/01"}, {"Chat", "small", "01/01/01"}}));
    const struct {
        int row;
        const char *title;
        const char *selected;
    } cases[] = {{1, "Chat log of small", "NEEDLE"}, {0, "Chat log of big", "Needle"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        // Clearing the selection first leaves only the wanted row chosen.
        gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(viewer_tree()));
        select_row(c.row);
        click("View selected log");
        GtkWidget *shown = find_window_titled(c.title);
        ASSERT_NE(shown, nullptr);
        GtkWidget *view = find_widget(shown, [](GtkWidget *w) { return GTK_IS_QWHTML(w); });
        // Polls up to 100 times, 50 ms apart, for the selection to appear.
        for (int i = 0; i < 100 && selected_text(view).empty(); ++i)
            pump_for(50);
        // The selection keeps the case written in the log and covers the first match only, not the
        // later lower-case needle.
        EXPECT_EQ(selected_text(view), c.selected);
        gtk_widget_destroy(shown);
    }
    // Without a search the log opens with nothing selected.
    search_logs("");
    select_row(0);
    click("View selected log");
    GtkWidget *shown = find_window_titled("Chat log of big");
    ASSERT_NE(shown, nullptr);
    // Waits long enough for a selection to appear if one were coming.
    pump_for(300);
    EXPECT_EQ(selected_text(find_widget(shown, [](GtkWidget *w) { return GTK_IS_QWHTML(w); })), "");
    gtk_widget_destroy(shown);
}
