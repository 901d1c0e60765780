/*
 * Runs IRCv3 capability negotiation and SASL login for one connection, keeping per-connection
 * state in a CapState that is created on demand. cap_begin resets the state, starts the timeout
 * and returns the LS line to send. cap_line handles LS, ACK, NAK, NEW and DEL, requests the wanted
 * capabilities, and after_requests moves on to SASL or CAP END once nothing is pending.
 * cap_authenticate drives the exchange for EXTERNAL, PLAIN or SCRAM-SHA-256, and the success and
 * failure numerics finish it through sasl_ends. A GLib timer, restarted at each client step, ends
 * negotiation when the server stalls; the ended flag keeps CAP END to a single send.
 */
#include "irc/capabilities.h"

#include "irc/connection.h"
#include "irc/dispatch.h"
#include "irc/front_end.h"
#include "irc/protect.h"
#include "irc/scram.h"
#include "markup/text_helpers.h"

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <memory>

// Null-terminated; the order here is the order in which caps_to_request lists the names.
const char *const WANTED_CAPS[] = {"multi-prefix",  "server-time", "away-notify",  "account-notify",
                                   "extended-join", "sasl",        "message-tags", nullptr};

namespace
{

// Changed by cap_set_timeout; the new value applies only to timers started afterwards.
unsigned cap_timeout_s = CAP_TIMEOUT_S;
StsHandler sts_handler = nullptr;
// sasl_set_nonce_source with null restores this default.
std::string (*nonce_source)() = scram_new_nonce;

CapState &state(Connection *conn)
{
    if (!conn->caps)
        conn->caps = std::make_shared<CapState>();
    return *conn->caps;
}

// Idempotent: CAP END goes out at most once per CapState.
void end_negotiation(Connection *conn)
{
    CapState &cs = state(conn);
    if (cs.ended)
        return;
    cs.ended = true;
    cs.listing = false;
    irc_send_line(conn, "CAP END");
}

gboolean on_cap_timeout(gpointer data)
{
    auto *conn = static_cast<Connection *>(data);
    ProtectLock protect;
    CapState &cs = state(conn);
    // The connection thread may have restarted the timer while this run waited for
    // m_protect: the newer one decides.
    if (cs.timer != g_source_get_id(g_main_current_source()))
        return FALSE;
    // Cleared before ending, so cap_stop_timer does not remove a source that is already finishing.
    cs.timer = 0;
    // A server that never finishes the SASL exchange is treated as one that refused it.
    if (cs.sasl == SaslStep::Started || cs.sasl == SaslStep::Sent)
        cs.sasl = SaslStep::Failed;
    // A user who has quit gets no CAP END.
    if (!conn->user_quit)
        end_negotiation(conn);
    return FALSE;
}

// Each step the client takes gives the server the whole timeout again.
void restart_timer(Connection *conn)
{
    CapState &cs = state(conn);
    if (cs.timer)
        g_source_remove(cs.timer);
    // conn is the timer's data, so the timer must be stopped through cap_stop_timer before conn
    // goes away.
    cs.timer = g_timeout_add_seconds(cap_timeout_s, on_cap_timeout, conn);
}

// The negotiation's next step once nothing requested is pending: SASL when it is on and
// there is something to log in with, otherwise the end.
void after_requests(Connection *conn)
{
    CapState &cs = state(conn);
    // A listing still arriving is not yet answered: nothing is requested before its end.
    if (cs.ended || cs.listing || !cs.requested.empty())
        return;
    // SASL is attempted only from Idle and only after the server acknowledged "sasl".
    if (cs.sasl == SaslStep::Idle && cs.enabled.count("sasl")) {
        const LoginDetails login = irc_login_details(conn);
        const auto offer = cs.offered.find("sasl");
        cs.sasl_mechanism = sasl_choose_mechanism(
            login.sasl_mechanism, offer == cs.offered.end() ? std::string() : offer->second,
            !login.client_cert.empty(), !login.password.empty());
        // With no usable mechanism, SASL stays Idle and negotiation simply ends.
        if (!cs.sasl_mechanism.empty()) {
            cs.sasl = SaslStep::Started;
            irc_send_line(conn, "AUTHENTICATE " + cs.sasl_mechanism);
            restart_timer(conn);
            return;
        }
    }
    end_negotiation(conn);
}

void request(Connection *conn, const std::vector<std::string> &names)
{
    CapState &cs = state(conn);
    std::string line = "CAP REQ :";
    for (const std::string &name : names) {
        // Example: for {server-time, sasl} with sasl already enabled, the line is "CAP REQ
        // :server-time". If every name is skipped, nothing is sent.
        if (cs.enabled.count(name) || cs.requested.count(name))
            continue;
        // A trailing ':' means no name has been added yet, so no space is needed.
        if (line.back() != ':')
            line += ' ';
        line += name;
        cs.requested.insert(name);
    }
    if (line.back() != ':') {
        irc_send_line(conn, line);
        // A request made after negotiation ended (from NEW) does not restart the timeout.
        if (!cs.ended)
            restart_timer(conn);
    }
}

// "LS * :a b", "ACK :a", "NEW :c": the subcommand, whether more lines follow, the list.
struct CapReply {
    std::string subcommand;
    bool more = false;
    std::string list;
};

CapReply parse_reply(const std::string &rest)
{
    CapReply reply;
    // Example: "LS * :a b" gives LS, more = true, list "a b"; "ACK :a" gives ACK, list "a".
    const std::vector<std::string> words = split_max(rest, ' ', 2);
    if (words.empty())
        return reply;
    reply.subcommand = words[0];
    std::string tail = words.size() > 1 ? words[1] : std::string();
    if (tail.rfind("* ", 0) == 0) {
        reply.more = true;
        tail.erase(0, 2);
    } else if (tail == "*") {
        reply.more = true;
        tail.clear();
    }
    reply.list = without_leading(tail, ':');
    return reply;
}

void sasl_ends(Connection *conn, SaslStep outcome)
{
    CapState &cs = state(conn);
    // Late numerics after an abort, timeout or welcome change nothing.
    if (cs.sasl != SaslStep::Started && cs.sasl != SaslStep::Sent)
        return;
    cs.sasl = outcome;
    if (outcome == SaslStep::LoggedIn)
        conn->identified = 1;
    end_negotiation(conn);
}

// The sts offer among caps, given to the handler; true when the connection is being
// given up for a secure one.
bool offer_sts(Connection *conn, IrcRef *ref, const std::map<std::string, std::string> &caps)
{
    const auto sts = caps.find("sts");
    // Without a handler the sts offer is ignored.
    return sts != caps.end() && sts_handler && sts_handler(conn, ref, sts->second);
}

void send_payload(Connection *conn, const std::string &payload)
{
    for (const std::string &line : sasl_payload_lines(payload))
        irc_send_line(conn, line);
}

// The exchange is given up on the client's side: the server learns it at once, and no
// later success counts.
void sasl_abort(Connection *conn)
{
    CapState &cs = state(conn);
    irc_send_line(conn, "AUTHENTICATE *");
    cs.scram.reset();
    cs.sasl_incoming.clear();
    cs.sasl = SaslStep::Failed;
    end_negotiation(conn);
}

// One whole message of the server during SCRAM: its first (salt and iterations) or its
// final one (the signature).
void scram_step(Connection *conn, const std::string &message)
{
    CapState &cs = state(conn);
    // The first server message (not yet answered) gets the client-final reply; a malformed one
    // aborts the exchange.
    if (!cs.scram->answered()) {
        const std::optional<std::string> answer = cs.scram->client_final(message);
        if (!answer) {
            sasl_abort(conn);
            return;
        }
        send_payload(conn, *answer);
    } else if (cs.scram->server_final_ok(message) && !cs.scram_verified) {
        cs.scram_verified = true;
        irc_send_line(conn, "AUTHENTICATE +");
    } else {
        sasl_abort(conn);
        return;
    }
    restart_timer(conn);
}

} // namespace

