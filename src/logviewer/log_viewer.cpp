/*
 * Lists an account's IM and chat log files in a window where the user can search, view and delete
 * them, and shows one log's HTML in a text window. log_viewer_open reads both log folders into two
 * tree stores, one row per parsed file name, and the combo picks which store the tree shows
 * through a sort model. A search reads every file of the chosen kind and copies the rows whose
 * shown text holds every word into a third store, sorted newest first. Viewing rebuilds the file
 * path from a row, repairs the bytes to UTF-8 and appends them to a view; a big log is appended in
 * timed slices from an idle callback. One LogViewer, reachable through current_viewer, is shared
 * by every handler of the window, and log_flush_pending runs before listing, searching and showing
 * so buffered lines are on disk.
 */
#include "logviewer/log_viewer.h"

#include "accounts/account.h"
#include "dialogs/dialogs.h"
#include "dialogs/window_icons.h"
#include "irc/connection.h"
#include "logging/log_paths.h"
#include "logging/log_writer.h"
#include "markup/irc_codes.h"
#include "markup/irc_html.h"
#include "markup/text_helpers.h"
#include "qwhtml/gtkqwhtml.h"
#include "qwhtml/smiley_table.h"
#include "qwhtml/text_window.h"
#include "runtime/app_state.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

// Used as the dialog's title, as its label and as both texts given to register_dialog.
const char CLEAR_QUESTION[] = "Are you /SURE/ you want to clear all the logs this account owns?";

// The file's own name part is kept beside the three texts: a name shown as text may
// lose what a text cannot hold (a NUL byte), and the file must still be found.
enum { COL_TYPE, COL_NAME, COL_DATE, COL_FILE, N_COLS };

// Shared by the list window's handlers; freed with the window.
struct LogViewer {
    // Every IM row and every chat row, filled once when the window opens; the viewer holds these
    // references until on_viewer_destroy drops them, and a deletion made from search results also
    // removes the matching row here.
    GtkTreeStore *ims = nullptr;
    GtkTreeStore *chats = nullptr;
    // The logs of the chosen kind that hold the searched words.
    GtkTreeStore *found = nullptr;
    // Widgets of the window; the window's destroy handler frees this struct, so these are only
    // touched while the window lives.
    GtkWidget *tree = nullptr;
    GtkWidget *window = nullptr;
    GtkWidget *combo = nullptr;
    GtkWidget *search = nullptr;
    // The nick whose log folders are listed; row_path rebuilds each file's path from it.
    std::string account;
    // The words of the search the shown list answers; empty while it shows every log.
    std::vector<std::string> words;
};

// The open viewer, if any: log_viewer_open destroys its window before building a new one, and
// on_viewer_destroy clears it.
LogViewer *current_viewer = nullptr;

// Used by log_parse_file_name to split a file name from its right end.
std::string reversed(std::string text)
{
    std::reverse(text.begin(), text.end());
    return text;
}

// Compared without case; any other type, "Chat" included, selects the chat folder.
bool is_im(const std::string &type)
{
    return g_ascii_strcasecmp(type.c_str(), "IM") == 0;
}

// The file of a row, rebuilt the way the writer named it.
std::string row_path(const std::string &nick, const std::string &type, const std::string &component,
                     std::string date)
{
    // The date is shown with slashes, while the file name separates the same three parts with
    // dots.
    std::replace(date.begin(), date.end(), '/', '.');
    return log_path(log_kind_dir(nick, is_im(type)) + component + "." + date + ".html");
}

// A name as the list can show it: valid UTF-8, without the bytes a text cannot hold.
std::string shown_name(const std::string &name)
{
    // GTK takes the name as a C string, which would end at a NUL, so each NUL becomes '?'.
    std::string text = utf8_repair_bytes(name.data(), name.size());
    std::replace(text.begin(), text.end(), '\0', '?');
    return text;
}

// Declared ahead because view_selected calls it; with no words, nothing in the opened log is
// selected.
GtkQWHtml *show_log(const std::string &nick, const std::string &type, const std::string &component,
                    const std::string &name, const std::string &date, GtkWindow *parent,
                    const std::vector<std::string> &words = {});

