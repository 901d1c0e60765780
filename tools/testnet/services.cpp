// The network's pseudo-users: NickServ, ChanServ, the watched services nick and the
// announcement sender, and the "NS ..." / "CS ..." command aliases.
#include "commands.h"

namespace testnet
{

namespace
{

// This is the full set of pseudo-users that services_set_online adds or removes.
const char *const SERVICE_NICKS[] = {NICKSERV, CHANSERV, SERVICES_WATCH_NICK, ANNOUNCER};

// Rejoins every parameter, from the first onward, into the single command text handed to the
// service.
std::string joined_params(const Message &m)
{
    return join_words(m.params, 0);
}

// While services are down, the caller gets 440 naming the service, and the command is dropped.
bool services_reachable(Network &net, User &u, const char *service)
{
    if (net.services_online)
        return true;
    net_numeric(net, u, "440",
                std::string(service) + " :Services are currently down. Please try again later.");
    return false;
}

} // namespace

void services_set_online(Network &net, bool online)
{
    // Only a real change does anything, so repeated calls never add or remove twice. Going offline
    // removes only users of kind Service, so a client holding a service nick stays.
    if (online == net.services_online)
        return;
    net.services_online = online;
    for (const char *nick : SERVICE_NICKS) {
        User *present = net_find_user(net, nick);
        if (online && !present) {
            auto u = net_add_user(net, nick, UserKind::Service);
            u->user = "services";
            u->host = SERVICES_HOST;
            u->realname = "Quillwave services";
        } else if (!online && present && present->kind == UserKind::Service) {
            net_remove_user(net, *present, "Services shutting down");
        }
    }
}

void services_system_notice(Network &net, User &to, const std::string &text)
{
    net_notice_from(net, ANNOUNCER, to, text);
}

void cmd_nickserv(Network &net, User &u, const Message &m)
{
    if (services_reachable(net, u, NICKSERV))
        nickserv_command(net, u, joined_params(m));
}

void cmd_chanserv(Network &net, User &u, const Message &m)
{
    if (services_reachable(net, u, CHANSERV))
        chanserv_command(net, u, joined_params(m));
}

} // namespace testnet
