// The management panel of a chat room. It shows only what the conversation knows: the
// settings come from the room's MODE and 324 replies, the two lists from ChanServ's
// notices; pressing a button sends a line and changes nothing here until the answer
// arrives.
#include "management/panel.h"

#include "accounts/account.h"
#include "conversation/listeners.h"
#include "conversation/nick_list.h"
#include "dialogs/dialogs.h"
#include "dialogs/window_icons.h"
#include "irc/ban_entry.h"
#include "irc/chanserv.h"
#include "irc/connection.h"
#include "runtime/app_state.h"
#include "runtime/theme_images.h"

// One row per setting: label, mode letter, and the entry's maximum length (0 for a setting without
// an entry). A row's index is also its index in panel->checks and panel->entries. apply_simple
// treats the rows before PANEL_KEY as plain switches. settings_page gives entries to the rows from
// PANEL_KEY on.
const PanelSetting PANEL_SETTING_TABLE[PANEL_SETTINGS] = {
    {"Invite only", 'i', 0},
    {"Mute (normal-chatters may not speak)", 'm', 0},
    {"Private (hide room and chatters)", 'p', 0},
    {"Secret (hide room)", 's', 0},
    {"Hide chatters", 'u', 0},
    {"Censor common bad words", 'G', 0},
    {"Disable knocking", 'K', 0},
    {"Disable nickname changes", 'N', 0},
    {"Disable inviting", 'V', 0},
    {"Chatroom password: ", 'k', 24},
    {"Limit # of chatters to: ", 'l', 12},
    {"If limit reached, chatters join: ", 'L', 32},
};

// Names in the level box's order; the same index picks the ChanServ list in PANEL_LEVEL_LISTS, so
// the two arrays must stay aligned.
const char *const PANEL_LEVEL_NAMES[PANEL_LEVELS] = {"Great-operator", "Operator", "Half-operator",
                                                     "Citizen"};
const char *const PANEL_LEVEL_LISTS[PANEL_LEVELS] = {"SOP", "AOP", "HOP", "VOP"};

