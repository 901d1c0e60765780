/*
 * Generates ECDSA P-256 keys and X.509 certificates in memory with GnuTLS, self-signed or signed
 * by an issuer passed as a PEM pair, and returns both as PEM text. The other functions parse a PEM
 * certificate to give its SHA-256 fingerprint or to check how long it stays valid, and write text
 * to a file only its owner can read. Each function creates and releases its own GnuTLS objects, so
 * calls share no state and need no order.
 */
#include "certs.h"

#include <glib.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <arpa/inet.h>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testnet
{

namespace
{

// Copies the PEM out of the buffer GnuTLS allocates, then frees that buffer; an empty string means
// the export failed.
std::string export_pem(gnutls_x509_crt_t crt)
{
    gnutls_datum_t out = {nullptr, 0};
    if (gnutls_x509_crt_export2(crt, GNUTLS_X509_FMT_PEM, &out) < 0)
        return "";
    std::string s(reinterpret_cast<char *>(out.data), out.size);
    gnutls_free(out.data);
    return s;
}

std::string export_pem(gnutls_x509_privkey_t key)
{
    gnutls_datum_t out = {nullptr, 0};
    if (gnutls_x509_privkey_export2(key, GNUTLS_X509_FMT_PEM, &out) < 0)
        return "";
    std::string s(reinterpret_cast<char *>(out.data), out.size);
    gnutls_free(out.data);
    return s;
}

// Points a datum at the string's own bytes without copying, so it is usable only while s lives
// unchanged; the const_cast only satisfies the datum's non-const field.
gnutls_datum_t datum(const std::string &s)
{
    return {reinterpret_cast<unsigned char *>(const_cast<char *>(s.data())),
            static_cast<unsigned>(s.size())};
}

} // namespace

Pem make_certificate(const CertRequest &wanted, const Pem *issuer)
{
    Pem pem;
    gnutls_x509_privkey_t key = nullptr, issuer_key = nullptr;
    gnutls_x509_crt_t crt = nullptr, issuer_crt = nullptr;
    const time_t now = time(nullptr);
    unsigned char serial[8];
    for (size_t i = 0; i < sizeof serial; ++i)
        serial[i] = static_cast<unsigned char>(g_random_int());
    // A clear high bit keeps the serial a positive DER integer.
    serial[0] &= 0x7f;
    // Each call runs only if all before it returned 0, so ok turns false at the first failure and
    // the cleanup below still frees whatever was set up. A zero not_before or not_after becomes an
    // hour before now or 365 days after it, and -1 sets no path length limit.
    bool ok =
        gnutls_x509_privkey_init(&key) == 0 &&
        gnutls_x509_privkey_generate(key, GNUTLS_PK_ECDSA,
                                     GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0) == 0 &&
        gnutls_x509_crt_init(&crt) == 0 && gnutls_x509_crt_set_key(crt, key) == 0 &&
        gnutls_x509_crt_set_version(crt, 3) == 0 &&
        gnutls_x509_crt_set_serial(crt, serial, sizeof serial) == 0 &&
        gnutls_x509_crt_set_activation_time(crt, wanted.not_before ? wanted.not_before
                                                                   : now - 3600) == 0 &&
        gnutls_x509_crt_set_expiration_time(crt, wanted.not_after ? wanted.not_after
                                                                  : now + 365 * 24 * 3600) == 0 &&
        gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0,
                                      wanted.common_name.data(),
                                      static_cast<unsigned>(wanted.common_name.size())) == 0 &&
        gnutls_x509_crt_set_basic_constraints(crt, wanted.ca ? 1 : 0, -1) == 0 &&
        gnutls_x509_crt_set_key_usage(crt, wanted.ca
                                               ? GNUTLS_KEY_KEY_CERT_SIGN | GNUTLS_KEY_CRL_SIGN |
                                                     GNUTLS_KEY_DIGITAL_SIGNATURE
                                               : GNUTLS_KEY_DIGITAL_SIGNATURE) == 0;
    for (const std::string &name : wanted.dns_names)
        ok = ok && gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_DNSNAME, name.data(),
                                                        static_cast<unsigned>(name.size()),
                                                        GNUTLS_FSAN_APPEND) == 0;
    for (const std::string &ip : wanted.ip_addresses) {
        unsigned char addr[16];
        // Any colon means IPv6, giving a 16-byte SAN instead of 4 bytes; an address inet_pton
        // rejects fails the whole request.
        const bool v6 = ip.find(':') != std::string::npos;
        ok = ok && inet_pton(v6 ? AF_INET6 : AF_INET, ip.c_str(), addr) == 1 &&
             gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_IPADDRESS, addr, v6 ? 16 : 4,
                                                  GNUTLS_FSAN_APPEND) == 0;
    }
    if (ok && !wanted.ca)
        ok = gnutls_x509_crt_set_key_purpose_oid(crt, GNUTLS_KP_TLS_WWW_SERVER, 0) == 0 &&
             gnutls_x509_crt_set_key_purpose_oid(crt, GNUTLS_KP_TLS_WWW_CLIENT, 0) == 0;
    // With an issuer, its PEM pair is parsed and its key signs; otherwise the new key signs its
    // own certificate.
    if (ok && issuer) {
        const gnutls_datum_t icrt = datum(issuer->cert), ikey = datum(issuer->key);
        ok = gnutls_x509_crt_init(&issuer_crt) == 0 &&
             gnutls_x509_crt_import(issuer_crt, &icrt, GNUTLS_X509_FMT_PEM) == 0 &&
             gnutls_x509_privkey_init(&issuer_key) == 0 &&
             gnutls_x509_privkey_import(issuer_key, &ikey, GNUTLS_X509_FMT_PEM) == 0 &&
             gnutls_x509_crt_sign2(crt, issuer_crt, issuer_key, GNUTLS_DIG_SHA256, 0) == 0;
    } else if (ok) {
        ok = gnutls_x509_crt_sign2(crt, crt, key, GNUTLS_DIG_SHA256, 0) == 0;
    }
    // pem stays empty unless every step succeeded, which is how callers see failure.
    if (ok)
        pem = {export_pem(crt), export_pem(key)};
    if (crt)
        gnutls_x509_crt_deinit(crt);
    if (key)
        gnutls_x509_privkey_deinit(key);
    if (issuer_crt)
        gnutls_x509_crt_deinit(issuer_crt);
    if (issuer_key)
        gnutls_x509_privkey_deinit(issuer_key);
    return pem;
}

