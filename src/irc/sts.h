#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <string>

struct Connection;
typedef struct _IrcRef IrcRef;

// Strict transport security: a server that says so in its capability list is only ever
// reached over TLS, for as long as it asked.
struct StsPolicy {
    int port = 0;          // the TLS port; 0 when not given
    int64_t duration = -1; // seconds; -1 when not given
};

// The sts capability of a CAP LS capability list ("multi-prefix sts=port=6697,duration=300"),
// or none. The capability code calls this with the list after the "LS" (and "*").
std::optional<StsPolicy> sts_from_cap_list(const std::string &caps);

// The remembered TLS port for host from an account's policies ("host port expiry" each,
// expiry in seconds since 1970) that still hold at now; none otherwise.
std::optional<int> sts_port_for(const std::list<std::string> &policies, const std::string &host,
                                int64_t now);
// Remembers host's policy until expiry, replacing an older one.
void sts_remember(std::list<std::string> &policies, const std::string &host, int port,
                  int64_t expiry);
// Forgets host's policy.
void sts_forget(std::list<std::string> &policies, const std::string &host);

// The capability code's sts handler (cap_set_sts_handler): on a plaintext connection an
// offer with a port ends the connection for a secure one (sts_upgrade_port); on a TLS
// connection whose certificate verified, an offer with a duration is posted as a StsPolicy
// event to be kept (duration 0: forgotten). Connection
// thread, m_protect held.
bool sts_offered(Connection *conn, IrcRef *ref, const std::string &value);
