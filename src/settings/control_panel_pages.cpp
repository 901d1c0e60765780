// The control panel's pages: General, Messages, Misc options and Advanced, each built
// from the account and filled with the values it holds; nothing here writes the account
// (control_panel.cpp commits).
#include "settings/control_panel_pages.h"

#include "accounts/account.h"
#include "accounts/prefs_file.h"
#include "buddylist/buddy_list.h"
#include "conversation/chat_log.h"
#include "conversation/windows.h"
#include "dialogs/dialogs.h"
#include "dialogs/window_icons.h"
#include "irc/connection.h"
#include "logging/log_writer.h"
#include "logviewer/log_viewer.h"
#include "runtime/app_state.h"
#include "runtime/theme_images.h"
#include "settings/ignores.h"
#include <cstdlib>
#include <glib.h>
#include <memory>
#include <vector>

#include <cstdlib>
#include <glib.h>
#include <memory>
#include <vector>

namespace control_panel_pages
{

// Indexed by blink value, so BLINK_LABELS[acc.blinktype] names the radio for that value;
// general_page packs them from 3 down to 0, so "None" shows first and "Both" last.
const char *const BLINK_LABELS[] = {"Both", "Chat messages", "IMs", "None"};
// The index is the account's side_tabs value; TAB_SIDE_DEFAULT (2, "Bottom") is shown when the
// stored value is outside 0 to 3.
const char *const TAB_SIDES[] = {"Top", "Left", "Bottom", "Right"};
const int TAB_SIDE_DEFAULT = 2;
// Labels double as values: std::atoi turns each one into the afterxsends count it stands for, and
// "Never" becomes 0.
const char *const AFTER_X_SENDS[] = {"Never", "1", "5", "10", "20", "45"};
// Index 3, the "10" entry, is shown when the account's afterxsends matches none of the labels.
const int AFTER_X_SENDS_DEFAULT = 3;

// While empty, theme_dir asks GTK for its theme folder; control_panel_set_theme_dir fills or
// clears it.
std::optional<std::string> theme_dir_override;

// Loaded once and kept: the auto-join rows tell their state by which of the two they hold.
GdkPixbuf *autojoin_icon()
{
    // A function-local static, so the image loads on the first call only, and every row then holds
    // the same pointer.
    static GdkPixbuf *icon = load_theme_image("imgs/flagblue.png");
    return icon;
}

GdkPixbuf *no_autojoin_icon()
{
    static GdkPixbuf *icon = load_theme_image("imgs/small_cross.png");
    return icon;
}

// A check button already set to the account's value; the pages keep it in a ControlPanel field for
// the commit to read.
GtkWidget *check(const char *label, bool active)
{
    GtkWidget *w = gtk_check_button_new_with_label(label);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), active);
    return w;
}

GtkWidget *framed(const char *title, GtkWidget *child)
{
    GtkWidget *frame = gtk_frame_new(title);
    gtk_container_add(GTK_CONTAINER(frame), child);
    return frame;
}

// The vertical scrollbar always shows; only the horizontal policy is up to the caller (the theme
// list passes NEVER, the other lists AUTOMATIC).
GtkWidget *scrolled(GtkWidget *child, GtkPolicyType horizontal)
{
    GtkWidget *s = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(s), horizontal, GTK_POLICY_ALWAYS);
    gtk_container_add(GTK_CONTAINER(s), child);
    return s;
}

// Every page starts from this box, so each has the same 10-pixel margin; only its direction and
// spacing vary.
GtkWidget *page_box(bool vertical, int spacing)
{
    GtkWidget *box = vertical ? gtk_vbox_new(FALSE, spacing) : gtk_hbox_new(FALSE, spacing);
    gtk_container_set_border_width(GTK_CONTAINER(box), 10);
    return box;
}

void add_text_column(GtkWidget *view, const char *title, int column)
{
    gtk_tree_view_append_column(GTK_TREE_VIEW(view),
                                gtk_tree_view_column_new_with_attributes(
                                    title, gtk_cell_renderer_text_new(), "text", column, nullptr));
}

