// The nick list of a chat room: who is in the room, highest rank first, and what the
// user can do to them.
//
// The list is sorted by rank, then name. Sorting a room of thousands compares rows
// a hundred thousand times, so the comparison finds the rows' Chatter records through
// the store's row handles instead of copying values out of the model. Every menu item
// checks the connection first, then acts on the selected row. Kick and ban ask in a
// dialog that runs a nested main loop with m_protect given up; queued events run inside
// it and may close the conversation (freeing the ChatCont) or end the connection. Both
// are bound to the dialog, which then answers None: after any answer but OK the action
// touches nothing.
#include "conversation/nick_list.h"

#include "accounts/account.h"
#include "conversation/chat_cont.h"
#include "conversation/commands.h"
#include "dialogs/dialogs.h"
#include "dialogs/window_icons.h"
#include "events/events.h"
#include "irc/connection.h"
#include "runtime/app_state.h"
#include "runtime/theme_images.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace
{

// The hooks handed in by nick_list_set_actions; all three are null until then, so every caller
// tests its hook first.
NickListActions actions;

// Highest rank first. The order indexes both icons and the file table, and RANK_COUNT - r is a
// rank's weight: owner 6 down to normal 1, with 0 left for an unknown icon.
enum Rank {
    RANK_OWNER,
    RANK_GREAT_OPERATOR,
    RANK_OPERATOR,
    RANK_HALF_OPERATOR,
    RANK_CITIZEN,
    RANK_NORMAL,
    RANK_COUNT
};

// The first flag set, from the highest down, decides: a chatter who is both operator_ and citizen
// counts as operator.
Rank rank_of(const Chatter &c)
{
    if (c.chat_owner)
        return RANK_OWNER;
    if (c.great_operator)
        return RANK_GREAT_OPERATOR;
    if (c.operator_)
        return RANK_OPERATOR;
    if (c.half_operator)
        return RANK_HALF_OPERATOR;
    if (c.citizen)
        return RANK_CITIZEN;
    return RANK_NORMAL;
}

// The member pointer picks the flag. Storing the new icon into the chatter's row also tells the
// sort model the row changed, so it moves to its new rank's place.
void set_rank_flag(ChatCont *cont, const std::string &nick, int Chatter::*flag, int on)
{
    Chatter *c = get_ircr_of_nick_chat_cont(cont, nick);
    if (!c)
        return;
    c->*flag = on;
    gtk_list_store_set(cont->nick_store, &c->row, 0, rank_icon(*c), -1);
}

// Loaded on first use and never released, shared by every room, so a row's icon pointer equals one
// of these exactly.
GdkPixbuf *icons[RANK_COUNT] = {};

GdkPixbuf *icon_of_rank(Rank r)
{
    static const char *const files[RANK_COUNT] = {"imgs/chowner2.png", "imgs/chadmin.png",
                                                  "imgs/op.png",       "imgs/hop.png",
                                                  "imgs/vop.png",      "imgs/regular.png"};
    if (!icons[r])
        icons[r] = load_theme_image(files[r]);
    return icons[r];
}

// Rows hold the shared icons, so the icon tells the rank; higher ranks count more.
int rank_weight(GdkPixbuf *icon)
{
    // A null icon, or one matching no loaded icon, weighs 0, below every rank; the operator icon
    // (r = 2) weighs 4.
    for (int r = 0; r < RANK_COUNT; ++r)
        if (icon && icons[r] == icon)
            return RANK_COUNT - r;
    return 0;
}

// Rows are keyed by their user_data, which names the store's row. No record is found for a row
// inserted but not yet recorded.
const Chatter *chatter_of_row(const ChatCont *cont, const GtkTreeIter *row)
{
    auto found = cont->chatter_rows.find(row->user_data);
    return found == cont->chatter_rows.end() ? nullptr : found->second;
}

// The sort model hands this function rows of the child store, so their user_data matches
// chatter_rows. With both records known, an owner (weight 6) against a normal chatter (1) gives 1
// and the owner goes first.
gint compare_rows(GtkTreeModel *model, GtkTreeIter *a, GtkTreeIter *b, gpointer data)
{
    const auto *cont = static_cast<const ChatCont *>(data);
    const Chatter *ca = chatter_of_row(cont, a);
    const Chatter *cb = chatter_of_row(cont, b);
    if (ca && cb)
        return nick_order(RANK_COUNT - rank_of(*ca), ca->name.c_str(), RANK_COUNT - rank_of(*cb),
                          cb->name.c_str());

    // A row without its record (only ever briefly, while one is added): read the row.
    GdkPixbuf *icon_a = nullptr, *icon_b = nullptr;
    gchar *name_a = nullptr, *name_b = nullptr;
    // gtk_tree_model_get hands out a new reference to each icon and a newly allocated copy of each
    // name; all four are released below.
    gtk_tree_model_get(model, a, 0, &icon_a, 1, &name_a, -1);
    gtk_tree_model_get(model, b, 0, &icon_b, 1, &name_b, -1);
    const gint result = nick_order(rank_weight(icon_a), name_a, rank_weight(icon_b), name_b);
    if (icon_a)
        g_object_unref(icon_a);
    if (icon_b)
        g_object_unref(icon_b);
    g_free(name_a);
    g_free(name_b);
    return result;
}

using TreePathPtr = std::unique_ptr<GtkTreePath, decltype(&gtk_tree_path_free)>;

// Keeps a dialog's object alive across its run: when the conversation's window goes
// meanwhile it takes the dialog along, and the final destroy must still be safe.
class HeldDialog
{
  public:
    // The extra reference keeps the object valid after DESTROY_WITH_PARENT has destroyed it with
    // the window. The destructor runs on every return path of the two dialogs, OK or not.
    explicit HeldDialog(GtkWidget *dialog) : dialog_(GTK_WIDGET(g_object_ref(dialog))) {}
    ~HeldDialog()
    {
        gtk_widget_destroy(dialog_);
        g_object_unref(dialog_);
    }
    HeldDialog(const HeldDialog &) = delete;
    HeldDialog &operator=(const HeldDialog &) = delete;

  private:
    GtkWidget *dialog_;
};

// Modal over the conversation's window and destroyed with it, with OK and Cancel answers.
GtkWidget *moderation_dialog_new(const char *title, ChatCont *cont)
{
    return gtk_dialog_new_with_buttons(
        title, chat_cont_toplevel(cont),
        GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_STOCK_OK,
        GTK_RESPONSE_OK, GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, nullptr);
}

// True only for OK. Any other answer, the None of a conversation or connection that
// went meanwhile included, sends nothing; cont may already be freed then.
bool run_moderation_dialog(GtkWidget *dialog, ChatCont *cont)
{
    register_dialog(dialog);
    bind_dialog_to_connection(dialog, cont->conn);
    tie_dialog_to_conversation(dialog, cont->root);
    // The only place m_protect is given up. cont->conn and cont->root are read above, before the
    // run, and the caller may touch cont afterwards only when this returns true.
    return run_without_protect(dialog) == GTK_RESPONSE_OK;
}

// The ban dialog's durations in the order offered, with ChanServ's codes.
const struct {
    // The label is what the combo box shows and is matched back as text; the code goes into the
    // ChanServ line as the duration.
    const char *label;
    const char *code;
} BAN_DURATIONS[] = {
    {"Forever", "0"}, {"1 minute", "1m"},  {"30 minutes", "30m"},
    {"1 hour", "1h"}, {"12 hours", "12h"}, {"a day", "1d"},
    {"a week", "7d"}, {"a month", "31d"},  {"a year", "365d"},
};
// An index into BAN_DURATIONS, so it must move with the table if the order changes.
const int BAN_DEFAULT_DURATION = 3; // "1 hour"
// The longest ban a half-operator may set: a fallback that ChanServ accepts from anyone.
const char *const BAN_FALLBACK_CODE = "1d";

// Maps the chosen label back to its code by comparing text: "12 hours" gives "12h". With nothing
// chosen (null) or an unknown label, the 1-day fallback is sent.
std::string ban_duration_code(GtkComboBox *combo)
{
    gchar *chosen = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(combo));
    std::string code = BAN_FALLBACK_CODE;
    for (const auto &d : BAN_DURATIONS)
        if (chosen && g_strcmp0(chosen, d.label) == 0)
            code = d.code;
    g_free(chosen);
    return code;
}

} // namespace

