/*
 * Shared test support: a temporary program directory, whole-file reading and writing, main-loop
 * pumping, widget searches, and timer-driven answering of windows and dialogs. Dialogs in the
 * program run their own nested loops inside the call that opens them. For this reason after_ms,
 * when_window and DialogRecorder attach timeout sources that may recurse into those loops, and
 * their callbacks take the GDK lock as program timers do. StackedDialogs also answers dialogs from
 * a timer, one added with g_timeout_add.
 */
#include "qw_test.h"

#include "app/startup.h"
#include "dialogs/dialogs.h"
#include "runtime/app_state.h"
#include "runtime/locks.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

void remove_tree(const std::string &path)
{
    GDir *dir = g_dir_open(path.c_str(), 0, nullptr);
    if (dir) {
        while (const char *name = g_dir_read_name(dir)) {
            std::string child = path + "/" + name;
            struct stat st;
            // lstat does not follow links, so the imgs link is unlinked rather than descended into
            // the source tree.
            if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                remove_tree(child);
            else
                unlink(child.c_str());
        }
        g_dir_close(dir);
    }
    // The directory is removed only after its contents.
    rmdir(path.c_str());
}

// A private message would otherwise send a notification to the desktop's session bus, or
// start a bus for the test's display (GLib's autolaunch), which outlives the test. Tests
// that want a bus start their own and point this at it.
[[maybe_unused]] const bool no_session_bus =
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillwave-tests-have-no-bus", 1) ==
    0;

} // namespace

TempProgramDir::TempProgramDir(const std::string &prefs_text)
{
    // GLib replaces the X's with a unique name; a null result means the directory could not be
    // made.
    char *made = g_dir_make_tmp("qwtest-XXXXXX", nullptr);
    if (!made)
        throw std::runtime_error("cannot make a temporary folder");
    // path_ keeps a trailing "/"; the destructor strips it again for removal.
    path_ = std::string(made) + "/";
    g_free(made);
    const std::string imgs = std::string(QW_SOURCE_DIR) + "/assets/imgs";
    // Points at the source tree's assets instead of copying them.
    if (symlink(imgs.c_str(), file("imgs").c_str()) != 0)
        throw std::runtime_error("cannot link imgs");
    mkdir(file("logs").c_str(), 0700);
    write_file(file("conf.lnk"), prefs_text);
}

TempProgramDir::~TempProgramDir()
{
    remove_tree(path_.substr(0, path_.size() - 1));
}