// gtk_tree_model_get hands back a newly allocated copy, which is freed here once copied; an unset
// cell yields "" rather than null.
std::string column_text(GtkTreeModel *model, GtkTreeIter *it, int column)
{
    gchar *text = nullptr;
    gtk_tree_model_get(model, it, column, &text, -1);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

// False when no row is selected, which leaves it unset, so callers must check the result before
// reading through it.
bool selected_row(GtkWidget *view, GtkTreeIter *it)
{
    GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
    return gtk_tree_selection_get_selected(sel, nullptr, it);
}

// --- General ------------------------------------------------------------------------

void on_blink_toggled(GtkToggleButton *button, gpointer data)
{
    auto *cp = static_cast<ControlPanel *>(data);
    // Each toggle in a radio group fires twice, once for the radio leaving and once for the radio
    // entering; only the one entering sets blink_type.
    if (!gtk_toggle_button_get_active(button))
        return;
    // The value is the radio's index in blink_radio, so picking "IMs" stores 2.
    for (int value = 0; value < 4; ++value)
        if (GTK_WIDGET(button) == cp->blink_radio[value])
            cp->blink_type = value;
}

std::string theme_dir()
{
    // A set override wins even if empty, and is returned as given; the trailing slash is added by
    // theme_list.
    if (theme_dir_override)
        return *theme_dir_override;
    // GTK's string is copied and freed; a null result gives "".
    gchar *dir = gtk_rc_get_theme_dir();
    std::string out = dir ? dir : "";
    g_free(dir);
    return out;
}

// The theme list, or none when the folder cannot be read (then cp->theme_view stays
// empty, and control_panel_open reports it once the panel is built).
GtkWidget *theme_list(ControlPanel *cp, const Account &acc)
{
    std::string dir = theme_dir();
    // Makes dir + name a full path below, for example "/usr/share/themes" plus "Clearlooks"
    // becomes "/usr/share/themes/Clearlooks".
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    GDir *d = g_dir_open(dir.c_str(), 0, nullptr);
    // An unreadable folder builds no store or view, so theme_store and theme_view keep their null
    // defaults.
    if (!d)
        return nullptr;
    cp->theme_store = gtk_list_store_new(1, G_TYPE_STRING);
    cp->theme_view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(cp->theme_store));
    g_object_unref(cp->theme_store); // the view holds it
    add_text_column(cp->theme_view, "Theme", 0);
    std::optional<GtkTreeIter> current;
    // Only subfolders become rows; plain files in the theme folder are skipped.
    while (const gchar *name = g_dir_read_name(d)) {
        if (!g_file_test((dir + name).c_str(), G_FILE_TEST_IS_DIR))
            continue;
        GtkTreeIter it;
        gtk_list_store_append(cp->theme_store, &it);
        gtk_list_store_set(cp->theme_store, &it, 0, name, -1);
        // Only the first row that ascii_equal matches with the account's theme is kept, so a later
        // row with the same name is never selected.
        if (!current && ascii_equal(name, acc.theme_name))
            current = it;
    }
    g_dir_close(d);
    // With no match nothing is selected, and the list starts at its top.
    if (current) {
        gtk_tree_selection_select_iter(gtk_tree_view_get_selection(GTK_TREE_VIEW(cp->theme_view)),
                                       &*current);
        GtkTreePath *path = gtk_tree_model_get_path(GTK_TREE_MODEL(cp->theme_store), &*current);
        // use_align TRUE with row_align 0.5 puts the current theme in the middle of the visible
        // rows.
        gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(cp->theme_view), path, nullptr, TRUE, 0.5f,
                                     0.0f);
        gtk_tree_path_free(path);
    }
    return scrolled(cp->theme_view, GTK_POLICY_NEVER);
}

void on_clear_logs(GtkButton *, gpointer data)
{
    // Like every button handler in this file, it holds ProtectLock for its whole run.
    ProtectLock protect;
    auto *cp = static_cast<ControlPanel *>(data);
    // The panel dialog is passed as the parent window of whatever log_clear_all shows.
    log_clear_all(cp->conn, GTK_WINDOW(cp->dialog));
}

