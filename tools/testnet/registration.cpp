// Registration (NICK, USER, the welcome burst and the MOTD), PING/PONG and leaving.
#include "commands.h"

namespace testnet
{

namespace
{

constexpr const char *VERSION = "quillwave-testnet-1.0";

void send_motd(Network &net, User &u)
{
    // With the MOTD option off, only 422 is sent.
    if (!net.opts.motd) {
        net_numeric(net, u, "422", ":MOTD File is missing");
        return;
    }
    net_numeric(net, u, "375", ":- " + net.opts.server_name + " Message of the Day -");
    for (const std::string &line : net.opts.motd_lines)
        net_numeric(net, u, "372", ":- " + line);
    net_numeric(net, u, "376", ":End of /MOTD command.");
}

// Finds the shared_ptr that owns u: through its connection for socket users, otherwise from the
// users map by folded nick. It may return null.
std::shared_ptr<User> shared_of(Network &net, User &u)
{
    if (u.conn)
        return u.conn->user;
    auto it = net.users.find(irc_fold(u.nick));
    return it != net.users.end() ? it->second : nullptr;
}

bool nick_change_refused(Network &net, User &u)
{
    for (const std::string &r : u.rooms) {
        Room *room = net_find_room(net, r);
        // A +N room blocks the change unless the user's member level is at least 2. The first such
        // room is named in 447.
        if (room && room->flags.find('N') != std::string::npos && member_level(*room, u) < 2) {
            net_numeric(net, u, "447", ":Can not change nickname while on " + room->name + " (+N)");
            return true;
        }
    }
    return false;
}

} // namespace

// A registration the scripting API asked to refuse: true when it was refused.
bool refuse_registration(Network &net, User &u)
{
    const std::string &how = net.registration_refusal;
    if (how.empty())
        return false;
    if (how == "silence")
        return true;
    if (how == "ERROR") {
        net_end_user(net, u, Removal::Banned, "not welcome here", "");
        return true;
    }
    // "431 :No nickname given": the code, then what follows the target.
    const std::string::size_type space = how.find(' ');
    // "465 :You are banned" splits into code "465" and text ":You are banned". With no space, the
    // whole string is the code and the text is empty.
    net_numeric(net, u, how.substr(0, space).c_str(),
                space == std::string::npos ? "" : how.substr(space + 1));
    return true;
}

void send_welcome(Network &net, User &u)
{
    // The welcome waits while CAP negotiation is pending.
    if (u.cap_waiting)
        return;
    if (refuse_registration(net, u))
        return;
    const std::string &server = net.opts.server_name;
    // The count is taken before net_user_registered runs.
    size_t count = net.users.size();
    net_numeric(net, u, "001", ":Welcome to the Quillwave IRC Network " + user_prefix(u));
    net_numeric(net, u, "002",
                std::string(":Your host is ") + server + ", running version " + VERSION);
    net_numeric(net, u, "003", ":This server was created " + format_date(net.started));
    net_numeric(net, u, "004",
                server + " " + VERSION + " iorwxzZ bceafhijklmnopqrstuvzACGIKLMNOQRSTVXYZ");
    net_numeric(net, u, "005",
                "CHANTYPES=# PREFIX=(qaohv)~&@%+ CHANMODES=beI,kfL,lj,cimnprstuzACGKMNOQRSTVXYZ "
                "NETWORK=Quillwave NICKLEN=30 CHANNELLEN=32 TOPICLEN=307 MODES=12 WATCH=" +
                    std::to_string(net.opts.watch_limit) + " :are supported by this server");
    net_numeric(net, u, "251",
                ":There are " + std::to_string(count) + " users and 0 invisible on 1 servers");
    // The reported maximum is max_users_seen + 1.
    std::string counts = std::to_string(count) + " " + std::to_string(net.max_users_seen + 1);
    net_numeric(net, u, "265",
                counts + " :Current local users " + std::to_string(count) + ", max " +
                    std::to_string(net.max_users_seen + 1));
    net_numeric(net, u, "266",
                counts + " :Current global users " + std::to_string(count) + ", max " +
                    std::to_string(net.max_users_seen + 1));
    send_motd(net, u);
    // Comes after the numerics and the MOTD and before nickserv_greet, whose check on u.registered
    // needs it.
    net_user_registered(net, u);
    nickserv_greet(net, u);
}

void cmd_nick(Network &net, User &u, const Message &m)
{
    const std::string &nick = m.arg(0);
    if (nick.empty()) {
        net_numeric(net, u, "431", ":No nickname given");
        return;
    }
    if (!nick_is_valid(nick)) {
        net_numeric(net, u, "432", nick + " :Erroneous Nickname");
        return;
    }
    // Only an identical nick is ignored. A change of case goes on, because the holder is this same
    // user.
    if (nick == u.nick)
        return;
    User *holder = net_find_user(net, nick);
    if (holder && holder != &u) {
        net_numeric(net, u, "433", nick + " :Nickname is already in use.");
        return;
    }
    // Before registration the map entry just moves to the new key. A non-empty realname means USER
    // has come, since cmd_user always sets it.
    if (!u.registered) {
        auto self = shared_of(net, u);
        if (!u.nick.empty())
            net.users.erase(irc_fold(u.nick));
        u.nick = nick;
        net.users[irc_fold(nick)] = self;
        if (!u.realname.empty()) // USER came first
            send_welcome(net, u);
        return;
    }
    if (nick_change_refused(net, u))
        return;
    // Broadcast with the old prefix before renaming, so the others see who changed.
    net_common_broadcast(net, u, ":" + user_prefix(u) + " NICK :" + nick, true);
    net_rename_user(net, u, nick);
    nickserv_greet(net, u);
}

void cmd_user(Network &net, User &u, const Message &m)
{
    if (u.registered) {
        net_numeric(net, u, "462", ":You may not reregister");
        return;
    }
    // Keeps the first 10 characters and replaces any that are not letters, digits, '-', '_' or '.'
    // with '_', so "jo hn!" becomes "jo_hn_".
    std::string user = m.arg(0).substr(0, 10);
    for (char &c : user) {
        if (!g_ascii_isalnum(c) && c != '-' && c != '_' && c != '.')
            c = '_';
    }
    u.user = user.empty() ? "user" : user;
    u.realname = m.arg(3).empty() ? "-" : m.arg(3).substr(0, 50);
    if (!u.nick.empty())
        send_welcome(net, u);
}

// PASS is accepted and ignored.
void cmd_pass(Network &, User &, const Message &) {}

void cmd_ping(Network &net, User &u, const Message &m)
{
    // When answer_pings is false, pings get no reply, which lets tests simulate an unresponsive
    // server.
    if (!net.answer_pings)
        return;
    net_send(net, u,
             ":" + net.opts.server_name + " PONG " + net.opts.server_name + " :" + m.arg(0));
}

void cmd_pong(Network &, User &u, const Message &)
{
    if (u.conn)
        u.conn->ping_sent = false;
}

void cmd_motd(Network &net, User &u, const Message &)
{
    send_motd(net, u);
}

void cmd_quit(Network &net, User &u, const Message &m)
{
    net_end_user(net, u, Removal::Quit, m.arg(0), "");
}

// Quit with "bye" gives "Quit: bye". Other returns the reason unchanged.
std::string removal_text(Network &net, Removal how, const std::string &reason,
                         const std::string &by)
{
    switch (how) {
    case Removal::Quit:
        return "Quit: " + reason;
    case Removal::Removed:
        return "[" + net.opts.server_name + "] Local kill by " + by + " (" + reason + ")";
    case Removal::Killed:
        return "Killed (" + by + " (" + reason + "))";
    case Removal::Banned:
        return "User has been banned from Quillwave (" + reason + ")";
    case Removal::ZLined:
        return "Z:lined (" + reason + ")";
    case Removal::Throttled:
        return "Throttled: " + reason;
    case Removal::Other:
        break;
    }
    return reason;
}

void net_end_user(Network &net, User &u, Removal how, const std::string &reason,
                  const std::string &by)
{
    std::string text = removal_text(net, how, reason, by);
    // keep holds a reference so u stays alive through net_remove_user.
    auto keep = shared_of(net, u); // the record outlives its removal from the maps
    // The ERROR line is sent only to a connection not already closing. The graceful close writes
    // it before the socket shuts.
    if (u.conn && !u.conn->closing && !u.conn->closed) {
        net_send(net, u, "ERROR :Closing Link: " + u.nick + "[" + u.host + "] (" + text + ")");
        io_close(net, *u.conn, true);
    }
    net_remove_user(net, u, text);
}

} // namespace testnet
