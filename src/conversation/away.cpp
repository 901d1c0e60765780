/*
 * Sets or clears the connection's away state on the server. When the account's notify_away is set,
 * it also announces the change as a CTCP ACTION in every room conversation that has a connection.
 * The reason and start time stored when going away feed the reason and duration of the "back"
 * announcement.
 */
#include "conversation/away.h"

#include "accounts/account.h"
#include "conversation/chat_cont.h"
#include "conversation/display.h"
#include "irc/connection.h"
#include "markup/irc_codes.h"
#include "markup/irc_html.h"
#include "markup/text_helpers.h"
#include "runtime/app_state.h"

#include <ctime>

namespace
{

const char CTCP_MARK = '\x01';

// Tells one open room, on the wire as an action and in the view as the user's own.
void announce(ChatCont *cont, const std::string &wire_text, const std::string &shown_html)
{
    Connection *conn = cont->conn;
    // The stored room name lacks the '#', which is added here; CTCP_MARK on both sides makes the
    // PRIVMSG an ACTION.
    irc_send_line(conn,
                  "PRIVMSG #" + cont->name + " :" + CTCP_MARK + "ACTION " + wire_text + CTCP_MARK);
    // Going away is no look at the room: what waits there stays marked.
    chat_cont_show_own_action(conn->nick, cont, shown_html, false);
}

template <typename F> void for_each_connected_room(F f)
{
    // Loops over a copy, so a callback that changes app_state.conversations cannot break the
    // iteration.
    const std::list<ChatCont *> all = app_state.conversations;
    for (ChatCont *cont : all)
        if (cont->kind == CHAT_CONT_ROOM && cont->conn)
            f(cont);
}

} // namespace

void set_away(Connection *conn, const std::optional<std::string> &reason)
{
    const bool tell_rooms = conn->account->notify_away != 0;
    if (reason) {
        irc_send_line(conn, "AWAY :" + *reason);
        conn->away_message = *reason;
        conn->away_since = std::time(nullptr);
        if (tell_rooms) {
            // Stripped once: the wire gets the plain text as it is, and the view gets it escaped
            // for markup.
            const std::string plain = irc_strip_all(*reason);
            for_each_connected_room([&](ChatCont *cont) {
                announce(cont, "is now away - reason: " + plain,
                         "is now away - reason: " + irc_markup_escape(plain));
            });
        }
        return;
    }
    irc_send_line(conn, "AWAY");
    if (tell_rooms) {
        // Elapsed seconds since going away; for example, left at t=1000 and back at t=4700 gives
        // 3700.
        const std::string gone = duration_text(std::time(nullptr) - conn->away_since);
        const std::string plain =
            irc_strip_all(conn->away_message.value_or("No reason specified."));
        for_each_connected_room([&](ChatCont *cont) {
            announce(cont, "is now back, and was gone for " + gone + " - reason: " + plain,
                     "is now back, and was gone for " + irc_markup_escape(gone) +
                         " - reason: " + irc_markup_escape(plain));
        });
    }
    conn->away_message.reset();
}