namespace
{

// The panel's ban list has no room column, unlike the ban viewer's.
const char *const BAN_COLUMNS[] = {"Ban for", "Expires in", "Set by",
                                   "Reason",  "Set date",   "Hostmask"};
// on_delete_ban reads the mask to delete from this store column.
const int BAN_HOSTMASK_COLUMN = 5;

// The two columns of the settings page, as the eye reads them.
const char LEFT_CHECKS[] = {'G', 'V', 'K', 's'};
// Together with LEFT_CHECKS these place the plain settings. Each letter must appear in
// PANEL_SETTING_TABLE, because check_for uses setting_index's result directly as an array index.
const char RIGHT_CHECKS[] = {'N', 'i', 'p', 'u', 'm'};

// Linear search of the table; -1 for a letter it does not list.
int setting_index(char letter)
{
    for (int i = 0; i < PANEL_SETTINGS; ++i)
        if (PANEL_SETTING_TABLE[i].letter == letter)
            return i;
    return -1;
}

// First setting with this letter, or null. The pointer points into the list and is valid only
// while that list is unchanged.
const RoomSetting *find_setting(const std::list<RoomSetting> &settings, char letter)
{
    for (const RoomSetting &s : settings)
        if (s.letter == letter)
            return &s;
    return nullptr;
}

// Pieces of the MODE line: letters to remove, letters to add, and the parameters in the order
// their letters were added.
struct Signs {
    std::string minus, plus, params;
};

// For each plain setting, a checkbox that differs from the room's state adds its letter. The
// letter goes to minus when the room has the setting, and to plus when it does not. Example: room
// has i and m, user unchecks m and checks s → minus "m", plus "s".
void apply_simple(const std::list<RoomSetting> &settings, const PanelChoice &c, Signs &s)
{
    for (int i = 0; i < PANEL_KEY; ++i) {
        const char letter = PANEL_SETTING_TABLE[i].letter;
        const bool set = find_setting(settings, letter) != nullptr;
        if (c.on[i] != set)
            (set ? s.minus : s.plus) += letter;
    }
}

// Empty when the setting is absent or carries no parameter.
std::string current_param(const RoomSetting *setting)
{
    return setting && setting->param ? *setting->param : std::string();
}

// Checking the key sends +k only if a key was typed. Unchecking sends -k with the room's current
// key as its parameter. While the box stays on, a typed key that differs from the current one,
// ignoring ASCII case, is sent as +k. Example: room key "abc", box on, entry "xyz" → plus "k",
// params " xyz".
void apply_key(const std::list<RoomSetting> &settings, const PanelChoice &c, Signs &s)
{
    const RoomSetting *k = find_setting(settings, 'k');
    const bool on = c.on[PANEL_KEY];
    if (on != (k != nullptr)) {
        if (k) {
            s.minus += 'k';
            s.params += " " + current_param(k);
        } else if (!c.key.empty()) {
            s.plus += 'k';
            s.params += " " + c.key;
        }
    } else if (k && on && !c.key.empty() && !ascii_equal(c.key, current_param(k))) {
        s.plus += 'k';
        s.params += " " + c.key;
    }
}

// Same shape as apply_key, except that removing the limit adds no parameter. Example: no limit
// set, box checked, entry "50" → plus "l", params " 50". With an empty entry nothing is added.
void apply_limit(const std::list<RoomSetting> &settings, const PanelChoice &c, Signs &s)
{
    const RoomSetting *l = find_setting(settings, 'l');
    const bool on = c.on[PANEL_LIMIT];
    if (on != (l != nullptr)) {
        if (l) {
            s.minus += 'l';
        } else if (!c.limit.empty()) {
            s.plus += 'l';
            s.params += " " + c.limit;
        }
    } else if (l && on && !c.limit.empty() && !ascii_equal(c.limit, current_param(l))) {
        s.plus += 'l';
        s.params += " " + c.limit;
    }
}

// False when the apply must stop; outcome says why.
bool apply_join(const std::string &room, const std::list<RoomSetting> &settings,
                const PanelChoice &c, Signs &s, PanelApply::Outcome *stop)
{
    // The room's current join-on-limit target, if any; its parameter is stored without the leading
    // #.
    const RoomSetting *L = find_setting(settings, 'L');
    const bool l_set = find_setting(settings, 'l') != nullptr;
    const bool on = c.on[PANEL_JOIN], limit_on = c.on[PANEL_LIMIT];
    // A target equal to the panel's own room (ASCII case ignored) stops the apply with OWN_ROOM
    // instead of adding +L.
    auto add_target = [&]() {
        if (ascii_equal(c.join, room)) {
            *stop = PanelApply::OWN_ROOM;
            return false;
        }
        s.plus += 'L';
        s.params += " #" + c.join;
        return true;
    };
    // The checkbox matches the room. A changed target is sent only while the room has a limit and
    // the limit box is still checked.
    if (on == (L != nullptr)) {
        if (L && on && l_set && limit_on && !c.join.empty() &&
            !ascii_equal(c.join, current_param(L)))
            return add_target();
        return true;
    }
    // Unchecking removes the target, giving the current one with # as the parameter.
    if (L) {
        s.minus += 'L';
        s.params += " #" + current_param(L);
        return true;
    }
    // Checking join-on-limit without the limit box stops with NO_LIMIT. With the limit checked but
    // an empty target, nothing is added and the apply goes on.
    if (!limit_on) {
        *stop = PanelApply::NO_LIMIT;
        return false;
    }
    return c.join.empty() || add_target();
}

ManagementPanel *panel_of(gpointer data)
{
    return static_cast<ManagementPanel *>(data);
}

// Resetting after hiding makes the next opening show the room's state rather than edits that were
// never applied.
void hide_and_reset(ManagementPanel *panel)
{
    gtk_widget_hide(panel->window);
    chat_cont_reset_panel(panel->cont);
}

void on_ok(GtkButton *, gpointer data)
{
    ManagementPanel *panel = panel_of(data);
    // Taken before the conversation's name and settings are read.
    ProtectLock protect;
    ChatCont *cont = panel->cont;
    // The room's current settings and the controls as they are now decide the outcome.
    const PanelApply apply = panel_apply_line(cont->name, cont->settings, panel_choice(panel));
    // The dialogs wait: the panel may be gone when they return, so nothing follows them.
    if (apply.outcome == PanelApply::NO_LIMIT) {
        error_dialog("Join-on-limit",
                     "To set a join-on-limit, you must also set a limit.\r\n(uncheck the \"If "
                     "limit reached...\" box)",
                     GTK_WINDOW(panel->window));
        // Returning before hide_and_reset keeps the panel open with the user's edits, so the
        // entries can be corrected.
        return;
    }
    if (apply.outcome == PanelApply::OWN_ROOM) {
        error_dialog("Cannot set join-on-limit",
                     "Cannot set join-on-limit to it's own chatroom.\r\n\r\nSet join-on-limit to "
                     "another chatroom.",
                     GTK_WINDOW(panel->window));
        return;
    }
    // Any other outcome, or having no connection, sends nothing, and the panel still closes.
    if (apply.outcome == PanelApply::SEND && cont->conn)
        irc_send_line(cont->conn, apply.line);
    hide_and_reset(panel);
}

void on_cancel(GtkButton *, gpointer data)
{
    ProtectLock protect;
    hide_and_reset(panel_of(data));
}

gboolean on_delete(GtkWidget *, GdkEvent *, gpointer data)
{
    ProtectLock protect;
    hide_and_reset(panel_of(data));
    // TRUE stops GTK from destroying the window; it is only hidden, and panel_free destroys it.
    return TRUE;
}

void on_delete_ban(GtkButton *, gpointer data)
{
    ManagementPanel *panel = panel_of(data);
    ProtectLock protect;
    ChatCont *cont = panel->cont;
    GtkTreeSelection *selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(panel->bans_view));
    // Exactly one selected row is needed; otherwise nothing is sent.
    if (!cont->conn || gtk_tree_selection_count_selected_rows(selection) != 1)
        return;
    GtkTreeModel *model = nullptr;
    GList *rows = gtk_tree_selection_get_selected_rows(selection, &model);
    GtkTreeIter it;
    gchar *mask = nullptr;
    // Reads the Hostmask column of the selected row; mask stays null if the path no longer
    // resolves.
    if (gtk_tree_model_get_iter(model, &it, static_cast<GtkTreePath *>(rows->data)))
        gtk_tree_model_get(model, &it, BAN_HOSTMASK_COLUMN, &mask, -1);
    // Frees the path list that gtk_tree_selection_get_selected_rows handed over.
    g_list_free_full(rows, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
    // The list is not edited here; it changes only when ChanServ's next ban list arrives.
    if (mask)
        irc_send_line(cont->conn, "CS SMARTBAN DEL #" + cont->name + " " + mask);
    g_free(mask);
}

void on_remove_all(GtkButton *, gpointer data)
{
    ManagementPanel *panel = panel_of(data);
    ProtectLock protect;
    if (panel->cont->conn)
        irc_send_line(panel->cont->conn, "CS SMARTBAN CLEAR #" + panel->cont->name);
}

std::string access_entry_text(ManagementPanel *panel)
{
    return gtk_entry_get_text(GTK_ENTRY(panel->access_entry));
}

void on_add_access(GtkButton *, gpointer data)
{
    ManagementPanel *panel = panel_of(data);
    ProtectLock protect;
    ChatCont *cont = panel->cont;
    if (!cont->conn)
        return;
    // No active item (-1) or an out-of-range index falls back to the first level, Great-operator
    // (SOP).
    int level = gtk_combo_box_get_active(GTK_COMBO_BOX(panel->level_combo));
    if (level < 0 || level >= PANEL_LEVELS)
        level = 0;
    // Example: level 1, room "lobby", entry "bob" → "CS AOP #lobby ADD bob". The ACCESS LIST
    // request that follows refreshes the list once ChanServ answers.
    irc_send_line(cont->conn, std::string("CS ") + PANEL_LEVEL_LISTS[level] + " #" + cont->name +
                                  " ADD " + access_entry_text(panel));
    irc_send_line(cont->conn, "CS ACCESS #" + cont->name + " LIST");
}

void on_remove_access(GtkButton *, gpointer data)
{
    ManagementPanel *panel = panel_of(data);
    ProtectLock protect;
    ChatCont *cont = panel->cont;
    if (!cont->conn)
        return;
    const std::string nick = access_entry_text(panel);
    // The user's current level is not looked up, so a DEL goes to all four lists.
    for (const char *list : PANEL_LEVEL_LISTS)
        irc_send_line(cont->conn, std::string("CS ") + list + " #" + cont->name + " DEL " + nick);
    irc_send_line(cont->conn, "CS ACCESS #" + cont->name + " LIST");
}

void on_access_selected(GtkTreeSelection *selection, gpointer data)
{
    ManagementPanel *panel = panel_of(data);
    GtkTreeModel *model = nullptr;
    GtkTreeIter it;
    if (!gtk_tree_selection_get_selected(selection, &model, &it))
        return;
    gchar *user = nullptr;
    // Column 1 holds the username. Selecting a row copies it into the entry used by Add/change and
    // Remove.
    gtk_tree_model_get(model, &it, 1, &user, -1);
    gtk_entry_set_text(GTK_ENTRY(panel->access_entry), user ? user : "");
    g_free(user);
}

GtkWidget *scrolled(GtkWidget *child)
{
    GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(sw), GTK_SHADOW_IN);
    gtk_container_add(GTK_CONTAINER(sw), child);
    return sw;
}

