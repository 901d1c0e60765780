#include "conversation/nick_list.h"

#include "accounts/account.h"
#include "app/startup.h"
#include "conversation/chat_cont.h"

#include <gtk/gtk.h>

namespace
{

enum Rank {
    RANK_OWNER,
    RANK_GREAT_OPERATOR,
    RANK_OPERATOR,
    RANK_HALF_OPERATOR,
    RANK_CITIZEN,
    RANK_NORMAL,
    RANK_COUNT
};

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

void set_rank_flag(ChatCont *cont, const std::string &nick, int Chatter::*flag, int on)
{
    Chatter *c = get_ircr_of_nick_chat_cont(cont, nick);
    if (!c)
        return;
    c->*flag = on;
    GtkTreeModel *model = GTK_TREE_MODEL(cont->nick_store);
    GtkTreeIter it;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &it); ok;
         ok = gtk_tree_model_iter_next(model, &it)) {
        gchar *name = nullptr;
        gtk_tree_model_get(model, &it, 1, &name, -1);
        const bool same = name && ascii_equal(name, nick);
        g_free(name);
        if (same) {
            gtk_list_store_set(cont->nick_store, &it, 0, rank_icon(*c), -1);
            return;
        }
    }
}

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
    for (int r = 0; r < RANK_COUNT; ++r)
        if (icon && icons[r] == icon)
            return RANK_COUNT - r;
    return 0;
}

gint compare_rows(GtkTreeModel *model, GtkTreeIter *a, GtkTreeIter *b, gpointer)
{
    GdkPixbuf *icon_a = nullptr, *icon_b = nullptr;
    gchar *name_a = nullptr, *name_b = nullptr;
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

} // namespace

GdkPixbuf *rank_icon(const Chatter &chatter)
{
    return icon_of_rank(rank_of(chatter));
}

int nick_order(int rank_a, const char *name_a, int rank_b, const char *name_b)
{
    if (rank_a != rank_b)
        return rank_a > rank_b ? 1 : -1;
    if (!name_a || !name_b)
        return !name_b && name_a ? 1 : -1;
    const int c = g_ascii_strcasecmp(name_b, name_a);
    return c > 0 ? 1 : c < 0 ? -1 : 0;
}

void nick_list_sort_setup(ChatCont *cont)
{
    GtkTreeSortable *sortable = GTK_TREE_SORTABLE(cont->nick_sorted);
    gtk_tree_sortable_set_sort_func(sortable, 0, compare_rows, nullptr, nullptr);
    gtk_tree_sortable_set_sort_column_id(sortable, 0, GTK_SORT_DESCENDING);
}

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
