/*
 * Checks reading the sts capability from a capability list, looking up and storing remembered
 * policies, and how a connection reacts when the capability is offered over plaintext. Remembered
 * policies are strings of host, port and expiry in seconds, kept in a plain list.
 */
#include "irc/sts.h"

#include "irc/connection.h"

#include <gtest/gtest.h>

TEST(Sts, TheCapabilityIsReadFromTheList)
{
    struct Case {
        const char *caps;
        bool present;
        int port;
        int64_t duration;
    };
    // Traced from the rows: the name matches in any case and only as a whole word, a leading colon
    // is allowed, and unknown keys such as preload are ignored. A missing or invalid port reads as
    // 0 and a missing or negative duration as -1, while the policy itself still counts as present.
    const Case cases[] = {
        {"multi-prefix sts=port=6697,duration=300 sasl", true, 6697, 300},
        {":sts=duration=86400,port=6697", true, 6697, 86400},
        {"STS=port=6697", true, 6697, -1},
        {"sts=duration=0", true, 0, 0},
        {"sts=port=0,duration=10", true, 0, 10},
        {"sts=port=70000,duration=10", true, 0, 10},
        {"sts=port=66a,duration=-5", true, 0, -1},
        {"sts=port=6697,duration=60,preload", true, 6697, 60},
        {"multi-prefix sasl=PLAIN,EXTERNAL", false, 0, 0},
        {"xsts=port=1 stsx", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caps);
        const auto policy = sts_from_cap_list(c.caps);
        ASSERT_EQ(policy.has_value(), c.present);
        if (!policy)
            continue;
        EXPECT_EQ(policy->port, c.port);
        EXPECT_EQ(policy->duration, c.duration);
    }
}

TEST(Sts, RememberedPoliciesHoldUntilTheirExpiryForTheirHostOnly)
{
    // Each entry is "host port expiry". A policy holds while now is below its expiry, so now 1000
    // against expiry 1000 gives nothing. Entries with a non-numeric port or missing fields never
    // match.
    std::list<std::string> policies = {"irc.example.org 6697 1000", "old.example.org 6697 10",
                                       "broken.example.org x 5000", "lonely"};
    struct Case {
        const char *host;
        int64_t now;
        std::optional<int> port;
    };
    const Case cases[] = {
        {"irc.example.org", 999, 6697}, {"IRC.Example.org", 0, 6697},
        {"irc.example.org", 1000, {}},  {"old.example.org", 5, 6697},
        {"old.example.org", 11, {}},    {"broken.example.org", 0, {}},
        {"other.example.org", 0, {}},   {"lonely", 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.host) + " at " + std::to_string(c.now));
        EXPECT_EQ(sts_port_for(policies, c.host, c.now), c.port);
    }
    // Remembering a host already listed, in whatever case, replaces its entry instead of adding
    // one, so the list stays at four.
    sts_remember(policies, "Irc.Example.org", 7000, 5000);
    EXPECT_EQ(sts_port_for(policies, "irc.example.org", 2000), 7000);
    EXPECT_EQ(policies.size(), 4u);
}

// Over plaintext only an offer that names a port moves the login; the connection then
// ends without telling the user anything.
TEST(Sts, APlaintextOfferWithAPortEndsTheConnectionForTls)
{
    struct Case {
        const char *value;
        int upgrade_port; // 0: the offer is only kept
    };
    const Case cases[] = {
        {"port=6697,duration=300", 6697},
        {"port=7000", 7000},
        {"duration=300", 0},
        {"port=0", 0},
        {"port=70000", 0},
        {"port=x", 0},
        {"", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        Connection conn;
        EXPECT_EQ(sts_offered(&conn, nullptr, c.value), c.upgrade_port != 0);
        EXPECT_EQ(conn.sts_upgrade_port, c.upgrade_port);
        // user_quit is set only when the connection is ended so that it can go to the TLS port.
        EXPECT_EQ(conn.user_quit, c.upgrade_port != 0 ? 1 : 0);
    }
}
