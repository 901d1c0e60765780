#pragma once

#include <string>
#include <vector>

struct _GtkWidget;

// One item of a menu bar's menus, as the user sees it.
struct MenuRow {
    std::string menu;  // the title on the bar
    std::string label; // the item's own label
    _GtkWidget *item;
};

// The first menu bar inside root, or nullptr.
_GtkWidget *menu_bar_in(_GtkWidget *root);
// Every labelled item of every menu of the bar, in order; separators are left out.
std::vector<MenuRow> menu_rows(_GtkWidget *bar);
// Every labelled item of one (pop-up) menu; menu is empty in the rows.
std::vector<MenuRow> popup_rows(_GtkWidget *menu);
// The item labelled label in the menu titled menu of the first menu bar inside root.
_GtkWidget *menu_item(_GtkWidget *root, const std::string &menu, const std::string &label);
// Chooses the item as a click would; the caller holds no lock.
void activate(_GtkWidget *item);
