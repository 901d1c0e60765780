#pragma once

#include <array>
#include <optional>
#include <string>

// The client side of SCRAM-SHA-256 (RFC 5802 with RFC 7677's hash), without channel
// binding: the client-first message, the client-final message with its proof once the
// server's salt and iteration count are known, and the check of the server's signature,
// which proves that the server knew the password too.
//
// Written on GnuTLS's HMAC and PBKDF2 rather than taken from the GNU SASL library: that
// library draws the client nonce itself, with no way to give it one, so neither a test
// nor RFC 7677's published exchange could pin the messages it makes.
class ScramClient
{
  public:
    // A server asking for more iterations than this is refused: the key is derived on
    // the connection thread, and no real server asks for more than a few tens of
    // thousands.
    static constexpr unsigned long ITERATIONS_MAX = 100000;

    // user: the account name; password: as typed (prepared here); nonce: printable
    // ASCII without ",", fresh for every exchange (scram_new_nonce).
    ScramClient(const std::string &user, const std::string &password, std::string nonce);
    ~ScramClient();
    ScramClient(const ScramClient &) = delete;
    ScramClient &operator=(const ScramClient &) = delete;

    // "n,,n=user,r=nonce".
    std::string client_first() const;
    // The answer to the server-first message ("c=biws,r=...,p=..."), or none when that
    // message is not acceptable: a nonce that does not extend ours, a missing or broken
    // salt, an iteration count of 0 or above ITERATIONS_MAX, a mandatory extension, or an
    // error ("e=").
    std::optional<std::string> client_final(const std::string &server_first);
    // Whether client_final has answered the server-first message.
    bool answered() const { return have_signature_; }
    // Whether the server-final message carries the signature the password gives ("v=").
    // False before client_final succeeded.
    bool server_final_ok(const std::string &server_final) const;

  private:
    std::string user_;
    std::string password_;
    std::string nonce_;
    std::array<unsigned char, 32> server_signature_{};
    bool have_signature_ = false;
};

// A fresh nonce: 18 random bytes in base64.
std::string scram_new_nonce();
