/*
 * Adds nickname completion on Tab and history walking on Up and Down to a conversation's input
 * box, editing the box's text buffer directly. on_key_press is the single entry point: every key
 * other than Tab first drops the completion state (completions, completion_next, completion_start
 * and completion_end in the ChatCont), so repeated Tabs cycle only while nothing else is pressed.
 * Candidates come from nick_completions, ranked by the sequence numbers input_note_activity stores
 * in last_spoke. History lives in sent_lines, capped by input_history_add; sent_shown is -1
 * outside a walk, otherwise the index shown, and unsent_draft keeps the box's markup from when the
 * walk began.
 */
#include "conversation/input_keys.h"

#include "conversation/chat_cont.h"
#include "irc/connection.h"
#include "qwhtml/gtkqwhtml.h"
#include "runtime/locks.h"

#include <algorithm>
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

namespace
{

GtkTextBuffer *buffer_of(ChatCont *cont)
{
    return GTK_QWHTML(cont->input_view)->text_buffer;
}

void cursor_iter(GtkTextBuffer *buffer, GtkTextIter *it)
{
    gtk_text_buffer_get_iter_at_mark(buffer, it, gtk_text_buffer_get_insert(buffer));
}

void forget_completion(ChatCont *cont)
{
    cont->completions.clear();
    cont->completion_next = 0;
    cont->completion_start = cont->completion_end = -1;
}

// Puts text where [start, end) was, as typing would, and leaves the cursor after it.
void replace_range(ChatCont *cont, int start, int end, const std::string &text)
{
    GtkTextBuffer *buffer = buffer_of(cont);
    GtkTextIter from, to;
    // start and end are character offsets in the buffer, not byte offsets.
    gtk_text_buffer_get_iter_at_offset(buffer, &from, start);
    gtk_text_buffer_get_iter_at_offset(buffer, &to, end);
    gtk_text_buffer_delete(buffer, &from, &to);
    gtk_text_buffer_get_iter_at_offset(buffer, &from, start);
    gtk_text_buffer_place_cursor(buffer, &from);
    // The interactive insert with default_editable TRUE inserts as typing would, so text tagged
    // not editable is respected.
    gtk_text_buffer_insert_interactive_at_cursor(buffer, text.c_str(), -1, TRUE);
}

std::vector<std::string> names_of(ChatCont *cont)
{
    std::vector<std::string> names;
    // In a private conversation the other side's name is a candidate besides the chatters.
    if (cont->kind == CHAT_CONT_PRIVATE)
        names.push_back(cont->name);
    for (const Chatter &c : cont->chatters)
        names.push_back(c.name);
    return names;
}

void show_completion(ChatCont *cont, bool line_start)
{
    // Needs a non-empty completions list and completion_next inside it.
    const std::string &nick = cont->completions[cont->completion_next];
    // At the start of a line the name addresses someone, as other clients write it.
    const std::string text = nick + (line_start ? ", " : "");
    replace_range(cont, cont->completion_start, cont->completion_end, text);
    // completion_end moves to just after the inserted text, counted in characters, so the next Tab
    // finds the cursor there and cycles; e.g. start 4 with "alice, " (7 characters) gives end 11.
    cont->completion_end = cont->completion_start + int(g_utf8_strlen(text.c_str(), -1));
    // Wraps around: with three names the indexes go 0, 1, 2, 0.
    cont->completion_next = (cont->completion_next + 1) % cont->completions.size();
}

// Tab: completes the word before the cursor, or offers the next name of the completion
// just made. Nothing happens without a match.
void complete(ChatCont *cont)
{
    GtkTextBuffer *buffer = buffer_of(cont);
    GtkTextIter cursor;
    cursor_iter(buffer, &cursor);
    const int at = gtk_text_iter_get_offset(&cursor);
    GtkTextIter line_start = cursor;
    gtk_text_iter_set_line_offset(&line_start, 0);
    // A cycle goes on only while the cursor is still exactly where the last completion ended.
    const bool cycling = !cont->completions.empty() && at == cont->completion_end;
    if (cycling) {
        GtkTextIter start;
        gtk_text_buffer_get_iter_at_offset(buffer, &start, cont->completion_start);
        // The ", " suffix is decided again each time by whether the completed word starts its
        // line.
        show_completion(cont, gtk_text_iter_equal(&start, &line_start));
        return;
    }
    forget_completion(cont);
    GtkTextIter word_start = cursor;
    // Walks back from the cursor to the nearest whitespace or the line start; e.g. "hi al" with
    // the cursor at the end gives the prefix "al".
    while (!gtk_text_iter_equal(&word_start, &line_start)) {
        GtkTextIter before = word_start;
        gtk_text_iter_backward_char(&before);
        if (g_unichar_isspace(gtk_text_iter_get_char(&before)))
            break;
        word_start = before;
    }
    gchar *word = gtk_text_iter_get_text(&word_start, &cursor);
    const std::string prefix = word;
    g_free(word);
    // With the cursor just after whitespace or at the line start there is nothing to complete, and
    // the old state is already forgotten.
    if (prefix.empty())
        return;
    cont->completions = nick_completions(names_of(cont), cont->last_spoke, prefix,
                                         cont->conn ? cont->conn->nick : std::string());
    if (cont->completions.empty())
        return;
    cont->completion_start = gtk_text_iter_get_offset(&word_start);
    // The range first covers just the typed prefix, which the first completion replaces.
    cont->completion_end = at;
    show_completion(cont, gtk_text_iter_equal(&word_start, &line_start));
}

std::string box_markup(ChatCont *cont)
{
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer_of(cont), &start, &end);
    gchar *markup = gtk_qwhtml_get_markup_range(GTK_QWHTML(cont->input_view), &start, &end);
    // A null markup result becomes an empty string.
    std::string out = markup ? markup : "";
    g_free(markup);
    return out;
}