// Creates the checkbox for letter, stores it at that setting's index in panel->checks and returns
// it for packing.
GtkWidget *check_for(ManagementPanel *panel, char letter)
{
    const int i = setting_index(letter);
    panel->checks[i] = gtk_check_button_new_with_label(PANEL_SETTING_TABLE[i].label);
    return panel->checks[i];
}

// Builds the Settings page: an intro line, two columns of plain checkboxes, and a table of the
// settings that take a value.
GtkWidget *settings_page(ManagementPanel *panel)
{
    GtkWidget *page = gtk_vbox_new(FALSE, 6);
    gtk_container_set_border_width(GTK_CONTAINER(page), 10);
    GtkWidget *intro = gtk_hbox_new(FALSE, 8);
    gtk_box_pack_start(GTK_BOX(intro), program_image("imgs/qw.ico", 32), FALSE, FALSE, 0);
    GtkWidget *note = gtk_label_new("Chatroom settings. Please note that some settings require\r\n"
                                    "higher access levels than others.");
    gtk_misc_set_alignment(GTK_MISC(note), 0, 0.5);
    gtk_box_pack_start(GTK_BOX(intro), note, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(page), intro, FALSE, FALSE, 0);

    GtkWidget *columns = gtk_hbox_new(TRUE, 10);
    GtkWidget *left = gtk_vbox_new(FALSE, 2);
    GtkWidget *right = gtk_vbox_new(FALSE, 2);
    for (char letter : LEFT_CHECKS)
        gtk_box_pack_start(GTK_BOX(left), check_for(panel, letter), FALSE, FALSE, 0);
    for (char letter : RIGHT_CHECKS)
        gtk_box_pack_start(GTK_BOX(right), check_for(panel, letter), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(columns), left, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(columns), right, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(page), columns, FALSE, FALSE, 0);

    // One table row per setting that takes a value, with the checkbox on the left and its entry on
    // the right.
    GtkWidget *table = gtk_table_new(3, 2, FALSE);
    gtk_table_set_row_spacings(GTK_TABLE(table), 4);
    gtk_table_set_col_spacings(GTK_TABLE(table), 6);
    // Only these settings get an entry. panel_show_setting writes text only where an entry exists.
    for (int i = PANEL_KEY; i < PANEL_SETTINGS; ++i) {
        const guint row = static_cast<guint>(i - PANEL_KEY);
        GtkWidget *check = check_for(panel, PANEL_SETTING_TABLE[i].letter);
        panel->entries[i] = gtk_entry_new();
        // Typing is capped at the table's max_chars, e.g. 24 characters for the password.
        gtk_entry_set_max_length(GTK_ENTRY(panel->entries[i]), PANEL_SETTING_TABLE[i].max_chars);
        gtk_table_attach(GTK_TABLE(table), check, 0, 1, row, row + 1, GTK_FILL, GTK_FILL, 0, 0);
        gtk_table_attach(GTK_TABLE(table), panel->entries[i], 1, 2, row, row + 1,
                         GtkAttachOptions(GTK_EXPAND | GTK_FILL), GTK_FILL, 0, 0);
    }
    gtk_box_pack_start(GTK_BOX(page), table, FALSE, FALSE, 0);
    return page;
}