// Opens a log for reading: a regular file only, never waiting on whatever else sits there.
int open_log(const std::string &path)
{
    // O_NONBLOCK keeps a FIFO or device at this path from blocking the open, and O_NOCTTY keeps a
    // terminal from becoming the controlling one; fstat then turns away anything but a regular
    // file.
    const int fd = g_open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads to end of file in 64 KiB chunks, retrying a read interrupted by a signal; on a read error
// it returns false, leaving in out what was read so far.
bool read_all(int fd, std::string &out)
{
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out.append(buf, size_t(n));
    }
}

// Adds one top-level row per entry whose name parses as a log file name; other entries are
// skipped, and a folder that cannot be opened leaves the store as it was. COL_FILE keeps the
// component that row_path joins back into the path.
void fill_store(GtkTreeStore *store, const std::string &dir_path, const char *type)
{
    GDir *dir = g_dir_open(dir_path.c_str(), 0, nullptr);
    if (!dir)
        return;
    while (const char *entry = g_dir_read_name(dir)) {
        const std::optional<LogFileName> parsed = log_parse_file_name(entry);
        if (!parsed)
            continue;
        const std::string date = parsed->day + "/" + parsed->month + "/" + parsed->year;
        GtkTreeIter row;
        gtk_tree_store_append(store, &row, nullptr);
        gtk_tree_store_set(store, &row, COL_TYPE, type, COL_NAME, shown_name(parsed->name).c_str(),
                           COL_DATE, date.c_str(), COL_FILE,
                           log_name_component(parsed->name).c_str(), -1);
    }
    g_dir_close(dir);
}

// Copies one string column of a row; a NULL value gives an empty string.
std::string model_text(GtkTreeModel *model, GtkTreeIter *iter, int column)
{
    gchar *value = nullptr;
    gtk_tree_model_get(model, iter, column, &value, -1);
    std::string text = value ? value : "";
    g_free(value);
    return text;
}

// Orders by case-folded name, then by date, whatever column the sort is registered under.
gint sort_rows(GtkTreeModel *model, GtkTreeIter *a, GtkTreeIter *b, gpointer)
{
    return log_row_compare(model_text(model, a, COL_NAME), model_text(model, a, COL_DATE),
                           model_text(model, b, COL_NAME), model_text(model, b, COL_DATE));
}

// Each call wraps the store in a new sort model; the tree view keeps its own reference, so after
// the unref the view alone owns it and drops it when the model is replaced.
void show_store(LogViewer *viewer, GtkTreeStore *store)
{
    GtkTreeModel *sorted = gtk_tree_model_sort_new_with_model(GTK_TREE_MODEL(store));
    gtk_tree_sortable_set_sort_func(GTK_TREE_SORTABLE(sorted), COL_TYPE, sort_rows, nullptr,
                                    nullptr);
    gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(sorted), COL_TYPE, GTK_SORT_ASCENDING);
    gtk_tree_view_set_model(GTK_TREE_VIEW(viewer->tree), sorted);
    g_object_unref(sorted);
}

// Comparing b's date to a's reverses the order, so newer logs come first; equal dates fall back on
// the names alone, given empty dates.
gint sort_newest_first(GtkTreeModel *model, GtkTreeIter *a, GtkTreeIter *b, gpointer)
{
    const int by_date =
        log_date_compare(model_text(model, b, COL_DATE), model_text(model, a, COL_DATE));
    if (by_date != 0)
        return by_date;
    return log_row_compare(model_text(model, a, COL_NAME), "", model_text(model, b, COL_NAME), "");
}

// Declared ahead for run_search; defined with show_log.
bool read_log(const std::string &path, std::string &bytes);

