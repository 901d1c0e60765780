#include "irc/tls.h"

#include "markup/text_helpers.h"
#include "platform/socket.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <glib.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <poll.h>
#include <string_view>
#include <sys/stat.h>
#include <vector>

struct TlsSession {
    gnutls_session_t session = nullptr;
    gnutls_certificate_credentials_t cred = nullptr;
    int fd = -1;
    // A send that met a full socket: GnuTLS holds the record already and wants the same
    // call again, so this many bytes count as taken once it goes through.
    size_t pending_send = 0;
};

namespace
{

std::string (*extra_trust)() = nullptr;

// The whole file, for GnuTLS to read keys from memory that is wiped afterwards (its own
// file readers free their copy without wiping). Empty when it cannot be read.
struct WipedFile {
    explicit WipedFile(const std::string &path)
    {
        if (!g_file_get_contents(path.c_str(), &text, &len, nullptr))
            text = nullptr;
    }
    ~WipedFile()
    {
        if (text)
            gnutls_memset(text, 0, len);
        g_free(text);
    }
    WipedFile(const WipedFile &) = delete;
    WipedFile &operator=(const WipedFile &) = delete;
    gnutls_datum_t datum() const
    {
        return {reinterpret_cast<unsigned char *>(text), unsigned(len)};
    }
    gchar *text = nullptr;
    gsize len = 0;
};

// GnuTLS reads and writes the socket through these, never waiting: the connection
// thread's poll loop does the waiting.
ssize_t pull_nowait(gnutls_transport_ptr_t ptr, void *buf, size_t len)
{
    auto *s = static_cast<TlsSession *>(ptr);
    const ssize_t n = platform_recv_nowait(s->fd, buf, len);
    if (n < 0)
        gnutls_transport_set_errno(s->session, errno == EWOULDBLOCK ? EAGAIN : errno);
    return n;
}

ssize_t push_nowait(gnutls_transport_ptr_t ptr, const void *data, size_t len)
{
    auto *s = static_cast<TlsSession *>(ptr);
    const ssize_t n = platform_send_nowait(s->fd, data, len);
    if (n < 0)
        gnutls_transport_set_errno(s->session, errno == EWOULDBLOCK ? EAGAIN : errno);
    return n;
}

int pull_timeout(gnutls_transport_ptr_t ptr, unsigned int ms)
{
    auto *s = static_cast<TlsSession *>(ptr);
    pollfd p{s->fd, POLLIN, 0};
    int rc;
    do
        rc = poll(&p, 1, ms == GNUTLS_INDEFINITE_TIMEOUT ? -1 : int(ms));
    while (rc < 0 && errno == EINTR);
    return rc;
}

bool is_ip_literal(const std::string &host)
{
    unsigned char buf[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

std::string tls_reason(int rc)
{
    return std::string("TLS: ") + gnutls_strerror(rc);
}

// Waits until the socket is ready the way the handshake wants it, the deadline passes or
// the wake-up comes. 1 ready, 0 timed out, -1 woken.
int wait_handshake(TlsSession *s, int wake_fd, gint64 deadline)
{
    const short dir = gnutls_record_get_direction(s->session) ? POLLOUT : POLLIN;
    for (;;) {
        const gint64 left_us = deadline - g_get_monotonic_time();
        if (left_us <= 0)
            return 0;
        pollfd fds[2] = {{s->fd, dir, 0}, {wake_fd, POLLIN, 0}};
        const int rc = poll(fds, wake_fd >= 0 ? 2 : 1, int(left_us / 1000) + 1);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0 || (fds[1].revents & POLLIN))
            return -1;
        if (rc > 0)
            return 1;
    }
}

std::string day_of(time_t t)
{
    if (t == time_t(-1))
        return "";
    struct tm tm;
    gmtime_r(&t, &tm);
    char buf[16];
    strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

std::string datum_text(gnutls_datum_t d)
{
    std::string s(reinterpret_cast<const char *>(d.data), d.size);
    gnutls_free(d.data);
    return s;
}

// The DNS names a certificate was issued for, or its common name without any.
std::string issued_for(gnutls_x509_crt_t crt)
{
    std::string names;
    for (unsigned i = 0;; ++i) {
        char buf[256];
        size_t size = sizeof buf;
        unsigned type = 0;
        const int rc = gnutls_x509_crt_get_subject_alt_name2(crt, i, buf, &size, &type, nullptr);
        if (rc == GNUTLS_E_REQUESTED_DATA_NOT_AVAILABLE)
            break;
        if (rc < 0)
            continue;
        if (rc == GNUTLS_SAN_DNSNAME)
            names += (names.empty() ? "" : ", ") + std::string(buf, size);
    }
    if (!names.empty())
        return names;
    char cn[256];
    size_t size = sizeof cn;
    if (gnutls_x509_crt_get_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, 0, cn, &size) == 0)
        return std::string(cn, size);
    return "";
}

std::string plain_reason(unsigned status, gnutls_x509_crt_t crt, const TlsPeer &peer,
                         const std::string &host)
{
    std::vector<std::string> parts;
    if (status & GNUTLS_CERT_SIGNER_NOT_FOUND) {
        if (gnutls_x509_crt_check_issuer(crt, crt))
            parts.push_back("It is signed by nobody your system trusts (self-signed).");
        else
            parts.push_back("It is signed by " + peer.issuer +
                            ", whom your system does not trust.");
    } else if (status & (GNUTLS_CERT_SIGNATURE_FAILURE | GNUTLS_CERT_SIGNER_NOT_CA |
                         GNUTLS_CERT_INSECURE_ALGORITHM)) {
        parts.push_back("Its signature cannot be trusted.");
    }
    if (status & GNUTLS_CERT_EXPIRED)
        parts.push_back("It expired on " + peer.valid_until + ".");
    if (status & GNUTLS_CERT_NOT_ACTIVATED)
        parts.push_back("It is not valid before " + peer.valid_from + ".");
    if (status & GNUTLS_CERT_UNEXPECTED_OWNER)
        parts.push_back("It was issued for " + peer.subject + ", not " + host + ".");
    if (status & GNUTLS_CERT_REVOKED)
        parts.push_back("It has been revoked.");
    if (parts.empty())
        parts.push_back("It could not be verified.");
    std::string out;
    for (const std::string &p : parts)
        out += (out.empty() ? "" : " ") + p;
    return out;
}

} // namespace

TlsSession *tls_handshake(int fd, int wake_fd, const TlsSettings &settings, int timeout_ms,
                          std::string *error)
{
    auto *s = new TlsSession();
    s->fd = fd;
    int rc = gnutls_certificate_allocate_credentials(&s->cred);
    if (rc >= 0)
        rc = gnutls_certificate_set_x509_system_trust(s->cred);
    // No system store is no error: the user is asked about the certificate instead.
    if (const std::string ca = extra_trust ? extra_trust() : std::string(); !ca.empty())
        gnutls_certificate_set_x509_trust_file(s->cred, ca.c_str(), GNUTLS_X509_FMT_PEM);
    rc = 0;
    if (!settings.client_cert.empty()) {
        const WipedFile file(settings.client_cert);
        const gnutls_datum_t pem = file.datum();
        rc = file.text ? gnutls_certificate_set_x509_key_mem2(s->cred, &pem, &pem,
                                                              GNUTLS_X509_FMT_PEM, nullptr, 0)
                       : GNUTLS_E_FILE_ERROR;
    }
    if (rc >= 0)
        rc = gnutls_init(&s->session, GNUTLS_CLIENT | GNUTLS_NONBLOCK);
    // The library's defaults, but nothing older than TLS 1.2.
    if (rc >= 0)
        rc = gnutls_set_default_priority_append(s->session, "-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2",
                                                nullptr, 0);
    if (rc >= 0)
        rc = gnutls_credentials_set(s->session, GNUTLS_CRD_CERTIFICATE, s->cred);
    // A name indication is a name: an address literal is not sent.
    if (rc >= 0 && !settings.host.empty() && !is_ip_literal(settings.host))
        rc = gnutls_server_name_set(s->session, GNUTLS_NAME_DNS, settings.host.data(),
                                    settings.host.size());
    if (rc < 0) {
        *error = tls_reason(rc);
        tls_free(s);
        return nullptr;
    }
    gnutls_transport_set_ptr(s->session, s);
    gnutls_transport_set_pull_function(s->session, pull_nowait);
    gnutls_transport_set_push_function(s->session, push_nowait);
    gnutls_transport_set_pull_timeout_function(s->session, pull_timeout);
    gnutls_handshake_set_timeout(s->session, 0);

    const gint64 deadline = g_get_monotonic_time() + gint64(timeout_ms) * 1000;
    do {
        rc = gnutls_handshake(s->session);
        if (rc == GNUTLS_E_AGAIN || rc == GNUTLS_E_INTERRUPTED) {
            const int ready = wait_handshake(s, wake_fd, deadline);
            if (ready == 0) {
                *error = "TLS: The server did not finish the handshake in time.";
                tls_free(s);
                return nullptr;
            }
            if (ready < 0) {
                *error = "TLS: The handshake was stopped.";
                tls_free(s);
                return nullptr;
            }
        }
    } while (rc < 0 && !gnutls_error_is_fatal(rc));
    if (rc < 0) {
        *error = tls_reason(rc);
        tls_free(s);
        return nullptr;
    }
    return s;
}

void tls_set_extra_trust(std::string (*ca_file)())
{
    extra_trust = ca_file;
}

void tls_close(TlsSession *s, int timeout_ms)
{
    if (!s || !s->session)
        return;
    const gint64 deadline = g_get_monotonic_time() + gint64(timeout_ms) * 1000;
    for (;;) {
        // Only our half: waiting for the server's answer would gain nothing.
        const int rc = gnutls_bye(s->session, GNUTLS_SHUT_WR);
        if (rc != GNUTLS_E_AGAIN && rc != GNUTLS_E_INTERRUPTED)
            return;
        const gint64 left_us = deadline - g_get_monotonic_time();
        if (left_us <= 0)
            return;
        pollfd p{s->fd, POLLOUT, 0};
        if (poll(&p, 1, int(left_us / 1000) + 1) < 0 && errno != EINTR)
            return;
    }
}

void tls_free(TlsSession *s)
{
    if (!s)
        return;
    if (s->session)
        gnutls_deinit(s->session);
    if (s->cred)
        gnutls_certificate_free_credentials(s->cred);
    delete s;
}

ssize_t tls_send_nowait(TlsSession *s, const char *data, size_t len)
{
    if (s->pending_send)
        len = std::min(len, s->pending_send);
    const ssize_t n = gnutls_record_send(s->session, data, len);
    if (n >= 0) {
        s->pending_send = 0;
        return n;
    }
    if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) {
        s->pending_send = len;
        errno = EAGAIN;
        return -1;
    }
    errno = EPIPE;
    return -1;
}

