// The command table: which handler runs a client line, and the checks every command shares.
#include "commands.h"

namespace testnet
{

namespace
{

using Handler = void (*)(Network &, User &, const Message &);

// One routing entry: the upper-case command word it matches, its handler, and the fewest
// parameters a line must carry before the handler runs; a shorter line gets 461 instead.
struct CommandRow {
    const char *name;
    Handler handler;
    size_t min_params;
    bool before_registration; // usable before NICK and USER are complete
};

// Searched in order by exact name. NS and NICKSERV share a handler, as do CS and CHANSERV, and a
// min_params of 0 leaves any parameter check to the handler.
const CommandRow COMMANDS[] = {
    {"NICK", cmd_nick, 0, true},      {"USER", cmd_user, 4, true},
    {"PASS", cmd_pass, 1, true},      {"CAP", cmd_cap, 1, true},
    {"AUTHENTICATE", cmd_authenticate, 1, true},
    {"PING", cmd_ping, 1, true},      {"PONG", cmd_pong, 0, true},
    {"QUIT", cmd_quit, 0, true},      {"MOTD", cmd_motd, 0, false},
    {"JOIN", cmd_join, 1, false},     {"PART", cmd_part, 1, false},
    {"KICK", cmd_kick, 2, false},     {"TOPIC", cmd_topic, 1, false},
    {"NAMES", cmd_names, 0, false},   {"LIST", cmd_list, 0, false},
    {"INVITE", cmd_invite, 2, false}, {"PRIVMSG", cmd_privmsg, 0, false},
    {"NOTICE", cmd_notice, 0, false}, {"MODE", cmd_mode, 1, false},
    {"AWAY", cmd_away, 0, false},     {"WHOIS", cmd_whois, 1, false},
    {"ISON", cmd_ison, 1, false},     {"WATCH", cmd_watch, 0, false},
    {"WHO", cmd_who, 0, false},       {"USERHOST", cmd_userhost, 1, false},
    {"NS", cmd_nickserv, 0, false},   {"NICKSERV", cmd_nickserv, 0, false},
    {"CS", cmd_chanserv, 0, false},   {"CHANSERV", cmd_chanserv, 0, false},
};

} // namespace

void dispatch_line(Network &net, User &u, const std::string &line)
{
    Message m;
    if (!parse_message(line, &m))
        return;
    // Any line that parses counts as activity, even one refused below.
    u.last_active = now_seconds();
    for (const CommandRow &row : COMMANDS) {
        if (m.command != row.name)
            continue;
        // Checked before the parameter count, so an unregistered client sending JOIN with no
        // channel gets 451, not 461.
        if (!u.registered && !row.before_registration) {
            net_numeric(net, u, "451", ":You have not registered");
            return;
        }
        if (m.params.size() < row.min_params) {
            net_numeric(net, u, "461", m.command + " :Not enough parameters");
            return;
        }
        row.handler(net, u, m);
        return;
    }
    // Unknown commands from unregistered clients get no reply at all.
    if (u.registered)
        net_numeric(net, u, "421", m.command + " :Unknown command");
}

} // namespace testnet
