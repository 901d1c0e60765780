/*
 * Runs the client side of SCRAM with SHA-256, using GnuTLS for hashing and key derivation and GLib
 * for base64 and Unicode. client_first gives the escaped user name and the nonce. client_final
 * checks the server's first message, derives the salted password with PBKDF2, returns the proof
 * and keeps the server signature it expects. server_final_ok then compares that stored signature
 * with the server's. The calls must come in that order: client_final succeeds at most once per
 * object, and server_final_ok is false until it has. The prepared password and every derived key
 * are zeroed before they are dropped.
 */
#include "irc/scram.h"

#include <glib.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <cstring>
#include <utility>

namespace
{

using Digest = std::array<unsigned char, 32>;

Digest hmac(const unsigned char *key, size_t key_len, const std::string &text)
{
    Digest out{};
    gnutls_hmac_fast(GNUTLS_MAC_SHA256, key, key_len, text.data(), text.size(), out.data());
    return out;
}

Digest hmac(const Digest &key, const std::string &text)
{
    return hmac(key.data(), key.size(), text);
}

Digest sha256(const Digest &data)
{
    Digest out{};
    gnutls_hash_fast(GNUTLS_DIG_SHA256, data.data(), data.size(), out.data());
    return out;
}

void wipe(void *data, size_t len)
{
    gnutls_memset(data, 0, len);
}

std::string base64(const unsigned char *data, size_t len)
{
    gchar *encoded = g_base64_encode(data, len);
    std::string text = encoded;
    g_free(encoded);
    return text;
}

// Strict base64: only its alphabet, padded to whole groups, and not empty.
std::optional<std::string> unbase64(const std::string &text)
{
    if (text.empty() || text.size() % 4 != 0)
        return std::nullopt;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // '=' counts only in the last two positions, so "QQ==" passes and "Q=Q=" is rejected.
        const bool pad = c == '=' && i + 2 >= text.size();
        if (!g_ascii_isalnum(c) && c != '+' && c != '/' && !pad)
            return std::nullopt;
    }
    gsize len = 0;
    guchar *bytes = g_base64_decode(text.c_str(), &len);
    std::string out(reinterpret_cast<const char *>(bytes), len);
    g_free(bytes);
    // An empty decode counts as failure, so a salt or signature taken from here is never empty.
    if (out.empty())
        return std::nullopt;
    return out;
}

// The value of attribute name ("r", "s", ...) of a message "a=1,b=2", or none.
std::optional<std::string> attribute(const std::string &message, char name)
{
    size_t at = 0;
    // The bound is <= so that a trailing empty field is still visited, and a missing comma is
    // clamped to the string's end. For example, "r=ab,s=cd" with 's' gives "cd".
    while (at <= message.size()) {
        const size_t end = std::min(message.find(',', at), message.size());
        // Two characters are needed for the name and '='. So "r=" gives an empty value, and a
        // field "r" alone does not match.
        if (end - at >= 2 && message[at] == name && message[at + 1] == '=')
            return message.substr(at + 2, end - at - 2);
        at = end + 1;
    }
    return std::nullopt;
}

// A user name as SCRAM writes it: "=" and "," escaped.
std::string saslname(const std::string &user)
{
    std::string out;
    for (char c : user) {
        if (c == '=')
            out += "=3D";
        else if (c == ',')
            out += "=2C";
        else
            out += c;
    }
    return out;
}

// The password as SASLprep gives it for what people type: ASCII stays as it is; other
// text is brought to Unicode's compatibility form, the heart of SASLprep, so that the
// same password typed on two keyboards gives the same key.
std::string prepared(const std::string &password)
{
    bool ascii = true;
    for (unsigned char c : password)
        ascii = ascii && c < 0x80;
    // Text that is not valid UTF-8 is used byte for byte instead of being normalized.
    if (ascii || !g_utf8_validate(password.data(), password.size(), nullptr))
        return password;
    gchar *normal = g_utf8_normalize(password.data(), password.size(), G_NORMALIZE_NFKC);
    if (!normal)
        return password;
    std::string out = normal;
    // The normalized copy held the password, so it is zeroed before it is freed.
    wipe(normal, out.size());
    g_free(normal);
    return out;
}

} // namespace

ScramClient::ScramClient(const std::string &user, const std::string &password, std::string nonce)
    : user_(saslname(user)), password_(prepared(password)), nonce_(std::move(nonce))
{
}

ScramClient::~ScramClient()
{
    wipe(password_.data(), password_.size());
    wipe(server_signature_.data(), server_signature_.size());
}