void show_in_box(ChatCont *cont, const std::string &html)
{
    GtkQWHtml *box = GTK_QWHTML(cont->input_view);
    gtk_qwhtml_clear_all(box);
    // The line brings its own formats; none of the line shown before may wrap it.
    g_signal_emit_by_name(box, "format_function_clear");
    gtk_qwhtml_append_markup(box, html.c_str(), 0);
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(box->text_buffer, &end);
    gtk_text_buffer_place_cursor(box->text_buffer, &end);
}

// Up (older) or Down (newer) through the sent lines; past the newest the box gets back
// what it held before the walk, past the oldest it stays.
bool walk_history(ChatCont *cont, bool older)
{
    const int count = int(cont->sent_lines.size());
    if (older) {
        if (count == 0)
            return false;
        // The first Up of a walk saves the box's markup and starts one past the newest line, so
        // the decrement below shows sent_lines[count - 1].
        if (cont->sent_shown < 0) {
            cont->unsent_draft = box_markup(cont);
            cont->sent_shown = count;
        }
        // At the oldest line Up is still consumed, so the cursor does not move, but nothing
        // changes.
        if (cont->sent_shown == 0)
            return true;
        --cont->sent_shown;
    } else {
        // Down outside a walk is left to the text view.
        if (cont->sent_shown < 0)
            return false;
        // Stepping past the newest line ends the walk and restores the draft; e.g. with 3 lines,
        // shown 2 becomes 3, which is not below 3.
        if (++cont->sent_shown >= count) {
            cont->sent_shown = -1;
            show_in_box(cont, cont->unsent_draft);
            return true;
        }
    }
    show_in_box(cont, cont->sent_lines[size_t(cont->sent_shown)]);
    return true;
}

// Up and Down move between the lines of a box of several lines; only from its first
// (Up) or last (Down) line do they walk the history.
bool at_edge_line(ChatCont *cont, bool first)
{
    GtkTextBuffer *buffer = buffer_of(cont);
    GtkTextIter cursor;
    cursor_iter(buffer, &cursor);
    const int line = gtk_text_iter_get_line(&cursor);
    // A box of one line is both its first and its last line, so either key walks from it.
    return first ? line == 0 : line == gtk_text_buffer_get_line_count(buffer) - 1;
}

gboolean on_key_press(GtkWidget *, GdkEventKey *event, gpointer data)
{
    auto *cont = static_cast<ChatCont *>(data);
    ProtectLock protect;
    const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    // Any key but Tab ends a completion cycle, even one with modifiers that is then passed on.
    if (event->keyval != GDK_Tab)
        forget_completion(cont);
    // Keys with modifiers, Shift+Tab among them, are left to the view's own handling.
    if (modifiers)
        return FALSE;
    switch (event->keyval) {
    case GDK_Tab:
        complete(cont);
        // Never a tab character in a chat line.
        return TRUE;
    case GDK_Up:
        // The walk runs only on the edge line; elsewhere FALSE lets the view move the cursor
        // between lines.
        return at_edge_line(cont, true) && walk_history(cont, true);
    case GDK_Down:
        return at_edge_line(cont, false) && walk_history(cont, false);
    default:
        return FALSE;
    }
}

// Lowers ASCII letters only; other bytes are kept, so non-ASCII letters still compare with case.
std::string lower(const std::string &text)
{
    std::string out = text;
    for (char &c : out)
        c = g_ascii_tolower(c);
    return out;
}

} // namespace

void input_keys_setup(ChatCont *cont)
{
    g_signal_connect(cont->input_view, "key-press-event", G_CALLBACK(on_key_press), cont);
}

void input_history_add(ChatCont *cont, const std::string &html)
{
    cont->sent_lines.push_back(html);
    // Past INPUT_HISTORY_SIZE the oldest lines are dropped first.
    while (cont->sent_lines.size() > INPUT_HISTORY_SIZE)
        cont->sent_lines.pop_front();
    // A sent line ends any walk and drops the saved draft.
    cont->sent_shown = -1;
    cont->unsent_draft.clear();
}

void input_note_activity(ChatCont *cont, const std::string &nick)
{
    // The pre-increment gives the first speaker 1, so a higher number is always a later speaker
    // and 0 is left for one never seen.
    cont->last_spoke[chatter_key(nick)] = ++cont->spoken_count;
}

std::vector<std::string>
nick_completions(const std::vector<std::string> &nicks,
                 const std::unordered_map<std::string, unsigned long> &activity,
                 const std::string &prefix, const std::string &own_nick)
{
    const std::string want = lower(prefix), own = lower(own_nick);
    struct Found {
        std::string nick, key;
        unsigned long spoke;
    };
    std::vector<Found> found;
    for (const std::string &nick : nicks) {
        const std::string key = lower(nick);
        // Prefix test on the lowered nick: a nick shorter than the prefix fails, and the own nick
        // is skipped whatever its case.
        if (key.compare(0, want.size(), want) != 0 || key == own)
            continue;
        // Nicks equal but for case keep the first spelling seen.
        if (std::any_of(found.begin(), found.end(), [&](const Found &f) { return f.key == key; }))
            continue;
        const auto spoke = activity.find(key);
        // A nick with no recorded activity gets 0 and sorts after every one that spoke.
        found.push_back({nick, key, spoke == activity.end() ? 0 : spoke->second});
    }
    std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) {
        // Example: alice at 5 with bob and amy never seen gives alice, amy, bob.
        return a.spoke != b.spoke ? a.spoke > b.spoke : a.key < b.key;
    });
    std::vector<std::string> out;
    for (const Found &f : found)
        out.push_back(f.nick);
    return out;
}