void ban_dialog(ChatCont *cont, const std::string &nick)
{
    GtkWidget *dialog = moderation_dialog_new("Ban chatter...", cont);
    HeldDialog held(dialog);
    GtkWidget *content = GTK_DIALOG(dialog)->vbox;
    // The label is parsed as Pango markup, so a nick holding < or & must be escaped or the note
    // would fail to show.
    gchar *nick_markup = g_markup_escape_text(nick.c_str(), -1);
    const std::string note = std::string("Banning <b>") + nick_markup + "</b> from chatroom <b>" +
                             cont->name_markup +
                             "</b>\r\nNote that half-operators may only set a maximum duration "
                             "of 1 day.";
    g_free(nick_markup);
    GtkWidget *label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), note.c_str());
    gtk_box_pack_start(GTK_BOX(content), label, FALSE, FALSE, 4);
    GtkWidget *row = gtk_hbox_new(FALSE, 4);
    gtk_box_pack_start(GTK_BOX(row), gtk_label_new("Reason:"), FALSE, FALSE, 0);
    GtkWidget *reason = gtk_entry_new();
    gtk_box_pack_start(GTK_BOX(row), reason, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(row), gtk_label_new("Ban lasts:"), FALSE, FALSE, 0);
    GtkWidget *duration = gtk_combo_box_text_new();
    for (const auto &d : BAN_DURATIONS)
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(duration), d.label);
    gtk_combo_box_set_active(GTK_COMBO_BOX(duration), BAN_DEFAULT_DURATION);
    gtk_box_pack_start(GTK_BOX(row), duration, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(content), row, FALSE, FALSE, 4);
    // The reason entry and duration combo are read only after OK; until then held keeps the dialog
    // and its children alive.
    if (!run_moderation_dialog(dialog, cont) || !cont->conn)
        return;
    const std::string text = gtk_entry_get_text(GTK_ENTRY(reason));
    // Banning bob from lobby for an hour with no reason sends "CS SMARTBAN ADD #lobby bob bob 1h
    // No reason".
    irc_send_line(cont->conn, "CS SMARTBAN ADD #" + cont->name + " " + nick + " " + nick + " " +
                                  ban_duration_code(GTK_COMBO_BOX(duration)) + " " +
                                  (text.empty() ? "No reason" : text));
}

