#pragma once

#include "irc/tls.h"

#include <string>

struct Connection;

// The user's word on a server certificate the system does not vouch for.
enum class CertAnswer { Pending, Cancel, Once, Always };

// What the connection thread asks while its connection waits, handed to the front end
// with EventKind::CertificateQuestion. Shared between the thread and the event, so either
// may end first.
struct CertQuestion {
    std::string host;
    TlsPeer peer;
    // The fingerprint the user trusted before for this host; empty when none was pinned.
    std::string pinned;
    // Under m_protect: the answer, and the waiting thread's wake-up (-1 once it stopped
    // waiting: its connection may be gone).
    CertAnswer answer = CertAnswer::Pending;
    int wake_fd = -1;
};

// Whether the certificate may be used without asking: trusted by the system and not
// pinned to another, or pinned to exactly this one.
bool certificate_acceptable(const TlsPeer &peer, const std::string &pinned);
// Posts the question for conn and waits without m_protect until the front end answers or
// the program ends (Cancel). Connection thread.
CertAnswer certificate_ask(Connection *conn, const std::string &host, const TlsPeer &peer,
                           const std::string &pinned);
// The front end's answer; wakes the thread if it still waits. m_protect held.
void certificate_answer(CertQuestion &question, CertAnswer answer);
// Whether the thread still waits for this answer (its connection is still alive then).
// m_protect held.
bool certificate_still_asked(const CertQuestion &question);