GtkWidget *general_page(ControlPanel *cp, const Account &acc)
{
    GtkWidget *page = page_box(true, 20);

    GtkWidget *row = gtk_hbox_new(FALSE, 10);
    GtkWidget *blink = gtk_vbox_new(FALSE, 10);
    gtk_box_pack_start(GTK_BOX(blink), gtk_label_new("-- Blink on"), FALSE, FALSE, 0);
    GSList *group = nullptr;
    // Each radio joins the group of the one before it, and the first one made has no group yet.
    for (int value : {3, 2, 1, 0}) {
        cp->blink_radio[value] = gtk_radio_button_new_with_label(group, BLINK_LABELS[value]);
        group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(cp->blink_radio[value]));
        gtk_box_pack_start(GTK_BOX(blink), cp->blink_radio[value], FALSE, FALSE, 0);
    }
    // Any other stored value shows as "Both" but is kept unless the user picks a radio.
    cp->blink_type = acc.blinktype;
    const int shown = acc.blinktype >= 0 && acc.blinktype <= 3 ? acc.blinktype : 0;
    // Needed because GTK makes the first radio created active, and that is "None" here, not the
    // account's value.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(cp->blink_radio[shown]), TRUE);
    for (GtkWidget *radio : cp->blink_radio)
        g_signal_connect(radio, "toggled", G_CALLBACK(on_blink_toggled), cp);
    // Checked when blinkevent is 0; any other blinkevent value leaves it unchecked.
    cp->blink_only_if_message = check("Blink only if message", acc.blinkevent == 0);
    gtk_box_pack_start(GTK_BOX(blink), cp->blink_only_if_message, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), framed("Blink options", blink), FALSE, FALSE, 0);
    // A missing theme folder leaves the row with only the blink frame; the frame keeps its size
    // and the list takes the rest.
    if (GtkWidget *themes = theme_list(cp, acc))
        gtk_box_pack_start(GTK_BOX(row), themes, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(page), row, TRUE, TRUE, 0);

    row = gtk_hbox_new(FALSE, 10);
    cp->log_all = check("Log all chats and IMs", acc.auto_logging);
    gtk_box_pack_start(GTK_BOX(row), cp->log_all, FALSE, FALSE, 0);
    cp->clear_logs = gtk_button_new_with_label("Clear all your logs");
    g_signal_connect(cp->clear_logs, "clicked", G_CALLBACK(on_clear_logs), cp);
    gtk_box_pack_end(GTK_BOX(row), cp->clear_logs, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(page), row, FALSE, FALSE, 0);

    row = gtk_hbox_new(FALSE, 10);
    gtk_box_pack_start(GTK_BOX(row), gtk_label_new("Tab side: "), FALSE, FALSE, 0);
    cp->tab_side = gtk_combo_box_text_new();
    for (const char *side : TAB_SIDES)
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(cp->tab_side), side);
    // An out-of-range side_tabs, for example -1 or 4, shows "Bottom".
    gtk_combo_box_set_active(GTK_COMBO_BOX(cp->tab_side), acc.side_tabs >= 0 && acc.side_tabs <= 3
                                                              ? acc.side_tabs
                                                              : TAB_SIDE_DEFAULT);
    gtk_box_pack_start(GTK_BOX(row), cp->tab_side, FALSE, FALSE, 0);
    cp->use_tabs = check("Use tabs instead of windows", acc.use_tabs);
    gtk_box_pack_end(GTK_BOX(row), cp->use_tabs, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(page), row, FALSE, FALSE, 0);

    cp->reconnect = check("Reconnect automatically", acc.reconnect);
    gtk_box_pack_start(GTK_BOX(page), cp->reconnect, FALSE, FALSE, 0);
    return page;
}

// --- Messages -----------------------------------------------------------------------

void append_ignore_row(ControlPanel *cp, const std::string &nick, const std::string &addresses)
{
    // Rows stay in append order, so the list shows ignores in the order ignore_rows_from yields
    // them.
    GtkTreeIter it;
    gtk_list_store_append(cp->ignore_store, &it);
    gtk_list_store_set(cp->ignore_store, &it, IGNORE_NICK, nick.c_str(), IGNORE_ADDRESSES,
                       addresses.c_str(), -1);
}