void kick_dialog(ChatCont *cont, const std::string &nick)
{
    GtkWidget *dialog = moderation_dialog_new("Kick chatter...", cont);
    HeldDialog held(dialog);
    GtkWidget *content = GTK_DIALOG(dialog)->vbox;
    // A plain label, not markup, so the nick needs no escaping here.
    const std::string question =
        "Kick chatter " + nick + " from " + cont->name + " with the reason:";
    gtk_box_pack_start(GTK_BOX(content), gtk_label_new(question.c_str()), FALSE, FALSE, 4);
    GtkWidget *reason = gtk_entry_new();
    gtk_box_pack_start(GTK_BOX(content), reason, FALSE, FALSE, 4);
    if (!run_moderation_dialog(dialog, cont) || !cont->conn)
        return;
    // An empty reason is sent as it is.
    send_kick(cont, nick, gtk_entry_get_text(GTK_ENTRY(reason)));
}

// Needs cont->conn, since it looks the user up by the connection's nick. It fails when either the
// user or the target is not listed in this room.
bool kick_allowed(ChatCont *cont, const std::string &nick)
{
    const Chatter *me = get_ircr_of_nick_chat_cont(cont, cont->conn->nick);
    const Chatter *target = get_ircr_of_nick_chat_cont(cont, nick);
    if (me && target && can_moderate(me, target))
        return true;
    error_dialog("Acess level not high enough",
                 "Your temporary access level is not high enough to kick that chatter.",
                 chat_cont_toplevel(cont));
    return false;
}

void send_kick(ChatCont *cont, const std::string &nick, const std::string &reason)
{
    // The reason follows the colon, so it may hold spaces; the room name gets its leading '#'.
    irc_send_line(cont->conn, "KICK #" + cont->name + " " + nick + " :" + reason);
}