// Lists the logs of the chosen kind that hold every word of the search entry, newest
// first; an empty entry lists them all again.
void run_search(LogViewer *viewer)
{
    // Combo entry 0 is "Chat" and entry 1 is "IM", the order log_viewer_open appends them in.
    viewer->words = log_search_words(gtk_entry_get_text(GTK_ENTRY(viewer->search)));
    GtkTreeStore *all =
        gtk_combo_box_get_active(GTK_COMBO_BOX(viewer->combo)) == 0 ? viewer->chats : viewer->ims;
    if (viewer->words.empty()) {
        show_store(viewer, all);
        return;
    }
    // What was said a moment ago is found too.
    log_flush_pending();
    // The results of the previous search are dropped before the chosen store is read again.
    gtk_tree_store_clear(viewer->found);
    GtkTreeModel *model = GTK_TREE_MODEL(all);
    GtkTreeIter row;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &row); ok;
         ok = gtk_tree_model_iter_next(model, &row)) {
        const std::string type = model_text(model, &row, COL_TYPE);
        const std::string file = model_text(model, &row, COL_FILE);
        const std::string date = model_text(model, &row, COL_DATE);
        std::string bytes;
        // A file that cannot be opened or read is left out of the results without a message; every
        // file of the kind is read on each search.
        if (!read_log(row_path(viewer->account, type, file, date), bytes) ||
            !log_text_has_words(bytes, viewer->words))
            continue;
        GtkTreeIter copy;
        gtk_tree_store_append(viewer->found, &copy, nullptr);
        gtk_tree_store_set(viewer->found, &copy, COL_TYPE, type.c_str(), COL_NAME,
                           model_text(model, &row, COL_NAME).c_str(), COL_DATE, date.c_str(),
                           COL_FILE, file.c_str(), -1);
    }
    GtkTreeModel *sorted = gtk_tree_model_sort_new_with_model(GTK_TREE_MODEL(viewer->found));
    gtk_tree_sortable_set_sort_func(GTK_TREE_SORTABLE(sorted), COL_TYPE, sort_newest_first, nullptr,
                                    nullptr);
    gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(sorted), COL_TYPE, GTK_SORT_ASCENDING);
    gtk_tree_view_set_model(GTK_TREE_VIEW(viewer->tree), sorted);
    g_object_unref(sorted);
}

// Switching kind reruns the entry's current search, or shows the whole list of the other kind when
// the entry is empty.
void on_combo_changed(GtkComboBox *, gpointer data)
{
    auto *viewer = static_cast<LogViewer *>(data);
    ProtectLock protect;
    run_search(viewer);
}

void on_search_activate(GtkEntry *, gpointer data)
{
    ProtectLock protect;
    run_search(static_cast<LogViewer *>(data));
}

// Emptying the entry brings the whole list back at once; a search waits for Return,
// since it reads every log of the kind.
void on_search_changed(GtkEditable *editable, gpointer data)
{
    auto *viewer = static_cast<LogViewer *>(data);
    ProtectLock protect;
    // Only when the entry has just become empty and the list shows search results, which non-empty
    // words means.
    if (!*gtk_entry_get_text(GTK_ENTRY(editable)) && !viewer->words.empty())
        run_search(viewer);
}

// The one selected row of the shown list, as its row in the store underneath.
bool selected_row(LogViewer *viewer, GtkTreeStore **store, GtkTreeIter *row)
{
    // No selection or more than one row selected both give false.
    GtkTreeSelection *selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(viewer->tree));
    if (gtk_tree_selection_count_selected_rows(selection) != 1)
        return false;
    GtkTreeModel *model = nullptr;
    GList *paths = gtk_tree_selection_get_selected_rows(selection, &model);
    GtkTreeIter sorted_row;
    const bool found = paths && gtk_tree_model_get_iter(model, &sorted_row,
                                                        static_cast<GtkTreePath *>(paths->data));
    g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
    if (!found)
        return false;
    // An iterator of the sort model is not valid in the store beneath it, so it is converted; the
    // store found is ims, chats or found, whichever is shown.
    gtk_tree_model_sort_convert_iter_to_child_iter(GTK_TREE_MODEL_SORT(model), row, &sorted_row);
    *store = GTK_TREE_STORE(gtk_tree_model_sort_get_model(GTK_TREE_MODEL_SORT(model)));
    return true;
}

// The search words are passed only for a row of the results, so the opened log selects the first
// place a word appears.
void view_selected(LogViewer *viewer)
{
    GtkTreeStore *store;
    GtkTreeIter row;
    if (!selected_row(viewer, &store, &row))
        return;
    GtkTreeModel *model = GTK_TREE_MODEL(store);
    show_log(viewer->account, model_text(model, &row, COL_TYPE), model_text(model, &row, COL_FILE),
             model_text(model, &row, COL_NAME), model_text(model, &row, COL_DATE),
             GTK_WINDOW(viewer->window),
             store == viewer->found ? viewer->words : std::vector<std::string>());
}

void on_view_clicked(GtkButton *, gpointer data)
{
    ProtectLock protect;
    view_selected(static_cast<LogViewer *>(data));
}

