// The scripting API: starting and stopping the server thread, and every call a test makes.
#include "testnet.h"

#include <regex>
#include <thread>

#include "certs.h"
#include "commands.h"
#include "io.h"

namespace testnet
{

// State of the server thread. port and tls_port hold the bound ports after start; tls_port stays
// -1 when there is no TLS listener.
struct Testnet::Runner {
    GMainLoop *loop = nullptr;
    std::thread thread;
    int port = 0;
    int tls_port = -1;
    std::string tls_cert; // what TLS clients are shown now
    bool running = false;
};

namespace
{

using Lock = std::unique_lock<std::mutex>;

// Finds open and closed connections alike, so logs and wire bytes stay readable after a close.
Connection *connection_of(Network &net, ClientId id)
{
    auto it = net.connections.find(id);
    return it == net.connections.end() ? nullptr : it->second.get();
}

// Returns only connections that are neither closed nor closing; sends, stalls and disconnects
// ignore the rest.
Connection *open_connection(Network &net, ClientId id)
{
    Connection *c = connection_of(net, id);
    return (c && !c->closed && !c->closing) ? c : nullptr;
}

// Restricts these calls to users of kind Scripted, so socket clients and services are neither
// driven nor read through them.
User *scripted(Network &net, const std::string &nick)
{
    User *u = net_find_user(net, nick);
    return (u && u->kind == UserKind::Scripted) ? u : nullptr;
}

// Appends to the output queue and flushes right away, while the caller still holds the lock.
void queue_bytes(Network &net, Connection &c, const std::string &bytes)
{
    c.outq += bytes;
    io_flush(net, c);
}

} // namespace

LineMatch LineMatch::prefix(const std::string &p)
{
    // True when the line starts with p; a line shorter than p never matches.
    return {[p](const std::string &l) { return l.compare(0, p.size(), p) == 0; }, "prefix " + p};
}

LineMatch LineMatch::equals(const std::string &s)
{
    return {[s](const std::string &l) { return l == s; }, "equals " + s};
}

LineMatch LineMatch::contains(const std::string &s)
{
    return {[s](const std::string &l) { return l.find(s) != std::string::npos; }, "contains " + s};
}

LineMatch LineMatch::regex(const std::string &re)
{
    // The pattern is compiled once and shared, so copies of the matcher don't recompile it. An
    // invalid pattern throws std::regex_error here, when the matcher is built.
    auto compiled = std::make_shared<std::regex>(re);
    return {[compiled](const std::string &l) { return std::regex_search(l, *compiled); },
            "regex " + re};
}

Testnet::Testnet(Options opts) : net_(new Network(opts)), runner_(new Runner) {}

Testnet::~Testnet()
{
    // The loop thread is stopped before members are destroyed, so it never runs against freed
    // state.
    stop();
}

bool Testnet::start(std::string *error)
{
    // Calling start again while running changes nothing and reports success. Ports are bound
    // before the thread starts, so port() is valid as soon as start returns true.
    if (runner_->running)
        return true;
    net_->context = g_main_context_new();
    net_->started = now_seconds();
    // The plain listener comes first. TLS is set up only if that succeeded and a TLS port was
    // requested, and a certificate is generated when none is configured.
    bool listening = io_listen(*net_, net_->opts.port, false, &runner_->port, error);
    if (listening && net_->opts.tls_port >= 0) {
        Pem identity{net_->opts.tls_cert, net_->opts.tls_key};
        if (identity.cert.empty())
            identity = make_certificate(CertRequest{});
        listening = io_set_tls_identity(*net_, identity.cert, identity.key);
        if (!listening && error)
            *error = "the TLS certificate or key cannot be used";
        listening =
            listening && io_listen(*net_, net_->opts.tls_port, true, &runner_->tls_port, error);
        if (listening) {
            runner_->tls_cert = identity.cert;
            net_->tls_port = runner_->tls_port;
        }
    }
    // Any failure undoes the listeners and the context, so start can be tried again.
    if (!listening) {
        io_shutdown(*net_);
        g_main_context_unref(net_->context);
        net_->context = nullptr;
        return false;
    }
    {
        // Services and the bot are set up under the mutex, like every other change to the network
        // state.
        Lock lock(net_->mu);
        if (net_->opts.services)
            services_set_online(*net_, true);
        quillbot_start(*net_);
    }
    io_start_timers(*net_);
    runner_->loop = g_main_loop_new(net_->context, FALSE);
    runner_->running = true;
    // The context is pushed as this thread's default while the loop runs, and popped once the loop
    // returns.
    runner_->thread = std::thread([this] {
        g_main_context_push_thread_default(net_->context);
        g_main_loop_run(runner_->loop);
        g_main_context_pop_thread_default(net_->context);
    });
    return true;
}

void Testnet::stop()
{
    if (!runner_->running)
        return;
    // Quit from inside the loop: a quit that comes before g_main_loop_run() starts is lost.
    GSource *quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop *>(loop));
            return G_SOURCE_REMOVE;
        },
        runner_->loop, nullptr);
    // High priority makes the quit run ahead of pending I/O and timer sources.
    g_source_set_priority(quit, G_PRIORITY_HIGH);
    g_source_attach(quit, net_->context);
    g_source_unref(quit);
    // After the join, the loop thread is gone, so the cleanup below can't race with it.
    runner_->thread.join();
    runner_->running = false;
    {
        Lock lock(net_->mu);
        io_shutdown(*net_);
        net_->users.clear();
        net_->rooms.clear();
        net_->watchers.clear();
        // Blocked wait_* calls wake and re-check their predicates against the emptied state.
        net_->changed.notify_all();
    }
    // Sources still attached (timers, the listener) go with the context.
    g_main_loop_unref(runner_->loop);
    runner_->loop = nullptr;
    g_main_context_unref(net_->context);
    net_->context = nullptr;
}