namespace
{

// The path is in the view's sorted model, so the row is read from that model and not from the
// store. A row with no name opens nothing.
void on_row_activated(GtkTreeView *view, GtkTreePath *path, GtkTreeViewColumn *, gpointer data)
{
    auto *cont = static_cast<ChatCont *>(data);
    ProtectLock protect;
    GtkTreeModel *model = gtk_tree_view_get_model(view);
    GtkTreeIter it;
    if (!gtk_tree_model_get_iter(model, &it, path))
        return;
    gchar *nick = nullptr;
    gtk_tree_model_get(model, &it, 1, &nick, -1);
    const std::string name = nick ? nick : "";
    g_free(nick);
    if (!name.empty())
        chat_cont_open_private(name, cont->conn);
}

// A right click acts on the row under the pointer, but only once a row was chosen
// before: a right click into a list with no selection offers nothing.
gboolean on_nick_button_press(GtkWidget *widget, GdkEventButton *event, gpointer data)
{
    auto *cont = static_cast<ChatCont *>(data);
    ProtectLock protect;
    GtkTreeView *view = GTK_TREE_VIEW(widget);
    // FALSE lets GTK's default handling go on, so left clicks still select rows.
    if (event->type != GDK_BUTTON_PRESS || event->button != 3)
        return FALSE;
    GtkTreeSelection *selection = gtk_tree_view_get_selection(view);
    if (gtk_tree_selection_count_selected_rows(selection) != 1)
        return FALSE;
    GtkTreePath *under = nullptr;
    // Coordinates only mean rows in the bin window: clicks on other windows of the view, or beside
    // any row, are passed on.
    if (event->window != gtk_tree_view_get_bin_window(view) ||
        !gtk_tree_view_get_path_at_pos(view, int(event->x), int(event->y), &under, nullptr, nullptr,
                                       nullptr))
        return FALSE;
    TreePathPtr path(under, gtk_tree_path_free);
    // The right click moves the single selection to the row under the pointer, so the menu acts on
    // that row. TRUE keeps the default handler from changing the selection again.
    gtk_tree_selection_unselect_all(selection);
    gtk_tree_selection_select_path(selection, path.get());
    if (actions.popup_menu)
        actions.popup_menu(cont, event);
    return TRUE;
}

// The keyboard's menu key: the menu opens with no event, for the selected row only.
gboolean on_nick_popup_menu(GtkWidget *widget, gpointer data)
{
    auto *cont = static_cast<ChatCont *>(data);
    ProtectLock protect;
    GtkTreeSelection *selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(widget));
    if (gtk_tree_selection_count_selected_rows(selection) == 1 && actions.popup_menu)
        actions.popup_menu(cont, nullptr);
    return TRUE;
}

void on_lookup_clicked(GtkButton *, gpointer data)
{
    auto *cont = static_cast<ChatCont *>(data);
    ProtectLock protect;
    // Without a connection it stops before looking at the selection.
    if (!chat_cont_require_connection(cont))
        return;
    if (const auto nick = get_selected_nick_chat_cont(cont))
        look_up_nick(cont->conn, *nick);
    else
        error_dialog("Select a nick", "Please select a nickname to lookup.",
                     chat_cont_toplevel(cont));
}

// Does nothing until the ignore hook is handed in.
void on_ignore_clicked(GtkButton *, gpointer data)
{
    if (actions.ignore_selected)
        actions.ignore_selected(static_cast<ChatCont *>(data));
}

// Does nothing until the manage hook is handed in.
void on_manage_clicked(GtkButton *, gpointer data)
{
    if (actions.manage)
        actions.manage(static_cast<ChatCont *>(data));
}

GtkWidget *image_button(const char *relative, const char *tip)
{
    GtkWidget *button = gtk_button_new();
    gtk_button_set_image(GTK_BUTTON(button), program_image(relative, 16));
    gtk_widget_set_tooltip_text(button, tip);
    return button;
}

// Column 0 shows the rank icon and column 1 the name, the store's two columns; the view shows the
// sorted model, not the store.
GtkWidget *nick_view_new(ChatCont *cont)
{
    GtkWidget *view = gtk_tree_view_new_with_model(cont->nick_sorted);
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), FALSE);
    gtk_tree_view_append_column(GTK_TREE_VIEW(view),
                                gtk_tree_view_column_new_with_attributes(
                                    "Rank", gtk_cell_renderer_pixbuf_new(), "pixbuf", 0, nullptr));
    gtk_tree_view_append_column(GTK_TREE_VIEW(view),
                                gtk_tree_view_column_new_with_attributes(
                                    "Name", gtk_cell_renderer_text_new(), "text", 1, nullptr));
    g_signal_connect(view, "row-activated", G_CALLBACK(on_row_activated), cont);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_nick_button_press), cont);
    g_signal_connect(view, "popup-menu", G_CALLBACK(on_nick_popup_menu), cont);
    return view;
}

