#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct Connection;
class ScramClient;
typedef struct _IrcRef IrcRef;

// Where SASL stands on one connection. It is tried at most once: a failure leaves the
// login to NickServ, never to a second AUTHENTICATE.
enum class SaslStep {
    Idle,     // not tried (no sasl offered, nothing to log in with)
    Started,  // "AUTHENTICATE <mechanism>" sent, waiting for "AUTHENTICATE +"
    Sent,     // the credentials went out, waiting for the outcome (or, for SCRAM, the
              // server's next message)
    LoggedIn, // 903
    Failed,   // 902, 904, 905, 906, 908, or no answer in time
};

// The capability negotiation of one connection, from "CAP LS 302" to "CAP END", and
// what the server keeps offering afterwards (CAP NEW / CAP DEL).
struct CapState {
    bool ended = false;   // "CAP END" went out, or the welcome made it pointless
    bool listing = false; // a multi-line CAP LS is still arriving
    // Offered by the server: name to value ("" without "=").
    std::map<std::string, std::string> offered;
    std::set<std::string> enabled;
    std::set<std::string> requested; // sent in a REQ, neither ACKed nor NAKed yet
    SaslStep sasl = SaslStep::Idle;
    std::string sasl_mechanism;
    std::string sasl_failure; // the text of a 904, for the user
    // A SCRAM exchange under way, and whether the server proved it knows the password.
    std::shared_ptr<ScramClient> scram;
    bool scram_verified = false;
    // The server's AUTHENTICATE message so far, while it comes in 400-byte chunks.
    std::string sasl_incoming;
    unsigned timer = 0;       // ends a negotiation the server leaves waiting; 0 once ran
};

// The capabilities this program uses; only those the server offers too are requested.
// sts is read from CAP LS but never requested: its policy is in its value.
extern const char *const WANTED_CAPS[];

// The first line of a login, before NICK and USER; arms the timer that sends CAP END
// when the server never answers. Connection thread, m_protect held.
std::string cap_begin(Connection *conn);
// The connection goes: its timer with it. GUI thread, m_protect held.
void cap_stop_timer(Connection *conn);
constexpr unsigned CAP_TIMEOUT_S = 5;
// Tests wait less.
void cap_set_timeout(unsigned seconds);

// Whether the connection has capability name on.
bool cap_enabled(const Connection *conn, const std::string &name);
// Whether the services took the login through SASL (903) on this connection.
bool sasl_logged_in(const Connection *conn);
// The value of the server's "sts" offer ("port=6697,duration=300"), empty when it made
// none. Read when a CAP LS has been taken in whole.
std::string cap_sts_value(const Connection *conn);
// Called once a CAP LS offering sts has been taken in whole, with its value, before
// anything is requested; true when the connection is being given up for a secure one
// (the negotiation then goes no further). None installed: the offer is only kept.
using StsHandler = bool (*)(Connection *conn, IrcRef *ref, const std::string &value);
void cap_set_sts_handler(StsHandler handler);

// The capabilities of a CAP LS / NEW / DEL list ("a b=1 c"), name to value.
std::map<std::string, std::string> parse_cap_list(const std::string &list);
// A server's offers are kept up to these bounds (names, and bytes of names and values),
// the first offered first: an endless listing or a flood of CAP NEW costs nothing more.
// Every capability this program uses has a short name, offered early by any real server.
constexpr size_t CAP_OFFERS_MAX = 100;
constexpr size_t CAP_OFFER_BYTES_MAX = 8192;
// Adds the capabilities of caps to offered within those bounds; a name offered again
// takes its new value.
void cap_keep_offers(std::map<std::string, std::string> &offered,
                     const std::map<std::string, std::string> &caps);
// Of the offered names, those to request, in WANTED_CAPS's order.
std::vector<std::string> caps_to_request(const std::map<std::string, std::string> &offered);
// The SASL mechanisms this program speaks, in the order it prefers them.
constexpr const char *SASL_MECHANISMS[] = {"EXTERNAL", "SCRAM-SHA-256", "PLAIN"};
// The mechanism to log in with: the account's choice (wanted; empty for automatic), the
// server's list (the value of its "sasl" offer, empty when it names none), and what there
// is to log in with. Automatic takes the first of SASL_MECHANISMS the server lists and the
// account can use; without a list, EXTERNAL with a client certificate, else PLAIN. A
// fixed choice is used when the server lists it or lists nothing. Empty when none fits.
std::string sasl_choose_mechanism(const std::string &wanted, const std::string &offered,
                                  bool have_certificate, bool have_password);
// Where SCRAM's client nonces come from: scram_new_nonce unless a test gives one of its
// own (nullptr restores it).
void sasl_set_nonce_source(std::string (*source)());
// The longest AUTHENTICATE message taken from the server, decoded: SCRAM's are short.
constexpr size_t SASL_INCOMING_MAX = 4096;
// The AUTHENTICATE lines that carry payload, base64-encoded in chunks of 400 bytes; "+"
// after a last chunk of exactly 400 bytes, or alone for an empty payload.
std::vector<std::string> sasl_payload_lines(const std::string &payload);
// The PLAIN payload: nick, NUL, nick, NUL, password.
std::string sasl_plain_payload(const std::string &nick, const std::string &password);

// Dispatch-table handlers: CAP, 421 (a server that does not know CAP), AUTHENTICATE with
// a prefix, and the SASL numerics (903 success; 904 refused, with a note for the user;
// 902, 905, 906, 908 other failures). Connection thread, m_protect held.
void cap_line(const std::string &prefix, const std::string &target, const std::string &rest,
              Connection *conn, IrcRef *ref);
void cap_unknown_command(const std::string &prefix, const std::string &target,
                         const std::string &rest, Connection *conn, IrcRef *ref);
void cap_authenticate_line(const std::string &prefix, const std::string &target,
                           const std::string &rest, Connection *conn, IrcRef *ref);
void sasl_succeeded(const std::string &prefix, const std::string &target, const std::string &rest,
                    Connection *conn, IrcRef *ref);
void sasl_refused(const std::string &prefix, const std::string &target, const std::string &rest,
                  Connection *conn, IrcRef *ref);
void sasl_failed(const std::string &prefix, const std::string &target, const std::string &rest,
                 Connection *conn, IrcRef *ref);
// Once the login is complete: the note of a refused SASL login, if there was one.
void sasl_post_failure_note(Connection *conn, IrcRef *ref);
// "AUTHENTICATE <argument>" from the server, with or without a prefix.
void cap_authenticate(const std::string &argument, Connection *conn);
// The welcome came: whatever is still waiting is over.
void cap_welcomed(Connection *conn);