int Testnet::port() const
{
    return runner_->port;
}

int Testnet::tls_port() const
{
    return runner_->tls_port;
}

std::string Testnet::tls_certificate()
{
    // Read under the mutex because set_tls_identity may replace it from another thread.
    Lock lock(net_->mu);
    return runner_->tls_cert;
}

bool Testnet::set_tls_identity(const std::string &cert, const std::string &key)
{
    Lock lock(net_->mu);
    if (!io_set_tls_identity(*net_, cert, key))
        return false;
    runner_->tls_cert = cert;
    return true;
}

std::string Testnet::wire_bytes(ClientId id)
{
    Lock lock(net_->mu);
    auto it = net_->connections.find(id);
    // Unknown ids give an empty string; closed connections still return what they recorded.
    return it == net_->connections.end() ? "" : it->second->wire;
}

std::optional<ClientId> Testnet::wait_client(Millis timeout)
{
    Lock lock(net_->mu);
    std::optional<ClientId> found;
    // Each connection is handed out once. The first one not yet handed out, in map order, is
    // marked and returned; nullopt means the timeout passed.
    net_->changed.wait_for(lock, timeout, [&] {
        for (auto &entry : net_->connections) {
            if (!entry.second->handed_out) {
                entry.second->handed_out = true;
                found = entry.first;
                return true;
            }
        }
        return false;
    });
    return found;
}

bool Testnet::wait_registered(ClientId id, Millis timeout)
{
    Lock lock(net_->mu);
    // True once the connection's user is registered. False on timeout, including when the id never
    // appears.
    return net_->changed.wait_for(lock, timeout, [&] {
        Connection *c = connection_of(*net_, id);
        return c && c->user->registered;
    });
}

bool Testnet::wait_closed(ClientId id, Millis timeout)
{
    Lock lock(net_->mu);
    // An unknown or removed id counts as closed, so this returns true at once for ids that are
    // gone.
    return net_->changed.wait_for(lock, timeout, [&] {
        Connection *c = connection_of(*net_, id);
        return !c || c->closed;
    });
}

bool Testnet::is_connected(ClientId id)
{
    Lock lock(net_->mu);
    return open_connection(*net_, id) != nullptr;
}

std::string Testnet::client_nick(ClientId id)
{
    Lock lock(net_->mu);
    Connection *c = connection_of(*net_, id);
    return c ? c->user->nick : "";
}

std::optional<ClientId> Testnet::client_by_nick(const std::string &nick)
{
    Lock lock(net_->mu);
    User *u = net_find_user(*net_, nick);
    if (u && u->conn)
        return u->conn->id;
    return std::nullopt;
}

std::vector<std::string> Testnet::lines(ClientId id)
{
    Lock lock(net_->mu);
    Connection *c = connection_of(*net_, id);
    // The log is returned by value, so the caller can read it without the lock.
    return c ? c->log : std::vector<std::string>{};
}

size_t Testnet::line_count(ClientId id)
{
    Lock lock(net_->mu);
    Connection *c = connection_of(*net_, id);
    return c ? c->log.size() : 0;
}