std::string ScramClient::client_first() const
{
    // "n,," is the GS2 header with no channel binding and no authorization identity. client_final
    // strips these three characters to get the bare message.
    return "n,,n=" + user_ + ",r=" + nonce_;
}

std::optional<std::string> ScramClient::client_final(const std::string &server_first)
{
    // A second call is refused, so the stored server signature cannot be replaced.
    if (have_signature_)
        return std::nullopt;
    // "m=" marks a mandatory extension, which makes the client give up, and "e=" carries a server
    // error.
    if (server_first.rfind("m=", 0) == 0 || attribute(server_first, 'e'))
        return std::nullopt;
    const std::optional<std::string> nonce = attribute(server_first, 'r');
    const std::optional<std::string> salt_text = attribute(server_first, 's');
    const std::optional<std::string> rounds = attribute(server_first, 'i');
    // The server nonce must strictly extend the client's own. An equal or shorter one, or one with
    // a different prefix, does not belong to this exchange.
    if (!nonce || !salt_text || !rounds || nonce->size() <= nonce_.size() ||
        nonce->compare(0, nonce_.size(), nonce_) != 0)
        return std::nullopt;
    const std::optional<std::string> salt = unbase64(*salt_text);
    // Nine digits at most keep the decimal value below 10^9 while it is built, so the accumulation
    // cannot overflow before the ITERATIONS_MAX check.
    if (!salt || rounds->empty() || rounds->size() > 9)
        return std::nullopt;
    unsigned long iterations = 0;
    for (char c : *rounds) {
        if (c < '0' || c > '9')
            return std::nullopt;
        iterations = iterations * 10 + static_cast<unsigned long>(c - '0');
    }
    if (iterations == 0 || iterations > ITERATIONS_MAX)
        return std::nullopt;

    Digest salted{};
    const gnutls_datum_t key = {
        reinterpret_cast<unsigned char *>(const_cast<char *>(password_.data())),
        static_cast<unsigned>(password_.size())};
    const gnutls_datum_t salt_datum = {
        reinterpret_cast<unsigned char *>(const_cast<char *>(salt->data())),
        static_cast<unsigned>(salt->size())};
    if (gnutls_pbkdf2(GNUTLS_MAC_SHA256, &key, &salt_datum, static_cast<unsigned>(iterations),
                      salted.data(), salted.size()) < 0)
        return std::nullopt;

    const std::string without_proof = "c=biws,r=" + *nonce;
    const std::string first_bare = client_first().substr(3);
    // Both signatures are computed over exactly these three strings. server_first is used exactly
    // as received, so any change to them fails the exchange.
    const std::string auth_message = first_bare + "," + server_first + "," + without_proof;
    Digest client_key = hmac(salted, "Client Key");
    Digest stored_key = sha256(client_key);
    Digest signature = hmac(stored_key, auth_message);
    Digest proof{};
    for (size_t i = 0; i < proof.size(); ++i)
        proof[i] = client_key[i] ^ signature[i];
    Digest server_key = hmac(salted, "Server Key");
    // The server proves it knows the salted password by sending this same value back in its final
    // message.
    server_signature_ = hmac(server_key, auth_message);
    have_signature_ = true;
    const std::string answer = without_proof + ",p=" + base64(proof.data(), proof.size());
    for (Digest *secret : {&salted, &client_key, &stored_key, &signature, &proof, &server_key})
        wipe(secret->data(), secret->size());
    return answer;
}

bool ScramClient::server_final_ok(const std::string &server_final) const
{
    if (!have_signature_ || attribute(server_final, 'e'))
        return false;
    const std::optional<std::string> text = attribute(server_final, 'v');
    const std::optional<std::string> given = text ? unbase64(*text) : std::nullopt;
    if (!given || given->size() != server_signature_.size())
        return false;
    // Every byte is compared even after a mismatch, so the time taken does not depend on where the
    // first difference lies.
    unsigned char differ = 0;
    for (size_t i = 0; i < server_signature_.size(); ++i)
        differ |= static_cast<unsigned char>((*given)[i]) ^ server_signature_[i];
    return differ == 0;
}

std::string scram_new_nonce()
{
    unsigned char bytes[18];
    gnutls_rnd(GNUTLS_RND_NONCE, bytes, sizeof bytes);
    // 18 bytes encode to 24 base64 characters with no padding, so the nonce holds no '='. Since
    // base64 has no ',' either, the nonce fits inside an attribute value.
    return base64(bytes, sizeof bytes);
}
