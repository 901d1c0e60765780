/*
 * Modal pickers for a conversation's formatting: a smiley grid, font sizes, installed font faces
 * with a live preview, and a colour chooser. Each builds its dialog through picker_dialog, holds
 * it with a DialogHold and runs it through run_picker. run_picker waits with m_protect given up
 * and reports NONE if the dialog was destroyed meanwhile. Every picker returns a newly allocated
 * string for g_free, or nullptr when the dialog is cancelled or destroyed; pick_color also gives
 * nullptr for a current value it cannot parse.
 */
#include "conversation/pickers.h"

#include "conversation/chat_cont.h"
#include "dialogs/dialogs.h"
#include "qwhtml/gtkqwhtml.h"
#include "qwhtml/smiley_table.h"
#include "runtime/app_state.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{

// One key with two uses: each smiley button keeps its code under it, and the dialog receives a
// copy of the clicked one.
const char RESULT_KEY[] = "qwhtml-picker-result";

GtkWidget *picker_dialog(const char *title, ChatCont *owner, bool with_ok)
{
    GtkWindow *parent = owner ? chat_cont_toplevel(owner) : nullptr;
    // Anything that is not really a GtkWindow is not used as a parent, and the dialog then has
    // none.
    if (parent && !GTK_IS_WINDOW(parent))
        parent = nullptr;
    const GtkDialogFlags flags = GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
    GtkWidget *dialog =
        with_ok ? gtk_dialog_new_with_buttons(title, parent, flags, GTK_STOCK_OK, GTK_RESPONSE_OK,
                                              GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, nullptr)
                : gtk_dialog_new_with_buttons(title, parent, flags, GTK_STOCK_CANCEL,
                                              GTK_RESPONSE_CANCEL, nullptr);
    register_dialog(dialog);
    // Tying needs the conversation's root; without a root the dialog is tied to nothing.
    if (owner && owner->root)
        tie_dialog_to_conversation(dialog, owner->root);
    return dialog;
}

GtkWidget *scrolled(GtkWidget *child, GtkPolicyType horizontal, GtkPolicyType vertical)
{
    GtkWidget *window = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(window), horizontal, vertical);
    gtk_container_add(GTK_CONTAINER(window), child);
    return window;
}

// A list of one text column, requested 200 by 100.
GtkWidget *text_list(const char *heading, GtkListStore *store)
{
    GtkWidget *list = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    // The view holds its own reference to the model, so after this unref the view owns the store.
    g_object_unref(store);
    gtk_tree_view_append_column(GTK_TREE_VIEW(list),
                                gtk_tree_view_column_new_with_attributes(
                                    heading, gtk_cell_renderer_text_new(), "text", 0, nullptr));
    gtk_widget_set_size_request(list, 200, 100);
    return list;
}

char *selected_text(GtkWidget *list)
{
    // Returns a copy of column 0 of the selected row for the caller to g_free, or nullptr when
    // nothing is selected.
    GtkTreeModel *model = nullptr;
    GtkTreeIter iter;
    if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(list)), &model,
                                         &iter))
        return nullptr;
    char *text = nullptr;
    gtk_tree_model_get(model, &iter, 0, &text, -1);
    return text;
}

void on_smiley_clicked(GtkButton *button, gpointer dialog)
{
    const char *code = static_cast<const char *>(g_object_get_data(G_OBJECT(button), RESULT_KEY));
    // The code is copied onto the dialog and freed with it; answering OK ends run_picker.
    g_object_set_data_full(G_OBJECT(dialog), RESULT_KEY, g_strdup(code), g_free);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
}

// The smileys the picker offers: one per image file, the first visible code of it.
std::vector<const Smiley *> offered_smileys()
{
    std::vector<const Smiley *> offered;
    for (GList *l = app_state.smileys; l; l = l->next) {
        const Smiley *smiley = static_cast<const Smiley *>(l->data);
        if (smiley->hidden)
            continue;
        // Compared by file name, ignoring ASCII case, so several codes for one image give one
        // button; the earliest visible code wins.
        const bool seen = std::any_of(offered.begin(), offered.end(), [&](const Smiley *s) {
            return g_ascii_strcasecmp(s->file, smiley->file) == 0;
        });
        if (!seen)
            offered.push_back(smiley);
    }
    return offered;
}

