// Capability negotiation (CAP LS 302, REQ, END, NEW, DEL), SASL PLAIN and EXTERNAL, and
// what the capabilities change in the lines the network sends.
#include "commands.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace testnet
{

namespace
{

// Implements the server's side of capability negotiation and SASL for the test network. cmd_cap
// answers LS, LIST, REQ and END, and holds registration back while cap_waiting is set.
// cmd_authenticate collects AUTHENTICATE chunks, picks PLAIN, EXTERNAL or SCRAM-SHA-256, and ends
// each exchange through sasl_end, which opts.sasl_failure can force to fail. The SCRAM helpers
// keep per-user state in the scram_* fields between steps. cap_offer changes the offered list at
// run time and sends NEW or DEL, while cap_broadcast sends a line to room peers who enabled a
// capability.
std::string cap_target(const User &u)
{
    return u.nick.empty() ? "*" : u.nick;
}

// An offer may carry a value after =, as in sasl=PLAIN; the name is the part before it.
std::string cap_name(const std::string &offer)
{
    return offer.substr(0, offer.find('='));
}

// Only the configured list is checked, so the sts offer that offers_for adds per client can't be
// requested.
bool offered(const Network &net, const std::string &name)
{
    for (const std::string &offer : net.opts.caps)
        if (cap_name(offer) == name)
            return true;
    return false;
}

void cap_reply(Network &net, User &u, const std::string &text)
{
    // Before the client has a nick, the target is *.
    net_send(net, u, ":" + net.opts.server_name + " CAP " + cap_target(u) + " " + text);
}

// What this client is offered: the configured list, and the secure-only policy that
// depends on how the client came in.
std::vector<std::string> offers_for(const Network &net, const User &u)
{
    std::vector<std::string> offers = net.opts.caps;
    // TLS clients are told how long to keep the policy, and plaintext clients are pointed at the
    // TLS port. A negative duration or no TLS port turns this off.
    if (net.opts.sts_duration >= 0 && net.tls_port > 0 && u.conn) {
        if (u.conn->tls)
            offers.push_back("sts=duration=" + std::to_string(net.opts.sts_duration));
        else
            offers.push_back("sts=port=" + std::to_string(net.tls_port));
    }
    return offers;
}

void send_ls(Network &net, User &u, bool with_values)
{
    // Zero means no limit. With 2 per line and offers a, b and c, the lines are "a b" and "c",
    // sent as LS * :a b and then LS :c; the * marks that more lines follow.
    const size_t per_line = net.opts.cap_ls_per_line ? net.opts.cap_ls_per_line : SIZE_MAX;
    std::vector<std::string> lines;
    std::string line;
    size_t on_line = 0;
    for (const std::string &offer : offers_for(net, u)) {
        if (on_line == per_line) {
            lines.push_back(line);
            line.clear();
            on_line = 0;
        }
        // Clients below version 302 get bare names.
        line += (line.empty() ? "" : " ") + (with_values ? offer : cap_name(offer));
        ++on_line;
    }
    lines.push_back(line);
    for (size_t i = 0; i < lines.size(); ++i)
        cap_reply(net, u, std::string("LS ") + (i + 1 < lines.size() ? "* :" : ":") + lines[i]);
}

// The SASL exchange ends: its numerics, and the account on success.
void sasl_end(Network &net, User &u, const std::string &account)
{
    // Cleared first, so the next AUTHENTICATE starts a new exchange whatever the outcome.
    u.sasl_mechanism.clear();
    // A configured failure code overrides the real result.
    if (!net.opts.sasl_failure.empty()) {
        const std::string &code = net.opts.sasl_failure;
        const char *text = code == "902"   ? ":You must use a nick assigned to you"
                           : code == "905" ? ":SASL message too long"
                           : code == "906" ? ":SASL authentication aborted"
                           : code == "908" ? "PLAIN :are available SASL mechanisms"
                                           : ":SASL authentication failed";
        net_numeric(net, u, code.c_str(), text);
        // 908 lists the mechanisms and is followed by the failure itself.
        if (code == "908")
            net_numeric(net, u, "904", ":SASL authentication failed");
        return;
    }
    if (account.empty()) {
        net_numeric(net, u, "904", ":SASL authentication failed");
        return;
    }
    // The stored account is case-folded, while the 900 text shows it as given.
    u.identified_as = irc_fold(account);
    net_numeric(net, u, "900",
                user_prefix(u) + " " + account + " :You are now logged in as " + account);
    net_numeric(net, u, "903", ":SASL authentication successful");
}

// The account a PLAIN payload logs in to, or "" when its password is wrong.
std::string plain_account(Network &net, const std::string &encoded)
{
    gsize len = 0;
    guchar *raw = g_base64_decode(encoded.c_str(), &len);
    const std::string payload(reinterpret_cast<char *>(raw), len);
    g_free(raw);
    // The payload is authzid, NUL, authcid, NUL, password. The authzid is ignored and the authcid
    // picks the account.
    const size_t first = payload.find('\0');
    const size_t second = first == std::string::npos ? first : payload.find('\0', first + 1);
    if (second == std::string::npos)
        return std::string();
    const std::string authcid = payload.substr(first + 1, second - first - 1);
    const std::string password = payload.substr(second + 1);
    auto found = net.accounts.find(irc_fold(authcid));
    // Returns the account's nick rather than the name the client typed.
    return found != net.accounts.end() && found->second.password == password ? found->second.nick
                                                                             : std::string();
}

// --- SCRAM-SHA-256, the server's side (RFC 5802, RFC 7677), for tests of the client ---

using Digest = std::array<unsigned char, 32>;

// HMAC-SHA-256 of text under the key.
Digest hmac(const unsigned char *key, size_t len, const std::string &text)
{
    Digest out{};
    gnutls_hmac_fast(GNUTLS_MAC_SHA256, key, len, text.data(), text.size(), out.data());
    return out;
}

std::string b64(const unsigned char *data, size_t len)
{
    gchar *text = g_base64_encode(data, len);
    std::string out = text;
    g_free(text);
    return out;
}

std::string unb64(const std::string &text)
{
    gsize len = 0;
    guchar *raw = g_base64_decode(text.c_str(), &len);
    std::string out(reinterpret_cast<char *>(raw), len);
    g_free(raw);
    return out;
}

// Returns the value of the first comma-separated name=value field with this name, or empty when
// there is none; in n=bob,r=abc, r gives abc.
std::string attribute(const std::string &message, char name)
{
    const std::string head = std::string(1, name) + "=";
    size_t at = 0;
    while (at < message.size()) {
        const size_t end = std::min(message.find(',', at), message.size());
        if (message.compare(at, 2, head) == 0)
            return message.substr(at + 2, end - at - 2);
        at = end + 1;
    }
    return std::string();
}

// The salt and iteration count every account of the test network uses.
const char SCRAM_SALT[] = "quillwave-test-salt";
const unsigned SCRAM_ITERATIONS = 4096;

void send_authenticate(Network &net, User &u, const std::string &message)
{
    const std::string encoded =
        b64(reinterpret_cast<const unsigned char *>(message.data()), message.size());
    // Sends chunks of 400 base64 characters. A message whose length is a multiple of 400, an empty
    // one included, is followed by AUTHENTICATE + so the client knows nothing more follows.
    for (size_t at = 0; at < encoded.size(); at += 400)
        net_send(net, u, "AUTHENTICATE " + encoded.substr(at, 400));
    if (encoded.size() % 400 == 0)
        net_send(net, u, "AUTHENTICATE +");
}

// One whole client message of the exchange. False when the exchange failed.
bool scram_step(Network &net, User &u, const std::string &message)
{
    // No first message has been seen yet, so this must be the client-first message.
    if (u.scram_client_first_bare.empty()) {
        // Only the header without channel binding or authzid is accepted.
        if (message.rfind("n,,", 0) != 0)
            return false;
        u.scram_client_first_bare = message.substr(3);
        const std::string nonce = attribute(u.scram_client_first_bare, 'r');
        auto found = net.accounts.find(irc_fold(attribute(u.scram_client_first_bare, 'n')));
        if (nonce.empty() || found == net.accounts.end())
            return false;
        u.scram_account = found->second.nick;
        // The server nonce extends the client's, and the salt goes out base64-encoded.
        u.scram_server_first =
            "r=" + nonce + "TestnetServerNonce,s=" +
            b64(reinterpret_cast<const unsigned char *>(SCRAM_SALT), strlen(SCRAM_SALT)) +
            ",i=" + std::to_string(SCRAM_ITERATIONS);
        send_authenticate(net, u, u.scram_server_first);
        return true;
    }
    // Once the proof has been checked, only the empty final answer is valid, and cmd_authenticate
    // handles that before calling here.
    if (u.scram_proved)
        return false;
    const std::string proof = unb64(attribute(message, 'p'));
    // The client-final message without its proof is the last part of the auth message that both
    // sides sign.
    const std::string without_proof = message.substr(0, message.rfind(",p="));
    auto found = net.accounts.find(irc_fold(u.scram_account));
    // The nonce must be the combined one the server sent, and the proof must be a full SHA-256
    // length.
    if (proof.size() != 32 || attribute(message, 'r') != attribute(u.scram_server_first, 'r') ||
        found == net.accounts.end())
        return false;
    const std::string &password = found->second.password;
    Digest salted{};
    const gnutls_datum_t key = {
        reinterpret_cast<unsigned char *>(const_cast<char *>(password.data())),
        static_cast<unsigned>(password.size())};
    const gnutls_datum_t salt = {reinterpret_cast<unsigned char *>(const_cast<char *>(SCRAM_SALT)),
                                 static_cast<unsigned>(strlen(SCRAM_SALT))};
    // The salted password is PBKDF2-SHA-256 over the account's password with the fixed salt and
    // count.
    gnutls_pbkdf2(GNUTLS_MAC_SHA256, &key, &salt, SCRAM_ITERATIONS, salted.data(), salted.size());
    const std::string auth_message =
        u.scram_client_first_bare + "," + u.scram_server_first + "," + without_proof;
    const Digest client_key = hmac(salted.data(), salted.size(), "Client Key");
    Digest stored_key{};
    gnutls_hash_fast(GNUTLS_DIG_SHA256, client_key.data(), client_key.size(), stored_key.data());
    const Digest signature = hmac(stored_key.data(), stored_key.size(), auth_message);
    // The proof is ClientKey XOR ClientSignature, so XOR with the signature must give back
    // ClientKey byte by byte.
    for (size_t i = 0; i < 32; ++i)
        if ((static_cast<unsigned char>(proof[i]) ^ signature[i]) != client_key[i])
            return false;
    u.scram_proved = true;
    // The server signature lets the client check that the server also knows the salted password.
    const Digest server_key = hmac(salted.data(), salted.size(), "Server Key");
    const Digest server_signature = hmac(server_key.data(), server_key.size(), auth_message);
    send_authenticate(net, u, "v=" + b64(server_signature.data(), server_signature.size()));
    return true;
}

// Runs whenever a mechanism is chosen, so state from an earlier try can't make scram_step skip the
// first message.
void scram_reset(User &u)
{
    u.scram_account.clear();
    u.scram_client_first_bare.clear();
    u.scram_server_first.clear();
    u.scram_proved = false;
}

} // namespace

std::string server_time_now()
{
    // Microseconds since the epoch, split into whole seconds and a millisecond fraction: 1,234,567
    // µs gives .234Z.
    const gint64 us = g_get_real_time();
    const std::time_t secs = static_cast<std::time_t>(us / G_USEC_PER_SEC);
    std::tm utc;
    gmtime_r(&secs, &utc);
    char buf[40];
    // Formats as YYYY-MM-DDTHH:MM:SS in UTC, followed by the three-digit milliseconds and Z.
    const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &utc);
    char ms[8];
    g_snprintf(ms, sizeof ms, ".%03dZ", static_cast<int>((us / 1000) % 1000));
    return std::string(buf, n) + ms;
}