ssize_t tls_recv_nowait(TlsSession *s, char *buf, size_t len)
{
    for (;;) {
        const ssize_t n = gnutls_record_recv(s->session, buf, len);
        if (n >= 0)
            return n;
        if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) {
            errno = EAGAIN;
            return -1;
        }
        // A server that just closes its socket without the TLS farewell has still
        // ended the link, as far as this client cares.
        if (n == GNUTLS_E_PREMATURE_TERMINATION)
            return 0;
        if (gnutls_error_is_fatal(int(n))) {
            errno = EPROTO;
            return -1;
        }
        // Warnings and the server's later handshake messages: read on.
    }
}

std::string tls_version_name(TlsSession *s)
{
    const char *name = gnutls_protocol_get_name(gnutls_protocol_get_version(s->session));
    std::string out = name ? name : "TLS";
    // GnuTLS says "TLS1.3".
    if (out.compare(0, 3, "TLS") == 0 && out.size() > 3 && out[3] != ' ')
        out.insert(3, " ");
    return out;
}

bool tls_has_buffered(TlsSession *s)
{
    return gnutls_record_check_pending(s->session) > 0;
}

TlsPeer tls_check_peer(TlsSession *s, const std::string &host)
{
    TlsPeer peer;
    unsigned count = 0;
    const gnutls_datum_t *chain = gnutls_certificate_get_peers(s->session, &count);
    gnutls_x509_crt_t crt = nullptr;
    if (!chain || count == 0 || gnutls_x509_crt_init(&crt) < 0) {
        peer.reason = "The server showed no certificate.";
        return peer;
    }
    if (gnutls_x509_crt_import(crt, &chain[0], GNUTLS_X509_FMT_DER) < 0) {
        gnutls_x509_crt_deinit(crt);
        peer.reason = "The server's certificate cannot be read.";
        return peer;
    }
    unsigned char digest[32];
    size_t size = sizeof digest;
    if (gnutls_x509_crt_get_fingerprint(crt, GNUTLS_DIG_SHA256, digest, &size) == 0) {
        for (size_t i = 0; i < size; ++i) {
            char hex[4];
            g_snprintf(hex, sizeof hex, "%s%02X", i ? ":" : "", digest[i]);
            peer.fingerprint += hex;
        }
    }
    gnutls_datum_t dn = {nullptr, 0};
    if (gnutls_x509_crt_get_issuer_dn3(crt, &dn, 0) == 0)
        peer.issuer = datum_text(dn);
    peer.subject = issued_for(crt);
    peer.valid_from = day_of(gnutls_x509_crt_get_activation_time(crt));
    peer.valid_until = day_of(gnutls_x509_crt_get_expiration_time(crt));

    unsigned status = 0;
    const int rc = gnutls_certificate_verify_peers3(s->session, host.c_str(), &status);
    peer.trusted = rc == 0 && status == 0;
    if (!peer.trusted)
        peer.reason = rc < 0 ? tls_reason(rc) : plain_reason(status, crt, peer, host);
    gnutls_x509_crt_deinit(crt);
    return peer;
}

