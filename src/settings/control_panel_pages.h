#pragma once

// The control panel's pages and the few helpers control_panel.cpp shares with them; only
// the control panel's own files include this.

#include "settings/control_panel.h"
#include "settings/ignores.h"

#include <gtk/gtk.h>
#include <string>
#include <vector>

struct Account;

namespace control_panel_pages
{

enum { IGNORE_NICK, IGNORE_ADDRESSES };
enum { AUTOJOIN_ICON, AUTOJOIN_NAME };
// HIGHLIGHT_OWN (not shown) marks the own-nickname highlight, whose text follows the nick.
enum { HIGHLIGHT_TEXT, HIGHLIGHT_SOUND, HIGHLIGHT_MESSAGE, HIGHLIGHT_OWN };

// Each page, built from the account.
GtkWidget *general_page(ControlPanel *cp, const Account &acc);
GtkWidget *messages_page(ControlPanel *cp, const Account &acc);
GtkWidget *misc_page(ControlPanel *cp, const Account &acc);
GtkWidget *advanced_page(ControlPanel *cp, const Account &acc);

// The rows of the list pages, as the stores hold them.
void append_ignore_row(ControlPanel *cp, const std::string &nick, const std::string &addresses);
std::vector<IgnoreRow> ignore_rows(ControlPanel *cp);
void append_highlight_row(ControlPanel *cp, const std::string &text, const std::string &sound,
                          const std::string &message, bool own_nick = false);
// The auto-join rows tell their state by which of the two icons they hold.
GdkPixbuf *autojoin_icon();
GdkPixbuf *no_autojoin_icon();

std::string column_text(GtkTreeModel *model, GtkTreeIter *it, int column);
bool selected_row(GtkWidget *view, GtkTreeIter *it);
std::string entry_text(GtkWidget *entry);
// Highlights may not hold "$" (the file's separator); refuse_dollar says so.
bool has_dollar(const std::string &s);
void refuse_dollar();

} // namespace control_panel_pages