void on_row_activated(GtkTreeView *, GtkTreePath *, GtkTreeViewColumn *, gpointer data)
{
    ProtectLock protect;
    view_selected(static_cast<LogViewer *>(data));
}

void on_delete_clicked(GtkButton *, gpointer data)
{
    auto *viewer = static_cast<LogViewer *>(data);
    ProtectLock protect;
    GtkTreeStore *store;
    GtkTreeIter row;
    if (!selected_row(viewer, &store, &row))
        return;
    GtkTreeModel *model = GTK_TREE_MODEL(store);
    const std::string path =
        row_path(viewer->account, model_text(model, &row, COL_TYPE),
                 model_text(model, &row, COL_FILE), model_text(model, &row, COL_DATE));
    const int fd = open_log(path);
    // The file is opened first so that only a regular file is unlinked; the comma operator closes
    // it before g_unlink. A missing file or failed unlink shows the error and keeps the row.
    if (fd < 0 || (close(fd), g_unlink(path.c_str()) != 0)) {
        error_dialog("Unable to delete log", "Unable to delete log - error accessing file.",
                     GTK_WINDOW(viewer->window));
        return;
    }
    if (store == viewer->found) {
        // The file is gone from the whole list too, shown again when the search ends.
        const std::string file = model_text(model, &row, COL_FILE);
        const std::string date = model_text(model, &row, COL_DATE);
        // The first row of the kind's store with the same file component and date is the one
        // removed.
        GtkTreeStore *all = is_im(model_text(model, &row, COL_TYPE)) ? viewer->ims : viewer->chats;
        GtkTreeIter other;
        for (gboolean ok = gtk_tree_model_get_iter_first(GTK_TREE_MODEL(all), &other); ok;
             ok = gtk_tree_model_iter_next(GTK_TREE_MODEL(all), &other))
            if (model_text(GTK_TREE_MODEL(all), &other, COL_FILE) == file &&
                model_text(GTK_TREE_MODEL(all), &other, COL_DATE) == date) {
                gtk_tree_store_remove(all, &other);
                break;
            }
    }
    // Removing the row from the store also removes it from the sort model the tree view shows.
    gtk_tree_store_remove(store, &row);
}

// Destroying the window fires its destroy handler, which frees the viewer.
void on_close_clicked(GtkButton *, gpointer window)
{
    gtk_widget_destroy(GTK_WIDGET(window));
}

// The stores are released here; the widgets go with the window. current_viewer is cleared only if
// it still points at this viewer.
void on_viewer_destroy(GtkWidget *, gpointer data)
{
    auto *viewer = static_cast<LogViewer *>(data);
    if (current_viewer == viewer)
        current_viewer = nullptr;
    g_object_unref(viewer->ims);
    g_object_unref(viewer->chats);
    g_object_unref(viewer->found);
    delete viewer;
}

// Each column shows one string column of the store as plain text.
void add_column(GtkWidget *tree, const char *title, int column)
{
    gtk_tree_view_append_column(GTK_TREE_VIEW(tree),
                                gtk_tree_view_column_new_with_attributes(
                                    title, gtk_cell_renderer_text_new(), "text", column, nullptr));
}

// True when the folder can be opened for listing, even if it holds no files.
bool dir_readable(const std::string &path)
{
    GDir *dir = g_dir_open(path.c_str(), 0, nullptr);
    if (!dir)
        return false;
    g_dir_close(dir);
    return true;
}

// Deletes the files of one folder; what cannot be deleted stays, unreported.
void delete_files_in(const std::string &dir_path)
{
    // All names are read before anything is unlinked, so the listing is not walked while it
    // changes; subfolders fail to unlink and stay.
    GDir *dir = g_dir_open(dir_path.c_str(), 0, nullptr);
    if (!dir)
        return;
    std::vector<std::string> names;
    while (const char *entry = g_dir_read_name(dir))
        names.push_back(entry);
    g_dir_close(dir);
    for (const std::string &name : names)
        g_unlink((dir_path + name).c_str());
}

// A log bigger than this is shown from its start at once and filled in behind, a slice
// at a time: laying out megabytes in one go would keep the window from appearing (and
// the program from answering) for seconds.
const size_t LOG_FIRST_PART = 64 * 1024;
// The smallest piece appended at once; piece_end extends it to a line boundary.
const size_t LOG_PIECE = 16 * 1024;
// Each idle call appends pieces for up to about 8 ms before yielding to the main loop.
const gint64 LOG_SLICE_US = 8000;