std::string sasl_choose_mechanism(const std::string &wanted, const std::string &offered,
                                  bool have_certificate, bool have_password)
{
    // The offered value is a comma list, such as "PLAIN,EXTERNAL"; an empty offer means the server
    // listed no mechanisms.
    const std::vector<std::string> listed =
        offered.empty() ? std::vector<std::string>() : split_max(offered, ',', SIZE_MAX);
    const auto usable = [&](const std::string &mechanism) {
        // EXTERNAL needs a client certificate; every other mechanism needs a password.
        return ascii_equal(mechanism, "EXTERNAL") ? have_certificate : have_password;
    };
    const auto is_listed = [&](const std::string &mechanism) {
        return std::any_of(listed.begin(), listed.end(),
                           [&](const std::string &m) { return ascii_equal(m, mechanism); });
    };
    // An explicit choice is never swapped for another mechanism. Example: wanting "external"
    // without a certificate returns an empty string, and login goes on without SASL.
    if (!wanted.empty()) {
        for (const char *known : SASL_MECHANISMS)
            if (ascii_equal(known, wanted) && usable(known) && (listed.empty() || is_listed(known)))
                return known;
        return std::string();
    }
    // With no list, the choice falls back to EXTERNAL when a certificate exists, then PLAIN when a
    // password does.
    if (listed.empty())
        return have_certificate ? "EXTERNAL" : have_password ? "PLAIN" : "";
    // Otherwise the first usable, listed entry of SASL_MECHANISMS wins, so that array sets the
    // preference order.
    for (const char *known : SASL_MECHANISMS)
        if (usable(known) && is_listed(known))
            return known;
    return std::string();
}

