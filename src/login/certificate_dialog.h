#pragma once

#include <string>

struct CertQuestion;

// The answers of the certificate dialogs, as their buttons give them.
constexpr int CERT_RESPONSE_ONCE = 1;
constexpr int CERT_RESPONSE_TRUST = 2;

// The dialog's title and text for a question: "Untrusted certificate" for a certificate
// the system does not vouch for, "Certificate changed" for a pinned host's new one.
struct CertificateText {
    std::string title;
    std::string text;
};
CertificateText certificate_text(const CertQuestion &question);

// Adds the reaction to a connection that waits for the user's word on a certificate.
void certificate_events_register();
