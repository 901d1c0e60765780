// The Quillwave test network: an IRC server with the network's services, in-process.
//
// The server runs on a thread of its own with its own GMainContext, so a test can block in
// its own GTK main loop while the server keeps answering. Every method is thread-safe.
// Waits take a timeout and never block longer. See README.md for a tour.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testnet
{

using ClientId = int;
using Millis = std::chrono::milliseconds;

struct Options {
    int port = 0; // 0: an ephemeral port, see Testnet::port()
    std::string server_name = "irc.quillwave.test";
    bool motd = true; // false: 422 instead of the MOTD
    std::vector<std::string> motd_lines = {"Welcome to the Quillwave test network.",
                                           "Everything here is forgotten when it stops."};
    bool services = true; // NickServ, ChanServ, Ra^Ruzodi and Quillwave online at start
    // Offered in CAP LS ("sasl=PLAIN,EXTERNAL", "server-time", ...). Empty: CAP gets 421,
    // as on a server that knows no capabilities, and registration never waits for CAP END.
    std::vector<std::string> caps;
    size_t cap_ls_per_line = 0; // more than this many: CAP LS over several lines; 0: one
    // "" : SASL checks the password of a registered nick. "902", "904", "905", "906",
    // "908": every SASL login ends with that numeric instead.
    std::string sasl_failure;
    // The account a client certificate logs in to with EXTERNAL; "": 904.
    std::string sasl_external_account;
    size_t max_clients = 200;
    size_t max_line = 512;             // input lines are cut to this many bytes with the end
    size_t send_queue_limit = 8 << 20; // a client whose unsent output passes this is dropped
    size_t max_rooms_per_user = 20;    // 405 beyond
    size_t watch_limit = 128;          // 512 beyond
    size_t scripted_inbox = 500;       // lines kept per scripted user
    int ping_interval_s = 120;         // silence before the server pings, then drops
    bool log_client_lines = true;      // keep every line a client sent, for lines()
    int tls_port = -1;                 // -1: no TLS; 0: an ephemeral port, see tls_port()
    // The TLS identity, PEM; empty: a self-signed one for "localhost" made at start.
    std::string tls_cert, tls_key;
    // Strict transport security in CAP LS (with TLS on): a plaintext client is told the TLS
    // port ("sts=port=P"), a TLS client how long to keep to it ("sts=duration=D"). -1: none.
    int sts_duration = -1;
    bool quillbot = false; // the robot "QuillBot" in #lobby (the program's default)
};

enum class AccessLevel { None = 0, VOP = 1, HOP = 2, AOP = 3, SOP = 4, Founder = 5 };

struct SmartBan {
    std::string mask;    // nick!user@host pattern
    std::string ban_for; // the nick it was meant for
    std::string setter;
    AccessLevel setter_level = AccessLevel::SOP;
    int64_t set_at = 0;     // seconds since 1970; 0: now
    int64_t expires_at = 0; // seconds since 1970; 0: never
    std::string reason = "No reason";
};

// The ways the server can end a connection, each with its own ERROR "Closing Link" form.
enum class Removal {
    Quit,      // (Quit: reason)
    Removed,   // ([server] Local kill by <by> (reason))
    Killed,    // (Killed (<by> (reason)))
    Banned,    // (User has been banned from Quillwave (reason))
    ZLined,    // (Z:lined (reason))
    Throttled, // (Throttled: reason)
    Other,     // (reason)
};

// Which line a wait is looking for.
struct LineMatch {
    std::function<bool(const std::string &)> test;
    std::string description;

    static LineMatch prefix(const std::string &p);
    static LineMatch equals(const std::string &s);
    static LineMatch contains(const std::string &s);
    static LineMatch regex(const std::string &re); // ECMAScript, searched anywhere in the line
};

struct Network;

class Testnet
{
  public:
    explicit Testnet(Options opts = {});
    ~Testnet(); // stops the server
    Testnet(const Testnet &) = delete;
    Testnet &operator=(const Testnet &) = delete;

    // Binds 127.0.0.1 and starts the server thread; false with a reason when it cannot.
    bool start(std::string *error = nullptr);
    void stop();
    int port() const;
    int tls_port() const; // -1 without TLS
    // The certificate (PEM) TLS clients are shown; empty before start.
    std::string tls_certificate();
    // New TLS clients are shown this certificate and key (PEM) from now on. False when
    // they cannot be used.
    bool set_tls_identity(const std::string &cert, const std::string &key);
    // Every byte a client's socket carried, both ways, before decryption (TLS clients).
    std::string wire_bytes(ClientId id);

    // Socket clients, numbered from 1 in the order they connected.
    std::optional<ClientId> wait_client(Millis timeout); // oldest not yet handed out
    bool wait_registered(ClientId id, Millis timeout);
    bool wait_closed(ClientId id, Millis timeout);
    bool is_connected(ClientId id);
    std::string client_nick(ClientId id);
    std::optional<ClientId> client_by_nick(const std::string &nick);
    std::vector<std::string> lines(ClientId id); // every line it sent, without line ends
    size_t line_count(ClientId id);
    // The first line at index >= from that matches; its index in *index when given.
    std::optional<std::string> wait_line(ClientId id, const LineMatch &m, Millis timeout,
                                         size_t from = 0, size_t *index = nullptr);

    // Injection and faults, towards one socket client.
    void send_line(ClientId id, const std::string &line);   // adds "\r\n"
    void send_bytes(ClientId id, const std::string &bytes); // exactly these bytes
    void send_split(ClientId id, const std::string &line, size_t at, Millis gap);
    void stall(ClientId id, Millis duration); // hold all output, then send it at once
    void close_abruptly(ClientId id);         // no ERROR, just a closed socket
    void disconnect(ClientId id, Removal how, const std::string &reason,
                    const std::string &by = "Admin");
    void ping(ClientId id, const std::string &token);

    // Outages, towards every client.
    void drop_all_clients();            // every socket client's link closes, no ERROR
    void refuse_connections(int count); // the next count connections close at once
    size_t refused_connections();       // how many were closed so far
    bool wait_refused(size_t total, Millis timeout);
    void answer_pings(bool answer); // false: PINGs from clients get no PONG

    // Scripted users: in-process pseudo-clients that everybody else sees as real users.
    bool add_user(const std::string &nick, const std::string &user = "user",
                  const std::string &host = "scripted.quillwave.test",
                  const std::string &realname = "Scripted user");
    // Runs one IRC line as if the user had sent it ("JOIN #room", "PRIVMSG #room :hi").
    void user_command(const std::string &nick, const std::string &line);
    void user_join(const std::string &nick, const std::string &room);
    void user_part(const std::string &nick, const std::string &room, const std::string &why = "");
    void user_say(const std::string &nick, const std::string &target, const std::string &text);
    void user_notice(const std::string &nick, const std::string &target, const std::string &text);
    void user_action(const std::string &nick, const std::string &target, const std::string &text);
    void user_nick(const std::string &nick, const std::string &new_nick);
    void user_mode(const std::string &nick, const std::string &room, const std::string &modes);
    void user_kick(const std::string &nick, const std::string &room, const std::string &victim,
                   const std::string &reason);
    void user_topic(const std::string &nick, const std::string &room, const std::string &topic);
    void user_away(const std::string &nick, const std::string &reason); // empty: back
    void user_quit(const std::string &nick, const std::string &message);
    void remove_user(const std::string &nick, Removal how, const std::string &reason,
                     const std::string &by = "Admin");
    std::vector<std::string> user_inbox(const std::string &nick);
    bool user_online(const std::string &nick);

    // Services.
    void set_services_online(bool online);
    // CAP NEW / CAP DEL to every client that asked with CAP LS 302.
    void cap_new(const std::string &offer);
    void cap_del(const std::string &name);
    // Registrations from now on end this way instead of the welcome: a numeric reply with
    // its text ("465 :You are banned from this server"), "ERROR" (the link is closed with
    // an ERROR line), "silence" (no reply at all), or "" (welcomed again).
    void refuse_registrations(const std::string &how);
    void system_notice(const std::string &nick, const std::string &text); // empty nick: all
    void server_mode(const std::string &room, const std::string &modes);  // as ChanServ

    // Presets.
    void register_nick(const std::string &nick, const std::string &password,
                       const std::string &email);
    bool nick_password(const std::string &nick, std::string *password, std::string *email);
    void register_room(const std::string &room, const std::string &founder);
    void set_access(const std::string &room, const std::string &account, AccessLevel level);
    void add_smartban(const std::string &room, const SmartBan &ban);
    std::vector<SmartBan> smartbans(const std::string &room);
    void set_topic(const std::string &room, const std::string &topic, const std::string &setter);

    // Bulk, for benchmarks: scripted members <prefix>1..<prefix>n joined silently (only socket
    // members see the joins) and rooms <prefix>1..<prefix>n that stay when empty.
    void populate_room(const std::string &room, size_t n, const std::string &nick_prefix);
    void create_rooms(size_t n, const std::string &prefix, size_t members_each);

  private:
    struct Runner;
    std::unique_ptr<Network> net_;
    std::unique_ptr<Runner> runner_;
};

} // namespace testnet
