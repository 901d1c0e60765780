#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct Connection;
struct _IrcRef;
typedef struct _IrcRef IrcRef;

// What the protocol core tells the program above it. Each kind is one thing a server
// line or the connection's life means; the front end maps every kind to its reaction
// (wiring_install), as the dispatch table maps server commands to handlers.
enum class EventKind {
    // The connection's life.
    ConnectFailed, // extra: the dialog's title, text: its text; run at once, not queued
    SocketClosed,  // the thread stopped reading; not gated
    FinalCleanup,  // the last reference went: the record is freed; not gated
    ServerError,   // ERROR after the greeting: channel the class digit, text the reason
    RawLine,       // text: every line as received, for the raw view
    // text: the host; data: CertQuestion. The connection thread waits for the answer; not
    // gated, and conn is not to be touched once the question is no longer asked.
    CertificateQuestion,
    // A TLS connection's server asked to be reached by TLS only: aux the port, text the
    // duration in seconds ("0": forget the policy). Not gated: it comes before the welcome.
    StsPolicy,
    // Registration and NickServ.
    LoginTimedOut,       // run at once from the core's timer, not queued
    RegistrationRefused, // text: what the server said
    AccountInUse,
    BadNick,
    AuthFailed,
    BadPassword, // aux: 1 when the user was already identified
    BadEmail,    // aux: as BadPassword
    EmailInfo,   // text: the address NickServ has on record
    NickRefused,
    NickTaken,
    CannotChangeNick,
    LoginComplete,
    SaslRefused, // text: the server's reason (904); posted after LoginComplete
    // Rooms and people.
    Join, // nick, channel, host; extra the account (extended-join), none when logged out
    OwnJoin,
    Part,
    OwnPart,
    Kick,    // nick the kicker, channel, text the reason, extra the kicked
    OwnKick, // as Kick
    Quit,    // nick, channel the quit class digit, text
    Nick,    // nick the old one, text the new one
    Topic,   // nick, channel, text
    TopicReply,
    TopicInfo, // nick the setter, channel, text the time
    NamesEnd,  // channel; data: std::list<NamesEntry>
    RoomMessage,
    PrivateMessage,
    RoomAction,
    PrivateAction,
    SystemMessage, // nick the announcer, text
    Mode,          // nick the setter, channel, text the modes and parameters
    ChannelModes,  // channel, text the modes and parameters
    // Numerics.
    Presence,       // nick, text "1" online or "0" offline
    AwayChanged,    // nick, text the reason; none when back (away-notify)
    AccountChanged, // nick, text the account; none when logged out (account-notify)
    NoSuchNick,
    CannotSend,
    NickChangeRefused,
    WatchFull,
    RoomFull,
    InviteOnly,
    Banned,
    PasswordNeeded,
    TooManyRooms,
    CannotKick,
    AccessTooLow,
    ServerOnly,
    // Invitations (irc_send_invite).
    Inviting,      // 341: nick the invited, channel the room
    InviteeInRoom, // 443: nick the invited, channel the room they are in already
    InviteRefused, // 482 to an invitation: channel; other 482s stay AccessTooLow
    Invited,       // INVITE to the user: nick who invites, channel the room
    // Lookups and lists.
    WhoisEnd,  // data: WhoisReply, none for an unknown nick
    AwayReply, // nick, text
    ListStart,
    ListEntry, // text: the 322 reply after the nickname
    ListEnd,
    // ChanServ.
    ChanservReply,    // data: ChanservReply
    RoomAnnouncement, // channel, text, aux: the Announcement
    Count
};

// One event and its data, owned by the record. Each poster fills only the fields its
// kind's reaction reads.
struct ServerEvent {
    EventKind kind = EventKind::Count;
    std::optional<std::string> nick;    // sender, prefix up to "!"
    std::optional<std::string> host;    // sender's host (JOIN, PART)
    std::optional<std::string> channel; // room without "#"; the disconnect class of ERROR
    std::optional<std::string> text;
    std::optional<std::string> extra;
    std::optional<std::string> extra2;
    IrcRef *ref = nullptr;      // one counted reference, taken by the poster
    Connection *conn = nullptr; // kept alive through ref
    std::uintptr_t aux = 0;
    // A reply the handler collected over several lines, handed over whole: the event owns
    // it, so a second reply collected before this event runs cannot mix with it.
    std::shared_ptr<void> data;
    int force = 0; // run even before the connection is registered
    // When the server says the line happened ("time" tag), seconds since 1970; 0 for a
    // line without one: now.
    std::int64_t time = 0;
};

ServerEvent *new_server_event(EventKind kind, Connection *conn, IrcRef *ref);
// Frees the record and its texts; ref, conn and aux are the caller's business.
void free_server_event(ServerEvent *ev);
// The end of every event of a server line: drop the reference, free.
void finish_server_event(ServerEvent *ev);
// Whether an event of a server line may act: the connection is registered, or forced.
bool server_event_may_act(const ServerEvent *ev);
