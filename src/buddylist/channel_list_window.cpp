#include "buddylist/channel_list_window.h"

#include "buddylist/room_name_row.h"
#include "dialogs/window_icons.h"
#include "events/reactions.h"
#include "irc/channel_list.h"
#include "irc/connection.h"
#include "runtime/app_state.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{

enum { COL_ROOM, COL_PEOPLE, COL_TOPIC, COL_COUNT };

const char RECORD_KEY[] = "qw-channel-list";

// The private record of the list window; freed when the window goes.
struct ChannelListWindow {
    GtkWidget *window = nullptr;
    GtkWidget *tree_view = nullptr;
    GtkListStore *store = nullptr; // owned
    bool sorted_shown = false;     // the sorted model shows the rows
    Connection *conn = nullptr;
};

gint compare_people_rows(GtkTreeModel *model, GtkTreeIter *a, GtkTreeIter *b, gpointer)
{
    gchar *left = nullptr, *right = nullptr;
    gtk_tree_model_get(model, a, COL_PEOPLE, &left, -1);
    gtk_tree_model_get(model, b, COL_PEOPLE, &right, -1);
    const int order = channel_list_compare_people(left, right);
    g_free(left);
    g_free(right);
    return order;
}

// The order of every row's people count, worked out once: the sorted model compares
// rows tens of thousands of times more often than there are rows, and reading two texts
// out of the store for each comparison made the final sort of a long list one long
// pause. The store's iterators persist, so an iterator's data names its row.
// An open-addressed table from a row's iterator data to its rank (equal counts share
// one): the comparisons look it up twice each, a node-based map was half the sort.
class PeopleRanks
{
  public:
    explicit PeopleRanks(std::size_t rows)
    {
        std::size_t size = 16;
        while (size < rows * 2)
            size *= 2;
        slots_.assign(size, Slot{nullptr, 0});
        mask_ = size - 1;
    }
    void add(gpointer key, int rank)
    {
        std::size_t i = slot_of(key);
        while (slots_[i].key)
            i = (i + 1) & mask_;
        slots_[i] = Slot{key, rank};
    }
    // -1 for a row that came after the ranks were made.
    int find(gpointer key) const
    {
        for (std::size_t i = slot_of(key); slots_[i].key; i = (i + 1) & mask_)
            if (slots_[i].key == key)
                return slots_[i].rank;
        return -1;
    }

  private:
    struct Slot {
        gpointer key;
        int rank;
    };
    std::size_t slot_of(gpointer key) const
    {
        const auto bits = reinterpret_cast<std::uintptr_t>(key);
        return static_cast<std::size_t>((bits >> 4) * 0x9E3779B97F4A7C15ull >> 20) & mask_;
    }
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

PeopleRanks *people_ranks(GtkTreeModel *store)
{
    struct Row {
        gpointer key;
        gchar *people;
    };
    std::vector<Row> rows;
    rows.reserve(static_cast<std::size_t>(gtk_tree_model_iter_n_children(store, nullptr)));
    GtkTreeIter iter;
    for (gboolean ok = gtk_tree_model_get_iter_first(store, &iter); ok;
         ok = gtk_tree_model_iter_next(store, &iter)) {
        Row row{iter.user_data, nullptr};
        gtk_tree_model_get(store, &iter, COL_PEOPLE, &row.people, -1);
        rows.push_back(row);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        return channel_list_compare_people(a.people, b.people) < 0;
    });
    auto *ranks = new PeopleRanks(rows.size());
    int rank = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0 && channel_list_compare_people(rows[i - 1].people, rows[i].people) != 0)
            ++rank;
        ranks->add(rows[i].key, rank);
    }
    for (Row &row : rows)
        g_free(row.people);
    return ranks;
}

gint compare_ranked_rows(GtkTreeModel *model, GtkTreeIter *a, GtkTreeIter *b, gpointer data)
{
    const auto *ranks = static_cast<PeopleRanks *>(data);
    const int left = ranks->find(a->user_data), right = ranks->find(b->user_data);
    if (left < 0 || right < 0)
        return compare_people_rows(model, a, b, nullptr);
    return (left > right) - (left < right);
}

