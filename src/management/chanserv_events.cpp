/*
 * Reacts to two kinds of server event. A ChanServ reply is first looked up in REPLY_DIALOGS and
 * explained in an error or message dialog. Replies not in the table instead prompt to rejoin, open
 * the ban viewer, or fill the lists of the room's management panel when that room's conversation
 * is open. A room announcement refreshes that panel's ban list and is written into the room piece
 * by piece. chanserv_events_register puts both handlers into the reactions table.
 */
#include "management/chanserv_events.h"

#include "conversation/chat_cont.h"
#include "conversation/display.h"
#include "dialogs/dialogs.h"
#include "events/reactions.h"
#include "irc/chanserv.h"
#include "irc/connection.h"
#include "management/ban_viewer.h"
#include "management/panel.h"
#include "markup/irc_codes.h"

// What ChanServ's replies and room announcements do: dialogs, the ban viewer, the
// management panel's lists and the announcement lines in rooms.

namespace
{

using E = ChanservEvent;

// Replaces every "%s" with room. The search resumes after the inserted text, so a room name that
// itself holds "%s" is not expanded again. Example: "%s, then %s" with room "x" → "x, then x".
std::string with_room(std::string text, const std::string &room)
{
    for (size_t at = text.find("%s"); at != std::string::npos; at = text.find("%s", at)) {
        text.replace(at, 2, room);
        at += room.size();
    }
    return text;
}

// Chooses between error_dialog and message_dialog in on_chanserv_reply.
enum DialogKind { ERROR_DIALOG, MESSAGE_DIALOG };

// The replies that are explained in a dialog; %s is the room.
const struct {
    // The reply this row explains; the first row whose event matches is used.
    ChanservEvent event;
    DialogKind kind;
    // True parents the dialog to the connection's window; false gives it no parent.
    bool over_buddy_list;
    const char *title;
    const char *text;
} REPLY_DIALOGS[] = {
    {E::AccessRefused, ERROR_DIALOG, false, "Couldn't add/change access level",
     "Your access level is not high enough to give\r\nor change that access level."},
    {E::RemovalRefused, ERROR_DIALOG, false, "Access level not high enough",
     "Your access level isn't high enough to remove that chatter's\r\naccess level."},
    {E::BanOffline, ERROR_DIALOG, false, "Cannot add ban",
     "Cannot add ban to chatroom %s -\r\nThat chatter is offline."},
    {E::BanAccess, ERROR_DIALOG, false, "Access level too low",
     "Your access level is not high enough to\r\nadd bans to chatroom %s\r\nYou must have "
     "permanent half-operator or higher access."},
    {E::AlreadyBanned, ERROR_DIALOG, false, "Chatter already banned",
     "That chatter is already banned!\r\nTry kicking him/her from chatroom %s"},
    {E::ListTemporary, MESSAGE_DIALOG, true, "Cannot list bans - temporary chatroom",
     "Cannot list your bans from chatroom %s\r\n - It is a temporary chatroom. Temporary "
     "chatrooms (aka unregistered) do not support ban listing."},
    {E::ClearRefused, ERROR_DIALOG, false, "Couldn't clear bans",
     "Couldn't clear bans - your access level does not permit\r\nediting the bans list."},
    {E::DeleteRefused, ERROR_DIALOG, false, "Couldn't remove ban",
     "Couldn't remove ban - your access level does not permit it.\r\n\r\nYou could either lack "
     "access to remove bans in that chatroom,\r\nor the ban was set by someone with higher "
     "access than you."},
    {E::ClearTemporary, ERROR_DIALOG, true, "Cannot clear bans - temporary chatroom",
     "Cannot clear your bans from chatroom %s\r\n - It is a temporary chatroom. Temporary "
     "chatrooms (aka unregistered) do not support ban clearing."},
    {E::ClearLackingAccess, ERROR_DIALOG, true, "Cannot clear bans - lacking access",
     "Cannot clear your bans from chatroom %s\r\n - You don't have required access. You need "
     "atleast atleast permanent half-operator status."},
    {E::SomeCleared, MESSAGE_DIALOG, true, "Couldn't clear all of your bans",
     "Couldn't clear all of your bans from chatroom %s\r\nSome or all of the bans were set by "
     "those with higher access than you."},
};

// The management panel of the room's open conversation, or none.
ManagementPanel *open_panel(const std::string &room)
{
    // Only room conversations are searched, so a private chat with the same name yields none.
    ChatCont *cont = chat_cont_find(CHAT_CONT_ROOM, room);
    return cont ? cont->panel : nullptr;
}

void on_chanserv_reply(ServerEvent *ev)
{
    // The cast is unchecked; this handler is bound only to EventKind::ChanservReply in
    // CHANSERV_REACTIONS.
    const auto *reply = static_cast<const ChanservReply *>(ev->data.get());
    const std::string &room = reply->room;
    // Lives until the handler returns, so it spans every dialog opened below.
    const EventDialogSource source("ChanServ");
    // A table reply ends the handling after its dialog; only events missing from the table reach
    // the switch.
    for (const auto &d : REPLY_DIALOGS) {
        if (d.event != reply->event)
            continue;
        GtkWindow *parent = d.over_buddy_list ? connection_window(ev->conn) : nullptr;
        if (d.kind == ERROR_DIALOG)
            error_dialog(d.title, with_room(d.text, room), parent);
        else
            message_dialog(d.title, with_room(d.text, room), parent);
        return;
    }
    switch (reply->event) {
    case E::AllCleared:
        // Both "%s" become the room. Only a yes answer sends JOIN for it.
        if (yes_no_dialog(with_room("All of your bans from chatroom %s have been removed.\r\n\r\n"
                                    "Would you like to join chatroom %s now?",
                                    room),
                          ev->conn, "All of your bans removed", connection_window(ev->conn)))
            irc_send_line(ev->conn, "JOIN #" + room);
        break;
    case E::BanViewer:
        show_ban_viewer(room, ev->conn);
        break;
    // A denied list and the start of a list both clear the panel's access list; only the start
    // leaves its controls usable.
    case E::AccessDenied:
    case E::AccessListStart:
        // Replies for a room with no open conversation, or with no panel, are dropped.
        if (ManagementPanel *panel = open_panel(room))
            panel_access_begin(panel, reply->event == E::AccessListStart);
        break;
    case E::AccessRow:
        if (ManagementPanel *panel = open_panel(room))
            panel_access_add(panel, reply->level, reply->user);
        break;
    // Same split as the access list: denial and start both clear the ban list, and only the start
    // keeps it usable.
    case E::BanListDenied:
    case E::BanListStart:
        if (ManagementPanel *panel = open_panel(room))
            panel_bans_begin(panel, reply->event == E::BanListStart);
        break;
    case E::BanRow:
        if (ManagementPanel *panel = open_panel(room))
            panel_bans_add(panel, reply->ban);
        break;
    default:
        break;
    }
}

void on_room_announcement(ServerEvent *ev)
{
    // A missing channel or text is looked up as an empty string.
    ChatCont *cont = chat_cont_find(CHAT_CONT_ROOM, ev->channel.value_or(""));
    // Only announcements in an open room whose text yields ChanServ words are handled; all others
    // are ignored.
    if (!cont || chanserv_words(ev->text.value_or("")).empty())
        return;
    // Asks for a fresh ban list. panel_refresh_bans sends the request only while the panel is
    // shown and no request is pending.
    panel_refresh_bans(cont);
    // The event's aux number is taken as the announcement kind and paired with its text.
    const RoomAnnouncement a{static_cast<Announcement>(ev->aux), ev->text.value_or("")};
    for (const AnnouncementPiece &piece : chanserv_announcement_pieces(a)) {
        // Reason pieces are stripped of IRC formatting codes and shown as notices; other pieces
        // are written as they came.
        if (piece.reason)
            chat_cont_show_notice(irc_strip_all(piece.text), cont);
        else
            chat_cont_write(cont, piece.text, false);
    }
}

// Each row binds an event kind to the handler that reacts to it.
const ReactionRow CHANSERV_REACTIONS[] = {
    {EventKind::ChanservReply, on_chanserv_reply},
    {EventKind::RoomAnnouncement, on_room_announcement},
};

} // namespace

void chanserv_events_register()
{
    reactions_add(CHANSERV_REACTIONS);
}