// Reads the store back, top to bottom, as the rows the user now sees, including unsaved adds and
// deletes.
std::vector<IgnoreRow> ignore_rows(ControlPanel *cp)
{
    std::vector<IgnoreRow> rows;
    GtkTreeModel *m = GTK_TREE_MODEL(cp->ignore_store);
    GtkTreeIter it;
    for (gboolean ok = gtk_tree_model_get_iter_first(m, &it); ok;
         ok = gtk_tree_model_iter_next(m, &it))
        rows.push_back(
            IgnoreRow{column_text(m, &it, IGNORE_NICK), column_text(m, &it, IGNORE_ADDRESSES)});
    return rows;
}

// A small modal dialog of the panel with OK and Cancel, registered and iconed.
GtkWidget *panel_dialog(ControlPanel *cp, const char *title)
{
    // GTK_DIALOG_DESTROY_WITH_PARENT means closing the panel also destroys this dialog, so callers
    // check hold.alive() after it runs.
    GtkWidget *dialog = gtk_dialog_new_with_buttons(
        title, GTK_WINDOW(cp->dialog),
        GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_STOCK_OK,
        GTK_RESPONSE_OK, GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, nullptr);
    register_dialog(dialog);
    window_set_icons(dialog);
    return dialog;
}

GtkWidget *labelled_entry(GtkWidget *box, const char *label, int spacing)
{
    GtkWidget *row = gtk_hbox_new(FALSE, spacing);
    GtkWidget *name = gtk_label_new(label);
    gtk_box_pack_start(GTK_BOX(row), name, FALSE, FALSE, 0);
    GtkWidget *entry = gtk_entry_new();
    // Screen readers name the entry by its label.
    gtk_label_set_mnemonic_widget(GTK_LABEL(name), entry);
    gtk_box_pack_start(GTK_BOX(row), entry, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
    return entry;
}

void on_add_ignore(GtkButton *, gpointer data)
{
    ProtectLock protect;
    auto *cp = static_cast<ControlPanel *>(data);
    GtkWidget *dialog = panel_dialog(cp, "Add ignore");
    GtkWidget *entry = labelled_entry(GTK_DIALOG(dialog)->vbox, "Ignore who: ", 0);
    // Enter in the entry triggers the default response, which the next line makes OK.
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    std::string nick;
    {
        DialogHold hold(dialog);
        // run_without_protect lets the lock go while the dialog waits; a response other than OK,
        // or a dialog destroyed meanwhile, adds nothing.
        const gint response = run_without_protect(dialog);
        if (response != GTK_RESPONSE_OK || !hold.alive())
            return;
        // Read while the hold's scope still keeps the dialog and its entry alive.
        nick = gtk_entry_get_text(GTK_ENTRY(entry));
    }
    // The dialog is gone before any refusal shows.
    control_panel_add_ignore(cp, nick);
}

void on_delete_ignore(GtkButton *, gpointer data)
{
    ProtectLock protect;
    control_panel_delete_ignore(static_cast<ControlPanel *>(data));
}

GtkWidget *messages_page(ControlPanel *cp, const Account &acc)
{
    GtkWidget *page = page_box(true, 20);
    GtkWidget *row = gtk_hbox_new(FALSE, 10);

    GtkWidget *ignore = gtk_vbox_new(FALSE, 0);
    // Two string columns, indexed by IGNORE_NICK and IGNORE_ADDRESSES, in the layout ignore_rows
    // reads back.
    cp->ignore_store = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_STRING);
    cp->ignore_view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(cp->ignore_store));
    g_object_unref(cp->ignore_store);
    add_text_column(cp->ignore_view, "Nick", IGNORE_NICK);
    add_text_column(cp->ignore_view, "Addresses", IGNORE_ADDRESSES);
    for (const IgnoreRow &r : ignore_rows_from(acc.ignores))
        append_ignore_row(cp, r.nick, r.addresses);
    gtk_box_pack_start(GTK_BOX(ignore), scrolled(cp->ignore_view, GTK_POLICY_AUTOMATIC), TRUE, TRUE,
                       0);
    // A homogeneous box, so both buttons get equal widths.
    GtkWidget *buttons = gtk_hbox_new(TRUE, 0);
    GtkWidget *add = gtk_button_new_with_label("Add ignore");
    GtkWidget *del = gtk_button_new_with_label("Delete ignore");
    g_signal_connect(add, "clicked", G_CALLBACK(on_add_ignore), cp);
    g_signal_connect(del, "clicked", G_CALLBACK(on_delete_ignore), cp);
    gtk_box_pack_start(GTK_BOX(buttons), add, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(buttons), del, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(ignore), buttons, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), framed("Ignore", ignore), TRUE, TRUE, 0);

    GtkWidget *formatting = gtk_vbox_new(FALSE, 0);
    cp->enable_fonts = check("Enable fonts?", acc.opt_enable_fonts);
    cp->enable_smiles = check("Enable smilies?", acc.opt_enable_smiles);
    cp->enable_ibu = check("Enable italic/bold/underline", acc.opt_enable_ibu);
    cp->std_codes = check("Send formatting that other IRC clients understand", acc.std_codes);
    for (GtkWidget *w : {cp->enable_fonts, cp->enable_smiles, cp->enable_ibu, cp->std_codes})
        gtk_box_pack_start(GTK_BOX(formatting), w, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), framed("Formatting", formatting), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(page), row, TRUE, TRUE, 0);

    cp->quit_message = labelled_entry(page, "Quit message:", 0);
    gtk_entry_set_text(GTK_ENTRY(cp->quit_message), acc.quitmsg.c_str());
    return page;
}