// The rest of a big log on its way into a view that may be closed meanwhile.
struct LogFill {
    // GObject sets this to null when the view is finalized; each tick checks it.
    GtkQWHtml *view; // weak: none once the window is gone
    // The whole displayable log and the offset of its first byte not yet appended.
    std::string text;
    size_t next = 0;
    std::vector<std::string> find; // selected once the whole log is in
};

// Where the piece that starts at from ends: at a line end or before a "<br>" (where a
// fragment the display received began), once the piece has at least LOG_PIECE bytes.
size_t piece_end(const std::string &text, size_t from)
{
    // Example: from 0 with a newline at byte 16400 of a 40000-byte text, end starts at 16384 and
    // moves on to 16401, just past the newline; with no boundary left, end reaches the text's
    // size.
    size_t end = std::min(text.size(), from + LOG_PIECE);
    while (end < text.size() && text[end - 1] != '\n' &&
           g_ascii_strncasecmp(text.c_str() + end, "<br>", 4) != 0)
        ++end;
    return end;
}

// Each piece starts as each message did in its conversation: with no format left open
// by the text before it.
void append_fresh(GtkQWHtml *view, const std::string &markup, guint options)
{
    gtk_qwhtml_close_formats(view, nullptr);
    gtk_qwhtml_append_markup(view, markup.c_str(), options);
}

// Appends one piece and moves next to where it ended, so the next piece starts there.
void append_piece(LogFill *fill)
{
    const size_t end = piece_end(fill->text, fill->next);
    append_fresh(fill->view, fill->text.substr(fill->next, end - fill->next),
                 OPT_NO_TITLE | OPT_NO_SCROLL);
    fill->next = end;
}

// The weak pointer is removed first when the view still lives, so GObject never writes into the
// freed LogFill.
void end_fill(LogFill *fill)
{
    if (fill->view)
        g_object_remove_weak_pointer(G_OBJECT(fill->view),
                                     reinterpret_cast<gpointer *>(&fill->view));
    delete fill;
}

// Returns TRUE, to be called again, while the view lives and text remains; once the text is all
// in, the first word found is selected, and if the view has closed the fill just ends.
gboolean on_fill_tick(gpointer data)
{
    auto *fill = static_cast<LogFill *>(data);
    GdkLock gdk;
    const gint64 start = g_get_monotonic_time();
    while (fill->view && fill->next < fill->text.size() &&
           g_get_monotonic_time() - start < LOG_SLICE_US)
        append_piece(fill);
    if (fill->view && fill->next < fill->text.size())
        return TRUE;
    if (fill->view && !fill->find.empty())
        log_view_select_first(fill->view, fill->find);
    end_fill(fill);
    return FALSE;
}

// Puts a log's text into its view: line by line, each with its line end, as stored; a
// big log from its start, the rest filled in behind while the reader reads.
void append_log_text(GtkQWHtml *view, std::string text, const std::vector<std::string> &find)
{
    // Example: a small "a\nb" is appended as "a\n" then "b", each starting with no format open.
    if (text.size() <= LOG_FIRST_PART) {
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            end = end == std::string::npos ? text.size() : end + 1;
            append_fresh(view, text.substr(start, end - start), OPT_NO_TITLE);
            start = end;
        }
        if (!find.empty())
            log_view_select_first(view, find);
        return;
    }
    // The big case: the LogFill takes the text and lives until on_fill_tick ends it, watching the
    // view through a weak pointer.
    auto *fill = new LogFill{view, std::move(text), 0, find};
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer *>(&fill->view));
    // Pieces go in at once until at least LOG_FIRST_PART bytes are shown, so the window opens with
    // its first part; the remainder waits for idle time.
    while (fill->next < LOG_FIRST_PART)
        append_piece(fill);
    g_idle_add(on_fill_tick, fill);
}

// What a read log becomes before it reaches the view: valid UTF-8 without NUL bytes.
std::string displayable(const std::string &bytes)
{
    // Repaired to valid UTF-8, with each NUL turned into '?' so the markup is not cut short as a C
    // string.
    std::string text = utf8_repair_bytes(bytes.data(), bytes.size());
    std::replace(text.begin(), text.end(), '\0', '?');
    return text;
}

} // namespace