std::optional<std::string> Testnet::wait_line(ClientId id, const LineMatch &m, Millis timeout,
                                              size_t from, size_t *index)
{
    Lock lock(net_->mu);
    std::optional<std::string> found;
    // from lets a caller skip lines already seen, and index receives the match position, so
    // index+1 works as the next from. next survives wakeups, so each line is tested only once.
    size_t next = from;
    net_->changed.wait_for(lock, timeout, [&] {
        Connection *c = connection_of(*net_, id);
        // A missing connection keeps the wait going until the timeout.
        if (!c)
            return false;
        for (; next < c->log.size(); next++) {
            if (m.test(c->log[next])) {
                found = c->log[next];
                if (index)
                    *index = next;
                return true;
            }
        }
        return c->closed; // nothing more can come
    });
    return found;
}

void Testnet::send_line(ClientId id, const std::string &line)
{
    send_bytes(id, line + "\r\n");
}

void Testnet::send_bytes(ClientId id, const std::string &bytes)
{
    Lock lock(net_->mu);
    if (Connection *c = open_connection(*net_, id))
        queue_bytes(*net_, *c, bytes);
}

// Example: "PING x" with at 3 queues "PIN", holds the connection, then queues "G x\r\n". An at
// past the end is clamped, so everything goes in the first part. gap is in milliseconds while the
// hold deadline is monotonic microseconds, hence the *1000.
void Testnet::send_split(ClientId id, const std::string &line, size_t at, Millis gap)
{
    Lock lock(net_->mu);
    Connection *c = open_connection(*net_, id);
    if (!c)
        return;
    std::string whole = line + "\r\n";
    at = std::min(at, whole.size());
    queue_bytes(*net_, *c, whole.substr(0, at));
    io_hold(*net_, *c, g_get_monotonic_time() + gap.count() * 1000);
    queue_bytes(*net_, *c, whole.substr(at));
}

void Testnet::stall(ClientId id, Millis duration)
{
    Lock lock(net_->mu);
    if (Connection *c = open_connection(*net_, id))
        io_hold(*net_, *c, g_get_monotonic_time() + duration.count() * 1000);
}

void Testnet::close_abruptly(ClientId id)
{
    Lock lock(net_->mu);
    if (Connection *c = open_connection(*net_, id))
        io_close(*net_, *c, false);
}

// Pointers are collected first, so no connection is closed while the map is being walked.
void Testnet::drop_all_clients()
{
    Lock lock(net_->mu);
    std::vector<Connection *> open;
    for (auto &entry : net_->connections)
        if (Connection *c = open_connection(*net_, entry.first))
            open.push_back(c);
    for (Connection *c : open)
        io_close(*net_, *c, false);
}

void Testnet::refuse_connections(int count)
{
    Lock lock(net_->mu);
    // Only a count is stored here. refused_total keeps a running total, which wait_refused
    // compares against.
    net_->refuse_next_connections = count;
}

size_t Testnet::refused_connections()
{
    Lock lock(net_->mu);
    return net_->refused_total;
}

bool Testnet::wait_refused(size_t total, Millis timeout)
{
    Lock lock(net_->mu);
    return net_->changed.wait_for(lock, timeout, [&] { return net_->refused_total >= total; });
}

void Testnet::answer_pings(bool answer)
{
    Lock lock(net_->mu);
    net_->answer_pings = answer;
}

void Testnet::refuse_registrations(const std::string &how)
{
    Lock lock(net_->mu);
    net_->registration_refusal = how;
}

void Testnet::disconnect(ClientId id, Removal how, const std::string &reason, const std::string &by)
{
    Lock lock(net_->mu);
    // Removal goes through net_end_user with the given kind, reason and actor, rather than simply
    // closing the socket.
    if (Connection *c = open_connection(*net_, id))
        net_end_user(*net_, *c->user, how, reason, by);
}

void Testnet::ping(ClientId id, const std::string &token)
{
    send_line(id, "PING :" + token);
}

bool Testnet::add_user(const std::string &nick, const std::string &user, const std::string &host,
                       const std::string &realname)
{
    Lock lock(net_->mu);
    // Fails on an invalid nick or one already in use by any user.
    if (!nick_is_valid(nick) || net_find_user(*net_, nick))
        return false;
    // Set the identity before the user counts as online, so WATCH sees the right host.
    auto u = std::make_shared<User>();
    u->nick = nick;
    u->user = user;
    u->host = host;
    u->realname = realname;
    u->kind = UserKind::Scripted;
    // Lines sent to this user are kept in inbox, capped by the scripted_inbox option.
    u->inbox_limit = net_->opts.scripted_inbox;
    u->signon = u->last_active = now_seconds();
    net_->users[irc_fold(nick)] = u;
    net_user_registered(*net_, *u);
    return true;
}