GtkWidget *bans_page(ManagementPanel *panel)
{
    GtkWidget *page = gtk_vbox_new(FALSE, 6);
    gtk_container_set_border_width(GTK_CONTAINER(page), 10);
    // Six string columns in BAN_COLUMNS order. The panel keeps this reference until panel_free.
    panel->bans_store = gtk_list_store_new(6, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING,
                                           G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
    panel->bans_view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(panel->bans_store));
    for (int i = 0; i < 6; ++i) {
        GtkTreeViewColumn *column = gtk_tree_view_column_new_with_attributes(
            BAN_COLUMNS[i], gtk_cell_renderer_text_new(), "text", i, nullptr);
        gtk_tree_view_column_set_resizable(column, TRUE);
        gtk_tree_view_append_column(GTK_TREE_VIEW(panel->bans_view), column);
    }
    gtk_box_pack_start(GTK_BOX(page), scrolled(panel->bans_view), TRUE, TRUE, 0);
    GtkWidget *buttons = gtk_hbox_new(FALSE, 5);
    panel->remove_all = gtk_button_new_with_label("Remove all");
    panel->delete_ban = gtk_button_new_with_label("Delete ban");
    // Packed from the right, so Remove all ends up rightmost.
    gtk_box_pack_end(GTK_BOX(buttons), panel->remove_all, FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(buttons), panel->delete_ban, FALSE, FALSE, 0);
    g_signal_connect(panel->delete_ban, "clicked", G_CALLBACK(on_delete_ban), panel);
    g_signal_connect(panel->remove_all, "clicked", G_CALLBACK(on_remove_all), panel);
    gtk_box_pack_start(GTK_BOX(page), buttons, FALSE, FALSE, 0);
    return page;
}

