#pragma once

#include "irc/ban_entry.h"
#include "irc/irc_ref.h"
#include "irc/message_tags.h"
#include "irc/server_event.h"

#include <cstdint>
#include <initializer_list>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

// The front end's records that a connection points to; the core never looks inside.
struct Account;
struct BuddyList;
struct DialogBinding;

struct Connection;
struct CapState;
struct TlsSession;
struct WhoisReply;

// One nickname of a names reply with its rank prefixes, kept until the end of the list.
struct NamesEntry {
    std::string nick;
    std::string room; // without "#"
    bool chat_owner = false, great_operator = false, operator_ = false, half_operator = false,
         citizen = false;
};

// An invitation sent (irc_send_invite) whose answer has not come yet.
struct PendingInvite {
    std::string nick;
    std::string room; // without "#"
};

// RFC 1459's nickname length, which every server allows.
constexpr size_t NICK_LEN_UNKNOWN = 9;

// One connection to the network: owned by its thread until the thread ends, then kept
// alive by the IrcRef references of its queued events and freed by the final clean-up.
// Read and written only under m_protect.
// A number no other connection of this run has: what a failure is counted against once
// the record itself is gone.
std::uint64_t connection_new_serial();

struct Connection {
    const std::uint64_t serial = connection_new_serial();
    int socket = -1;
    // The TLS session over the socket once its handshake is done; none on plaintext.
    TlsSession *tls = nullptr;
    unsigned short port = 0; // the port reached, after any secure-only policy
    // A plaintext connection whose server wants TLS only: its TLS port. Nothing more is
    // sent, the connection ends, and the front end connects again securely.
    int sts_upgrade_port = 0;
    // The certificate was verified against the system's authorities in the handshake (not
    // merely accepted by the user or a pin): only such a connection may set a policy.
    bool tls_verified = false;
    // The duration of the secure-only policy this connection confirmed, in seconds; -1
    // without one. Its expiry is pushed forward when the connection ends.
    std::int64_t sts_duration = -1;
    // The front end's account: borrowed from the account list, or own_account once the
    // list let go of it. The core asks for what it needs through irc_login_details.
    Account *account = nullptr;
    std::shared_ptr<Account> own_account;
    int registered = 0; // from the end of the MOTD until the link closes or the user quits
    int identified = 0;
    int user_quit = 0; // the end is expected or already explained to the user
    // How the link is carried, as the user is told: "Encrypted (TLS 1.3, certificate
    // verified for <host>)", "... pinned for <host>)" or "Not encrypted". Set once the
    // connection is made.
    std::string security;
    // Why the link went when nobody asked it to ("closed by the server", the system's
    // "Connection reset by peer", ...), and when (seconds since 1970); set by the thread
    // as it stops reading.
    std::string lost_reason;
    std::int64_t lost_at = 0;
    // The network ended the connection and the user was told why; the front end may
    // still reconnect after it (user_quit only keeps the loss from being told twice).
    int lost_to_network = 0;
    int awaiting_info = 0;
    int services_online = 1;
    int welcomed = 0;           // the server greeted the registration (001)
    unsigned welcome_timer = 0; // ends a login the server never greets; 0 once it ran
    std::string nick;
    // Who sent a line without a prefix: the host connected to, then the name the server
    // gives itself in its welcome.
    std::string server_name;
    // The longest nickname the server takes (ISUPPORT NICKLEN); until it says, the
    // shortest any server allows.
    size_t nick_len = NICK_LEN_UNKNOWN;
    // The account's nickname was in use at login and none with "_" added was free: nick
    // was made up.
    bool nick_random = false;
    BuddyList *buddy_list = nullptr;
    std::optional<std::string> server_info_host, server_info_created, server_info_users;
    // The incomplete last line received so far.
    std::string carry;
    // The start of a UTF-8 character cut off at the end of the last read.
    std::string utf8_tail;
    // The line being received met a NUL or its message ran past LINE_MESSAGE_MAX: the rest
    // of it, up to its line feed, is dropped.
    bool dropping_line_rest = false;
    // Where the message of the line being received starts in carry: past its tag section,
    // 0 for a line without tags; npos while the tag section is still arriving.
    size_t carry_message_at = 0;
    // The tag section ran past LINE_TAGS_MAX: what is left of it, up to its space, is dropped.
    bool dropping_tags_rest = false;
    // What was sent but not yet taken by the socket, oldest first; send_queue_done bytes
    // of it have gone out already. The connection thread sends the rest when the socket
    // can take it.
    std::string send_queue;
    size_t send_queue_done = 0;
    // Wakes the connection thread when the queue has something waiting; -1 without one.
    int wake_fd = -1;
    // The queue grew past SEND_QUEUE_MAX: the connection ends as lost.
    bool send_overflow = false;
    std::optional<std::string> ban_list_channel;
    std::optional<std::string> access_list_channel;
    // The room of the ban self-check being collected, and what it collected so far; the
    // lists stay until the next self-check starts or the ban viewer takes them.
    std::optional<std::string> checkme_channel;
    std::list<BanEntry> checkme_bans;
    std::list<MatchEntry> checkme_matches;
    std::optional<std::string> away_message;
    std::int64_t away_since = 0;
    // Invitations sent and not yet answered, oldest first: a 482 for one of their rooms
    // refuses the invitation, not a setting.
    std::list<PendingInvite> pending_invites;
    // Rooms the user was invited to, the latest last (without "#"), at most
    // INVITATIONS_KEPT: "/join" alone joins the latest, and only these rooms' "Join"
    // links act. Kept by the front end.
    std::list<std::string> invitations;
    std::list<DialogBinding *> pending_dialogs;
    // Names replies collected until each room's end of the list.
    std::list<NamesEntry> pending_names;
    // The WHOIS being collected, from its 311 to its 318; none between queries.
    WhoisReply *whois = nullptr;
    // The tags of the line being dispatched, and the moment its "time" tag names (0 without
    // one); both empty between lines.
    MessageTags line_tags;
    std::int64_t line_time = 0;
    // Capability negotiation and SASL; see irc/capabilities.h.
    std::shared_ptr<CapState> caps;
};