// --- Misc options -------------------------------------------------------------------

void on_toggle_autojoin(GtkButton *, gpointer data)
{
    ProtectLock protect;
    control_panel_toggle_autojoin(static_cast<ControlPanel *>(data));
}

GtkWidget *misc_page(ControlPanel *cp, const Account &acc)
{
    GtkWidget *page = page_box(true, 20);
    // Homogeneous, so the auto-join frame and the options frame split the width evenly.
    GtkWidget *row = gtk_hbox_new(TRUE, 10);

    GtkWidget *autojoin = gtk_vbox_new(FALSE, 0);
    // Column AUTOJOIN_ICON holds one of the two shared pixbufs; toggling swaps the pointer, and
    // the commit reads a chat's state from which pointer the row holds.
    cp->autojoin_store = gtk_list_store_new(2, GDK_TYPE_PIXBUF, G_TYPE_STRING);
    cp->autojoin_view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(cp->autojoin_store));
    g_object_unref(cp->autojoin_store);
    gtk_tree_view_append_column(
        GTK_TREE_VIEW(cp->autojoin_view),
        gtk_tree_view_column_new_with_attributes("Auto", gtk_cell_renderer_pixbuf_new(), "pixbuf",
                                                 AUTOJOIN_ICON, nullptr));
    add_text_column(cp->autojoin_view, "Chat name", AUTOJOIN_NAME);
    // Rows follow acc.chats in order, one per favourite chat.
    for (const FavouriteChat &c : acc.chats) {
        GtkTreeIter it;
        gtk_list_store_append(cp->autojoin_store, &it);
        gtk_list_store_set(cp->autojoin_store, &it, AUTOJOIN_ICON,
                           c.autojoin ? autojoin_icon() : no_autojoin_icon(), AUTOJOIN_NAME,
                           c.name.c_str(), -1);
    }
    gtk_box_pack_start(GTK_BOX(autojoin), scrolled(cp->autojoin_view, GTK_POLICY_AUTOMATIC), TRUE,
                       TRUE, 0);
    GtkWidget *toggle = gtk_button_new_with_label("Toggle autojoin");
    g_signal_connect(toggle, "clicked", G_CALLBACK(on_toggle_autojoin), cp);
    gtk_box_pack_start(GTK_BOX(autojoin), toggle, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), framed("Auto-join", autojoin), TRUE, TRUE, 0);

    GtkWidget *other = gtk_vbox_new(FALSE, 0);
    // The \r\n sequences in these labels break each one over two lines.
    cp->auto_scroll = check("Scroll down on\r\nnew message", acc.auto_scroll);
    cp->sys_notify = check("Notify me of\r\nsystem messages", acc.sys_notify);
    cp->tray = check("Move Buddy Window\r\nto tray when minimized", acc.tray_opt);
    cp->notify_away = check("Alert chatrooms of\r\nmy away status", acc.notify_away);
    cp->highlighting = check("Enable highlighting\r\n(see advanced tab)", acc.highlighting);
    cp->desktop_notify = check("Show desktop notifications", acc.notify);
    for (GtkWidget *w : {cp->auto_scroll, cp->sys_notify, cp->tray, cp->notify_away,
                         cp->highlighting, cp->desktop_notify})
        gtk_box_pack_start(GTK_BOX(other), w, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), framed("Other actions", other), TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(page), row, TRUE, TRUE, 0);
    return page;
}

