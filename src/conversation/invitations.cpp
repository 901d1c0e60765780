/*
 * Reacts to INVITE events by remembering the room on the connection and showing the invitation
 * either as a line with a Join link in the conversation in front or, with none, as a modal dialog
 * with a Join button. Join links use a scheme of the program's own, which on_own_link, installed
 * as the views' own-link hook, intercepts; it joins only rooms still in the connection's
 * invitation list. invitations_register must run once for either path to work.
 * conversation_in_front picks the target conversation by a fixed order of preference.
 */
#include "conversation/invitations.h"

#include "conversation/chat_cont.h"
#include "conversation/commands.h"
#include "conversation/display.h"
#include "conversation/windows.h"
#include "dialogs/dialogs.h"
#include "events/reactions.h"
#include "irc/connection.h"
#include "markup/irc_html.h"
#include "markup/text_helpers.h"
#include "qwhtml/gtkqwhtml.h"
#include "runtime/app_state.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>

namespace
{

// Not a scheme the browser is given: the link acts only in the program.
const char JOIN_LINK[] = "qw-join:#";
// GTK's predefined responses are negative, so a positive id cannot clash with them.
const int RESPONSE_JOIN = 1;

bool invited_to(const Connection *conn, const std::string &room)
{
    return std::any_of(conn->invitations.begin(), conn->invitations.end(),
                       [&](const std::string &r) { return ascii_equal(r, room); });
}

void remember(Connection *conn, const std::string &room)
{
    auto &list = conn->invitations;
    // A repeated invitation moves its room to the back instead of adding it twice, so the back is
    // always the latest.
    list.remove_if([&](const std::string &r) { return ascii_equal(r, room); });
    list.push_back(room);
    // Beyond INVITATIONS_KEPT the oldest invitations are dropped.
    while (list.size() > INVITATIONS_KEPT)
        list.pop_front();
}

void join(Connection *conn, const std::string &room)
{
    // Nothing happens without a connection or before it is registered.
    if (conn && conn->registered)
        join_room_by_name(conn, room, "");
}

// With no conversation in front: a dialog, bounded as every dialog a server event opens,
// so that a stream of invitations cannot stack them.
void ask(ServerEvent *ev, const std::string &room, const std::string &text)
{
    const EventDialogSource source(*ev->nick);
    // When either check stops here no dialog is shown; the invitation is still in the connection's
    // list from on_invited.
    if (dialog_cause_open("Invitation", text) || event_dialog_folded())
        return;
    GtkWidget *dialog = gtk_dialog_new_with_buttons(
        "Invitation", connection_window(ev->conn), GTK_DIALOG_DESTROY_WITH_PARENT, "Join",
        RESPONSE_JOIN, GTK_STOCK_CLOSE, GTK_RESPONSE_CLOSE, nullptr);
    GtkWidget *label = gtk_label_new(text.c_str());
    gtk_misc_set_padding(GTK_MISC(label), 12, 12);
    gtk_box_pack_start(GTK_BOX(GTK_DIALOG(dialog)->vbox), label, TRUE, TRUE, 0);
    register_dialog(dialog, "Invitation", text);
    bind_dialog_to_connection(dialog, ev->conn);
    DialogHold hold(dialog);
    Connection *conn = ev->conn;
    const gint response = run_without_protect(dialog);
    // A connection that ended meanwhile answered the dialog with no response.
    if (response == RESPONSE_JOIN)
        join(conn, room);
}

void on_invited(ServerEvent *ev)
{
    // A missing channel gives an empty room, which is remembered like any other.
    const std::string room = ev->channel.value_or("");
    remember(ev->conn, room);
    const std::string text = *ev->nick + " invites you to #" + room + ".";
    if (ChatCont *cont = conversation_in_front(ev->conn)) {
        // Both the text and the link are escaped before going into the HTML; chat_cont_write makes
        // it a system line, ending the sender grouping.
        chat_cont_write(cont,
                        "<br><b>" + irc_markup_escape(text) + "</b> <a href=\"" +
                            irc_markup_escape(invitation_link(room)) + "\">Join</a>",
                        false);
        return;
    }
    ask(ev, room, text);
}

ChatCont *conversation_of_view(GtkQWHtml *view)
{
    for (ChatCont *cont : app_state.conversations)
        if (cont->output_view == GTK_WIDGET(view))
            return cont;
    return nullptr;
}

gboolean on_own_link(GtkQWHtml *view, const char *url)
{
    // Any other URL returns FALSE so normal link handling goes on; a join link returns TRUE even
    // when nothing is joined, so it never goes further.
    if (std::strncmp(url, JOIN_LINK, std::strlen(JOIN_LINK)) != 0)
        return FALSE;
    ChatCont *cont = conversation_of_view(view);
    // JOIN_LINK ends in "#", so room is the name without it, as remember stored it.
    const std::string room = url + std::strlen(JOIN_LINK);
    // Only a room the network invited the user to: the link's text came from the view.
    if (cont && cont->conn && invited_to(cont->conn, room))
        join(cont->conn, room);
    return TRUE;
}

const ReactionRow INVITATION_REACTIONS[] = {
    {EventKind::Invited, on_invited},
};

} // namespace

void invitations_register()
{
    reactions_add(INVITATION_REACTIONS);
    qwhtml_set_own_link_hook(on_own_link);
}

std::optional<std::string> latest_invitation(const Connection *conn)
{
    if (conn->invitations.empty())
        return std::nullopt;
    // The back is the latest because remember appends there.
    return conn->invitations.back();
}

std::string invitation_link(const std::string &room)
{
    return JOIN_LINK + room;
}

ChatCont *conversation_in_front(Connection *conn)
{
    for (ChatCont *cont : app_state.conversations)
        if (cont->conn == conn && chat_cont_looked_at(cont))
            return cont;
    if (app_state.tabs_window && gtk_widget_get_visible(app_state.tabs_window)) {
        GtkNotebook *nb = GTK_NOTEBOOK(app_state.tabs_notebook);
        // An empty notebook gives no page, hence the page check below.
        GtkWidget *page = gtk_notebook_get_nth_page(nb, gtk_notebook_get_current_page(nb));
        for (ChatCont *cont : app_state.conversations)
            if (page && cont->root == page && cont->conn == conn)
                return cont;
    }
    // Windows of their own, none with the keyboard: the one opened last.
    for (auto it = app_state.conversation_windows.rbegin();
         it != app_state.conversation_windows.rend(); ++it)
        if ((*it)->cont && (*it)->cont->conn == conn)
            return (*it)->cont;
    return nullptr;
}