std::string tls_pinned_fingerprint(const std::list<std::string> &pins, const std::string &host)
{
    for (const std::string &pin : pins) {
        const auto space = pin.find(' ');
        if (space != std::string::npos && ascii_equal(pin.substr(0, space), host))
            return pin.substr(space + 1);
    }
    return "";
}

namespace
{
// The network of a host name: all but its first label, when that still names one (two
// labels at least, or "localhost"); empty otherwise.
std::string network_of(const std::string &host)
{
    const auto dot = host.find('.');
    if (dot == std::string::npos)
        return "";
    const std::string rest = host.substr(dot + 1);
    return rest.find('.') != std::string::npos || ascii_equal(rest, "localhost") ? rest : "";
}
} // namespace

bool tls_pinned_on_network(const std::list<std::string> &pins, const std::string &host,
                           const std::string &fingerprint)
{
    const std::string network = network_of(host);
    if (network.empty() || fingerprint.empty())
        return false;
    for (const std::string &pin : pins) {
        const auto space = pin.find(' ');
        if (space != std::string::npos && ascii_equal(network_of(pin.substr(0, space)), network) &&
            pin.compare(space + 1, std::string::npos, fingerprint) == 0)
            return true;
    }
    return false;
}

void tls_pin(std::list<std::string> &pins, const std::string &host, const std::string &fingerprint)
{
    pins.remove_if([&](const std::string &pin) {
        const auto space = pin.find(' ');
        return space != std::string::npos && ascii_equal(pin.substr(0, space), host);
    });
    pins.push_back(host + " " + fingerprint);
}