void preview_face(GtkTreeSelection *selection, gpointer preview)
{
    GtkTreeModel *model = nullptr;
    GtkTreeIter iter;
    // Cleared first, so a lost selection leaves the preview empty.
    gtk_qwhtml_clear_all(GTK_QWHTML(preview));
    if (!gtk_tree_selection_get_selected(selection, &model, &iter))
        return;
    char *face = nullptr;
    gtk_tree_model_get(model, &iter, 0, &face, -1);
    char *escaped = g_markup_escape_text(face, -1);
    // The face name is drawn in its own face, and escaping keeps quotes or angle brackets in a
    // name from breaking the markup. Example: "Serif" gives <font face="Serif">Serif</font>.
    char *markup = g_strdup_printf("<font face=\"%s\">%s</font>", escaped, escaped);
    gtk_qwhtml_append_markup(GTK_QWHTML(preview), markup, OPT_NO_TITLE);
    g_free(markup);
    g_free(escaped);
    g_free(face);
}

// Runs after the list is mapped, when scrolling takes effect, and brings the selected row to the
// vertical middle.
void centre_selected(GtkWidget *list, gpointer)
{
    GtkTreeModel *model = nullptr;
    GtkTreeIter iter;
    if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(list)), &model,
                                         &iter))
        return;
    GtkTreePath *path = gtk_tree_model_get_path(model, &iter);
    gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(list), path, nullptr, TRUE, 0.5f, 0.0f);
    gtk_tree_path_free(path);
}

// Runs a picker's dialog with m_protect given up; the response, or NONE when the
// dialog was destroyed meanwhile (its conversation went).
gint run_picker(GtkWidget *dialog, DialogHold &hold)
{
    const gint response = run_without_protect(dialog);
    return hold.alive() ? response : GTK_RESPONSE_NONE;
}

} // namespace

char *pick_smiley(ChatCont *owner)
{
    GtkWidget *dialog = picker_dialog("Select a smiley", owner, false);
    DialogHold hold(dialog);
    const std::vector<const Smiley *> offered = offered_smileys();
    const guint columns = 5;
    // Five buttons per row, rounded up and never fewer than one row: 12 smileys give 3 rows, and
    // the eighth (i = 7) sits in column 2 of row 1.
    const guint rows = std::max<guint>(1, (offered.size() + columns - 1) / columns);
    GtkWidget *table = gtk_table_new(rows, columns, TRUE);
    for (std::size_t i = 0; i < offered.size(); i++) {
        GtkWidget *button = gtk_button_new();
        gtk_container_set_border_width(GTK_CONTAINER(button), 2);
        gtk_container_add(GTK_CONTAINER(button), gtk_image_new_from_file(offered[i]->file));
        g_object_set_data(G_OBJECT(button), RESULT_KEY, offered[i]->code);
        g_signal_connect(button, "clicked", G_CALLBACK(on_smiley_clicked), dialog);
        const guint col = i % columns, row = i / columns;
        gtk_table_attach_defaults(GTK_TABLE(table), button, col, col + 1, row, row + 1);
    }
    GtkWidget *window = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(window), GTK_POLICY_ALWAYS,
                                   GTK_POLICY_ALWAYS);
    // A table cannot scroll by itself, so a viewport wraps it.
    gtk_scrolled_window_add_with_viewport(GTK_SCROLLED_WINDOW(window), table);
    gtk_widget_set_size_request(window, 500, 300);
    gtk_box_pack_start(GTK_BOX(GTK_DIALOG(dialog)->vbox), window, TRUE, TRUE, 0);

    if (run_picker(dialog, hold) != GTK_RESPONSE_OK)
        return nullptr;
    // Copied again so the result outlives the dialog's data.
    return g_strdup(static_cast<const char *>(g_object_get_data(G_OBJECT(dialog), RESULT_KEY)));
}

char *pick_font_size(ChatCont *owner)
{
    GtkWidget *dialog = picker_dialog("Select a font size", owner, true);
    DialogHold hold(dialog);
    GtkListStore *store = gtk_list_store_new(1, G_TYPE_STRING);
    // Sizes 1 to 7 as text; the chosen one comes back as that same text.
    for (const char *size : {"1", "2", "3", "4", "5", "6", "7"}) {
        GtkTreeIter iter;
        gtk_list_store_append(store, &iter);
        gtk_list_store_set(store, &iter, 0, size, -1);
    }
    GtkWidget *list = text_list("Font size", store);
    gtk_box_pack_start(GTK_BOX(GTK_DIALOG(dialog)->vbox),
                       scrolled(list, GTK_POLICY_NEVER, GTK_POLICY_ALWAYS), TRUE, TRUE, 0);
    if (run_picker(dialog, hold) != GTK_RESPONSE_OK)
        return nullptr;
    return selected_text(list);
}

