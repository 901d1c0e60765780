// Capability negotiation, SASL and what the capabilities change in the network's lines.
#include "net_test.h"

#include <glib.h>

#include <regex>

namespace testnet_test
{
namespace
{

// The capabilities the network offers, in the order its LS reply lists them. Only sasl carries a
// value, so a client that does not ask for version 302 must see no "=" at all.
const std::vector<std::string> ALL_CAPS = {"multi-prefix",   "server-time",   "away-notify",
                                           "account-notify", "extended-join", "sasl=PLAIN,EXTERNAL",
                                           "message-tags",   "cap-notify"};

// The fixture's network advertises ALL_CAPS. A test that needs other options stops the network and
// starts a new one itself.
class CapNet : public NetTest
{
  protected:
    // NetTest starts its network with these options, so every CapNet test begins with all of
    // ALL_CAPS on offer.
    testnet::Options options() override
    {
        testnet::Options o;
        o.caps = ALL_CAPS;
        return o;
    }

    // A client that asks for caps and ends the negotiation; registered on return.
    std::unique_ptr<RawClient> cap_user(const std::string &nick, const std::string &caps)
    {
        // The whole negotiation goes out in one write. The network completes registration only
        // after CAP END, so 376 (end of MOTD) arriving shows the client is registered. Draining
        // afterwards drops the welcome burst, so later waits see only new lines.
        auto c = std::make_unique<RawClient>(port);
        c->send("CAP LS 302\r\nNICK " + nick + "\r\nUSER " + nick + " x y :real " + nick +
                "\r\nCAP REQ :" + caps + "\r\nCAP END\r\n");
        EXPECT_TRUE(c->wait(numeric("376"))) << nick;
        c->drain(50ms);
        return c;
    }
};

TEST_F(CapNet, RegistrationWaitsForCapEnd)
{
    RawClient c(port);
    c.send("CAP LS 302\r\nNICK alice\r\nUSER alice x y :z\r\n");
    // Before registration the reply's target is "*", not the nick already sent.
    auto ls = c.wait_prefix(":irc.quillwave.test CAP * LS :");
    ASSERT_TRUE(ls);
    EXPECT_EQ(*ls, ":irc.quillwave.test CAP * LS :multi-prefix server-time away-notify "
                   "account-notify extended-join sasl=PLAIN,EXTERNAL message-tags cap-notify");
    // The 300 ms without 001 shows that an open negotiation holds registration back.
    EXPECT_FALSE(c.wait(numeric("001"), 300ms)) << "no welcome before CAP END";
    c.line("CAP REQ :multi-prefix server-time");
    EXPECT_TRUE(c.wait_contains("CAP alice ACK :multi-prefix server-time"));
    // A request naming one unknown capability is refused as a whole: server-time is NAKed along
    // with bogus, even though alone it would be granted.
    c.line("CAP REQ :server-time bogus");
    EXPECT_TRUE(c.wait_contains("CAP alice NAK :server-time bogus"));
    c.line("CAP END");
    EXPECT_TRUE(c.wait(numeric("001")));
}

TEST_F(CapNet, ListsWithoutVersionOrOverSeveralLines)
{
    RawClient old(port);
    old.line("CAP LS");
    auto names = old.wait_prefix(":irc.quillwave.test CAP * LS :");
    ASSERT_TRUE(names);
    // A bare "CAP LS" (no 302) gets names only, so even sasl appears without its
    // "=PLAIN,EXTERNAL".
    EXPECT_EQ(names->find('='), std::string::npos) << "values only for 302: " << *names;

    // Restarts with cap_ls_per_line = 3. The eight capabilities then split 3 + 3 + 2 over three
    // lines. The first two carry "*" to say more follows, and the last does not.
    net->stop();
    testnet::Options o;
    o.caps = ALL_CAPS;
    o.cap_ls_per_line = 3;
    net = std::make_unique<testnet::Testnet>(o);
    ASSERT_TRUE(net->start());
    // The new network may listen elsewhere, so the fixture's port is no longer the one to use.
    RawClient c(net->port());
    c.line("CAP LS 302");
    std::vector<std::string> lines;
    for (int i = 0; i < 3; ++i) {
        auto line = c.wait_contains(" CAP * LS ");
        ASSERT_TRUE(line);
        lines.push_back(*line);
    }
    EXPECT_NE(lines[0].find(" LS * :multi-prefix server-time away-notify"), std::string::npos);
    EXPECT_NE(lines[1].find(" LS * :"), std::string::npos);
    EXPECT_NE(lines[2].find(" LS :message-tags cap-notify"), std::string::npos);
}

// Every SASL outcome the network can give, by its options.
TEST(CapNetSasl, EachOutcome)
{
    // One SASL attempt. failure and external are fed into the network's options, and numerics
    // lists the replies expected, in order of arrival.
    struct Case {
        const char *name;
        std::string failure;  // Options::sasl_failure
        std::string external; // Options::sasl_external_account
        const char *mechanism;
        const char *password;
        std::vector<const char *> numerics; // in order
    } cases[] = {
        {"plain", "", "", "PLAIN", "sunflower", {"900", "903"}},
        {"wrong password", "", "", "PLAIN", "daisy", {"904"}},
        {"902", "902", "", "PLAIN", "sunflower", {"902"}},
        {"904", "904", "", "PLAIN", "sunflower", {"904"}},
        {"905", "905", "", "PLAIN", "sunflower", {"905"}},
        {"906", "906", "", "PLAIN", "sunflower", {"906"}},
        {"908", "908", "", "PLAIN", "sunflower", {"908", "904"}},
        {"external", "", "alice", "EXTERNAL", "", {"900", "903"}},
        {"external without a known certificate", "", "", "EXTERNAL", "", {"904"}},
        {"unknown mechanism", "", "", "GSSAPI", "", {"908", "904"}},
    };
    // Each case needs its own network, because the SASL failure and the EXTERNAL account are
    // options fixed when it starts.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testnet::Options o;
        o.caps = ALL_CAPS;
        o.sasl_failure = c.failure;
        o.sasl_external_account = c.external;
        testnet::Testnet net(o);
        ASSERT_TRUE(net.start());
        // alice's password is sunflower, which is why the "daisy" case ends in 904.
        net.register_nick("alice", "sunflower", "alice@example.org");
        RawClient client(net.port());
        client.send("CAP LS 302\r\nNICK alice\r\nUSER alice x y :z\r\nCAP REQ :sasl\r\n");
        ASSERT_TRUE(client.wait_contains("ACK :sasl"));
        client.line(std::string("AUTHENTICATE ") + c.mechanism);
        // GSSAPI is not advertised, so the network answers with 908 and 904 instead of
        // "AUTHENTICATE +". No payload is sent in that case.
        if (std::string(c.mechanism) != "GSSAPI") {
            ASSERT_TRUE(client.wait_prefix("AUTHENTICATE +"));
            // The PLAIN payload is authzid NUL authcid NUL password, base64-encoded. EXTERNAL
            // sends "+" (an empty response) instead.
            const std::string payload = std::string("alice") + '\0' + "alice" + '\0' + c.password;
            gchar *b64 =
                g_base64_encode(reinterpret_cast<const guchar *>(payload.data()), payload.size());
            client.line(std::string("AUTHENTICATE ") +
                        (std::string(c.mechanism) == "PLAIN" ? b64 : "+"));
            g_free(b64);
        }
        for (const char *code : c.numerics)
            EXPECT_TRUE(client.wait(numeric(code))) << code;
        // " 90" matches any of 900–908. After the expected numerics, no further SASL numeric may
        // arrive within 100 ms.
        const std::vector<std::string> rest = client.drain(100ms);
        for (const std::string &line : rest)
            EXPECT_EQ(line.find(" 90"), std::string::npos) << "one outcome only: " << line;
        // Even after a failed or aborted SASL attempt, CAP END must still lead to the welcome.
        client.line("CAP END");
        EXPECT_TRUE(client.wait(numeric("001")));
    }
}

TEST_F(CapNet, ServerTimeTagsEveryLineOfThoseWhoAsked)
{
    // Only alice asked for server-time; bob asked for nothing.
    auto timed = cap_user("alice", "server-time");
    auto plain = user("bob");
    join(*timed, "#lobby");
    join(*plain, "#lobby");
    // Drains bob's join, so the next wait finds the PRIVMSG rather than an earlier line.
    timed->drain(50ms);
    plain->line("PRIVMSG #lobby :hello");
    auto got = timed->wait_contains("PRIVMSG #lobby :hello");
    ASSERT_TRUE(got);
    // The tag is an ISO 8601 UTC time with exactly three digits of milliseconds, followed by the
    // usual untagged line.
    EXPECT_TRUE(std::regex_match(
        *got, std::regex("@time=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z "
                         ":bob!bob@127.0.0.1 PRIVMSG #lobby :hello")))
        << *got;
    timed->line("PRIVMSG #lobby :back");
    auto untagged = plain->wait_contains("PRIVMSG #lobby :back");
    ASSERT_TRUE(untagged);
    // rfind at position 0 checks a prefix: bob's copy must begin with the source, with no "@time="
    // tag in front.
    EXPECT_EQ(untagged->rfind(":alice!", 0), 0u) << *untagged;
}

TEST_F(CapNet, AwayAccountAndExtendedJoinReachThoseWhoAsked)
{
    net->register_nick("carol", "tulip", "carol@example.org");
    auto told = cap_user("alice", "away-notify account-notify extended-join");
    auto plain = user("bob");
    join(*told, "#lobby");
    join(*plain, "#lobby");
    auto carol = user("carol");
    carol->line("JOIN #lobby");
    auto join_line = told->wait_prefix(":carol!");
    ASSERT_TRUE(join_line);
    // extended-join appends the account ("*" while carol is not identified) and the real name. The
    // plain client keeps the classic "JOIN :#lobby" form.
    EXPECT_EQ(*join_line, ":carol!carol@127.0.0.1 JOIN #lobby * :Test user");
    auto plain_join = plain->wait_prefix(":carol!");
    ASSERT_TRUE(plain_join);
    EXPECT_EQ(*plain_join, ":carol!carol@127.0.0.1 JOIN :#lobby");

    carol->line("AWAY :out for lunch");
    auto away = told->wait_contains(" AWAY");
    ASSERT_TRUE(away);
    EXPECT_EQ(*away, ":carol!carol@127.0.0.1 AWAY :out for lunch");
    // AWAY without text means back, which reaches away-notify clients as a bare "AWAY".
    carol->line("AWAY");
    auto back = told->wait_contains(" AWAY");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, ":carol!carol@127.0.0.1 AWAY");