// Returns nothing when there are fewer than five parts, the extension is not "html" (any case) or
// the component does not decode to a name.
std::optional<LogFileName> log_parse_file_name(const std::string &file_name)
{
    // Split from the right, so that the conversation part keeps its own dots.
    std::vector<std::string> parts = split_max(reversed(file_name), '.', 5);
    // Example: "x.y.A.B.C.html" reversed and split gives, once each part is turned back, html, C,
    // B, A and "x.y".
    if (parts.size() < 5)
        return std::nullopt;
    for (std::string &part : parts)
        part = reversed(part);
    if (g_ascii_strcasecmp(parts[0].c_str(), "html") != 0)
        return std::nullopt;
    std::optional<std::string> name = log_name_from_component(parts[4]);
    if (!name)
        return std::nullopt;
    return LogFileName{*name, parts[3], parts[2], parts[1]};
}

// Names are compared case-folded and the result is reduced to -1 or 1; equal names are then
// ordered by date.
int log_row_compare(const std::string &name_a, const std::string &date_a, const std::string &name_b,
                    const std::string &date_b)
{
    gchar *fold_a = g_utf8_casefold(name_a.c_str(), -1);
    gchar *fold_b = g_utf8_casefold(name_b.c_str(), -1);
    const int by_name = std::strcmp(fold_a, fold_b);
    g_free(fold_a);
    g_free(fold_b);
    if (by_name != 0)
        return by_name < 0 ? -1 : 1;
    return log_date_compare(date_a, date_b);
}