// --- Advanced -----------------------------------------------------------------------

void append_highlight_row(ControlPanel *cp, const std::string &text, const std::string &sound,
                          const std::string &message, bool own_nick)
{
    // The own-nickname flag goes into the store with no column shown for it, so it survives for
    // the commit.
    GtkTreeIter it;
    gtk_list_store_append(cp->highlight_store, &it);
    gtk_list_store_set(cp->highlight_store, &it, HIGHLIGHT_TEXT, text.c_str(), HIGHLIGHT_SOUND,
                       sound.c_str(), HIGHLIGHT_MESSAGE, message.c_str(), HIGHLIGHT_OWN, own_nick,
                       -1);
}

// The "Sound:" entry the sound buttons of a highlight dialog act on.
const char *const SOUND_ENTRY_KEY = "qw-sound-entry";

void on_choose_sound(GtkButton *button, gpointer data)
{
    ProtectLock protect;
    // The data is the dialog's "Sound:" entry, so the chosen name goes there and not into any
    // panel field.
    GtkWidget *entry = static_cast<GtkWidget *>(data);
    GtkWidget *owner = gtk_widget_get_toplevel(GTK_WIDGET(button));
    GtkWidget *chooser = gtk_file_selection_new("Select sound file");
    gtk_window_set_modal(GTK_WINDOW(chooser), TRUE);
    // The chooser sits above the highlight dialog that holds the button, when that toplevel is a
    // window.
    if (GTK_IS_WINDOW(owner))
        gtk_window_set_transient_for(GTK_WINDOW(chooser), GTK_WINDOW(owner));
    register_dialog(chooser);
    window_set_icons(chooser);
    // The highlight dialog can be destroyed while the chooser runs, so the entry is watched and
    // not written to once it is gone.
    WidgetWatch entry_alive(entry);
    DialogHold hold(chooser);
    const gint response = run_without_protect(chooser);
    if (response != GTK_RESPONSE_OK || !hold.alive() || !entry_alive.alive())
        return;
    const gchar *name = gtk_file_selection_get_filename(GTK_FILE_SELECTION(chooser));
    std::string chosen;
    // An empty name or a folder leaves chosen empty, so OK on a folder clears the "Sound:" entry.
    if (name && *name && !g_file_test(name, G_FILE_TEST_IS_DIR)) {
        // Converts from the file system's encoding; a failed conversion also clears the entry.
        gchar *utf8 = g_filename_to_utf8(name, -1, nullptr, nullptr, nullptr);
        chosen = utf8 ? utf8 : "";
        g_free(utf8);
    }
    gtk_entry_set_text(GTK_ENTRY(entry), chosen.c_str());
}

void on_remove_sound(GtkButton *, gpointer data)
{
    // Touches only the entry, so it runs without ProtectLock.
    gtk_entry_set_text(GTK_ENTRY(data), "");
}

struct HighlightEntries {
    GtkWidget *text, *sound, *message;
};

