#pragma once

#include <cstddef>

// How long the runner works through queued events before it lets the main loop handle
// input, layout and redraws; one slice may run over by the event that crosses it.
constexpr long EVENT_SLICE_US = 8000;

// A connection stops reading from its socket while this many events wait, until the
// GUI thread has brought the queue down to the low mark: a flood then waits in the
// network's buffers instead of in memory, and the GUI is never far behind.
constexpr size_t EVENT_QUEUE_HIGH = 4000;
constexpr size_t EVENT_QUEUE_LOW = 1000;

// Queues func(payload) for the GUI thread, behind everything already queued. The
// caller holds m_protect, or is on the GUI thread inside a locked region.
void post_event(void (*func)(void *), void *payload);

// Queues func(payload) ahead of everything queued: the next step of work that an event
// splits so as not to hold up input and redraws, and that nothing queued may overtake.
// Same callers as post_event.
void post_event_next(void (*func)(void *), void *payload);

// Whether a connection may read more from its socket: no from the moment EVENT_QUEUE_HIGH
// events wait until fewer than EVENT_QUEUE_LOW do. held is the reader's own state from one
// call to the next. Any thread, without m_protect.
bool event_queue_has_room(bool *held);
// Called when the queue has come down to EVENT_QUEUE_LOW, so that the readers held back
// look again. Runs on the GUI thread with m_protect held.
void event_queue_set_room_notifier(void (*notify)());

// The idle callback that runs one queued event; exposed so that tests can call it on
// an empty queue.
int event_runner(void *unused);