GtkWidget *access_page(ManagementPanel *panel)
{
    GtkWidget *page = gtk_vbox_new(FALSE, 6);
    gtk_container_set_border_width(GTK_CONTAINER(page), 10);
    // Column 0 holds the level picture and column 1 the username.
    panel->access_store = gtk_list_store_new(2, GDK_TYPE_PIXBUF, G_TYPE_STRING);
    panel->access_view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(panel->access_store));
    gtk_tree_view_append_column(GTK_TREE_VIEW(panel->access_view),
                                gtk_tree_view_column_new_with_attributes(
                                    "Level", gtk_cell_renderer_pixbuf_new(), "pixbuf", 0, nullptr));
    gtk_tree_view_append_column(GTK_TREE_VIEW(panel->access_view),
                                gtk_tree_view_column_new_with_attributes(
                                    "Username", gtk_cell_renderer_text_new(), "text", 1, nullptr));
    // Fires on each change of the selected row, including when the list is cleared.
    g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(panel->access_view)), "changed",
                     G_CALLBACK(on_access_selected), panel);
    gtk_box_pack_start(GTK_BOX(page), scrolled(panel->access_view), TRUE, TRUE, 0);

    GtkWidget *row = gtk_hbox_new(FALSE, 5);
    panel->add_access = gtk_button_new_with_label("Add/change:");
    panel->access_entry = gtk_entry_new();
    panel->level_combo = gtk_combo_box_text_new();
    for (const char *name : PANEL_LEVEL_NAMES)
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(panel->level_combo), name);
    // The level box starts on the first level, the same one panel_reset_access_controls restores.
    gtk_combo_box_set_active(GTK_COMBO_BOX(panel->level_combo), 0);
    panel->remove_access = gtk_button_new_with_label("Remove");
    gtk_box_pack_start(GTK_BOX(row), panel->add_access, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), panel->access_entry, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(row), panel->level_combo, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), panel->remove_access, FALSE, FALSE, 0);
    g_signal_connect(panel->add_access, "clicked", G_CALLBACK(on_add_access), panel);
    g_signal_connect(panel->remove_access, "clicked", G_CALLBACK(on_remove_access), panel);
    gtk_box_pack_start(GTK_BOX(page), row, FALSE, FALSE, 0);
    return page;
}

