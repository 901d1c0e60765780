#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <sys/types.h>

// A TLS session over a connected socket, for the connection thread. GnuTLS underneath;
// nothing of it shows here.
struct TlsSession;

// What the handshake needs besides the socket.
struct TlsSettings {
    std::string host;        // checked against the certificate and sent as SNI
    std::string client_cert; // a PEM file with a certificate and its key; empty for none
};

// Test programs point the client at their own certificate authority with this variable:
// a PEM file trusted besides the system's store. The program itself never reads it: only
// a test program installs the hook below, so no environment changes whom the installed
// program trusts.
constexpr const char TLS_CA_FILE_ENV[] = "QUILLWAVE_TLS_CA_FILE";
// The file of an authority to trust besides the system's store, asked at every
// handshake; empty for none. None installed by default.
void tls_set_extra_trust(std::string (*ca_file)());

// Runs the handshake on fd, giving up after timeout_ms or when wake_fd is signalled.
// Null on failure, with the reason in *error ("TLS: ..."). The certificate is not judged
// here: see tls_check_peer.
TlsSession *tls_handshake(int fd, int wake_fd, const TlsSettings &settings, int timeout_ms,
                          std::string *error);
void tls_free(TlsSession *session);
// Says goodbye (the TLS close_notify) before the socket closes, so that the server can
// tell the end from an attack that cuts the link; gives up after timeout_ms when the
// socket takes nothing. The session sends nothing afterwards.
void tls_close(TlsSession *session, int timeout_ms);
constexpr int TLS_CLOSE_TIMEOUT_MS = 500;

// One send without waiting: what went out, or -1 with errno EAGAIN when the socket
// cannot take it now (call again with at least the same bytes) or another errno after a
// failure.
ssize_t tls_send_nowait(TlsSession *session, const char *data, size_t len);
// One read without waiting: the bytes, 0 at the end, or -1 with errno EAGAIN when nothing
// is ready, another errno after a failure.
ssize_t tls_recv_nowait(TlsSession *session, char *buf, size_t len);
// The protocol agreed on, as "TLS 1.3".
std::string tls_version_name(TlsSession *session);
// Whether decrypted bytes wait in the session: the socket will not say so.
bool tls_has_buffered(TlsSession *session);

// What the user needs to judge the server's certificate.
struct TlsPeer {
    bool trusted = false;    // valid for the host and signed by someone the system trusts
    std::string reason;      // why not, in plain words; empty when trusted
    std::string subject;     // the name it was issued for
    std::string issuer;      // the issuer's distinguished name
    std::string valid_from;  // YYYY-MM-DD
    std::string valid_until; // YYYY-MM-DD
    std::string fingerprint; // SHA-256 as colon-separated upper-case hex
};
TlsPeer tls_check_peer(TlsSession *session, const std::string &host);

// The fingerprint pinned for host in an account's pins ("host fingerprint" each), or
// empty. Host names compare without regard to case.
std::string tls_pinned_fingerprint(const std::list<std::string> &pins, const std::string &host);
// Whether fingerprint is pinned for any name of host's network (the names that differ
// from host in their first label only: "irc.example.net", "chat.example.net"): one
// certificate presented under several labels is trusted once.
bool tls_pinned_on_network(const std::list<std::string> &pins, const std::string &host,
                           const std::string &fingerprint);
// Sets host's pin to fingerprint, replacing an older one.
void tls_pin(std::list<std::string> &pins, const std::string &host, const std::string &fingerprint);

// Why a client certificate file cannot be used, in a sentence naming the file; empty
// when it can (a certificate and its key, readable by its owner only). An encrypted key
// is named as such: the program asks for no passphrase.
std::string tls_client_cert_problem(const std::string &path);