void cap_keep_offers(std::map<std::string, std::string> &offered,
                     const std::map<std::string, std::string> &caps)
{
    // The budget counts name and value bytes of everything already kept.
    size_t value_bytes = 0;
    for (const auto &cap : offered)
        value_bytes += cap.first.size() + cap.second.size();
    for (const auto &cap : caps) {
        const auto known = offered.find(cap.first);
        if (known != offered.end()) {
            // Example: kept {sts: "x"} totals 4 bytes; a new value "port=6697" gives 4 - 1 + 9 =
            // 12. Past CAP_OFFER_BYTES_MAX the old value stays.
            const size_t after = value_bytes - known->second.size() + cap.second.size();
            if (after <= CAP_OFFER_BYTES_MAX) {
                known->second = cap.second;
                value_bytes = after;
            }
            continue;
        }
        const size_t bytes = cap.first.size() + cap.second.size();
        // New names beyond CAP_OFFERS_MAX, or past the byte budget, are silently dropped.
        if (offered.size() >= CAP_OFFERS_MAX || value_bytes + bytes > CAP_OFFER_BYTES_MAX)
            continue;
        offered.insert(cap);
        value_bytes += bytes;
    }
}

void cap_set_sts_handler(StsHandler handler)
{
    sts_handler = handler;
}

void sasl_set_nonce_source(std::string (*source)())
{
    nonce_source = source ? source : scram_new_nonce;
}

void cap_set_timeout(unsigned seconds)
{
    cap_timeout_s = seconds;
}

std::string cap_begin(Connection *conn)
{
    // Replaces any earlier state, so each connection attempt negotiates from scratch.
    conn->caps = std::make_shared<CapState>();
    restart_timer(conn);
    // The caller sends this line; 302 asks for values and multi-line listings.
    return "CAP LS 302";
}

void cap_stop_timer(Connection *conn)
{
    if (conn->caps && conn->caps->timer) {
        g_source_remove(conn->caps->timer);
        conn->caps->timer = 0;
    }
}

bool cap_enabled(const Connection *conn, const std::string &name)
{
    return conn->caps && conn->caps->enabled.count(name);
}

bool sasl_logged_in(const Connection *conn)
{
    return conn->caps && conn->caps->sasl == SaslStep::LoggedIn;
}

std::string cap_sts_value(const Connection *conn)
{
    if (!conn->caps)
        return std::string();
    const auto it = conn->caps->offered.find("sts");
    return it == conn->caps->offered.end() ? std::string() : it->second;
}

std::map<std::string, std::string> parse_cap_list(const std::string &list)
{
    std::map<std::string, std::string> caps;
    // Example: "sasl=PLAIN,EXTERNAL multi-prefix" gives sasl mapped to "PLAIN,EXTERNAL" and
    // multi-prefix to an empty value. Empty names such as "=x" are dropped, and for a duplicate
    // name the last one wins.
    for (const std::string &item : split_max(list, ' ', SIZE_MAX)) {
        if (item.empty())
            continue;
        const size_t eq = item.find('=');
        const std::string name = item.substr(0, eq);
        if (!name.empty())
            caps[name] = eq == std::string::npos ? std::string() : item.substr(eq + 1);
    }
    return caps;
}