void Testnet::user_command(const std::string &nick, const std::string &line)
{
    Lock lock(net_->mu);
    // The line runs through the same dispatcher as client input, under the mutex. Unknown or
    // non-scripted nicks are ignored.
    if (User *u = scripted(*net_, nick))
        dispatch_line(*net_, *u, line);
}

void Testnet::user_join(const std::string &nick, const std::string &room)
{
    user_command(nick, "JOIN " + room);
}

void Testnet::user_part(const std::string &nick, const std::string &room, const std::string &why)
{
    user_command(nick, "PART " + room + (why.empty() ? "" : " :" + why));
}

void Testnet::user_say(const std::string &nick, const std::string &target, const std::string &text)
{
    user_command(nick, "PRIVMSG " + target + " :" + text);
}

void Testnet::user_notice(const std::string &nick, const std::string &target,
                          const std::string &text)
{
    user_command(nick, "NOTICE " + target + " :" + text);
}

void Testnet::user_action(const std::string &nick, const std::string &target,
                          const std::string &text)
{
    // CTCP ACTION: the \001 bytes delimit "ACTION text" inside an ordinary PRIVMSG.
    user_say(nick, target, "\001ACTION " + text + "\001");
}

void Testnet::user_nick(const std::string &nick, const std::string &new_nick)
{
    user_command(nick, "NICK " + new_nick);
}

void Testnet::user_mode(const std::string &nick, const std::string &room, const std::string &modes)
{
    user_command(nick, "MODE " + room + " " + modes);
}

void Testnet::user_kick(const std::string &nick, const std::string &room, const std::string &victim,
                        const std::string &reason)
{
    user_command(nick, "KICK " + room + " " + victim + " :" + reason);
}

void Testnet::user_topic(const std::string &nick, const std::string &room, const std::string &topic)
{
    user_command(nick, "TOPIC " + room + " :" + topic);
}

void Testnet::user_away(const std::string &nick, const std::string &reason)
{
    user_command(nick, reason.empty() ? "AWAY" : "AWAY :" + reason);
}

void Testnet::user_quit(const std::string &nick, const std::string &message)
{
    user_command(nick, "QUIT :" + message);
}

void Testnet::remove_user(const std::string &nick, Removal how, const std::string &reason,
                          const std::string &by)
{
    Lock lock(net_->mu);
    // Services can't be removed this way; set_services_online takes them away.
    if (User *u = net_find_user(*net_, nick); u && u->kind != UserKind::Service)
        net_end_user(*net_, *u, how, reason, by);
}

std::vector<std::string> Testnet::user_inbox(const std::string &nick)
{
    Lock lock(net_->mu);
    User *u = scripted(*net_, nick);
    // The inbox is copied into a vector; non-scripted nicks give an empty list.
    return u ? std::vector<std::string>(u->inbox.begin(), u->inbox.end())
             : std::vector<std::string>{};
}

bool Testnet::user_online(const std::string &nick)
{
    Lock lock(net_->mu);
    User *u = net_find_user(*net_, nick);
    // Any kind of user counts, but only once registered.
    return u && u->registered;
}

void Testnet::cap_new(const std::string &offer)
{
    Lock lock(net_->mu);
    cap_offer(*net_, offer, true);
}

void Testnet::cap_del(const std::string &name)
{
    Lock lock(net_->mu);
    cap_offer(*net_, name, false);
}

void Testnet::set_services_online(bool online)
{
    Lock lock(net_->mu);
    services_set_online(*net_, online);
}

void Testnet::system_notice(const std::string &nick, const std::string &text)
{
    Lock lock(net_->mu);
    // A named user gets the notice only if they exist. An empty nick sends it to every registered
    // non-service user, always from the announcer.
    if (!nick.empty()) {
        if (User *u = net_find_user(*net_, nick))
            services_system_notice(*net_, *u, text);
        return;
    }
    for (auto &entry : net_->users) {
        if (entry.second->registered && entry.second->kind != UserKind::Service)
            services_system_notice(*net_, *entry.second, text);
    }
}

void Testnet::server_mode(const std::string &room, const std::string &modes)
{
    Lock lock(net_->mu);
    Room *r = net_find_room(*net_, room);
    User *cs = net_find_user(*net_, CHANSERV);
    // Modes are credited to ChanServ's full prefix when it is present, otherwise to the server
    // name. Unknown rooms are ignored.
    std::string setter = cs ? user_prefix(*cs) : net_->opts.server_name;
    if (r)
        apply_room_modes_as(*net_, setter, *r, split_words(modes));
}

void Testnet::register_nick(const std::string &nick, const std::string &password,
                            const std::string &email)
{
    Lock lock(net_->mu);
    // Replaces any account under the folded nick, stamping the current time.
    net_->accounts[irc_fold(nick)] = NickAccount{nick, password, email, now_seconds()};
}