// The level pictures of the access list, loaded once and kept for the program's life.
GdkPixbuf *level_icon(const std::string &level)
{
    // Each picture is loaded on first request and its pointer cached. A load that yields null is
    // tried again on the next call.
    static GdkPixbuf *sop = nullptr, *aop = nullptr, *hop = nullptr;
    if (ascii_equal(level, "SOP"))
        return sop ? sop : (sop = load_theme_image("imgs/chadmin.png"));
    if (ascii_equal(level, "AOP"))
        return aop ? aop : (aop = load_theme_image("imgs/op.png"));
    if (ascii_equal(level, "HOP"))
        return hop ? hop : (hop = load_theme_image("imgs/hop.png"));
    // Any other level gets the rank icon of a chatter whose citizen flag is set only for "VOP".
    Chatter chatter;
    chatter.citizen = ascii_equal(level, "VOP");
    return rank_icon(chatter);
}

} // namespace

// Collects changes in a fixed order: plain settings, key, limit, then join target. A stop from
// apply_join returns at once with its outcome and no line. No letters on either side returns the
// default outcome. Example: room "lobby" with m set, user unchecks m and sets limit 20 → "MODE
// #lobby -m+l 20". With only additions the line still holds an empty "-", as in "MODE #x -+i".
PanelApply panel_apply_line(const std::string &room, const std::list<RoomSetting> &settings,
                            const PanelChoice &choice)
{
    PanelApply out;
    Signs s;
    apply_simple(settings, choice, s);
    apply_key(settings, choice, s);
    apply_limit(settings, choice, s);
    if (!apply_join(room, settings, choice, s, &out.outcome))
        return out;
    if (s.minus.empty() && s.plus.empty())
        return out;
    out.outcome = PanelApply::SEND;
    out.line = "MODE #" + room + " -" + s.minus + "+" + s.plus + s.params;
    return out;
}

// Builds the window once per room conversation. show_all is applied to the box rather than the
// window, so the contents are ready while the window stays hidden until panel_open.
ManagementPanel *panel_new(ChatCont *cont)
{
    auto *panel = new ManagementPanel();
    panel->cont = cont;
    panel->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    const std::string title = "Management panel - " + cont->name;
    gtk_window_set_title(GTK_WINDOW(panel->window), title.c_str());
    window_set_icons(panel->window);
    // Closing the window runs on_delete, which hides and resets the panel instead of destroying
    // it.
    g_signal_connect(panel->window, "delete-event", G_CALLBACK(on_delete), panel);

    GtkWidget *box = gtk_vbox_new(FALSE, 10);
    panel->notebook = gtk_notebook_new();
    gtk_notebook_set_tab_pos(GTK_NOTEBOOK(panel->notebook), GTK_POS_LEFT);
    gtk_notebook_append_page(GTK_NOTEBOOK(panel->notebook), settings_page(panel),
                             gtk_label_new("Settings"));
    gtk_notebook_append_page(GTK_NOTEBOOK(panel->notebook), bans_page(panel),
                             gtk_label_new("Bans"));
    gtk_notebook_append_page(GTK_NOTEBOOK(panel->notebook), access_page(panel),
                             gtk_label_new("Access"));
    gtk_box_pack_start(GTK_BOX(box), panel->notebook, TRUE, TRUE, 0);

    GtkWidget *buttons = gtk_hbox_new(FALSE, 5);
    panel->ok = gtk_button_new_from_stock(GTK_STOCK_OK);
    panel->cancel = gtk_button_new_from_stock(GTK_STOCK_CANCEL);
    gtk_box_pack_end(GTK_BOX(buttons), panel->ok, FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(buttons), panel->cancel, FALSE, FALSE, 0);
    g_signal_connect(panel->ok, "clicked", G_CALLBACK(on_ok), panel);
    g_signal_connect(panel->cancel, "clicked", G_CALLBACK(on_cancel), panel);
    gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(panel->window), box);
    gtk_widget_show_all(box);
    return panel;
}