std::vector<std::string> caps_to_request(const std::map<std::string, std::string> &offered)
{
    std::vector<std::string> names;
    for (const char *const *cap = WANTED_CAPS; *cap; ++cap)
        if (offered.count(*cap))
            names.push_back(*cap);
    return names;
}

std::string sasl_plain_payload(const std::string &nick, const std::string &password)
{
    // PLAIN takes authorization identity, login name and password separated by NUL bytes; the nick
    // serves as both identities.
    return nick + std::string(1, '\0') + nick + std::string(1, '\0') + password;
}

std::vector<std::string> sasl_payload_lines(const std::string &payload)
{
    gchar *encoded =
        g_base64_encode(reinterpret_cast<const guchar *>(payload.data()), payload.size());
    const std::string text = encoded;
    g_free(encoded);
    std::vector<std::string> lines;
    // Example: a 600-character encoding becomes chunks of 400 and 200.
    for (size_t at = 0; at < text.size(); at += 400)
        lines.push_back("AUTHENTICATE " + text.substr(at, 400));
    // A length that is an exact multiple of 400 (including an empty payload) needs a closing "+"
    // so the server knows the message ended.
    if (text.size() % 400 == 0)
        lines.push_back("AUTHENTICATE +");
    return lines;
}

void cap_line(const std::string &, const std::string &, const std::string &rest, Connection *conn,
              IrcRef *ref)
{
    CapState &cs = state(conn);
    const CapReply reply = parse_reply(rest);
    const std::map<std::string, std::string> caps = parse_cap_list(reply.list);
    if (ascii_equal(reply.subcommand, "LS")) {
        // A new listing starts afresh; its continuation lines add to it.
        if (!cs.listing)
            cs.offered.clear();
        cap_keep_offers(cs.offered, caps);
        cs.listing = reply.more;
        // Once negotiation has ended, a fresh LS only refreshes the offers.
        if (reply.more || cs.ended)
            return;
        // When sts is accepted, the connection is given up without CAP END.
        if (offer_sts(conn, ref, cs.offered)) {
            cs.ended = true;
            cap_stop_timer(conn);
            return;
        }
        request(conn, caps_to_request(cs.offered));
        after_requests(conn);
    } else if (ascii_equal(reply.subcommand, "ACK") || ascii_equal(reply.subcommand, "NAK")) {
        const bool ack = ascii_equal(reply.subcommand, "ACK");
        for (const auto &cap : caps) {
            // parse_cap_list never yields an empty name, so indexing the first character is valid;
            // a '-' prefix means the capability is switched off.
            const bool off = cap.first[0] == '-';
            const std::string name = off ? cap.first.substr(1) : cap.first;
            // Only an answer to a request changes anything: a server cannot switch on
            // what was never asked for.
            if (!cs.requested.erase(name))
                continue;
            if (ack && !off)
                cs.enabled.insert(name);
            else if (ack)
                cs.enabled.erase(name);
        }
        // NAK only clears the pending request, which may let negotiation move on.
        after_requests(conn);
    } else if (ascii_equal(reply.subcommand, "NEW")) {
        cap_keep_offers(cs.offered, caps);
        std::map<std::string, std::string> added;
        for (const auto &cap : caps)
            if (cs.offered.count(cap.first))
                added.insert(cap);
        if (offer_sts(conn, ref, added))
            return;
        std::vector<std::string> wanted = caps_to_request(added);
        // SASL is for the login alone, and is tried once.
        if (cs.ended || cs.sasl != SaslStep::Idle)
            wanted.erase(std::remove(wanted.begin(), wanted.end(), "sasl"), wanted.end());
        request(conn, wanted);
    } else if (ascii_equal(reply.subcommand, "DEL")) {
        for (const auto &cap : caps) {
            // A deleted capability is forgotten entirely; if it was the last pending request,
            // after_requests may finish negotiation.
            cs.offered.erase(cap.first);
            cs.enabled.erase(cap.first);
            cs.requested.erase(cap.first);
        }
        after_requests(conn);
    }
}

