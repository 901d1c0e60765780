#pragma once

#include "conversation/chat_cont.h"

#include <gtk/gtk.h>
#include <list>
#include <optional>
#include <string>

struct BanEntry;

// The settings the panel shows, in the order it applies them: nine letters without a
// parameter, then the key (k), the limit (l) and the room joined at the limit (L).
constexpr int PANEL_SETTINGS = 12;
struct PanelSetting {
    const char *label;
    char letter;
    int max_chars; // 0: a check box alone
};
extern const PanelSetting PANEL_SETTING_TABLE[PANEL_SETTINGS];
// Where k, l and L sit in the table.
constexpr int PANEL_KEY = 9, PANEL_LIMIT = 10, PANEL_JOIN = 11;

// The access levels of the combo, in its order, with the ChanServ list each one names.
constexpr int PANEL_LEVELS = 4;
extern const char *const PANEL_LEVEL_NAMES[PANEL_LEVELS];
extern const char *const PANEL_LEVEL_LISTS[PANEL_LEVELS];

// One room's management window: its settings, its SMARTBAN list and its access list.
// Created hidden with the room's conversation and destroyed with it; the user only
// hides it.
struct ManagementPanel {
    GtkWidget *window = nullptr;
    GtkWidget *notebook = nullptr;
    GtkWidget *ok = nullptr, *cancel = nullptr;
    GtkWidget *checks[PANEL_SETTINGS] = {};
    GtkWidget *entries[PANEL_SETTINGS] = {}; // k, l and L only
    GtkWidget *bans_view = nullptr;
    GtkListStore *bans_store = nullptr; // six texts, as the columns show them
    GtkWidget *delete_ban = nullptr, *remove_all = nullptr;
    GtkWidget *level_combo = nullptr;
    GtkWidget *access_view = nullptr;
    GtkListStore *access_store = nullptr; // level icon, user name
    GtkWidget *add_access = nullptr, *remove_access = nullptr;
    GtkWidget *access_entry = nullptr;
    ChatCont *cont = nullptr;
    // A ban list was asked for and neither its start nor a refusal has come yet.
    bool bans_requested = false;
};

// What the settings page shows when OK is pressed.
struct PanelChoice {
    bool on[PANEL_SETTINGS] = {};
    std::string key, limit, join;
};

// What OK does with a choice: nothing, one MODE line, or stop with one of two errors.
struct PanelApply {
    enum Outcome { NOTHING, SEND, NO_LIMIT, OWN_ROOM } outcome = NOTHING;
    std::string line;
};
PanelApply panel_apply_line(const std::string &room, const std::list<RoomSetting> &settings,
                            const PanelChoice &choice);

// Builds the hidden window of a chat room's conversation.
ManagementPanel *panel_new(ChatCont *cont);
// Destroys the window and frees the record.
void panel_free(ManagementPanel *panel);
// Asks ChanServ for both lists when the room is connected, shows the known settings and
// presents the window. GUI thread, m_protect held.
void panel_open(ChatCont *cont);
void panel_hide(ManagementPanel *panel);
// Asks ChanServ for the room's ban list again after a change was announced: only while the
// panel is shown and no earlier request is still unanswered.
void panel_refresh_bans(ChatCont *cont);
// Shows one letter's state; k, l and L also show their parameter. Other letters: nothing.
void panel_show_setting(ManagementPanel *panel, char letter, bool on,
                        const std::optional<std::string> &param);
// The access controls back to their start: the first level, an empty entry.
void panel_reset_access_controls(ManagementPanel *panel);
// What the controls show now.
PanelChoice panel_choice(const ManagementPanel *panel);

// The lists, as ChanServ's replies arrive: a start (or a refusal) empties the list and
// makes it usable (or not); rows follow, up to CHECKME_ENTRIES_MAX each (a list that never
// ends must not grow without bound).
void panel_bans_begin(ManagementPanel *panel, bool usable);
void panel_bans_add(ManagementPanel *panel, const BanEntry &ban);
void panel_access_begin(ManagementPanel *panel, bool usable);
void panel_access_add(ManagementPanel *panel, const std::string &level, const std::string &user);

// The controls back to the known settings of the room, then the access controls.
void chat_cont_reset_panel(ChatCont *cont);

// Every room gets its panel when it opens, and the panel follows the room's settings and
// goes with it.
void panel_listen();