// The add and edit dialogs share their layout; only the title and the first line differ.
HighlightEntries highlight_dialog_content(GtkWidget *dialog, const char *intro)
{
    // Everything is packed into the dialog's own vbox, above its OK and Cancel buttons.
    GtkWidget *box = GTK_DIALOG(dialog)->vbox;
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new(intro), FALSE, FALSE, 0);
    HighlightEntries e;
    e.text = labelled_entry(box, "Text:", 5);
    e.sound = labelled_entry(box, "Sound:", 5);
    GtkWidget *row = gtk_hbox_new(FALSE, 5);
    GtkWidget *choose = gtk_button_new_with_label("Choose sound...");
    GtkWidget *remove = gtk_button_new_with_label("Remove sound");
    // Both sound buttons act on e.sound, which is passed as their data; neither needs the panel.
    g_signal_connect(choose, "clicked", G_CALLBACK(on_choose_sound), e.sound);
    g_signal_connect(remove, "clicked", G_CALLBACK(on_remove_sound), e.sound);
    gtk_box_pack_start(GTK_BOX(row), choose, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), remove, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
    e.message = labelled_entry(box, "Message:", 5);
    return e;
}

std::string entry_text(GtkWidget *entry)
{
    return gtk_entry_get_text(GTK_ENTRY(entry));
}

void on_add_highlight(GtkButton *, gpointer data)
{
    ProtectLock protect;
    auto *cp = static_cast<ControlPanel *>(data);
    GtkWidget *dialog = panel_dialog(cp, "Add highlight");
    // Entries start empty; the user fills text, sound and message.
    const HighlightEntries e = highlight_dialog_content(
        dialog, "Add a highlight. Leave sound and message entries blank to disable them.\r\nNote "
                "that if message specified, a dialog will be displayed on highlight event.");
    DialogHold hold(dialog);
    const gint response = run_without_protect(dialog);
    if (response != GTK_RESPONSE_OK || !hold.alive())
        return;
    const std::string text = entry_text(e.text);
    // OK with empty text adds nothing and shows no error; the other refusals are left to
    // control_panel_add_highlight.
    if (!text.empty())
        control_panel_add_highlight(cp, text, entry_text(e.sound), entry_text(e.message));
}

void on_edit_highlight(GtkButton *, gpointer data)
{
    ProtectLock protect;
    auto *cp = static_cast<ControlPanel *>(data);
    GtkTreeIter it;
    // With no row selected, Edit opens nothing.
    if (!selected_row(cp->highlight_view, &it))
        return;
    GtkTreeModel *m = GTK_TREE_MODEL(cp->highlight_store);
    GtkWidget *dialog = panel_dialog(cp, "Edit highlight");
    const HighlightEntries e = highlight_dialog_content(
        dialog, "Editing highlight. Leave sound and message entries blank to disable them.\r\nNote "
                "that if message specified, a dialog will be displayed on highlight event.");
    // The selected row's current values fill the three entries.
    gtk_entry_set_text(GTK_ENTRY(e.text), column_text(m, &it, HIGHLIGHT_TEXT).c_str());
    // Made read-only because an edit keeps the row's text and changes only its sound and message.
    gtk_editable_set_editable(GTK_EDITABLE(e.text), FALSE);
    gtk_entry_set_text(GTK_ENTRY(e.sound), column_text(m, &it, HIGHLIGHT_SOUND).c_str());
    gtk_entry_set_text(GTK_ENTRY(e.message), column_text(m, &it, HIGHLIGHT_MESSAGE).c_str());
    DialogHold hold(dialog);
    const gint response = run_without_protect(dialog);
    if (response != GTK_RESPONSE_OK || !hold.alive())
        return;
    // No row is passed: control_panel_edit_highlight acts on the selection, which the modal dialog
    // kept the user from changing.
    control_panel_edit_highlight(cp, entry_text(e.sound), entry_text(e.message));
}

void on_delete_highlight(GtkButton *, gpointer data)
{
    ProtectLock protect;
    control_panel_delete_highlight(static_cast<ControlPanel *>(data));
}

