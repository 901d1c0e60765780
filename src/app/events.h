#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct Connection;
struct _IrcRef;
typedef struct _IrcRef IrcRef;

// What one server line or connection occurrence means, carried to the GUI thread.
// Each posting handler fills only the fields its event function reads.
struct ServerEvent {
    std::optional<std::string> nick;    // sender, prefix up to "!"
    std::optional<std::string> host;    // sender's host (JOIN, PART)
    std::optional<std::string> channel; // room without "#"; the disconnect class of ERROR
    std::optional<std::string> text;
    std::optional<std::string> extra;
    std::optional<std::string> extra2;
    IrcRef *ref = nullptr;      // one counted reference, taken by the poster
    Connection *conn = nullptr; // kept alive through ref
    std::uintptr_t aux = 0;
    // A reply the handler collected over several lines, handed over whole: the event owns
    // it, so a second reply collected before this event runs cannot mix with it.
    std::shared_ptr<void> data;
    int force = 0; // run even before the connection is registered
};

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

ServerEvent *new_server_event(Connection *conn, IrcRef *ref);
// Frees the record and its texts; ref, conn and aux are the caller's business.
void free_server_event(ServerEvent *ev);

// The idle callback that runs one queued event; exposed so that tests can call it on
// an empty queue.
int event_runner(void *unused);