// Year, then month, then day are compared as numbers, so a month "2" sorts before "10"; a date
// without three slash-separated parts compares as equal to anything.
int log_date_compare(const std::string &date_a, const std::string &date_b)
{
    const std::vector<std::string> a = split_max(date_a, '/', 3);
    const std::vector<std::string> b = split_max(date_b, '/', 3);
    if (a.size() != 3 || b.size() != 3)
        return 0;
    // Year, month, day, each as a number.
    for (int i : {2, 1, 0}) {
        const long x = std::strtol(a[size_t(i)].c_str(), nullptr, 10);
        const long y = std::strtol(b[size_t(i)].c_str(), nullptr, 10);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

namespace
{

// On failure bytes may still hold what was read before the error.
bool read_log(const std::string &path, std::string &bytes)
{
    const int fd = open_log(path);
    const bool ok = fd >= 0 && read_all(fd, bytes);
    if (fd >= 0)
        close(fd);
    return ok;
}

// On a read failure the error dialog is shown and no view is made; the window title reads, for
// example, "IM log of name".
GtkQWHtml *show_log(const std::string &nick, const std::string &type, const std::string &component,
                    const std::string &name, const std::string &date, GtkWindow *parent,
                    const std::vector<std::string> &words)
{
    // The buffers are written every few minutes: the log shows what was just said too.
    log_flush_pending();
    std::string bytes;
    if (!read_log(row_path(nick, type, component, date), bytes)) {
        error_dialog("Unable to open log", "Unable to open log - error accessing file.", parent);
        return nullptr;
    }
    GtkQWHtml *view = text_window_new(type + " log of " + name);
    gtk_qwhtml_add_smileys(view, app_state.smileys);
    append_log_text(view, displayable(bytes), words);
    return view;
}

} // namespace

// Opens a log by its conversation name, deriving the file component and the shown name as
// fill_store does, with nothing selected.
GtkQWHtml *log_viewer_show(const std::string &nick, const std::string &type,
                           const std::string &name, const std::string &date, GtkWindow *parent)
{
    return show_log(nick, type, log_name_component(name), shown_name(name), date, parent);
}

// The window of the open viewer, or null when none is open.
GtkWidget *log_viewer_window()
{
    return current_viewer ? current_viewer->window : nullptr;
}

// Opening again destroys the previous viewer's window first, which clears current_viewer through
// its destroy handler.
void log_viewer_open(Connection *conn, GtkWindow *parent)
{
    g_return_if_fail(conn && conn->account);
    const std::string nick = conn->account->nick;
    const std::string ims_dir = log_path(log_kind_dir(nick, true));
    const std::string chats_dir = log_path(log_kind_dir(nick, false));
    if (current_viewer)
        gtk_widget_destroy(current_viewer->window);
    // Written now, the logs listed and shown hold what was said until this moment.
    log_flush_pending();
    // Both the IM and the chat folder must be readable; if either is not, only the "No logs"
    // message is shown.
    if (!dir_readable(ims_dir) || !dir_readable(chats_dir)) {
        message_dialog("No logs", "There are no logs for this account.", parent);
        return;
    }

    // The two kind stores are filled from the folders now; the results store starts empty and is
    // filled by searches.
    auto *viewer = new LogViewer();
    viewer->account = nick;
    viewer->ims =
        gtk_tree_store_new(N_COLS, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
    viewer->chats =
        gtk_tree_store_new(N_COLS, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
    fill_store(viewer->ims, ims_dir, "IM");
    fill_store(viewer->chats, chats_dir, "Chat");
    viewer->found =
        gtk_tree_store_new(N_COLS, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);

    GtkWidget *box = gtk_vbox_new(FALSE, 5);
    gtk_widget_set_size_request(box, 500, 300);
    GtkWidget *search_row = gtk_hbox_new(FALSE, 5);
    gtk_box_pack_start(GTK_BOX(search_row), gtk_label_new("Search logs:"), FALSE, FALSE, 0);
    viewer->search = gtk_entry_new();
    gtk_box_pack_start(GTK_BOX(search_row), viewer->search, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), search_row, FALSE, FALSE, 0);
    GtkWidget *scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_ALWAYS);
    viewer->tree = gtk_tree_view_new();
    gtk_tree_view_set_rules_hint(GTK_TREE_VIEW(viewer->tree), TRUE);
    add_column(viewer->tree, "Log type", COL_TYPE);
    add_column(viewer->tree, "Log of...", COL_NAME);
    add_column(viewer->tree, "From Day/Month/Year", COL_DATE);
    gtk_container_add(GTK_CONTAINER(scrolled), viewer->tree);
    gtk_box_pack_start(GTK_BOX(box), scrolled, TRUE, TRUE, 0);

    GtkWidget *row = gtk_hbox_new(FALSE, 5);
    // Entry 0 is "Chat" and entry 1 is "IM"; run_search depends on this order.
    GtkWidget *combo = viewer->combo = gtk_combo_box_new_text();
    gtk_combo_box_append_text(GTK_COMBO_BOX(combo), "Chat");
    gtk_combo_box_append_text(GTK_COMBO_BOX(combo), "IM");
    gtk_box_pack_start(GTK_BOX(row), combo, FALSE, FALSE, 0);
    GtkWidget *view_button = gtk_button_new_with_label("View selected log");
    gtk_box_pack_start(GTK_BOX(row), view_button, FALSE, FALSE, 0);
    GtkWidget *delete_button = gtk_button_new_with_label("Delete selected log");
    gtk_box_pack_start(GTK_BOX(row), delete_button, FALSE, FALSE, 0);
    GtkWidget *close_button = gtk_button_new_with_label("Close");
    gtk_button_set_image(GTK_BUTTON(close_button), program_image("imgs/cross.png", 16));
    gtk_box_pack_end(GTK_BOX(row), close_button, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);

    viewer->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(viewer->window), "View logs");
    window_set_icons(viewer->window);
    if (parent) {
        gtk_window_set_transient_for(GTK_WINDOW(viewer->window), parent);
        gtk_window_set_destroy_with_parent(GTK_WINDOW(viewer->window), TRUE);
    }
    gtk_container_add(GTK_CONTAINER(viewer->window), box);

    g_signal_connect(viewer->window, "destroy", G_CALLBACK(on_viewer_destroy), viewer);
    g_signal_connect(viewer->tree, "row-activated", G_CALLBACK(on_row_activated), viewer);
    g_signal_connect(combo, "changed", G_CALLBACK(on_combo_changed), viewer);
    g_signal_connect(viewer->search, "activate", G_CALLBACK(on_search_activate), viewer);
    g_signal_connect(viewer->search, "changed", G_CALLBACK(on_search_changed), viewer);
    g_signal_connect(view_button, "clicked", G_CALLBACK(on_view_clicked), viewer);
    g_signal_connect(delete_button, "clicked", G_CALLBACK(on_delete_clicked), viewer);
    // The close button is given the window itself, not the viewer.
    g_signal_connect(close_button, "clicked", G_CALLBACK(on_close_clicked), viewer->window);
    // Set before the combo is activated, so the viewer is current by the time its handlers run.
    current_viewer = viewer;

    // Choosing the first entry emits "changed", whose handler sets the tree's model to the chat
    // list; before this the tree has no model.
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 0);
    gtk_widget_show_all(viewer->window);
}