void cmd_cap(Network &net, User &u, const Message &m)
{
    // Subcommands are matched without regard to case.
    const std::string sub = irc_fold(m.arg(0));
    // Without capabilities to offer the network is an older server that knows no CAP:
    // clients go on to register without waiting for anything.
    if (net.opts.caps.empty()) {
        net_numeric(net, u, "421", "CAP :Unknown command");
        return;
    }
    if (sub == "ls") {
        // Before registration, LS or REQ holds the welcome back until CAP END.
        if (!u.registered)
            u.cap_waiting = true;
        // A version of 302 or more turns on values in LS and also NEW and DEL notifications, which
        // stay on once set.
        const bool v302 = atoi(m.arg(1).c_str()) >= 302;
        u.cap_notify = u.cap_notify || v302;
        send_ls(net, u, v302);
    } else if (sub == "list") {
        std::string list;
        for (const std::string &cap : u.caps)
            list += (list.empty() ? "" : " ") + cap;
        cap_reply(net, u, "LIST :" + list);
    } else if (sub == "req") {
        if (!u.registered)
            u.cap_waiting = true;
        const std::vector<std::string> wanted = split_words(m.arg(1));
        // All or nothing: an empty request, or any name not offered, NAKs the whole list and
        // changes nothing.
        bool all = !wanted.empty();
        for (const std::string &w : wanted)
            all = all && offered(net, w[0] == '-' ? w.substr(1) : w);
        if (!all) {
            cap_reply(net, u, "NAK :" + m.arg(1));
            return;
        }
        for (const std::string &w : wanted) {
            if (w[0] == '-')
                u.caps.erase(w.substr(1));
            else
                u.caps.insert(w);
        }
        // The ACK echoes the list as the client sent it.
        cap_reply(net, u, "ACK :" + m.arg(1));
    } else if (sub == "end") {
        // END without a pending LS or REQ is ignored.
        if (!u.cap_waiting)
            return;
        u.cap_waiting = false;
        // Welcomes only once both NICK and USER have arrived.
        if (!u.nick.empty() && !u.realname.empty())
            send_welcome(net, u);
    } else {
        net_numeric(net, u, "410", m.arg(0) + " :Invalid CAP command");
    }
}

