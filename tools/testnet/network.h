// The state of the whole test network and the helpers every command handler shares.
//
// One mutex (Network::mu) guards everything here. The server thread takes it for each socket
// event; the scripting API takes it for each call. Handlers therefore run with it held and
// may touch any record. Lines to socket clients are queued and written without blocking.
#pragma once

#include <glib.h>
#include <gnutls/gnutls.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "irc_message.h"
#include "testnet.h"

namespace testnet
{

struct Connection;

enum class UserKind { Socket, Scripted, Service };

struct User {
    std::string nick;
    std::string user = "user";
    std::string host = "127.0.0.1";
    std::string realname;
    UserKind kind = UserKind::Scripted;
    bool registered = false; // NICK and USER both seen (always true for scripted users)
    std::string away;
    std::string umodes;
    std::set<std::string> rooms; // folded room names
    std::set<std::string> watch; // folded nicks
    std::string identified_as;   // folded account name, empty when not identified
    int64_t signon = 0;
    int64_t last_active = 0;
    Connection *conn = nullptr;    // socket users only
    std::deque<std::string> inbox; // scripted users: the lines they received
    size_t inbox_limit = 0;
    // Capabilities: registration waits for CAP END once CAP LS or REQ came first.
    bool cap_waiting = false;
    bool cap_notify = false; // CAP LS 302: told of CAP NEW and DEL
    std::set<std::string> caps;
    std::string sasl_mechanism; // the AUTHENTICATE exchange under way, "" for none
    std::string sasl_payload;
    // SCRAM-SHA-256 under way: the account, its messages so far (for the proofs), and
    // whether the client's proof was taken.
    std::string scram_account, scram_client_first_bare, scram_server_first;
    bool scram_proved = false;
};

struct Connection {
    explicit Connection(size_t max_line) : cutter(max_line) {}

    ClientId id = 0;
    int fd = -1;
    std::shared_ptr<User> user;
    LineCutter cutter;
    std::string outq;
    GSource *in_source = nullptr;
    GSource *out_source = nullptr;
    GSource *hold_source = nullptr;
    int64_t hold_until_us = 0; // output held (stall or split) until this monotonic time
    bool closing = false;      // close once the queue is written
    bool closed = false;
    bool handed_out = false; // returned by wait_client
    int64_t last_heard_us = 0;
    bool ping_sent = false;
    std::vector<std::string> log; // every line the client sent
    // TLS clients: the session, until its handshake is done, and every byte the socket
    // carried either way, as an eavesdropper on the wire would see it.
    gnutls_session_t tls = nullptr;
    bool handshaking = false;
    size_t tls_pending_send = 0;    // a record GnuTLS holds after a full socket
    bool greeted_plaintext = false; // the first bytes of a plaintext client were seen
    std::string wire;
};

struct RoomMember {
    std::string ranks; // subset of "qaohv"
};

struct BanMask {
    std::string mask;
    std::string setter;
    int64_t set_at = 0;
};

struct Room {
    std::string name; // with its '#'
    std::string topic, topic_setter;
    int64_t topic_time = 0;
    int64_t created = 0;
    std::string flags;                  // parameterless letters that are set
    std::map<char, std::string> params; // k, l, L, f, j
    std::vector<BanMask> bans;
    std::vector<BanMask> excepts;
    std::vector<BanMask> invex;
    std::map<std::string, RoomMember> members; // folded nick -> member
    std::set<std::string> invited;
    bool permanent = false; // created by a preset: stays when empty
};

struct NickAccount {
    std::string nick;
    std::string password;
    std::string email;
    int64_t registered_at = 0;
};

struct RoomRegistration {
    std::string name;
    std::string founder; // folded account
    std::map<std::string, AccessLevel> access;
    std::vector<SmartBan> smartbans;
};

struct Network {
    explicit Network(const Options &o) : opts(o) {}

    Options opts;
    std::mutex mu;
    std::condition_variable changed; // a line arrived, a client came or went
    GMainContext *context = nullptr;
    int listen_fd = -1;
    int tls_listen_fd = -1;
    int tls_port = -1; // the port tls_listen_fd is bound to
    // The identity new TLS clients see; older ones stay alive for the sessions using them.
    std::vector<gnutls_certificate_credentials_t> tls_creds;
    int64_t started = 0;

