#include "irc/sts.h"

#include "irc/connection.h"
#include "irc/front_end.h"
#include "markup/text_helpers.h"

#include <cstdlib>
#include <sstream>

namespace
{

bool all_digits(const std::string &s)
{
    if (s.empty() || s.size() > 18)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

std::string host_of(const std::string &policy)
{
    return policy.substr(0, policy.find(' '));
}

} // namespace

std::optional<StsPolicy> sts_from_cap_list(const std::string &caps)
{
    std::istringstream words(caps);
    std::string word;
    while (words >> word) {
        if (!word.empty() && word[0] == ':')
            word.erase(0, 1);
        if (!ascii_equal(word.substr(0, 4), "sts="))
            continue;
        StsPolicy policy;
        std::istringstream keys(word.substr(4));
        std::string pair;
        while (std::getline(keys, pair, ',')) {
            const auto eq = pair.find('=');
            const std::string key = pair.substr(0, eq);
            const std::string value = eq == std::string::npos ? "" : pair.substr(eq + 1);
            if (ascii_equal(key, "port") && all_digits(value) && std::atoll(value.c_str()) > 0 &&
                std::atoll(value.c_str()) <= 65535)
                policy.port = std::atoi(value.c_str());
            else if (ascii_equal(key, "duration") && all_digits(value))
                policy.duration = std::atoll(value.c_str());
        }
        return policy;
    }
    return std::nullopt;
}

std::optional<int> sts_port_for(const std::list<std::string> &policies, const std::string &host,
                                int64_t now)
{
    for (const std::string &policy : policies) {
        std::istringstream fields(policy);
        std::string name;
        long long port = 0, expiry = 0;
        if (fields >> name >> port >> expiry && ascii_equal(name, host) && port > 0 &&
            port <= 65535 && expiry > now)
            return static_cast<int>(port);
    }
    return std::nullopt;
}

void sts_remember(std::list<std::string> &policies, const std::string &host, int port,
                  int64_t expiry)
{
    sts_forget(policies, host);
    policies.push_back(host + " " + std::to_string(port) + " " + std::to_string(expiry));
}

void sts_forget(std::list<std::string> &policies, const std::string &host)
{
    policies.remove_if([&](const std::string &p) { return ascii_equal(host_of(p), host); });
}

bool sts_offered(Connection *conn, IrcRef *ref, const std::string &value)
{
    const std::optional<StsPolicy> policy = sts_from_cap_list("sts=" + value);
    if (!policy)
        return false;
    if (!conn->tls) {
        // A plaintext offer only says where to go: its duration holds once TLS confirms it.
        if (policy->port <= 0)
            return false;
        conn->sts_upgrade_port = policy->port;
        // Nothing to tell the user: the secure connection follows at once.
        conn->user_quit = 1;
        return true;
    }
    // Without a duration the offer is no policy; one over a certificate that did not
    // verify proves nothing about who made it.
    if (policy->duration < 0 || !conn->tls_verified)
        return false;
    conn->sts_duration = policy->duration;
    ServerEvent *ev =
        new_server_event(EventKind::StsPolicy, conn, ref ? irc_ref_take(ref) : nullptr);
    ev->aux = conn->port;
    ev->text = std::to_string(policy->duration);
    irc_post_event(ev);
    return false;
}