GtkWidget *advanced_page(ControlPanel *cp, const Account &acc)
{
    // A horizontal page: message display on the left, the highlight list filling the right.
    GtkWidget *page = page_box(false, 10);

    GtkWidget *display = gtk_vbox_new(FALSE, 0);
    cp->timestamps = check("Timestamp messages", acc.timestamps);
    gtk_box_pack_start(GTK_BOX(display), cp->timestamps, FALSE, FALSE, 0);
    cp->timestamp_format = labelled_entry(display, "Format:", 5);
    gtk_entry_set_text(GTK_ENTRY(cp->timestamp_format), acc.timestamp.c_str());
    cp->always_sender =
        check("Always display sender\r\nin front of message", acc.alwaysdisplaysender);
    gtk_box_pack_start(GTK_BOX(display), cp->always_sender, FALSE, FALSE, 0);
    GtkWidget *row = gtk_hbox_new(FALSE, 5);
    gtk_box_pack_start(GTK_BOX(row), gtk_label_new("After X sends\r\ndisplay sender"), FALSE, FALSE,
                       0);
    cp->after_x_sends = gtk_combo_box_text_new();
    int shown = AFTER_X_SENDS_DEFAULT;
    for (int i = 0; i < int(G_N_ELEMENTS(AFTER_X_SENDS)); ++i) {
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(cp->after_x_sends), AFTER_X_SENDS[i]);
        // For example, afterxsends 5 picks index 2 and 0 picks "Never"; a value such as 7 matches
        // no label, and the default index stays.
        if (acc.afterxsends == std::atoi(AFTER_X_SENDS[i]))
            shown = i; // "Never" reads as 0
    }
    gtk_combo_box_set_active(GTK_COMBO_BOX(cp->after_x_sends), shown);
    gtk_box_pack_start(GTK_BOX(row), cp->after_x_sends, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(display), row, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(page), framed("Message display", display), FALSE, FALSE, 0);

    GtkWidget *highlights = gtk_vbox_new(FALSE, 0);
    // Columns text, sound, message and the own-nickname flag; only the first three get a view
    // column.
    cp->highlight_store =
        gtk_list_store_new(4, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_BOOLEAN);
    cp->highlight_view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(cp->highlight_store));
    g_object_unref(cp->highlight_store);
    add_text_column(cp->highlight_view, "Highlighted text", HIGHLIGHT_TEXT);
    add_text_column(cp->highlight_view, "Sound filename", HIGHLIGHT_SOUND);
    add_text_column(cp->highlight_view, "Message", HIGHLIGHT_MESSAGE);
    for (const Highlight &h : acc.highlights)
        append_highlight_row(cp, h.own_nick ? acc.nick : h.text, h.sound.value_or(""),
                             h.message.value_or(""), h.own_nick);
    gtk_box_pack_start(GTK_BOX(highlights), scrolled(cp->highlight_view, GTK_POLICY_AUTOMATIC),
                       TRUE, TRUE, 0);
    row = gtk_hbox_new(FALSE, 5);
    GtkWidget *add = gtk_button_new_with_label("Add");
    GtkWidget *edit = gtk_button_new_with_label("Edit");
    GtkWidget *del = gtk_button_new_with_label("Delete");
    g_signal_connect(add, "clicked", G_CALLBACK(on_add_highlight), cp);
    g_signal_connect(edit, "clicked", G_CALLBACK(on_edit_highlight), cp);
    g_signal_connect(del, "clicked", G_CALLBACK(on_delete_highlight), cp);
    gtk_box_pack_start(GTK_BOX(row), add, FALSE, FALSE, 0);
    // Packed from the end, Delete is rightmost and Edit sits to its left, while Add stays at the
    // left edge.
    gtk_box_pack_end(GTK_BOX(row), del, FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(row), edit, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(highlights), row, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(page), highlights, TRUE, TRUE, 0);
    return page;
}

// True when s holds at least one '$'.
bool has_dollar(const std::string &s)
{
    return s.find('$') != std::string::npos;
}

void refuse_dollar()
{
    error_dialog("Highlights may not contain the $ character.",
                 "Highlights may not contain the $ character.", nullptr);
}

} // namespace control_panel_pages

void control_panel_set_theme_dir(const std::optional<std::string> &dir)
{
    // An empty optional sends theme_list back to GTK's folder; theme_list reads the setting each
    // time a panel is built, so set it before building one.
    control_panel_pages::theme_dir_override = dir;
}