// nick_order answers 1 for the row that goes first, and descending order puts that row on top.
// cont is passed with no destroy notify, so it must outlive the sorted model.
GtkTreeModel *sorted_model_new(ChatCont *cont)
{
    GtkTreeModel *sorted = gtk_tree_model_sort_new_with_model(GTK_TREE_MODEL(cont->nick_store));
    GtkTreeSortable *sortable = GTK_TREE_SORTABLE(sorted);
    gtk_tree_sortable_set_sort_func(sortable, 0, compare_rows, cont, nullptr);
    gtk_tree_sortable_set_sort_column_id(sortable, 0, GTK_SORT_DESCENDING);
    return sorted;
}

} // namespace

// Copies all three hooks at once; a hook left null in the handed-in record is null again here.
void nick_list_set_actions(const NickListActions &handed_in)
{
    actions = handed_in;
}

// Every conversation kind gets the store and sorted model; only a room gets the widgets, view and
// manage button.
GtkWidget *nick_list_new(ChatCont *cont)
{
    cont->nick_store = gtk_list_store_new(2, GDK_TYPE_PIXBUF, G_TYPE_STRING);
    cont->nick_sorted = sorted_model_new(cont);
    if (cont->kind != CHAT_CONT_ROOM)
        return nullptr;

    GtkWidget *column = gtk_vbox_new(FALSE, 2);
    cont->nick_view = nick_view_new(cont);
    GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
    // Never a horizontal scrollbar, always a vertical one.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_NEVER, GTK_POLICY_ALWAYS);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(sw), GTK_SHADOW_IN);
    gtk_container_add(GTK_CONTAINER(sw), cont->nick_view);
    gtk_box_pack_start(GTK_BOX(column), sw, TRUE, TRUE, 0);

    GtkWidget *buttons = gtk_hbox_new(TRUE, 2);
    GtkWidget *lookup = image_button("imgs/userinfo.png", "Lookup chatter's information");
    g_signal_connect(lookup, "clicked", G_CALLBACK(on_lookup_clicked), cont);
    gtk_box_pack_start(GTK_BOX(buttons), lookup, TRUE, TRUE, 0);
    GtkWidget *ignore = image_button("imgs/ignored.png", "Ignore chatter");
    g_signal_connect(ignore, "clicked", G_CALLBACK(on_ignore_clicked), cont);
    gtk_box_pack_start(GTK_BOX(buttons), ignore, TRUE, TRUE, 0);
    cont->manage_button = image_button("imgs/editicon.png", "Manage this chat");
    g_signal_connect(cont->manage_button, "clicked", G_CALLBACK(on_manage_clicked), cont);
    gtk_box_pack_start(GTK_BOX(buttons), cont->manage_button, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(column), buttons, FALSE, FALSE, 0);
    return column;
}

// nullopt when there is no view (a private conversation), nothing is selected, or the row's name
// is null.
std::optional<std::string> get_selected_nick_chat_cont(ChatCont *cont)
{
    if (!cont->nick_view)
        return std::nullopt;
    GtkTreeSelection *selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(cont->nick_view));
    GtkTreeModel *model = nullptr;
    GtkTreeIter it;
    if (!gtk_tree_selection_get_selected(selection, &model, &it))
        return std::nullopt;
    gchar *nick = nullptr;
    gtk_tree_model_get(model, &it, 1, &nick, -1);
    std::optional<std::string> out;
    if (nick)
        out = nick;
    g_free(nick);
    return out;
}

