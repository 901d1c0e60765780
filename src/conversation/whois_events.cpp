#include "conversation/whois_events.h"

#include "conversation/chat_cont.h"
#include "conversation/display.h"
#include "events/reactions.h"
#include "irc/connection.h"
#include "irc/whois.h"
#include "markup/irc_codes.h"
#include "markup/linkify.h"
#include "qwhtml/gtkqwhtml.h"
#include "qwhtml/smiley_table.h"
#include "qwhtml/text_window.h"
#include "runtime/app_state.h"

namespace
{

// The reply comes with the event: the connection may be collecting the next one already.
void on_whois_end(ServerEvent *ev)
{
    auto *reply = static_cast<WhoisReply *>(ev->data.get());
    // The account the rooms last heard of (extended-join, account-notify).
    if (reply && !reply->account)
        for (ChatCont *cont : app_state.conversations)
            if (cont->kind == CHAT_CONT_ROOM && cont->conn == ev->conn)
                if (Chatter *c = get_ircr_of_nick_chat_cont(cont, reply->nick))
                    if (!c->account.empty())
                        reply->account = c->account;
    // The user goes on typing where the /whois was typed.
    GtkQWHtml *view = text_window_new("WhoIs", false);
    // Rank codes in the room list show as their icons.
    gtk_qwhtml_add_smileys(view, app_state.smileys);
    for (const std::string &piece : whois_report(static_cast<WhoisReply *>(ev->data.get())))
        gtk_qwhtml_append_markup(view, linkify(piece).c_str(), 0);
}

void on_away_reply(ServerEvent *ev)
{
    ChatCont *cont = chat_cont_find(CHAT_CONT_PRIVATE, ev->nick.value_or(""));
    if (!cont)
        return;
    chat_cont_write(cont, "<br><b>Chatter is <i>away:</i></b> ", false);
    chat_cont_show_notice(irc_strip_all(ev->text.value_or("")), cont);
}

const ReactionRow WHOIS_REACTIONS[] = {
    {EventKind::WhoisEnd, on_whois_end},
    {EventKind::AwayReply, on_away_reply},
};

} // namespace

void whois_events_register()
{
    reactions_add(WHOIS_REACTIONS);
}