void join_row(ChannelListWindow *list, GtkTreeModel *model, GtkTreeIter *iter)
{
    gchar *room = nullptr;
    gtk_tree_model_get(model, iter, COL_ROOM, &room, -1);
    irc_send_line(list->conn, std::string("JOIN #") + (room ? room : ""));
    g_free(room);
}

void refresh_clicked(GtkButton *, gpointer data)
{
    ProtectLock protect;
    irc_send_line(static_cast<ChannelListWindow *>(data)->conn, "LIST");
}

void join_clicked(GtkButton *, gpointer data)
{
    ProtectLock protect;
    auto *list = static_cast<ChannelListWindow *>(data);
    GtkTreeSelection *selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(list->tree_view));
    if (gtk_tree_selection_count_selected_rows(selection) != 1)
        return;
    GtkTreeModel *model = nullptr;
    GList *rows = gtk_tree_selection_get_selected_rows(selection, &model);
    GtkTreeIter iter;
    if (rows && gtk_tree_model_get_iter(model, &iter, static_cast<GtkTreePath *>(rows->data)))
        join_row(list, model, &iter);
    for (GList *l = rows; l; l = l->next)
        gtk_tree_path_free(static_cast<GtkTreePath *>(l->data));
    g_list_free(rows);
}

void close_clicked(GtkButton *, gpointer data)
{
    ProtectLock protect;
    gtk_widget_destroy(static_cast<ChannelListWindow *>(data)->window);
}

void row_activated(GtkTreeView *view, GtkTreePath *path, GtkTreeViewColumn *, gpointer data)
{
    ProtectLock protect;
    GtkTreeModel *model = gtk_tree_view_get_model(view);
    GtkTreeIter iter;
    if (gtk_tree_model_get_iter(model, &iter, path))
        join_row(static_cast<ChannelListWindow *>(data), model, &iter);
}

void window_destroyed(GtkWidget *, gpointer data)
{
    app_state.channel_list_window = nullptr;
    app_state.channel_list_store = nullptr;
    app_state.channel_list_filling = 0;
    auto *list = static_cast<ChannelListWindow *>(data);
    g_object_unref(list->store);
    delete list;
}