bool Testnet::nick_password(const std::string &nick, std::string *password, std::string *email)
{
    Lock lock(net_->mu);
    auto it = net_->accounts.find(irc_fold(nick));
    if (it == net_->accounts.end())
        return false;
    if (password)
        *password = it->second.password;
    if (email)
        *email = it->second.email;
    return true;
}

void Testnet::register_room(const std::string &room, const std::string &founder)
{
    Lock lock(net_->mu);
    RoomRegistration &reg = net_->registrations[irc_fold(room)];
    reg.name = room;
    // The founder is stored folded. A live room gains the 'r' flag once. The registration also
    // makes later joins non-temporary, so they no longer get "q".
    reg.founder = irc_fold(founder);
    if (Room *r = net_find_room(*net_, room); r && r->flags.find('r') == std::string::npos)
        r->flags += 'r';
}

void Testnet::set_access(const std::string &room, const std::string &account, AccessLevel level)
{
    Lock lock(net_->mu);
    auto it = net_->registrations.find(irc_fold(room));
    if (it == net_->registrations.end())
        return;
    // Rooms without a registration are left alone. None removes the entry rather than storing it.
    if (level == AccessLevel::None)
        it->second.access.erase(irc_fold(account));
    else
        it->second.access[irc_fold(account)] = level;
}

void Testnet::add_smartban(const std::string &room, const SmartBan &ban)
{
    Lock lock(net_->mu);
    auto it = net_->registrations.find(irc_fold(room));
    if (it == net_->registrations.end())
        return;
    SmartBan b = ban;
    // A set_at of 0 is treated as unset and replaced with the current time.
    if (b.set_at == 0)
        b.set_at = now_seconds();
    it->second.smartbans.push_back(b);
}

std::vector<SmartBan> Testnet::smartbans(const std::string &room)
{
    Lock lock(net_->mu);
    auto it = net_->registrations.find(irc_fold(room));
    return it == net_->registrations.end() ? std::vector<SmartBan>{} : it->second.smartbans;
}

void Testnet::set_topic(const std::string &room, const std::string &topic,
                        const std::string &setter)
{
    Lock lock(net_->mu);
    Room &r = net_room_create(*net_, room);
    r.topic = topic;
    r.topic_setter = setter;
    r.topic_time = now_seconds();
    // Creates the room if needed, and marks an empty room permanent.
    if (r.members.empty())
        r.permanent = true;
}

void Testnet::populate_room(const std::string &room, size_t n, const std::string &nick_prefix)
{
    Lock lock(net_->mu);
    if (!room_name_is_valid(room))
        return;
    Room &r = net_room_create(*net_, room);
    r.permanent = true;
    // Bulk users are inserted directly, bypassing net_user_registered and join_one: they get no
    // ranks, and only socket clients already in the room see their JOINs. Existing nicks are
    // skipped, so repeated calls add only the missing ones.
    std::vector<User *> watchers_in_room;
    for (auto &m : r.members) {
        User *u = net_find_user(*net_, m.first);
        if (u && u->kind == UserKind::Socket)
            watchers_in_room.push_back(u);
    }
    for (size_t i = 1; i <= n; i++) {
        std::string nick = nick_prefix + std::to_string(i);
        if (net_find_user(*net_, nick))
            continue;
        auto u = std::make_shared<User>();
        u->nick = nick;
        u->host = "bulk.quillwave.test";
        u->realname = "Bulk user";
        u->kind = UserKind::Scripted;
        u->registered = true;
        u->signon = u->last_active = now_seconds();
        u->rooms.insert(irc_fold(room));
        net_->users[irc_fold(nick)] = u;
        r.members[irc_fold(nick)] = RoomMember{};
        for (User *w : watchers_in_room)
            net_send(*net_, *w, ":" + user_prefix(*u) + " JOIN :" + r.name);
    }
}

void Testnet::create_rooms(size_t n, const std::string &prefix, size_t members_each)
{
    // Example: prefix "r", n 2 and members_each 3 give #r1 and #r2, each with an announcer topic,
    // and members r1_1 to r1_3 and r2_1 to r2_3. Each room takes the lock separately, through
    // set_topic and populate_room.
    for (size_t i = 1; i <= n; i++) {
        std::string room = "#" + prefix + std::to_string(i);
        set_topic(room, "Topic of " + room, ANNOUNCER);
        if (members_each)
            populate_room(room, members_each, prefix + std::to_string(i) + "_");
    }
}

} // namespace testnet