// Asks for confirmation in a modal dialog; only OK deletes the files of both the IM and chat
// folders.
void log_clear_all(Connection *conn, GtkWindow *parent)
{
    g_return_if_fail(conn && conn->account);
    const std::string nick = conn->account->nick;
    GtkWidget *dialog = gtk_dialog_new_with_buttons(
        CLEAR_QUESTION, parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_STOCK_OK, GTK_RESPONSE_OK, GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, nullptr);
    gtk_box_pack_start(GTK_BOX(GTK_DIALOG(dialog)->vbox), gtk_label_new(CLEAR_QUESTION), TRUE, TRUE,
                       0);
    register_dialog(dialog, CLEAR_QUESTION, CLEAR_QUESTION);
    DialogHold hold(dialog);
    if (run_without_protect(dialog) != GTK_RESPONSE_OK)
        return;
    delete_files_in(log_path(log_kind_dir(nick, true)));
    delete_files_in(log_path(log_kind_dir(nick, false)));
}

// Case-folds the whole query, then splits it on spaces, tabs and line ends, dropping the empty
// pieces that repeated separators leave; "  Foo\tbar " gives "foo" and "bar".
std::vector<std::string> log_search_words(const std::string &query)
{
    std::vector<std::string> words;
    gchar *folded = g_utf8_casefold(query.c_str(), -1);
    gchar **parts = g_strsplit_set(folded, " \t\r\n", -1);
    for (gchar **p = parts; *p; ++p)
        if (**p)
            words.push_back(*p);
    g_strfreev(parts);
    g_free(folded);
    return words;
}

// True only when every word is a substring of the case-folded plain text; an empty word list gives
// false.
bool log_text_has_words(const std::string &log_html, const std::vector<std::string> &words)
{
    // The words are looked for in the text as shown, not in the markup around it.
    const std::string plain = irc_strip_all(html_to_irc(displayable(log_html)));
    gchar *folded = g_utf8_casefold(plain.c_str(), -1);
    const std::string text = folded;
    g_free(folded);
    for (const std::string &w : words)
        if (text.find(w) == std::string::npos)
            return false;
    return !words.empty();
}

bool log_view_select_first(GtkQWHtml *view, const std::vector<std::string> &words)
{
    // Both the buffer text and each word are lowered per character with g_unichar_tolower, and the
    // word found earliest in the buffer wins; on a tie the first word listed is kept. Example:
    // words "bar" and "foo" in "foo bar" select "foo" at offset 0.
    GtkTextBuffer *buffer = view->text_buffer;
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    // One character of the buffer for each character here (pictures included), so that
    // a place found is a buffer offset.
    gchar *slice = gtk_text_buffer_get_slice(buffer, &start, &end, TRUE);
    std::vector<gunichar> text;
    for (const gchar *p = slice; *p; p = g_utf8_next_char(p))
        text.push_back(g_unichar_tolower(g_utf8_get_char(p)));
    g_free(slice);
    long best = -1;
    long best_len = 0;
    for (const std::string &w : words) {
        std::vector<gunichar> word;
        for (const gchar *p = w.c_str(); *p; p = g_utf8_next_char(p))
            word.push_back(g_unichar_tolower(g_utf8_get_char(p)));
        if (word.empty())
            continue;
        const auto at = std::search(text.begin(), text.end(), word.begin(), word.end());
        if (at == text.end())
            continue;
        const long offset = long(at - text.begin());
        if (best < 0 || offset < best) {
            best = offset;
            best_len = long(word.size());
        }
    }
    if (best < 0)
        return false;
    GtkTextIter from, to;
    gtk_text_buffer_get_iter_at_offset(buffer, &from, gint(best));
    gtk_text_buffer_get_iter_at_offset(buffer, &to, gint(best + best_len));
    gtk_text_buffer_select_range(buffer, &from, &to);
    gtk_text_view_scroll_to_iter(GTK_TEXT_VIEW(view), &from, 0.1, FALSE, 0, 0);
    return true;
}
