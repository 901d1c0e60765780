/*
 * Flattens menus into MenuRow entries of top title, item label and widget, and finds items by that
 * pair. menu_rows walks each top item's submenu one level deep, so items of nested submenus appear
 * only as their parent item. popup_rows does the same for one menu with an empty title. menu_item
 * combines menu_bar_in and menu_rows.
 */
#include "menus.h"

#include "qw_test.h"

#include <gtk/gtk.h>

namespace
{

std::string item_label(GtkWidget *item)
{
    GtkWidget *child = gtk_bin_get_child(GTK_BIN(item));
    // Items whose child is not a label still get a row, with an empty label.
    return child && GTK_IS_LABEL(child) ? gtk_label_get_text(GTK_LABEL(child)) : "";
}

void add_rows(GtkWidget *menu, const std::string &title, std::vector<MenuRow> *out)
{
    GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList *l = items; l; l = l->next) {
        GtkWidget *item = GTK_WIDGET(l->data);
        // Separator items are menu items too, so they are excluded before the menu-item check.
        if (GTK_IS_SEPARATOR_MENU_ITEM(item) || !GTK_IS_MENU_ITEM(item))
            continue;
        out->push_back({title, item_label(item), item});
    }
    g_list_free(items);
}

} // namespace

GtkWidget *menu_bar_in(GtkWidget *root)
{
    return find_widget(root, [](GtkWidget *w) { return GTK_IS_MENU_BAR(w); });
}

std::vector<MenuRow> menu_rows(GtkWidget *bar)
{
    std::vector<MenuRow> out;
    if (!bar)
        return out;
    GList *tops = gtk_container_get_children(GTK_CONTAINER(bar));
    for (GList *l = tops; l; l = l->next) {
        GtkWidget *top = GTK_WIDGET(l->data);
        GtkWidget *menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(top));
        if (menu)
            add_rows(menu, item_label(top), &out);
    }
    g_list_free(tops);
    return out;
}

std::vector<MenuRow> popup_rows(GtkWidget *menu)
{
    std::vector<MenuRow> out;
    if (menu)
        add_rows(menu, "", &out);
    return out;
}

// The first match in bar order wins; with no bar, menu_rows is empty and the result is nullptr.
GtkWidget *menu_item(GtkWidget *root, const std::string &menu, const std::string &label)
{
    for (const MenuRow &row : menu_rows(menu_bar_in(root)))
        if (row.menu == menu && row.label == label)
            return row.item;
    return nullptr;
}

void activate(GtkWidget *item)
{
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
}
