#pragma once

#include <functional>
#include <string>

// A throw-away program directory: imgs/ (the real images), an empty or given conf.lnk,
// logs/. Removed with everything in it when the object goes.
class TempProgramDir
{
  public:
    explicit TempProgramDir(const std::string &prefs_text = "");
    ~TempProgramDir();
    TempProgramDir(const TempProgramDir &) = delete;
    TempProgramDir &operator=(const TempProgramDir &) = delete;

    // With the trailing "/", as the program keeps it.
    const std::string &path() const { return path_; }
    std::string file(const std::string &relative) const { return path_ + relative; }

  private:
    std::string path_;
};

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &text);

// Runs main-loop iterations until done() holds or the deadline passes; true if it held.
bool pump_until(const std::function<bool()> &done, int timeout_ms = 10000);
// Runs every pending main-loop iteration without blocking.
void pump_pending();
// Runs the main loop for about the given time.
void pump_for(int ms);

// Starts the application core on dir: what main() does up to the main loop.
void start_app_in(const TempProgramDir &dir);

struct _GtkWidget;
// The first visible top-level window whose title is title, or nullptr.
_GtkWidget *find_window_titled(const std::string &title);
// All label texts inside a widget, in tree order, joined by "\n".
std::string label_texts(_GtkWidget *widget);
// Calls action once after delay_ms on the main loop (also inside nested loops).
void after_ms(int delay_ms, std::function<void()> action);
// The first widget in root's tree (root included, depth first) for which pred holds.
_GtkWidget *find_widget(_GtkWidget *root, const std::function<bool(_GtkWidget *)> &pred);
// The first button (in tree order) whose label is label, or nullptr.
_GtkWidget *find_button(_GtkWidget *root, const std::string &label);
// The entry and the button of the row "Room name:" [entry] [Join] inside root; both
// nullptr when root has no such row of exactly these three widgets.
struct RoomNameControls {
    _GtkWidget *entry = nullptr;
    _GtkWidget *join = nullptr;
};
RoomNameControls room_name_controls(_GtkWidget *root);
// The control in the same table row as the label text (the login window's layout).
_GtkWidget *control_for_label(_GtkWidget *root, const std::string &label);
// Waits for a visible window with this title and returns it, or nullptr at the deadline.
_GtkWidget *wait_window_titled(const std::string &title, int timeout_ms = 10000);

#include <map>
#include <vector>

// Answers every dialog the program opens while it lives, recording its title and text.
// A dialog is answered with Cancel unless answers names another response for its title.
class DialogRecorder
{
  public:
    struct Seen {
        std::string title;
        std::string text;
    };
    // An answer that leaves the dialog to the test: it is recorded once and not answered.
    static constexpr int LEAVE_OPEN = 1000;
    explicit DialogRecorder(std::map<std::string, int> answers = {});
    ~DialogRecorder();
    const std::vector<Seen> &seen() const { return seen_; }
    bool saw(const std::string &title) const;
    // Waits until a dialog with this title has been answered.
    bool wait_for(const std::string &title, int timeout_ms = 10000);

  private:
    static int tick(void *self);
    std::map<std::string, int> answers_;
    std::vector<Seen> seen_;
    std::vector<_GtkWidget *> left_open_;
    unsigned source_ = 0;
};

// Once a visible window titled title appears (within timeout_ms), runs action on it.
// Works inside the nested loops of modal dialogs.
void when_window(const std::string &title, std::function<void(_GtkWidget *)> action,
                 int timeout_ms = 10000);
// The first visible text entry inside root.
_GtkWidget *first_visible_entry(_GtkWidget *root);
// Makes the entry text of a text combo box the active one; a test failure when there is
// none.
void set_combo_text(_GtkWidget *combo, const std::string &text);

// A real key press and release sent to a top-level window through GTK's event dispatch,
// as the window system delivers them: the window's shortcuts first, then its focus
// widget. Pending main-loop iterations run afterwards. False when the keyboard has no
// key for keyval.
bool send_key(_GtkWidget *toplevel, unsigned keyval, unsigned state = 0);

// A GtkQWHtml view's selection stops claiming the display's PRIMARY selection. Tests that
// run beside it on the same display select text too, and the view deselects its text when
// another takes PRIMARY from it; a test of what gets selected must not see that.
void keep_selection_local(_GtkWidget *view);

// The plain text of a GtkQWHtml view's buffer.
std::string view_text(_GtkWidget *view);
// The same with every picture shown as "{code}" (the code it stands for), and "{?code}"
// for a place that shows no picture.
std::string view_text_with_pictures(_GtkWidget *view);

// While it lives, notes the most dialogs open at once and answers the newest whenever
// more than one is open: a repeated cause that stacked dialogs would otherwise wait in
// the previous one's loop for ever, and the test would hang instead of failing.
class StackedDialogs
{
  public:
    StackedDialogs();
    ~StackedDialogs();
    StackedDialogs(const StackedDialogs &) = delete;
    StackedDialogs &operator=(const StackedDialogs &) = delete;
    size_t most_open() const { return most_open_; }
    void reset() { most_open_ = 0; }
    // Notes how many are open now, between two of its own looks.
    void sample();

  private:
    static int tick(void *self);
    size_t most_open_ = 0;
    unsigned source_ = 0;
};
