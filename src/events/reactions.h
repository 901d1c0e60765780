#pragma once

#include "irc/server_event.h"

#include <cstddef>
#include <cstdint>

// The front end's half of the protocol core's events: every kind of event maps to the
// reaction of the window it changes. Each window's events file adds its rows at start-up
// (wiring_install), so the core never names a window and a window never parses a
// server line.

using Reaction = void (*)(ServerEvent *ev);

enum class ReactionGate {
    // Only while the connection may act: registered, or the event forced.
    Registered,
    // Whatever state the connection is in (its life's own events).
    Always,
};

struct ReactionRow {
    EventKind kind;
    Reaction react;
    ReactionGate gate = ReactionGate::Registered;
};

// Adds rows to the table; a kind added twice is a programming error.
void reactions_add(const ReactionRow *rows, size_t count);
template <size_t N> void reactions_add(const ReactionRow (&rows)[N])
{
    reactions_add(rows, N);
}

// Empties the table (start-up fills it again).
void reactions_clear();

// The row of kind, or none when no window added one.
const ReactionRow *reaction_for(EventKind kind);

// Runs ev's reaction as its gate allows, then frees ev. GUI thread, m_protect and the
// GDK lock held.
void reaction_run(ServerEvent *ev);

// When the server says the event being reacted to happened (a bouncer's playback), in
// seconds since the epoch; 0 (now) outside a reaction or when the server gave no time.
std::int64_t reaction_event_time();
// Sets it; reaction_run does around each reaction (a test stands in for one with it).
void reaction_set_event_time(std::int64_t seconds);
