// The menu of a chatter in a room's nick list, and the list's buttons that reach the
// windows built on conversations: the ignore list, temporary access, the management panel.
#include "menus/nick_menu.h"

#include "accounts/account.h"
#include "buddylist/buddy_list.h"
#include "conversation/chat_cont.h"
#include "conversation/commands.h"
#include "conversation/nick_list.h"
#include "conversation/temporary_access.h"
#include "dialogs/dialogs.h"
#include "irc/connection.h"
#include "management/panel.h"
#include "runtime/locks.h"
#include "settings/ignores.h"

#include <optional>

namespace
{

// The selected nick, or none after a critical message naming the action: every action
// is offered only with a row selected, so none here means the list changed under it.
std::optional<std::string> selected_nick_for(ChatCont *cont, const char *action)
{
    // Every action here is offered only with a row selected, so a missing selection is logged as
    // critical rather than shown to the user.
    std::optional<std::string> nick = get_selected_nick_chat_cont(cont);
    if (!nick)
        g_critical("%s: get_selected_nick_chat_cont() returned NULL", action);
    return nick;
}

void private_message(ChatCont *cont)
{
    if (const auto nick = selected_nick_for(cont, "private_message"))
        chat_cont_open_private(*nick, cont->conn);
}

void look_up_chatter(ChatCont *cont)
{
    if (const auto nick = selected_nick_for(cont, "look_up_chatter"))
        look_up_nick(cont->conn, *nick);
}

// Unlike the "Ignore chatter" button this adds the nick even when it is listed already.
void ignore_chatter(ChatCont *cont)
{
    const auto nick = selected_nick_for(cont, "ignore_chatter");
    if (!nick)
        return;
    // The third argument is passed as std::nullopt. The buddy list, if there is one, is rebuilt
    // afterwards so it shows the new ignore.
    account_add_ignore(*cont->conn->account, *nick, std::nullopt);
    if (cont->conn->buddy_list)
        buddy_list_rebuild(cont->conn->buddy_list);
    message_dialog("Added ignore", "Ignored user " + *nick, chat_cont_toplevel(cont));
}

void unignore_chatter(ChatCont *cont)
{
    if (const auto nick = selected_nick_for(cont, "unignore_chatter"))
        unignore_nick(*nick, cont->conn);
}

void kick_from_chat(ChatCont *cont)
{
    const auto nick = selected_nick_for(cont, "kick_from_chat");
    if (!nick)
        return;
    if (!cont->conn) {
        g_critical("kick_from_chat: called while disconnected, shouldn't happen");
        return;
    }
    // The ranks of both the user's own nick and the target must be known before kick_allowed can
    // compare them; if either is missing, the kick stops.
    if (!get_ircr_of_nick_chat_cont(cont, cont->conn->nick) ||
        !get_ircr_of_nick_chat_cont(cont, *nick)) {
        g_critical("kick_from_chat: get_ircr_of_nick_chat_cont() returned NULL");
        return;
    }
    // When kick_allowed refuses, nothing further is done here.
    if (!kick_allowed(cont, *nick))
        return;
    kick_dialog(cont, *nick);
}

// No rank test: ChanServ decides who may ban and for how long.
void ban_from_chat(ChatCont *cont)
{
    const auto nick = selected_nick_for(cont, "ban_from_chat");
    if (!nick)
        return;
    if (!cont->conn) {
        g_critical("ban_from_chat: called while disconnected, shouldn't happen");
        return;
    }
    ban_dialog(cont, *nick);
}

void give_temporary_power(ChatCont *cont)
{
    const auto nick = selected_nick_for(cont, "give_temporary_power");
    if (!nick)
        return;
    if (!cont->conn) {
        g_critical("give_temporary_power: called while disconnected, shouldn't happen");
        return;
    }
    // The third argument is true here to give power, and false in take_temporary_power to remove
    // it.
    temporary_access_dialog(cont, *nick, true);
}

void take_temporary_power(ChatCont *cont)
{
    const auto nick = selected_nick_for(cont, "take_temporary_power");
    if (!nick)
        return;
    if (!cont->conn) {
        g_critical("take_temporary_power: called while disconnected, shouldn't happen");
        return;
    }
    temporary_access_dialog(cont, *nick, false);
}

struct NickMenuItem {
    const char *label; // nullptr: a separator
    void (*action)(ChatCont *cont);
};
// The address of each row is the signal data of its item. This works because the array is static
// and lives for the whole program.
const NickMenuItem NICK_MENU[] = {
    {"Private message", private_message},
    {"Lookup chatter", look_up_chatter},
    {nullptr, nullptr},
    {"Ignore chatter", ignore_chatter},
    {"Unignore chatter", unignore_chatter},
    {nullptr, nullptr},
    {"Kick from chat", kick_from_chat},
    {"Ban from chat", ban_from_chat},
    {nullptr, nullptr},
    {"Give temporary power", give_temporary_power},
    {"Remove temporary power", take_temporary_power},
};

const char *const MENU_CONT_KEY = "qw-chat-cont";
const char *const NICK_MENU_KEY = "qw-nick-menu";

void on_nick_menu_item(GtkMenuItem *item, gpointer data)
{
    const auto *entry = static_cast<const NickMenuItem *>(data);
    // The conversation is stored on the menu, not on each item, so it is read from the item's
    // parent.
    GtkWidget *menu = gtk_widget_get_parent(GTK_WIDGET(item));
    auto *cont = static_cast<ChatCont *>(g_object_get_data(G_OBJECT(menu), MENU_CONT_KEY));
    ProtectLock protect;
    // Every nick-menu action requires a connection. When the check fails, the action is not run.
    if (chat_cont_require_connection(cont))
        entry->action(cont);
}

void destroy_menu(gpointer menu)
{
    gtk_widget_destroy(GTK_WIDGET(menu));
}

// Built anew each time; the nick view keeps the latest so that none outlives the list.
void popup_menu(ChatCont *cont, GdkEventButton *event)
{
    GtkWidget *menu = gtk_menu_new();
    g_object_set_data(G_OBJECT(menu), MENU_CONT_KEY, cont);
    for (const NickMenuItem &entry : NICK_MENU) {
        GtkWidget *item =
            entry.label ? gtk_menu_item_new_with_label(entry.label) : gtk_separator_menu_item_new();
        if (entry.action)
            g_signal_connect(item, "activate", G_CALLBACK(on_nick_menu_item),
                             const_cast<NickMenuItem *>(&entry));
        else if (entry.label)
            gtk_widget_set_sensitive(item, FALSE);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);
    // Setting the data under the same key destroys the previous menu through destroy_menu. The
    // latest menu is destroyed when the nick view itself goes.
    g_object_set_data_full(G_OBJECT(cont->nick_view), NICK_MENU_KEY, menu, destroy_menu);
    // With no event, as in a keyboard popup, button 0 and the current event time are used.
    gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, nullptr, nullptr, event ? event->button : 0,
                   event ? event->time : gtk_get_current_event_time());
}

void ignore_selected(ChatCont *cont)
{
    // The nick list calls this button handler directly, so it takes the lock itself, and the
    // connection is checked before the selection.
    ProtectLock protect;
    if (!chat_cont_require_connection(cont))
        return;
    const auto nick = get_selected_nick_chat_cont(cont);
    if (!nick) {
        error_dialog("Select a nick", "Please select a nickname to ignore.",
                     chat_cont_toplevel(cont));
        return;
    }
    if (ignore_nick(cont->conn, *nick))
        message_dialog("Added to ignore", "Added " + *nick + " to ignore list.",
                       chat_cont_toplevel(cont));
    else
        message_dialog("Ignore already exists", "Ignore on user " + *nick + " already exists",
                       chat_cont_toplevel(cont));
}

void manage(ChatCont *cont)
{
    ProtectLock protect;
    // Opened without a connection check, unlike the other actions.
    panel_open(cont);
}

} // namespace

void nick_menu_install()
{
    // Hands the popup menu, the ignore button and the manage button to the nick list as its three
    // actions.
    NickListActions actions;
    actions.popup_menu = popup_menu;
    actions.ignore_selected = ignore_selected;
    actions.manage = manage;
    nick_list_set_actions(actions);
}
