#pragma once

#include "irc/server_event.h"

#include <list>
#include <string>

// What the core needs of an account to log in, as plain data.
struct LoginDetails {
    std::string nick;
    std::string password;
    std::string email;
    std::string comment; // sent as the real name
    std::string host;
    int port = 6667;
    bool tls = false;
    std::list<std::string> cert_pins = {}; // "host fingerprint" each
    // A PEM file with a certificate and its key, or empty: shown in the TLS handshake and
    // used to log in through SASL EXTERNAL.
    std::string client_cert = {};
    std::list<std::string> sts_policies = {}; // "host port expiry" each: hosts reached by TLS only
    // The SASL mechanism the account asks for ("PLAIN", "SCRAM-SHA-256", "EXTERNAL"), or
    // empty to take the best the server offers.
    std::string sasl_mechanism = {};
    // A lost connection is tried again: a quiet one is probed and given up on in time.
    bool reconnect = false;
};

// The narrow interface between the protocol core and the program above it, installed
// once at start-up. The core calls these with m_protect held.
struct IrcFrontEnd {
    // Queues ev for the GUI thread, behind everything already queued; the front end owns
    // it from here on. Any thread.
    void (*post)(ServerEvent *ev) = nullptr;
    // Runs ev at once and frees it. Only from the main loop's own thread (the core's
    // timers and idle callbacks).
    void (*run_now)(ServerEvent *ev) = nullptr;
    // Whether a connection may read more from its socket (see event_queue_has_room);
    // held is the reader's own state from one call to the next. Any thread, without
    // m_protect.
    bool (*has_room)(bool *held) = nullptr;
    // Names the function that wakes the readers held back once the queue has room.
    void (*set_room_notifier)(void (*notify)()) = nullptr;
    // The account's login details as they are now.
    LoginDetails (*login)(const Connection *conn) = nullptr;
    // Whether a message from nick at host is to be dropped (the account's ignore list).
    bool (*is_ignored)(Connection *conn, const std::string &nick,
                       const std::string &host) = nullptr;
};

// Replaces the front end; parts left empty keep the core's own default: events are
// dropped, the queue always has room, nobody is ignored, the login details are empty.
void irc_set_front_end(const IrcFrontEnd &front_end);

void irc_post_event(ServerEvent *ev);
void irc_run_event_now(ServerEvent *ev);
bool irc_event_queue_has_room(bool *held);
void irc_set_room_notifier(void (*notify)());
LoginDetails irc_login_details(const Connection *conn);
bool irc_is_ignored(Connection *conn, const std::string &nick, const std::string &host);
