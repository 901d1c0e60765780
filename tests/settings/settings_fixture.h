/*
 * Gives settings tests a started app core whose new account, nick "me", is added to
 * app_state.accounts and backs a registered Connection. It also provides a themes folder holding
 * Alpha, beta and Gamma plus one plain file, which the panel is pointed at. Tests read the saved
 * conf.lnk through conf() and compare whole accounts through account_text(). The free helpers read
 * a list store's rows as text and drive tree selections and toggle buttons. TearDown points the
 * panel back at no theme folder.
 */
#pragma once

#include "accounts/account.h"
#include "accounts/prefs_file.h"
#include "irc/connection.h"
#include "qw_test.h"
#include "runtime/app_state.h"
#include "settings/control_panel.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sstream>
#include <string>
#include <vector>

// The app core with a registered connection whose account is the one account of the
// program's conf.lnk, and a theme folder of known content.
class Settings : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        start_app_in(dir_);
        auto acc = account_new();
        acc->nick = "me";
        account_ = acc.get();
        app_state.accounts.push_back(std::move(acc));
        conn_.account = account_;
        conn_.nick = "me";
        conn_.registered = 1;
        themes_ = dir_.file("themes/");
        g_mkdir_with_parents((themes_ + "Alpha").c_str(), 0700);
        g_mkdir_with_parents((themes_ + "beta").c_str(), 0700);
        g_mkdir_with_parents((themes_ + "Gamma").c_str(), 0700);
        // A plain file beside the three folders, which the theme-list tests expect to see left
        // out.
        write_file(themes_ + "not-a-theme", "");
        control_panel_set_theme_dir(themes_);
    }
    void TearDown() override { control_panel_set_theme_dir(std::nullopt); }

    std::string conf() { return read_file(dir_.file("conf.lnk")); }

    // The account as conf.lnk would hold it: compares every field at once.
    std::string account_text()
    {
        AccountList one;
        // A copy is serialized, so the live account stays in app_state.accounts.
        auto copy = std::make_unique<Account>(*account_);
        one.push_back(std::move(copy));
        return prefs_serialize(one);
    }

    TempProgramDir dir_;
    Account *account_ = nullptr;
    Connection conn_;
    std::string themes_;
};

inline std::vector<std::string> store_rows(GtkListStore *store, int columns)
{
    std::vector<std::string> rows;
    GtkTreeModel *m = GTK_TREE_MODEL(store);
    GtkTreeIter it;
    for (gboolean ok = gtk_tree_model_get_iter_first(m, &it); ok;
         ok = gtk_tree_model_iter_next(m, &it)) {
        std::string row;
        for (int c = 0; c < columns; ++c) {
            gchar *text = nullptr;
            gtk_tree_model_get(m, &it, c, &text, -1);
            // Columns are joined with "|", as in "bob|*, h". A NULL cell becomes empty text, and
            // each string from gtk_tree_model_get is freed.
            row += (c ? "|" : "") + std::string(text ? text : "");
            g_free(text);
        }
        rows.push_back(row);
    }
    return rows;
}

inline void select_row(GtkWidget *view, int index)
{
    GtkTreePath *path = gtk_tree_path_new_from_indices(index, -1);
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), path);
    gtk_tree_path_free(path);
}

inline void set_active(GtkWidget *toggle, bool on)
{
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), on);
}

inline bool active(GtkWidget *toggle)
{
    return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle));
}