std::string tls_client_cert_problem(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return "The client certificate file " + path + " does not exist.";
    if (!S_ISREG(st.st_mode))
        return "The client certificate " + path + " is not a file.";
    if (st.st_mode & (S_IRWXG | S_IRWXO))
        return "The client certificate file " + path +
               " can be read by other users: make it readable by its owner only "
               "(chmod 600).";
    const WipedFile file(path);
    if (!file.text)
        return "The client certificate file " + path + " cannot be read.";
    const gnutls_datum_t data = file.datum();
    gnutls_x509_crt_t crt = nullptr;
    gnutls_x509_privkey_t key = nullptr;
    // PEM import takes the first certificate of the file, as the handshake presents it.
    const bool has_cert = gnutls_x509_crt_init(&crt) == 0 &&
                          gnutls_x509_crt_import(crt, &data, GNUTLS_X509_FMT_PEM) == 0;
    const bool has_key = gnutls_x509_privkey_init(&key) == 0 &&
                         gnutls_x509_privkey_import(key, &data, GNUTLS_X509_FMT_PEM) == 0;
    if (crt)
        gnutls_x509_crt_deinit(crt);
    if (key)
        gnutls_x509_privkey_deinit(key);
    // A key behind a passphrase: PKCS #8 ("ENCRYPTED PRIVATE KEY") or the older PEM
    // header ("Proc-Type: 4,ENCRYPTED").
    const std::string_view text(file.text, file.len);
    const bool encrypted = text.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != text.npos ||
                           text.find("Proc-Type: 4,ENCRYPTED") != text.npos;
    if (!has_cert)
        return "The file " + path + " holds no certificate.";
    if (!has_key && encrypted)
        return "The private key in " + path +
               " is encrypted. Save it without its passphrase (for example with "
               "\"openssl pkey -in old.pem -out new.pem\") and use that file.";
    if (!has_key)
        return "The file " + path + " holds a certificate but not its private key.";
    return "";
}
