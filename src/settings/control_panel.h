#pragma once

#include <gtk/gtk.h>
#include <optional>
#include <string>

struct Connection;

// The settings dialog of a connection's account. It edits copies: the controls and three
// list stores hold the pending values, and the account changes only on OK or Apply.
struct ControlPanel {
    Connection *conn = nullptr;
    GtkWidget *dialog = nullptr;
    GtkWidget *notebook = nullptr;

    // General
    int blink_type = 0;        // the radio chosen last; the account's value until then
    GtkWidget *blink_radio[4]; // by value: Both, Chat messages, IMs, None
    GtkWidget *blink_only_if_message = nullptr;
    GtkWidget *theme_view = nullptr; // none when the theme folder is missing
    GtkListStore *theme_store = nullptr;
    GtkWidget *log_all = nullptr;
    GtkWidget *clear_logs = nullptr;
    GtkWidget *tab_side = nullptr;
    GtkWidget *use_tabs = nullptr;
    GtkWidget *reconnect = nullptr;

    // Messages
    GtkWidget *ignore_view = nullptr;
    GtkListStore *ignore_store = nullptr; // nick, addresses
    GtkWidget *enable_fonts = nullptr;
    GtkWidget *enable_smiles = nullptr;
    GtkWidget *enable_ibu = nullptr;
    GtkWidget *std_codes = nullptr;
    GtkWidget *quit_message = nullptr;

    // Misc options
    GtkWidget *autojoin_view = nullptr;
    GtkListStore *autojoin_store = nullptr; // icon, chat name
    GtkWidget *auto_scroll = nullptr;
    GtkWidget *sys_notify = nullptr;
    GtkWidget *tray = nullptr;
    GtkWidget *notify_away = nullptr;
    GtkWidget *highlighting = nullptr;
    GtkWidget *desktop_notify = nullptr;

    // Advanced
    GtkWidget *timestamps = nullptr;
    GtkWidget *timestamp_format = nullptr;
    GtkWidget *always_sender = nullptr;
    GtkWidget *after_x_sends = nullptr;
    GtkWidget *highlight_view = nullptr;
    GtkListStore *highlight_store = nullptr; // text, sound, message, own nickname
};

constexpr const char CONTROL_PANEL_TITLE[] = "Control panel - Quillwave Beta";
// The response of the "gtk-apply" button.
constexpr int CONTROL_PANEL_APPLY = GTK_RESPONSE_APPLY;

// Builds the dialog for the connection's account and fills every control from it; the
// panel lives as long as the dialog. Reports a missing theme folder once.
ControlPanel *control_panel_new(Connection *conn);
// The panel of a dialog control_panel_new built, or none.
ControlPanel *control_panel_of(GtkWidget *dialog);
// Writes the controls into the account in their fixed order, applies what shows at once
// (theme, tab side, tabs or windows, logging), saves conf.lnk and rebuilds the buddy list.
void control_panel_commit(ControlPanel *cp);
// Builds the panel and runs it until OK, Cancel or closing; OK and every Apply commit.
// Called with m_protect held; it is given up while the dialog waits.
void control_panel_open(Connection *conn);

// Where the theme list is read from: GTK's theme folder unless a test names another.
void control_panel_set_theme_dir(const std::optional<std::string> &dir);

// The page buttons' work without their dialogs (the dialogs call these with what the user
// typed). Each refusal shows its error dialog and returns false.
bool control_panel_add_ignore(ControlPanel *cp, const std::string &nick);
// Removes every row of the selected row's nickname; false without exactly one selection.
bool control_panel_delete_ignore(ControlPanel *cp);
bool control_panel_toggle_autojoin(ControlPanel *cp);
bool control_panel_add_highlight(ControlPanel *cp, const std::string &text,
                                 const std::string &sound, const std::string &message);
// Changes the sound and message of the selected highlight row; its text stays.
bool control_panel_edit_highlight(ControlPanel *cp, const std::string &sound,
                                  const std::string &message);
bool control_panel_delete_highlight(ControlPanel *cp);
