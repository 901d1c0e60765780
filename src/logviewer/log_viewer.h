#pragma once

#include <gtk/gtk.h>
#include <optional>
#include <string>
#include <vector>

struct Connection;
typedef struct _GtkQWHtml GtkQWHtml;

// The "View logs" window of the connection's account, transient for parent; one at a
// time. Without the account's log folders it says there are no logs.
void log_viewer_open(Connection *conn, GtkWindow *parent);
// The open "View logs" window, or none.
GtkWidget *log_viewer_window();

// Asks, and on OK deletes every file of the account's log folders (the folders stay).
void log_clear_all(Connection *conn, GtkWindow *parent);

// What a log file's name says: the conversation (as the writer was given it) and the
// date parts as written.
struct LogFileName {
    std::string name;
    std::string day, month, year;
};
// None for a name that is not a log the program writes: fewer than four dots, not
// ending in "html", or a conversation part the writer does not make.
std::optional<LogFileName> log_parse_file_name(const std::string &file_name);

// The list's order: names without regard to case, then each name's logs oldest first.
// Dates are "day/month/year"; one that is not three parts compares equal.
int log_row_compare(const std::string &name_a, const std::string &date_a, const std::string &name_b,
                    const std::string &date_b);

// Compares two "day/month/year" dates, older first; one that is not three parts
// compares equal.
int log_date_compare(const std::string &date_a, const std::string &date_b);

// The words of a "Search logs:" text, case-folded; blanks separate them.
std::vector<std::string> log_search_words(const std::string &query);
// Whether a log's text as shown (its markup and formatting left out) holds every word
// (from log_search_words), without regard to case.
bool log_text_has_words(const std::string &log_html, const std::vector<std::string> &words);
// Selects, and scrolls to, the earliest place in the view where one of the words
// stands (case ignored); false when none does.
bool log_view_select_first(GtkQWHtml *view, const std::vector<std::string> &words);

// Shows one log ("IM" or "Chat", conversation name, "dd/mm/yy") of the account's folders
// in a text window and returns its view; none, after the error dialog, when the file
// cannot be read.
GtkQWHtml *log_viewer_show(const std::string &nick, const std::string &type,
                           const std::string &name, const std::string &date, GtkWindow *parent);