std::string read_file(const std::string &path)
{
    // A missing file yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool pump_until(const std::function<bool()> &done, int timeout_ms)
{
    // The deadline is in microseconds; done is tested before the deadline, so a condition that
    // already holds returns true even with a zero timeout.
    const gint64 deadline = g_get_monotonic_time() + gint64(timeout_ms) * 1000;
    while (!done()) {
        if (g_get_monotonic_time() > deadline)
            return false;
        // Sleeps 1 ms only when no source was ready, so waiting on sockets does not spin the CPU.
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    }
    return true;
}

void pump_pending()
{
    // Dispatches whatever is ready and returns as soon as nothing is, without waiting.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

void pump_for(int ms)
{
    const gint64 deadline = g_get_monotonic_time() + gint64(ms) * 1000;
    // Runs the loop for the whole period whatever happens.
    while (g_get_monotonic_time() < deadline)
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
}

void start_app_in(const TempProgramDir &dir)
{
    const std::string path = dir.path();
    // The app is given a function that returns the directory to use as its program directory.
    ASSERT_EQ(app_startup([path] { return std::optional<std::string>(path); }), 0);
}

GtkWidget *find_window_titled(const std::string &title)
{
    GList *all = gtk_window_list_toplevels();
    GtkWidget *found = nullptr;
    for (GList *l = all; l; l = l->next) {
        GtkWindow *w = GTK_WINDOW(l->data);
        const char *t = gtk_window_get_title(w);
        // Hidden windows are skipped, so dialogs already answered and hidden do not count.
        if (t && title == t && gtk_widget_get_visible(GTK_WIDGET(w))) {
            found = GTK_WIDGET(w);
            break;
        }
    }
    g_list_free(all);
    return found;
}

namespace
{

void collect_labels(GtkWidget *widget, std::string *out)
{
    if (GTK_IS_LABEL(widget)) {
        if (!out->empty())
            *out += "\n";
        *out += gtk_label_get_text(GTK_LABEL(widget));
    }
    if (GTK_IS_CONTAINER(widget)) {
        GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList *l = children; l; l = l->next)
            collect_labels(GTK_WIDGET(l->data), out);
        g_list_free(children);
    }
}

gboolean run_once(gpointer data)
{
    auto *action = static_cast<std::function<void()> *>(data);
    // The action may run nested loops: this one-shot source must not fire again in them.
    g_source_destroy(g_main_current_source());
    // Like every timer of the program, the action runs under the GDK lock.
    GdkLock gdk;
    (*action)();
    // The action was allocated by after_ms and is owned here; returning FALSE also ends the
    // source.
    delete action;
    return FALSE;
}

} // namespace

std::string label_texts(GtkWidget *widget)
{
    std::string out;
    collect_labels(widget, &out);
    return out;
}

void after_ms(int delay_ms, std::function<void()> action)
{
    GSource *source = g_timeout_source_new(static_cast<guint>(delay_ms));
    // Allowed to recurse so the action can fire inside a nested dialog loop started by the code
    // under test.
    g_source_set_can_recurse(source, TRUE);
    g_source_set_callback(source, run_once, new std::function<void()>(std::move(action)), nullptr);
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

GtkWidget *find_widget(GtkWidget *root, const std::function<bool(GtkWidget *)> &pred)
{
    if (pred(root))
        return root;
    if (!GTK_IS_CONTAINER(root))
        return nullptr;
    GList *children = gtk_container_get_children(GTK_CONTAINER(root));
    GtkWidget *found = nullptr;
    for (GList *l = children; l && !found; l = l->next)
        found = find_widget(GTK_WIDGET(l->data), pred);
    g_list_free(children);
    return found;
}

GtkWidget *find_button(GtkWidget *root, const std::string &label)
{
    return find_widget(root, [&](GtkWidget *w) {
        return GTK_IS_BUTTON(w) &&
               g_strcmp0(gtk_button_get_label(GTK_BUTTON(w)), label.c_str()) == 0;
    });
}

// Expects a row of exactly three children sharing the label's parent: the label, an entry and a
// "Join" button; any other shape gives empty controls.
RoomNameControls room_name_controls(GtkWidget *root)
{
    GtkWidget *label = find_widget(root, [](GtkWidget *w) {
        return GTK_IS_LABEL(w) && g_strcmp0(gtk_label_get_text(GTK_LABEL(w)), "Room name:") == 0;
    });
    if (!label)
        return {};
    GList *row = gtk_container_get_children(GTK_CONTAINER(gtk_widget_get_parent(label)));
    RoomNameControls found;
    if (g_list_length(row) == 3) {
        GtkWidget *entry = GTK_WIDGET(g_list_nth_data(row, 1));
        GtkWidget *join = GTK_WIDGET(g_list_nth_data(row, 2));
        if (GTK_IS_ENTRY(entry) && GTK_IS_BUTTON(join) &&
            g_strcmp0(gtk_button_get_label(GTK_BUTTON(join)), "Join") == 0)
            found = {entry, join};
    }
    g_list_free(row);
    return found;
}

// Looks in the label's GtkTable for the widget in column 1 on the label's row; if several match,
// the last one listed wins, and a label outside a table gives nullptr.
GtkWidget *control_for_label(GtkWidget *root, const std::string &label)
{
    GtkWidget *label_widget = find_widget(root, [&](GtkWidget *w) {
        return GTK_IS_LABEL(w) && label == gtk_label_get_text(GTK_LABEL(w));
    });
    if (!label_widget)
        return nullptr;
    GtkWidget *table = gtk_widget_get_parent(label_widget);
    if (!GTK_IS_TABLE(table))
        return nullptr;
    guint row = 0;
    gtk_container_child_get(GTK_CONTAINER(table), label_widget, "top-attach", &row, nullptr);
    GList *children = gtk_container_get_children(GTK_CONTAINER(table));
    GtkWidget *found = nullptr;
    for (GList *l = children; l; l = l->next) {
        guint top = 0, left = 0;
        gtk_container_child_get(GTK_CONTAINER(table), GTK_WIDGET(l->data), "top-attach", &top,
                                "left-attach", &left, nullptr);
        if (top == row && left == 1)
            found = GTK_WIDGET(l->data);
    }
    g_list_free(children);
    return found;
}

GtkWidget *wait_window_titled(const std::string &title, int timeout_ms)
{
    GtkWidget *found = nullptr;
    // The assignment inside the predicate keeps the window found; on timeout it stays nullptr.
    pump_until([&] { return (found = find_window_titled(title)) != nullptr; }, timeout_ms);
    return found;
}

DialogRecorder::DialogRecorder(std::map<std::string, int> answers) : answers_(std::move(answers))
{
    // Polls every 50 ms and may fire inside dialog loops, which is how a modal dialog gets
    // answered while its opener waits.
    GSource *source = g_timeout_source_new(50);
    g_source_set_can_recurse(source, TRUE);
    g_source_set_callback(source, reinterpret_cast<GSourceFunc>(tick), this, nullptr);
    source_ = g_source_attach(source, nullptr);
    g_source_unref(source);
}

DialogRecorder::~DialogRecorder()
{
    // The source is removed before the object dies, because tick dereferences this.
    g_source_remove(source_);
}

int DialogRecorder::tick(void *data)
{
    auto *self = static_cast<DialogRecorder *>(data);
    GdkLock gdk;
    GList *all = gtk_window_list_toplevels();
    std::vector<GtkWidget *> dialogs;
    for (GList *l = all; l; l = l->next)
        if (GTK_IS_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            dialogs.push_back(GTK_WIDGET(l->data));
    g_list_free(all);
    for (GtkWidget *d : dialogs) {
        const char *title = gtk_window_get_title(GTK_WINDOW(d));
        // The text is every label in the dialog's vbox, joined with newlines.
        Seen seen{title ? title : "", label_texts(GTK_DIALOG(d)->vbox)};
        auto answer = self->answers_.find(seen.title);
        // LEAVE_OPEN dialogs are recorded once, tracked by widget pointer in left_open_, and left
        // for the test to answer.
        if (answer != self->answers_.end() && answer->second == LEAVE_OPEN) {
            if (std::find(self->left_open_.begin(), self->left_open_.end(), d) ==
                self->left_open_.end()) {
                self->left_open_.push_back(d);
                self->seen_.push_back(seen);
            }
            continue;
        }
        self->seen_.push_back(seen);
        // Titles missing from answers get GTK_RESPONSE_CANCEL; listed titles get their mapped
        // response.
        gtk_dialog_response(GTK_DIALOG(d),
                            answer == self->answers_.end() ? GTK_RESPONSE_CANCEL : answer->second);
        gtk_widget_hide(d); // answered: the next tick must not see it again
    }
    return TRUE;
}

bool DialogRecorder::saw(const std::string &title) const
{
    for (const Seen &s : seen_)
        if (s.title == title)
            return true;
    return false;
}

bool DialogRecorder::wait_for(const std::string &title, int timeout_ms)
{
    return pump_until([&] { return saw(title); }, timeout_ms);
}

namespace
{

struct WindowWait {
    std::string title;
    std::function<void(GtkWidget *)> action;
    gint64 deadline;
};

gboolean window_wait_tick(gpointer data)
{
    auto *wait = static_cast<WindowWait *>(data);
    GtkWidget *window = find_window_titled(wait->title);
    // Polls every 20 ms until the window shows or the deadline passes; on a timeout the action is
    // dropped without a report, so callers check their own flag.
    if (!window && g_get_monotonic_time() < wait->deadline)
        return TRUE;
    // The source is destroyed before the action so it cannot fire again inside a nested loop the
    // action runs.
    g_source_destroy(g_main_current_source());
    if (window) {
        GdkLock gdk;
        wait->action(window);
    }
    delete wait;
    return FALSE;
}

} // namespace

void when_window(const std::string &title, std::function<void(GtkWidget *)> action, int timeout_ms)
{
    auto *wait = new WindowWait{title, std::move(action),
                                g_get_monotonic_time() + gint64(timeout_ms) * 1000};
    GSource *source = g_timeout_source_new(20);
    g_source_set_can_recurse(source, TRUE);
    g_source_set_callback(source, window_wait_tick, wait, nullptr);
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

void set_combo_text(GtkWidget *combo, const std::string &text)
{
    GtkTreeModel *m = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
    GtkTreeIter it;
    for (gboolean ok = gtk_tree_model_get_iter_first(m, &it); ok;
         ok = gtk_tree_model_iter_next(m, &it)) {
        gchar *t = nullptr;
        // Compares column 0 of each row; with no match a test failure is added and the selection
        // stays unchanged.
        gtk_tree_model_get(m, &it, 0, &t, -1);
        const bool match = t && text == t;
        g_free(t);
        if (match) {
            gtk_combo_box_set_active_iter(GTK_COMBO_BOX(combo), &it);
            return;
        }
    }
    ADD_FAILURE() << "no combo entry " << text;
}

GtkWidget *first_visible_entry(GtkWidget *root)
{
    return find_widget(root, [](GtkWidget *w) {
        // Requiring mapped as well skips entries that are on pages or in parents not currently
        // shown.
        return GTK_IS_ENTRY(w) && gtk_widget_get_visible(w) && gtk_widget_get_mapped(w);
    });
}

std::string view_text(GtkWidget *view)
{
    GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    GtkTextIter a, b;
    gtk_text_buffer_get_bounds(buf, &a, &b);
    gchar *t = gtk_text_buffer_get_text(buf, &a, &b, FALSE);
    std::string out(t);
    g_free(t);
    return out;
}

std::string view_text_with_pictures(GtkWidget *view)
{
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    GtkTextIter iter;
    gtk_text_buffer_get_start_iter(buffer, &iter);
    std::string out;
    for (; !gtk_text_iter_is_end(&iter); gtk_text_iter_forward_char(&iter)) {
        if (GtkTextChildAnchor *anchor = gtk_text_iter_get_child_anchor(&iter)) {
            GList *widgets = gtk_text_child_anchor_get_widgets(anchor);
            const bool picture = widgets && GTK_IS_IMAGE(widgets->data);
            g_list_free(widgets);
            const char *code = static_cast<const char *>(
                g_object_get_data(G_OBJECT(anchor), "gtkqwhtml_plaintext"));
            // Each embedded widget becomes "{code}" when it is an image and "{?code}" otherwise,
            // code being the anchor's stored plain text; an image anchor storing "x" gives "{x}".
            out += std::string(picture ? "{" : "{?") + (code ? code : "") + "}";
            continue;
        }
        char utf8[8];
        // g_unichar_to_utf8 writes at most 6 bytes and returns the count, which places the
        // terminator.
        utf8[g_unichar_to_utf8(gtk_text_iter_get_char(&iter), utf8)] = '\0';
        out += utf8;
    }
    return out;
}

StackedDialogs::StackedDialogs() : source_(g_timeout_add(50, tick, this)) {}

StackedDialogs::~StackedDialogs()
{
    g_source_remove(source_);
}

void StackedDialogs::sample()
{
    most_open_ = std::max(most_open_, app_state.open_dialogs.size());
}

int StackedDialogs::tick(void *self)
{
    auto *watch = static_cast<StackedDialogs *>(self);
    watch->sample();
    // With more than one dialog open, the oldest one not yet closed is cancelled; sample runs
    // first, so the peak count includes it.
    if (app_state.open_dialogs.size() > 1 && !app_state.open_dialogs.front()->closed)
        gtk_dialog_response(GTK_DIALOG(app_state.open_dialogs.front()->dialog),
                            GTK_RESPONSE_CANCEL);
    return TRUE;
}

bool send_key(GtkWidget *toplevel, unsigned keyval, unsigned state)
{
    GdkKeymapKey *keys = nullptr;
    gint n = 0;
    // False when no key on the keymap produces keyval; nothing is sent then.
    if (!gdk_keymap_get_entries_for_keyval(gdk_keymap_get_default(), keyval, &keys, &n))
        return false;
    GdkEvent *event = gdk_event_new(GDK_KEY_PRESS);
    // gdk_event_free drops a reference to the window, so one is taken here.
    event->key.window = GDK_WINDOW(g_object_ref(toplevel->window));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = state;
    event->key.keyval = keyval;
    // Shortcuts are matched by the key's code, not its symbol.
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
    gtk_main_do_event(event);
    // The same event, turned into the release, completes the keystroke.
    event->type = GDK_KEY_RELEASE;
    gtk_main_do_event(event);
    gdk_event_free(event);
    g_free(keys);
    pump_pending();
    return true;
}

void keep_selection_local(GtkWidget *view)
{
    // The view claims PRIMARY from its buffer's "mark-set" whenever the selection changes.
    const guint mark_set = g_signal_lookup("mark-set", GTK_TYPE_TEXT_BUFFER);
    // Only the handler connected with this view as its data is removed, so other handlers of the
    // buffer stay.
    g_signal_handlers_disconnect_matched(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)),
                                         GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
                                         mark_set, 0, nullptr, nullptr, view);
}