void add_column(GtkWidget *tree_view, const char *title, int column, int width)
{
    GtkTreeViewColumn *col = gtk_tree_view_column_new_with_attributes(
        title, gtk_cell_renderer_text_new(), "text", column, nullptr);
    gtk_tree_view_column_set_sort_column_id(col, column);
    gtk_tree_view_column_set_resizable(col, TRUE);
    gtk_tree_view_column_set_sizing(col, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_column_set_fixed_width(col, width);
    gtk_tree_view_append_column(GTK_TREE_VIEW(tree_view), col);
}

// The rows through the model that sorts them by people, most first: sorted once.
void show_sorted(ChannelListWindow *list)
{
    if (!list || list->sorted_shown)
        return;
    GtkTreeModel *sorted = gtk_tree_model_sort_new_with_model(GTK_TREE_MODEL(list->store));
    GtkTreeSortable *sortable = GTK_TREE_SORTABLE(sorted);
    gtk_tree_sortable_set_sort_func(sortable, COL_PEOPLE, compare_ranked_rows,
                                    people_ranks(GTK_TREE_MODEL(list->store)),
                                    [](gpointer p) { delete static_cast<PeopleRanks *>(p); });
    // A header clicked while the rows came in sorted the store itself: keep that choice.
    gint column = COL_PEOPLE;
    GtkSortType order = GTK_SORT_DESCENDING;
    gtk_tree_sortable_get_sort_column_id(GTK_TREE_SORTABLE(list->store), &column, &order);
    if (column < 0) {
        column = COL_PEOPLE;
        order = GTK_SORT_DESCENDING;
    }
    gtk_tree_sortable_set_sort_column_id(sortable, column, order);
    gtk_tree_view_set_model(GTK_TREE_VIEW(list->tree_view), sorted);
    g_object_unref(sorted); // the view keeps it
    list->sorted_shown = true;
}

GtkWidget *button(const char *label, GCallback handler, ChannelListWindow *list)
{
    GtkWidget *b = gtk_button_new_with_label(label);
    g_signal_connect(b, "clicked", handler, list);
    return b;
}

void on_list_start(ServerEvent *ev)
{
    // The rows of a reply still coming in would otherwise be lost with their window.
    if (app_state.channel_list_filling)
        return;
    if (app_state.channel_list_window)
        gtk_widget_destroy(app_state.channel_list_window);

    auto *list = new ChannelListWindow();
    list->conn = ev->conn;
    // While the reply comes in, the view shows the rows in their order of arrival: a
    // sort model would search its whole array for every one of tens of thousands of
    // rows. The sorted model takes over at the end of the list.
    list->store = gtk_list_store_new(COL_COUNT, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
    list->tree_view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(list->store));
    add_column(list->tree_view, "Chat's name", COL_ROOM, 140);
    add_column(list->tree_view, "# People", COL_PEOPLE, 90);
    add_column(list->tree_view, "Chat's topic", COL_TOPIC, 400);
    // Every row is as high as the first: no row has to be measured on arrival.
    gtk_tree_view_set_fixed_height_mode(GTK_TREE_VIEW(list->tree_view), TRUE);
    g_signal_connect(list->tree_view, "row-activated", G_CALLBACK(row_activated), list);

    GtkWidget *scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_ALWAYS,
                                   GTK_POLICY_ALWAYS);
    gtk_container_add(GTK_CONTAINER(scrolled), list->tree_view);

    GtkWidget *buttons = gtk_hbox_new(FALSE, 5);
    gtk_box_pack_start(GTK_BOX(buttons), button("Refresh", G_CALLBACK(refresh_clicked), list),
                       FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(buttons), button("Join selected", G_CALLBACK(join_clicked), list),
                       FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(buttons), button("Okay/close", G_CALLBACK(close_clicked), list), FALSE,
                     FALSE, 0);

    GtkWidget *box = gtk_vbox_new(FALSE, 5);
    gtk_widget_set_size_request(box, 500, 300);
    gtk_box_pack_start(GTK_BOX(box), scrolled, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new("List of chat rooms"), FALSE, FALSE, 0);
    // A room that is not listed (a new one, or one kept secret) is joined by its name.
    // The window closes with its connection, so the connection outlives the row.
    Connection *conn = ev->conn;
    gtk_box_pack_start(GTK_BOX(box), room_name_row_new([conn] { return conn; }), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 0);

    list->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(list->window), "List of chat rooms");
    window_set_icons(list->window);
    gtk_container_add(GTK_CONTAINER(list->window), box);
    g_object_set_data(G_OBJECT(list->window), RECORD_KEY, list);
    g_signal_connect(list->window, "destroy", G_CALLBACK(window_destroyed), list);
    gtk_widget_show_all(list->window);

    app_state.channel_list_window = list->window;
    app_state.channel_list_store = list->store;
    app_state.channel_list_filling = 1;
}

void on_list_entry(ServerEvent *ev)
{
    if (!app_state.channel_list_filling || !app_state.channel_list_store)
        return;
    const std::optional<ChannelListEntry> entry = channel_list_parse_entry(ev->text.value_or(""));
    if (!entry)
        return;
    gtk_list_store_insert_with_values(app_state.channel_list_store, nullptr, -1, COL_ROOM,
                                      entry->room.c_str(), COL_PEOPLE, entry->people.c_str(),
                                      COL_TOPIC, entry->topic.c_str(), -1);
}

void on_list_end(ServerEvent *)
{
    app_state.channel_list_filling = 0;
    if (!app_state.channel_list_window)
        return;
    auto *list = static_cast<ChannelListWindow *>(
        g_object_get_data(G_OBJECT(app_state.channel_list_window), RECORD_KEY));
    show_sorted(list);
}

const ReactionRow CHANNEL_LIST_REACTIONS[] = {
    {EventKind::ListStart, on_list_start},
    {EventKind::ListEntry, on_list_entry},
    {EventKind::ListEnd, on_list_end},
};

} // namespace

void channel_list_close_for(Connection *conn)
{
    GtkWidget *window = app_state.channel_list_window;
    if (!window)
        return;
    auto *list = static_cast<ChannelListWindow *>(g_object_get_data(G_OBJECT(window), RECORD_KEY));
    if (list && list->conn == conn)
        gtk_widget_destroy(window);
}

void channel_list_events_register()
{
    reactions_add(CHANNEL_LIST_REACTIONS);
}
