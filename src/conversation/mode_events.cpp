#include "conversation/mode_events.h"

#include "conversation/chat_cont.h"
#include "conversation/display.h"
#include "conversation/nick_list.h"
#include "dialogs/dialogs.h"
#include "events/reactions.h"
#include "irc/connection.h"
#include "irc/modes.h"
#include "markup/text_helpers.h"

// What a room shows and keeps of its modes: ranks in the nick list, settings for the
// management panel, a line for every change a person should know of.

namespace
{

void set_rank(ModeRank rank, ChatCont *cont, const std::string &nick, int on)
{
    switch (rank) {
    case ModeRank::ChatOwner:
        chat_cont_set_chat_owner(cont, nick, on);
        break;
    case ModeRank::GreatOperator:
        chat_cont_set_great_operator(cont, nick, on);
        break;
    case ModeRank::Operator:
        chat_cont_set_operator(cont, nick, on);
        break;
    case ModeRank::HalfOperator:
        chat_cont_set_half_operator(cont, nick, on);
        break;
    case ModeRank::Citizen:
        chat_cont_set_citizen(cont, nick, on);
        break;
    case ModeRank::None:
        break;
    }
}

const char INVALID_PROTOCOL_TEXT[] =
    "Error, the server sent invalid chat setting information.\r\nPlease contact an "
    "administrator and alert them of the issue. Thankyou.";

bool is_rank_for_topic(char letter)
{
    return letter == 'a' || letter == 'h' || letter == 'o' || letter == 'q';
}

ChatCont *open_room(const ServerEvent *ev)
{
    return chat_cont_find(CHAT_CONT_ROOM, ev->channel.value_or(""));
}

// Changes before the missing parameter stay: the server did make them.
void invalid_protocol(ChatCont *cont)
{
    error_dialog("Invalid protocol", INVALID_PROTOCOL_TEXT, chat_cont_toplevel(cont));
}

void apply_mode_change(ChatCont *cont, const ModeChange &change, const std::string &setter,
                       Connection *conn)
{
    const ModeLetter &row = *change.row;
    chat_cont_write(cont, mode_display_line(change, setter), false);
    if (row.rank != ModeRank::None) {
        const std::string nick = change.param.value_or("");
        set_rank(row.rank, cont, nick, change.adding ? 1 : 0);
        // Half-operators and up may change the topic; citizens may not. Losing any of
        // these ranks locks the entry even when another is still held, as designed.
        if (is_rank_for_topic(row.letter) && conn && ascii_equal(nick, conn->nick))
            gtk_editable_set_editable(GTK_EDITABLE(cont->topic_entry), change.adding);
        return;
    }
    if (!change.adding) {
        chat_cont_unset_setting(cont, row.letter);
        return;
    }
    if (row.letter == 'L')
        chat_cont_set_setting(cont, 'L', without_leading(change.param.value_or(""), '#'));
    else
        chat_cont_set_setting(cont, row.letter, change.param);
}

void on_mode(ServerEvent *ev)
{
    ChatCont *cont = open_room(ev);
    if (!cont)
        return;
    const ModeWalk walk = mode_walk(ev->text.value_or(""), false);
    const std::string setter = mode_setter_shown(ev->nick.value_or(""));
    for (const ModeChange &change : walk.changes)
        if (change.row->adding_text)
            apply_mode_change(cont, change, setter, ev->conn);
    if (walk.param_missing)
        invalid_protocol(cont);
}

void on_channel_modes(ServerEvent *ev)
{
    ChatCont *cont = open_room(ev);
    if (!cont)
        return;
    if (cont->manage_button)
        gtk_widget_set_sensitive(cont->manage_button, TRUE);
    const ModeWalk walk = mode_walk(ev->text.value_or(""), true);
    for (const ModeChange &change : walk.changes) {
        const ModeLetter &row = *change.row;
        // Ranks come with the names list, not with this reply.
        if (!row.adding_text || row.rank != ModeRank::None)
            continue;
        if (row.letter == 'L')
            chat_cont_set_setting(cont, 'L', without_leading(change.param.value_or(""), '#'));
        else
            chat_cont_set_setting(cont, row.letter, change.param);
    }
    if (walk.param_missing)
        invalid_protocol(cont);
}

const ReactionRow MODE_REACTIONS[] = {
    {EventKind::Mode, on_mode},
    {EventKind::ChannelModes, on_channel_modes},
};

} // namespace

void mode_events_register()
{
    reactions_add(MODE_REACTIONS);
}