// The user must hold operator_, half_operator, great_operator or chat_owner. Only an owner may act
// on an owner or great operator. Owner, great operator or operator may act on an operator or
// half-operator, so a half-operator reaches only citizens and normal chatters.
bool can_moderate(const Chatter *me, const Chatter *target)
{
    if (!me || !(me->operator_ || me->half_operator || me->great_operator || me->chat_owner))
        return false;
    if (!target)
        return true;
    if (target->chat_owner || target->great_operator)
        return me->chat_owner != 0;
    if (target->operator_ || target->half_operator)
        return me->chat_owner || me->great_operator || me->operator_;
    return true;
}

GdkPixbuf *rank_icon(const Chatter &chatter)
{
    return icon_of_rank(rank_of(chatter));
}

// A heavier rank goes first. Within a rank, b is compared with a, case ignored: for a "alice" and
// b "Bob" the comparison is above 0, giving 1, and alice goes first. A null name goes after a
// named one.
int nick_order(int rank_a, const char *name_a, int rank_b, const char *name_b)
{
    if (rank_a != rank_b)
        return rank_a > rank_b ? 1 : -1;
    if (!name_a || !name_b)
        return !name_b && name_a ? 1 : -1;
    const int c = g_ascii_strcasecmp(name_b, name_a);
    return c > 0 ? 1 : c < 0 ? -1 : 0;
}

// An already listed nick is left alone. The index keeps an iterator to the record and chatter_rows
// a pointer, so both stay right only while the record stays where it is.
void chat_cont_add_chatter(ChatCont *cont, const std::string &nick)
{
    if (get_ircr_of_nick_chat_cont(cont, nick))
        return;
    cont->chatters.push_back(Chatter{nick});
    Chatter &c = cont->chatters.back();
    cont->chatter_index[chatter_key(nick)] = std::prev(cont->chatters.end());
    // Appended and filled in one step, so that the sort model places the row once and
    // never meets it empty; its record is known from then on.
    gtk_list_store_insert_with_values(cont->nick_store, &c.row, -1, 0, rank_icon(c), 1,
                                      nick.c_str(), -1);
    // The sort model has already placed the row before this line, which is why compare_rows can
    // meet a row with no record.
    cont->chatter_rows[c.row.user_data] = &c;
}

// An unknown nick does nothing. The row is copied out and the record erased only after its row has
// left both chatter_rows and the store; the index entry goes last, since found refers to it.
void chat_cont_remove_chatter(ChatCont *cont, const std::string &nick)
{
    auto found = cont->chatter_index.find(chatter_key(nick));
    if (found == cont->chatter_index.end())
        return;
    GtkTreeIter row = found->second->row;
    cont->chatter_rows.erase(row.user_data);
    gtk_list_store_remove(cont->nick_store, &row);
    cont->chatters.erase(found->second);
    cont->chatter_index.erase(found);
}

void chat_cont_rename_chatter(ChatCont *cont, const std::string &old_nick,
                              const std::string &new_nick)
{
    const Chatter *c = get_ircr_of_nick_chat_cont(cont, old_nick);
    if (!c)
        return;
    // Copied because removal frees the record. The re-added chatter starts with the normal icon,
    // and each rank set again below updates it.
    const Chatter old = *c;
    chat_cont_remove_chatter(cont, old_nick);
    chat_cont_add_chatter(cont, new_nick);
    // When new_nick is already listed, add_chatter keeps that record, so the old ranks and account
    // land on it.
    if (old.chat_owner)
        chat_cont_set_chat_owner(cont, new_nick, 1);
    if (old.great_operator)
        chat_cont_set_great_operator(cont, new_nick, 1);
    if (old.operator_)
        chat_cont_set_operator(cont, new_nick, 1);
    if (old.half_operator)
        chat_cont_set_half_operator(cont, new_nick, 1);
    if (old.citizen)
        chat_cont_set_citizen(cont, new_nick, 1);
    if (Chatter *renamed = get_ircr_of_nick_chat_cont(cont, new_nick))
        renamed->account = old.account;
}