// Prints each of the 32 digest bytes as two upper-case hex digits, with a colon before all but the
// first: bytes 0xAB, 0x01 give "AB:01". Any failed step leaves the result empty.
std::string fingerprint_sha256(const std::string &cert_pem)
{
    gnutls_x509_crt_t crt = nullptr;
    const gnutls_datum_t d = datum(cert_pem);
    std::string out;
    unsigned char digest[32];
    size_t size = sizeof digest;
    if (gnutls_x509_crt_init(&crt) == 0 &&
        gnutls_x509_crt_import(crt, &d, GNUTLS_X509_FMT_PEM) == 0 &&
        gnutls_x509_crt_get_fingerprint(crt, GNUTLS_DIG_SHA256, digest, &size) == 0)
        for (size_t i = 0; i < size; ++i) {
            // Room for a colon, two digits and the terminator.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%s%02X", i ? ":" : "", digest[i]);
            out += hex;
        }
    if (crt)
        gnutls_x509_crt_deinit(crt);
    return out;
}

bool certificate_current(const std::string &cert_pem, int64_t now)
{
    gnutls_x509_crt_t crt = nullptr;
    const gnutls_datum_t d = datum(cert_pem);
    // Zero means the current clock; a certificate that cannot be parsed is never current.
    if (!now)
        now = static_cast<int64_t>(std::time(nullptr));
    bool ok = gnutls_x509_crt_init(&crt) == 0 &&
              gnutls_x509_crt_import(crt, &d, GNUTLS_X509_FMT_PEM) == 0;
    // A day's margin: a pair about to expire is made anew rather than fail tomorrow.
    ok = ok && gnutls_x509_crt_get_activation_time(crt) <= now &&
         gnutls_x509_crt_get_expiration_time(crt) > now + 24 * 3600;
    if (crt)
        gnutls_x509_crt_deinit(crt);
    return ok;
}

bool write_private_file(const std::string &path, const std::string &text)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // open applies 0600 only when it creates the file, so an existing file is set to it here.
    fchmod(fd, 0600);
    // Writes may be partial, so the loop resumes at done; an error or a zero-byte write stops it,
    // and success needs every byte written and close to succeed.
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return close(fd) == 0 && done == text.size();
}

} // namespace testnet