void cmd_authenticate(Network &net, User &u, const Message &m)
{
    const std::string arg = m.arg(0);
    // AUTHENTICATE needs the sasl capability enabled.
    if (!u.caps.count("sasl")) {
        net_numeric(net, u, "904", ":SASL authentication failed");
        return;
    }
    if (!u.identified_as.empty()) {
        net_numeric(net, u, "907", ":You have already authenticated using SASL");
        return;
    }
    // The first message names the mechanism, and the server prompts for the payload with
    // AUTHENTICATE +.
    if (u.sasl_mechanism.empty()) {
        if (arg != "PLAIN" && arg != "EXTERNAL" && arg != "SCRAM-SHA-256") {
            net_numeric(net, u, "908",
                        "PLAIN,EXTERNAL,SCRAM-SHA-256 :are available SASL mechanisms");
            net_numeric(net, u, "904", ":SASL authentication failed");
            return;
        }
        u.sasl_mechanism = arg;
        u.sasl_payload.clear();
        scram_reset(u);
        net_send(net, u, "AUTHENTICATE +");
        return;
    }
    // * aborts the exchange at any point after the mechanism is chosen.
    if (arg == "*") {
        u.sasl_mechanism.clear();
        net_numeric(net, u, "906", ":SASL authentication aborted");
        return;
    }
    // + stands for an empty chunk. A 400-character chunk means more follow, so a payload of
    // exactly 400 characters ends with a +.
    if (arg != "+")
        u.sasl_payload += arg;
    if (arg.size() == 400) // more follows
        return;
    // EXTERNAL ignores the payload and logs in to the configured account; if that account is
    // empty, it fails.
    if (u.sasl_mechanism == "EXTERNAL") {
        sasl_end(net, u, net.opts.sasl_external_account);
    } else if (u.sasl_mechanism == "SCRAM-SHA-256") {
        // The client's empty answer to the server's signature ends the exchange.
        const std::string message = unb64(u.sasl_payload);
        // Each step clears the payload, so the next chunks hold only the next message; a failed
        // step ends the exchange with a failure.
        u.sasl_payload.clear();
        if (u.scram_proved && message.empty())
            sasl_end(net, u, u.scram_account);
        else if (!scram_step(net, u, message))
            sasl_end(net, u, std::string());
    } else {
        // PLAIN is decoded inside plain_account, which receives the base64 text.
        sasl_end(net, u, plain_account(net, u.sasl_payload));
    }
}