// A null panel is ignored. Destroying the window releases the views, and the unrefs drop the
// references the panel took when creating the stores.
void panel_free(ManagementPanel *panel)
{
    if (!panel)
        return;
    gtk_widget_destroy(panel->window);
    g_object_unref(panel->bans_store);
    g_object_unref(panel->access_store);
    delete panel;
}

// Asks ChanServ for both lists and marks the ban request as pending. It then resets the controls
// to the room's current settings, centres the window and brings it to the front. Without a
// connection the panel opens with the lists it last received.
void panel_open(ChatCont *cont)
{
    ManagementPanel *panel = cont->panel;
    if (!panel)
        return;
    if (cont->conn) {
        irc_send_line(cont->conn, "CS SMARTBAN LIST #" + cont->name);
        irc_send_line(cont->conn, "CS ACCESS #" + cont->name + " LIST");
        panel->bans_requested = true;
    }
    chat_cont_reset_panel(cont);
    gtk_window_set_position(GTK_WINDOW(panel->window), GTK_WIN_POS_CENTER);
    gtk_window_present(GTK_WINDOW(panel->window));
}

// Keeps at most one ban-list request outstanding. Nothing is sent while one is pending, while the
// panel is hidden, or without a connection. panel_bans_begin clears the flag when a list starts to
// arrive.
void panel_refresh_bans(ChatCont *cont)
{
    ManagementPanel *panel = cont->panel;
    if (!panel || !cont->conn || panel->bans_requested || !gtk_widget_get_visible(panel->window))
        return;
    irc_send_line(cont->conn, "CS SMARTBAN LIST #" + cont->name);
    panel->bans_requested = true;
}

void panel_hide(ManagementPanel *panel)
{
    if (panel)
        gtk_widget_hide(panel->window);
}

// A null panel or an unknown letter is ignored. An entry shows the parameter only while the
// setting is on, so turning a setting off empties its text.
void panel_show_setting(ManagementPanel *panel, char letter, bool on,
                        const std::optional<std::string> &param)
{
    const int i = setting_index(letter);
    if (!panel || i < 0)
        return;
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(panel->checks[i]), on);
    if (panel->entries[i])
        gtk_entry_set_text(GTK_ENTRY(panel->entries[i]), on && param ? param->c_str() : "");
}

void panel_reset_access_controls(ManagementPanel *panel)
{
    gtk_combo_box_set_active(GTK_COMBO_BOX(panel->level_combo), 0);
    gtk_entry_set_text(GTK_ENTRY(panel->access_entry), "");
}

// Reads every checkbox and the three entries as they are now; nothing is validated here.
PanelChoice panel_choice(const ManagementPanel *panel)
{
    PanelChoice c;
    for (int i = 0; i < PANEL_SETTINGS; ++i)
        c.on[i] = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(panel->checks[i]));
    c.key = gtk_entry_get_text(GTK_ENTRY(panel->entries[PANEL_KEY]));
    c.limit = gtk_entry_get_text(GTK_ENTRY(panel->entries[PANEL_LIMIT]));
    c.join = gtk_entry_get_text(GTK_ENTRY(panel->entries[PANEL_JOIN]));
    return c;
}