// A received line is bounded in two parts: its tag section ("@" to the space after the
// tags, IRCv3's 8,191 bytes) and the message after it (512 bytes with its CR LF). A part
// longer than its bound is cut at a character boundary and the rest of that part dropped,
// so tags, however long, never cost the message.
constexpr size_t LINE_TAGS_MAX = 8191;
constexpr size_t LINE_MESSAGE_MAX = 510;
// The longest line text sent; CR LF follows it.
constexpr size_t IRC_LINE_MAX = 510;
// A server that stops reading while the client still has to answer it: once this much
// waits to be sent, the connection ends as lost.
constexpr size_t SEND_QUEUE_MAX = 1024 * 1024;
// Names of rooms whose list never ends are not kept for ever: past this many entries the
// oldest go.
constexpr size_t PENDING_NAMES_MAX = 100000;

// Invitations the server never answers are not kept for ever: past this many pending,
// the oldest go.
constexpr size_t PENDING_INVITES_MAX = 16;
constexpr size_t INVITATIONS_KEPT = 16;

// A connection that reconnects when lost is probed with a PING once nothing has arrived
// for probe_ms, and given up on as lost when still nothing has come give_up_ms after the
// probe. 120 s and 60 s unless a test changes them; a connection without reconnection
// waits for ever, as the network decides when it is gone.
constexpr int QUIET_PROBE_MS = 120000;
constexpr int QUIET_GIVE_UP_MS = 60000;
void connection_set_quiet_times(int probe_ms, int give_up_ms);

// Starts the connection thread of conn, a new record whose account the front end has
// set; its host and port come from irc_login_details. Known from the start, so that a
// deleted account or the program's end reaches the connection while its thread is still
// connecting. False when no thread could be made: conn is freed.
bool connection_thread_start(Connection *conn);
// What Connection::security says: tls_version empty for a link without TLS; verified
// when the system vouches for the certificate, otherwise the user pinned or accepted it.
std::string connection_security_text(const std::string &tls_version, bool verified,
                                     const std::string &host);
// "Couldn't connect to <host>, port <port> with TLS|without TLS: <reason>.", and what to try.
std::string connect_failure_text(const std::string &host, unsigned port, bool tls,
                                 const std::string &reason);
// Frees a connection whose last event has run: the core's part of the final clean-up,
// after the front end has let go of it. GUI thread, m_protect held.
void connection_free(Connection *conn);
// Sends at most the first 510 bytes of line (never part of a character), then CR LF.
// A line feed, carriage return or NUL inside the line becomes a space: no text can smuggle
// a second command. Any thread, m_protect held; never waits for the socket: what it does
// not take at once waits in the connection's queue, in order.
void irc_send_line(Connection *conn, const std::string &line);
// Several lines in one write, each as irc_send_line makes it (the registration's NICK
// and USER).
void irc_send_lines(Connection *conn, std::initializer_list<std::string> lines);
// Sends what the socket takes of the queue without waiting. m_protect held.
void connection_flush_output(Connection *conn);
// One read or write of the connection's transport (TLS or the plain socket) without
// waiting, as platform_recv_nowait and platform_send_nowait do.
ssize_t transport_recv_nowait(Connection *conn, char *buf, size_t len);
ssize_t transport_send_nowait(Connection *conn, const char *data, size_t len);
// Sends all of data; len is set to what went out. 0 on success, -1 after a failed send.
int send_all(int fd, const char *data, size_t *len);
// Ends every connection thread before the process state goes: each is woken and its
// socket shut down, then waited for, up to timeout_ms (a name lookup cannot be cut short).
// GUI thread, m_protect not held. Whether every thread ended.
bool stop_connection_threads(int timeout_ms);

// Cuts received text into lines, keeping an unfinished one in conn->carry, and runs
// process_line on each. A NUL ends its own line's text; a tag section or message past its
// bound keeps its start. m_protect held.
void assemble_lines(const std::string &text, Connection *conn, IrcRef *ref);
void process_line(const std::string &line, Connection *conn, IrcRef *ref);

// The received bytes of one read as valid UTF-8 (NUL bytes stay for assemble_lines); an
// incomplete character at the end waits in conn->utf8_tail for the next read.
std::string connection_decode_chunk(Connection *conn, const char *data, size_t len);

// Why the server closed the link, from the part of an ERROR line after "Closing Link:
// nick[host]": a class digit "0".."5" and its text.
struct DisconnectReason {
    char cls;
    std::string text;
};
DisconnectReason classify_disconnect_reason(const std::string &reason);
// Posts the ERROR event for a reason. Network thread, m_protect held.
void classify_disconnect(const std::string &reason, Connection *conn, IrcRef *ref);

// What an ERROR of a class means for one conversation: the HTML line, the plain
// reason after it, and the kind of end with its details. kind 0: nothing to show.
struct DisconnectOutcome {
    int kind = 0;
    std::string html;
    std::string reason;
    std::string extra, extra2;
};
DisconnectOutcome disconnect_outcome(char cls, const std::string &text, bool user_quit);

// The dialog of an ERROR kind, if it has one.
struct DialogText {
    std::string title;
    std::string text;
};
std::optional<DialogText> disconnect_dialog_text(int kind, const std::string &extra,
                                                 const std::string &extra2);

// Takes one more reference for an event, as every poster must.
IrcRef *irc_ref_take(IrcRef *ref);
