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

// Queues func(payload) for the GUI thread, behind everything already queued. The
// caller holds m_protect, or is on the GUI thread inside a locked region.
void post_event(void (*func)(void *), void *payload);

ServerEvent *new_server_event(Connection *conn, IrcRef *ref);
// Frees the record and its texts; ref, conn and aux are the caller's business.
void free_server_event(ServerEvent *ev);

// The idle callback that runs one queued event; exposed so that tests can call it on
// an empty queue.
int event_runner(void *unused);
