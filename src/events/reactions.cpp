#include "events/reactions.h"

#include <array>
#include <glib.h>

namespace
{

// Indexed by EventKind; a kind without a row is a kind nobody added a reaction for.
std::array<ReactionRow, static_cast<size_t>(EventKind::Count)> table{};

std::int64_t event_time = 0;

} // namespace

void reactions_add(const ReactionRow *rows, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        ReactionRow &slot = table[static_cast<size_t>(rows[i].kind)];
        if (slot.react)
            g_critical("event kind %d has two reactions", static_cast<int>(rows[i].kind));
        slot = rows[i];
    }
}

void reactions_clear()
{
    table = {};
}

const ReactionRow *reaction_for(EventKind kind)
{
    const ReactionRow &row = table[static_cast<size_t>(kind)];
    return row.react ? &row : nullptr;
}

void reaction_run(ServerEvent *ev)
{
    const ReactionRow &row = table[static_cast<size_t>(ev->kind)];
    if (!row.react)
        g_critical("no reaction for event kind %d", static_cast<int>(ev->kind));
    else if (row.gate == ReactionGate::Always || server_event_may_act(ev)) {
        // What the event shows carries the server's time of it, when it gave one.
        reaction_set_event_time(ev->time);
        row.react(ev);
        reaction_set_event_time(0);
    }
    finish_server_event(ev);
}

std::int64_t reaction_event_time()
{
    return event_time;
}

void reaction_set_event_time(std::int64_t seconds)
{
    event_time = seconds;
}