    // Identifying sends ACCOUNT to the clients with account-notify.
    carol->line("NS IDENTIFY tulip");
    auto account = told->wait_contains(" ACCOUNT ");
    ASSERT_TRUE(account);
    EXPECT_EQ(*account, ":carol!carol@127.0.0.1 ACCOUNT carol");
    // Joining again now shows the account.
    carol->line("PART #lobby");
    carol->line("JOIN #lobby");
    // Now that carol is identified, the extended join carries her account name instead of "*".
    auto rejoin = told->wait_contains(" JOIN #lobby carol ");
    ASSERT_TRUE(rejoin);
    EXPECT_EQ(*rejoin, ":carol!carol@127.0.0.1 JOIN #lobby carol :Test user");
    // bob asked for none of these capabilities, so within 100 ms he must get neither AWAY nor
    // ACCOUNT lines.
    for (const std::string &line : plain->drain(100ms)) {
        EXPECT_EQ(line.find(" AWAY"), std::string::npos) << line;
        EXPECT_EQ(line.find(" ACCOUNT "), std::string::npos) << line;
    }
}

TEST_F(CapNet, NewAndDelReachClientsOf302Only)
{
    // alice negotiates with 302 and takes away-notify. bob negotiates without a version.
    RawClient v302(port), old(port);
    v302.send(
        "CAP LS 302\r\nNICK alice\r\nUSER alice x y :z\r\nCAP REQ :away-notify\r\nCAP END\r\n");
    old.send("CAP LS\r\nNICK bob\r\nUSER bob x y :z\r\nCAP END\r\n");
    ASSERT_TRUE(v302.wait(numeric("376")));
    ASSERT_TRUE(old.wait(numeric("376")));
    // NEW and DEL reach only the client that listed with 302; old must see no CAP line at all.
    net->cap_new("chghost");
    EXPECT_TRUE(v302.wait_contains("CAP alice NEW :chghost"));
    net->cap_del("away-notify");
    EXPECT_TRUE(v302.wait_contains("CAP alice DEL :away-notify"));
    for (const std::string &line : old.drain(150ms))
        EXPECT_EQ(line.find(" CAP "), std::string::npos) << line;
    v302.line("CAP LIST");
    auto list = v302.wait_contains("CAP alice LIST");
    ASSERT_TRUE(list);
    // The LIST is empty because deleting away-notify also removed it from alice's enabled set.
    EXPECT_EQ(*list, ":irc.quillwave.test CAP alice LIST :") << "away-notify went with DEL";
}

} // namespace
} // namespace testnet_test

namespace testnet_test
{
namespace
{

// The plain NetTest network has no capabilities. CAP gets 421 with target "*", and NICK/USER still
// register.
TEST_F(NetTest, WithoutCapabilitiesCapIsUnknownAndRegistrationGoesOn)
{
    RawClient c(port);
    c.send("CAP LS 302\r\nNICK alice\r\nUSER alice x y :z\r\n");
    auto unknown = c.wait(numeric("421"));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(*unknown, ":irc.quillwave.test 421 * CAP :Unknown command");
    EXPECT_TRUE(c.wait(numeric("001")));
}

} // namespace
} // namespace testnet_test
