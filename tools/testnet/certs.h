// Certificates for the test network and the tests: made on the spot with GnuTLS, never
// read from files shipped with the sources.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testnet
{

// A certificate and its private key, PEM.
struct Pem {
    std::string cert;
    std::string key;
};

struct CertRequest {
    std::string common_name = "localhost";
    std::vector<std::string> dns_names = {"localhost"};
    std::vector<std::string> ip_addresses = {"127.0.0.1", "::1"};
    int64_t not_before = 0; // seconds since 1970; 0: an hour ago
    int64_t not_after = 0;  // 0: a year from now
    bool ca = false;        // may sign other certificates
};

// A new key and a certificate for it, signed by issuer, or by itself without one.
// Empty on failure.
Pem make_certificate(const CertRequest &wanted, const Pem *issuer = nullptr);

// The SHA-256 fingerprint of a PEM certificate as colon-separated upper-case hex (the
// way clients show it); empty when it cannot be read.
std::string fingerprint_sha256(const std::string &cert_pem);

// Whether a PEM certificate can be read and is valid from now (0: the clock's time) for a
// day at least.
bool certificate_current(const std::string &cert_pem, int64_t now = 0);

// Writes text to path readable by its owner only. False on failure.
bool write_private_file(const std::string &path, const std::string &text);

} // namespace testnet