void cap_broadcast(Network &net, User &u, const std::string &cap, const std::string &line)
{
    // Starts with the sender, so they never get their own line, and each peer gets it once even
    // when they share several rooms.
    std::set<User *> told{&u};
    for (const std::string &r : u.rooms) {
        Room *room = net_find_room(net, r);
        if (!room)
            continue;
        for (auto &member : room->members) {
            User *other = net_find_user(net, member.first);
            if (other && other->caps.count(cap) && told.insert(other).second)
                net_send(net, *other, line);
        }
    }
}

void cap_account_changed(Network &net, User &u)
{
    cap_broadcast(net, u, "account-notify",
                  ":" + user_prefix(u) + " ACCOUNT " +
                      (u.identified_as.empty() ? std::string("*") : u.identified_as));
}

void cap_offer(Network &net, const std::string &offer, bool add)
{
    const std::string name = cap_name(offer);
    auto &caps = net.opts.caps;
    // Any offer with the same name is removed first, so adding again replaces its value.
    caps.erase(std::remove_if(caps.begin(), caps.end(),
                              [&](const std::string &o) { return cap_name(o) == name; }),
               caps.end());
    if (add)
        caps.push_back(offer);
    for (auto &entry : net.connections) {
        User *u = entry.second->user.get();
        // Only users who asked for notifications hear of the change; on DEL the capability is also
        // dropped from their enabled set.
        if (!u || !u->cap_notify)
            continue;
        if (!add)
            u->caps.erase(name);
        cap_reply(net, *u, std::string(add ? "NEW :" : "DEL :") + offer);
    }
}

} // namespace testnet