void cap_unknown_command(const std::string &, const std::string &, const std::string &rest,
                         Connection *conn, IrcRef *)
{
    // "CAP :Unknown command": the server knows no capabilities; registration goes on.
    const std::vector<std::string> words = split_max(rest, ' ', 2);
    if (!words.empty() && ascii_equal(words[0], "CAP")) {
        CapState &cs = state(conn);
        // Negotiation is marked over without sending CAP END.
        cs.ended = true;
        cs.listing = false;
        cs.requested.clear();
        cap_stop_timer(conn);
    }
}

void cap_authenticate(const std::string &argument, Connection *conn)
{
    CapState &cs = state(conn);
    const std::string chunk = without_leading(argument, ':');
    // The server's "+" after the mechanism line asks for the initial response, whose form depends
    // on the mechanism.
    if (cs.sasl == SaslStep::Started && chunk == "+") {
        cs.sasl = SaslStep::Sent;
        const LoginDetails login = irc_login_details(conn);
        if (cs.sasl_mechanism == "EXTERNAL") {
            irc_send_line(conn, "AUTHENTICATE +");
        } else if (cs.sasl_mechanism == "SCRAM-SHA-256") {
            cs.scram = std::make_shared<ScramClient>(login.nick, login.password, nonce_source());
            send_payload(conn, cs.scram->client_first());
        } else {
            send_payload(conn, sasl_plain_payload(login.nick, login.password));
        }
        restart_timer(conn);
        return;
    }
    // Further server messages matter only during SCRAM.
    if (cs.sasl != SaslStep::Sent || !cs.scram)
        return;
    // The server's message comes in chunks of 400 bytes, the last one shorter (or "+").
    if (chunk != "+")
        cs.sasl_incoming += chunk;
    // The limit is in base64 characters: the encoded size of SASL_INCOMING_MAX bytes, plus 4
    // characters of slack.
    if (cs.sasl_incoming.size() > SASL_INCOMING_MAX * 4 / 3 + 4) {
        sasl_abort(conn);
        return;
    }
    // A full 400-character chunk means more chunks follow.
    if (chunk.size() == 400)
        return;
    gsize len = 0;
    guchar *bytes = g_base64_decode(cs.sasl_incoming.c_str(), &len);
    const std::string message(reinterpret_cast<const char *>(bytes), len);
    g_free(bytes);
    cs.sasl_incoming.clear();
    scram_step(conn, message);
}

void cap_authenticate_line(const std::string &, const std::string &target, const std::string &,
                           Connection *conn, IrcRef *)
{
    cap_authenticate(target, conn);
}

void sasl_succeeded(const std::string &, const std::string &, const std::string &, Connection *conn,
                    IrcRef *)
{
    // Under SCRAM the server has to prove that it knows the password before a success
    // counts.
    CapState &cs = state(conn);
    // A SCRAM success arriving before the signature was verified counts as a failure.
    sasl_ends(conn, cs.scram && !cs.scram_verified ? SaslStep::Failed : SaslStep::LoggedIn);
}

void sasl_refused(const std::string &, const std::string &, const std::string &rest,
                  Connection *conn, IrcRef *)
{
    CapState &cs = state(conn);
    if (cs.sasl == SaslStep::Started || cs.sasl == SaslStep::Sent)
        cs.sasl_failure = without_leading(rest, ':');
    sasl_ends(conn, SaslStep::Failed);
}

void sasl_failed(const std::string &, const std::string &, const std::string &, Connection *conn,
                 IrcRef *)
{
    sasl_ends(conn, SaslStep::Failed);
}

void sasl_post_failure_note(Connection *conn, IrcRef *ref)
{
    if (!conn->caps || conn->caps->sasl_failure.empty())
        return;
    ServerEvent *ev = server_event_for(EventKind::SaslRefused, conn, ref);
    ev->text = conn->caps->sasl_failure;
    // Cleared so the note is posted only once.
    conn->caps->sasl_failure.clear();
    irc_post_event(ev);
}

void cap_welcomed(Connection *conn)
{
    CapState &cs = state(conn);
    cap_stop_timer(conn);
    // The welcome means registration is finished, so a SASL exchange still in progress counts as
    // failed; no CAP END is sent.
    if (cs.sasl == SaslStep::Started || cs.sasl == SaslStep::Sent)
        cs.sasl = SaslStep::Failed;
    cs.ended = true;
    cs.listing = false;
}