    std::map<std::string, std::shared_ptr<User>> users; // folded nick -> user
    std::map<ClientId, std::shared_ptr<Connection>> connections;
    ClientId next_client_id = 1;
    size_t open_connections = 0;
    size_t max_users_seen = 0;
    std::map<std::string, Room> rooms;                     // folded name -> room
    std::map<std::string, NickAccount> accounts;           // folded nick -> account
    std::map<std::string, RoomRegistration> registrations; // folded room -> registration
    std::map<std::string, std::set<User *>> watchers;      // folded nick -> who watches it
    bool services_online = false;
    // How the next registrations end instead of the welcome: nothing (the welcome), a
    // numeric reply ("465 :You are banned from this server"), "ERROR" (the link closed with
    // an ERROR line), or "silence" (no welcome ever).
    std::string registration_refusal;
    // Who QuillBot has greeted already (folded nicks): once each.
    std::set<std::string> quillbot_greeted;
    // Outages a test makes: this many next connections are accepted and closed at once
    // (refused_total counts them), and PINGs from clients go unanswered while false.
    int refuse_next_connections = 0;
    size_t refused_total = 0;
    bool answer_pings = true;
};

// Names of the network's own pseudo-users.
constexpr const char *NICKSERV = "NickServ";
constexpr const char *CHANSERV = "ChanServ";
constexpr const char *SERVICES_WATCH_NICK = "Ra^Ruzodi";
constexpr const char *ANNOUNCER = "Quillwave";
constexpr const char *SERVICES_HOST = "services.quillwave";
constexpr const char *QUILLBOT = "QuillBot";
constexpr const char *QUILLBOT_ROOM = "#lobby";

// Text helpers.
std::string irc_fold(const std::string &s);
bool irc_equal(const std::string &a, const std::string &b);
bool irc_mask_match(const std::string &mask, const std::string &text);
std::vector<std::string> split_words(const std::string &s);
// The parts of a comma-separated list; empty parts are dropped unless keep_empty.
std::vector<std::string> split_commas(const std::string &s, bool keep_empty = false);
std::string join_words(const std::vector<std::string> &w, size_t from, const char *sep = " ");
bool nick_is_valid(const std::string &nick);
bool room_name_is_valid(const std::string &name);
int64_t now_seconds();
// The value of a "time" tag for now (server-time), to the millisecond.
std::string server_time_now();
std::string format_date(int64_t t);

// Lookups; all need Network::mu held.
User *net_find_user(Network &net, const std::string &nick);
Room *net_find_room(Network &net, const std::string &name);
std::string user_prefix(const User &u);   // nick!user@host
std::string user_hostmask(const User &u); // the same, used for ban matching

// Delivery.
void net_send(Network &net, User &to, const std::string &line);
void net_numeric(Network &net, User &to, const char *code, const std::string &text);
void net_notice_from(Network &net, const std::string &from_nick, User &to, const std::string &text);
void net_room_broadcast(Network &net, Room &room, const std::string &line, const User *except);
void net_common_broadcast(Network &net, User &u, const std::string &line, bool include_self);

// Membership and life of users.
Room &net_room_create(Network &net, const std::string &name);
void net_room_remove_member(Network &net, Room &room, const std::string &folded_nick);
int rank_level(const std::string &ranks);
int member_level(const Room &room, const User &u);
bool net_is_banned(Network &net, const Room &room, const User &u);
std::shared_ptr<User> net_add_user(Network &net, const std::string &nick, UserKind kind);
void net_user_registered(Network &net, User &u);
void net_rename_user(Network &net, User &u, const std::string &new_nick);
void net_remove_user(Network &net, User &u, const std::string &quit_reason);
// Ends a user the way the server would: socket users get the ERROR "Closing Link" line of
// the removal kind, everybody who shares a room sees the matching QUIT.
std::string removal_text(Network &net, Removal how, const std::string &reason,
                         const std::string &by);
void net_end_user(Network &net, User &u, Removal how, const std::string &reason,
                  const std::string &by);

// Socket side (io.cpp): queue closing of a connection, graceful writes what is queued first.
void io_close(Network &net, Connection &c, bool graceful);
void io_flush(Network &net, Connection &c);

// Watch notifications (presence.cpp).
void watch_notify(Network &net, const User &u, bool online);
void watch_remove(Network &net, User &watcher, const std::string &folded_nick);

} // namespace testnet
