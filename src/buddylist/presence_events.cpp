/*
 * Turns server presence and away-change events into buddy list updates; presence_events_register
 * adds both reactions to the front end's table.
 */
#include "buddylist/presence_events.h"

#include "buddylist/buddy_list.h"
#include "events/reactions.h"
#include "irc/connection.h"

namespace
{

void on_presence(ServerEvent *ev)
{
    friend_presence(ev->conn, ev->nick.value_or(""), ev->text.value_or("0"));
}

void on_away_changed(ServerEvent *ev)
{
    // An event with no buddy list or no nick is dropped; any text at all, even an empty one, marks
    // the friend away.
    if (ev->conn->buddy_list && ev->nick)
        buddy_list_set_friend_away(ev->conn->buddy_list, *ev->nick, ev->text.has_value());
}

const ReactionRow PRESENCE_REACTIONS[] = {
    {EventKind::Presence, on_presence},
    {EventKind::AwayChanged, on_away_changed},
};

} // namespace

void presence_events_register()
{
    reactions_add(PRESENCE_REACTIONS);
}