namespace
{

// Caps each list at CHECKME_ENTRIES_MAX rows; further rows are dropped until the next list begins.
bool list_is_full(GtkListStore *store)
{
    return size_t(gtk_tree_model_iter_n_children(GTK_TREE_MODEL(store), nullptr)) >=
           CHECKME_ENTRIES_MAX;
}

} // namespace

// Clears the rows and the pending flag. usable false greys out the view for a denied list.
void panel_bans_begin(ManagementPanel *panel, bool usable)
{
    panel->bans_requested = false;
    gtk_list_store_clear(panel->bans_store);
    gtk_widget_set_sensitive(panel->bans_view, usable);
}

void panel_bans_add(ManagementPanel *panel, const BanEntry &ban)
{
    if (list_is_full(panel->bans_store))
        return;
    GtkTreeIter it;
    gtk_list_store_append(panel->bans_store, &it);
    gtk_list_store_set(panel->bans_store, &it, 0, ban.ban_for.c_str(), 1, ban.expires_in.c_str(), 2,
                       ban.set_by.c_str(), 3, ban.reason.c_str(), 4, ban.set_date.c_str(), 5,
                       ban.hostmask.c_str(), -1);
}

// Greys out the list and both buttons when access was denied, then clears the rows.
void panel_access_begin(ManagementPanel *panel, bool usable)
{
    gtk_widget_set_sensitive(panel->access_view, usable);
    gtk_widget_set_sensitive(panel->add_access, usable);
    gtk_widget_set_sensitive(panel->remove_access, usable);
    gtk_list_store_clear(panel->access_store);
}

void panel_access_add(ManagementPanel *panel, const std::string &level, const std::string &user)
{
    if (list_is_full(panel->access_store))
        return;
    GtkTreeIter it;
    gtk_list_store_append(panel->access_store, &it);
    gtk_list_store_set(panel->access_store, &it, 0, level_icon(level), 1, user.c_str(), -1);
}

// Turns every setting off first, then on for each one the room has. A setting missing from
// cont->settings therefore shows unchecked with an empty entry. The access controls go back to the
// first level and an empty name.
void chat_cont_reset_panel(ChatCont *cont)
{
    ManagementPanel *panel = cont->panel;
    if (!panel)
        return;
    for (int i = 0; i < PANEL_SETTINGS; ++i)
        panel_show_setting(panel, PANEL_SETTING_TABLE[i].letter, false, std::nullopt);
    for (const RoomSetting &s : cont->settings)
        panel_show_setting(panel, s.letter, true, s.param);
    panel_reset_access_controls(panel);
}

namespace
{

// Only room conversations get a panel; for any other kind cont->panel is left as it was.
void on_room_opened(ChatCont *cont)
{
    if (cont->kind == CHAT_CONT_ROOM)
        cont->panel = panel_new(cont);
}

void on_room_setting(ChatCont *cont, char letter, bool on, const std::optional<std::string> &param)
{
    // panel_show_setting ignores a null panel, so rooms without one pass through harmlessly.
    panel_show_setting(cont->panel, letter, on, param);
}

// Leaving hides the panel but keeps it; it is freed only when the conversation closes.
void on_room_left(ChatCont *cont)
{
    panel_hide(cont->panel);
    chat_cont_reset_panel(cont);
}

void on_room_closing(ChatCont *cont)
{
    panel_free(cont->panel);
    // Cleared after freeing so later calls and listeners see no panel.
    cont->panel = nullptr;
}

} // namespace

// Hooks the panel's life to the conversation's: created on open, updated on setting changes,
// hidden on leave, freed on close.
void panel_listen()
{
    ChatContListener listener;
    listener.opened = on_room_opened;
    listener.setting = on_room_setting;
    listener.left = on_room_left;
    listener.closing = on_room_closing;
    chat_cont_listen(listener);
}