char *pick_font_face(ChatCont *owner, char *current_face)
{
    // Takes ownership of current_face, which is freed on every return path.
    std::unique_ptr<char, decltype(&g_free)> current(current_face, g_free);
    GtkWidget *dialog = picker_dialog("Select a font", owner, true);
    DialogHold hold(dialog);
    GtkWidget *vbox = GTK_DIALOG(dialog)->vbox;

    GtkListStore *store = gtk_list_store_new(1, G_TYPE_STRING);
    GtkWidget *list = text_list("Face name", store);
    GtkTreeSelection *selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(list));
    // In browse mode the user cannot unselect a row. When no face matches the current one, nothing
    // is selected until a row is clicked.
    gtk_tree_selection_set_mode(selection, GTK_SELECTION_BROWSE);

    GtkWidget *preview = gtk_qwhtml_new();
    gtk_qwhtml_set_editable(GTK_QWHTML(preview), FALSE);

    // Packed from the end: the label sits lowest, the list above it and the preview at the top.
    gtk_box_pack_end(GTK_BOX(vbox), gtk_label_new("Select a font face."), FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(vbox), scrolled(list, GTK_POLICY_NEVER, GTK_POLICY_ALWAYS), TRUE, TRUE,
                     0);
    gtk_box_pack_end(GTK_BOX(vbox), preview, FALSE, FALSE, 0);
    // Connected before the rows are added, so selecting the current face below also fills the
    // preview.
    g_signal_connect(selection, "changed", G_CALLBACK(preview_face), preview);

    PangoFontFamily **families = nullptr;
    int count = 0;
    pango_context_list_families(gtk_widget_get_pango_context(list), &families, &count);
    std::vector<std::string> names;
    for (int i = 0; i < count; i++)
        names.emplace_back(pango_font_family_get_name(families[i]));
    g_free(families);
    // Sorted by locale collation rather than byte order.
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        return g_utf8_collate(a.c_str(), b.c_str()) < 0;
    });
    for (const std::string &name : names) {
        GtkTreeIter iter;
        gtk_list_store_append(store, &iter);
        gtk_list_store_set(store, &iter, 0, name.c_str(), -1);
        // The current face is matched ignoring ASCII case.
        if (current && g_ascii_strcasecmp(name.c_str(), current.get()) == 0)
            gtk_tree_selection_select_iter(selection, &iter);
    }
    g_signal_connect_after(list, "map", G_CALLBACK(centre_selected), nullptr);

    if (run_picker(dialog, hold) != GTK_RESPONSE_OK)
        return nullptr;
    return selected_text(list);
}

bool pick_color_parse(const char *value, GdkColor *color)
{
    if (!value)
        return false;
    if (gdk_color_parse(value, color))
        return true;
    // Retried with "#" before at most six characters of value, so "ff8000" becomes "#ff8000".
    char hashed[8] = "#";
    g_strlcpy(hashed + 1, value, 7);
    return gdk_color_parse(hashed, color);
}

char *pick_color(const char *current, ChatCont *owner, const char *title)
{
    GdkColor color = {};
    // A current colour that cannot be parsed ends the call before any dialog opens. With no
    // current colour, the chooser starts from black.
    if (current && !pick_color_parse(current, &color))
        return nullptr;
    GtkWidget *dialog = picker_dialog(title, owner, true);
    DialogHold hold(dialog);
    GtkWidget *chooser = gtk_color_selection_new();
    gtk_color_selection_set_has_palette(GTK_COLOR_SELECTION(chooser), TRUE);
    gtk_color_selection_set_has_opacity_control(GTK_COLOR_SELECTION(chooser), FALSE);
    if (current)
        gtk_color_selection_set_current_color(GTK_COLOR_SELECTION(chooser), &color);
    gtk_box_pack_start(GTK_BOX(GTK_DIALOG(dialog)->vbox), chooser, TRUE, TRUE, 0);
    if (run_picker(dialog, hold) != GTK_RESPONSE_OK)
        return nullptr;
    gtk_color_selection_get_current_color(GTK_COLOR_SELECTION(chooser), &color);
    // GdkColor channels run up to 65535, and the high byte of each is kept, giving six lowercase
    // hex digits without "#". Example: 65535, 32896 and 0 give "ff8000".
    return g_strdup_printf("%02x%02x%02x", color.red >> 8, color.green >> 8, color.blue >> 8);
}