namespace
{

// The id ties a posted step to one fill; every later replace gives a new id, so older steps find a
// mismatch and stop.
struct NamesFillStep {
    ChatCont *cont;
    unsigned id;
};

// A name listed twice keeps its first record. The copied row handle means nothing in this store
// and is cleared before the insert fills it.
void add_filled_chatter(ChatCont *cont, const Chatter &from)
{
    const std::string key = chatter_key(from.name);
    if (cont->chatter_index.count(key))
        return;
    cont->chatters.push_back(from);
    Chatter &c = cont->chatters.back();
    c.row = GtkTreeIter{};
    cont->chatter_index[key] = std::prev(cont->chatters.end());
    gtk_list_store_insert_with_values(cont->nick_store, &c.row, -1, 0, rank_icon(c), 1,
                                      c.name.c_str(), -1);
    cont->chatter_rows[c.row.user_data] = &c;
}

// Puts the next step of names in; true when the list is complete and shown.
bool fill_names_step(ChatCont *cont)
{
    const size_t end =
        std::min(cont->names_fill.size(), cont->names_fill_next + NICK_LIST_FILL_STEP);
    for (; cont->names_fill_next < end; ++cont->names_fill_next)
        add_filled_chatter(cont, cont->names_fill[cont->names_fill_next]);
    if (cont->names_fill_next < cont->names_fill.size())
        return false;
    cont->names_filling = false;
    std::vector<Chatter>().swap(cont->names_fill);
    cont->names_fill_next = 0;
    cont->nick_sorted = sorted_model_new(cont);
    if (cont->nick_view)
        gtk_tree_view_set_model(GTK_TREE_VIEW(cont->nick_view), cont->nick_sorted);
    return true;
}

void on_names_fill_step(void *payload)
{
    // The payload is freed on every return and released only when it is posted again.
    std::unique_ptr<NamesFillStep> step(static_cast<NamesFillStep *>(payload));
    // The conversation may have closed between two steps (the user closed its window),
    // or a newer list may have replaced this one.
    const auto &all = app_state.conversations;
    ChatCont *cont = step->cont;
    // cont is looked for among the open conversations before it is read, since a closed one is
    // freed.
    if (std::find(all.begin(), all.end(), cont) == all.end() || !cont->names_filling ||
        cont->names_fill_id != step->id)
        return;
    if (!fill_names_step(cont))
        post_event_next(on_names_fill_step, step.release());
}

} // namespace

void chat_cont_replace_chatters(ChatCont *cont, std::vector<Chatter> chatters)
{
    // One counter for all rooms, so no two fills share an id.
    static unsigned fills = 0;
    // A sort model re-sorts on every row it hears of, and a mapped view redraws with it:
    // both let go of the list until it is complete. The selection goes with the rows.
    if (!cont->names_filling) {
        if (cont->nick_view)
            gtk_tree_view_set_model(GTK_TREE_VIEW(cont->nick_view), nullptr);
        g_object_unref(cont->nick_sorted);
        cont->nick_sorted = nullptr;
    }
    gtk_list_store_clear(cont->nick_store);
    cont->chatter_rows.clear();
    cont->chatter_index.clear();
    cont->chatters.clear();

    cont->names_filling = true;
    cont->names_fill_id = ++fills;
    cont->names_fill = std::move(chatters);
    cont->names_fill_next = 0;
    // The first step runs at once, so a list of up to 2000 names, or an empty one, is complete and
    // shown with a new sort model before this returns.
    if (!fill_names_step(cont))
        post_event_next(on_names_fill_step, new NamesFillStep{cont, cont->names_fill_id});
}

void chat_cont_clear_chatters(ChatCont *cont)
{
    // Row by row, a sorted model and its view would do work for every one of thousands.
    chat_cont_replace_chatters(cont, {});
}

// Each rank setter only picks its flag; set_rank_flag does the lookup and the icon.
void chat_cont_set_chat_owner(ChatCont *cont, const std::string &nick, int on)
{
    set_rank_flag(cont, nick, &Chatter::chat_owner, on);
}

void chat_cont_set_great_operator(ChatCont *cont, const std::string &nick, int on)
{
    set_rank_flag(cont, nick, &Chatter::great_operator, on);
}

void chat_cont_set_operator(ChatCont *cont, const std::string &nick, int on)
{
    set_rank_flag(cont, nick, &Chatter::operator_, on);
}

void chat_cont_set_half_operator(ChatCont *cont, const std::string &nick, int on)
{
    set_rank_flag(cont, nick, &Chatter::half_operator, on);
}

void chat_cont_set_citizen(ChatCont *cont, const std::string &nick, int on)
{
    set_rank_flag(cont, nick, &Chatter::citizen, on);
}
