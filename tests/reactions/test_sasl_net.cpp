// The login on a network that offers capabilities and SASL: the password goes through SASL
// before registration, NickServ is only asked when SASL failed, and then once.
#include "buddylist/buddy_list.h"
#include "irc/capabilities.h"
#include "irc/connection.h"
#include "live_net.h"
#include "qw_test.h"
#include "runtime/app_state.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testnet::LineMatch;

namespace
{

struct SaslCase {
    const char *name;
    const char *failure; // the network's SASL outcome; "" checks the password
    bool logged_in;
    bool note; // the refusal is written for the user
};

void PrintTo(const SaslCase &c, std::ostream *out)
{
    *out << c.name;
}

testnet::Options sasl_network(const SaslCase &c)
{
    testnet::Options o;
    o.caps = {"sasl=PLAIN,EXTERNAL", "server-time", "multi-prefix", "away-notify"};
    o.sasl_failure = c.failure;
    return o;
}

class SaslLogin : public LiveNet, public ::testing::WithParamInterface<SaslCase>
{
  protected:
    SaslLogin() : LiveNet(sasl_network(GetParam())) {}
};

} // namespace

TEST_P(SaslLogin, OneAttemptThenNickServOnlyWhenItFailed)
{
    const SaslCase &c = GetParam();
    net_.register_nick("alice", "secret", "alice@example.org");
    const testnet::ClientId id = login_completely();
    ASSERT_NE(id, 0);
    EXPECT_EQ(count_lines(id, "CAP REQ :multi-prefix server-time away-notify sasl"), 1u)
        << ::testing::PrintToString(net_.lines(id));
    EXPECT_EQ(count_lines(id, "AUTHENTICATE PLAIN"), 1u);
    EXPECT_EQ(count_lines(id, "CAP END"), 1u);
    {
        ProtectLock protect;
        EXPECT_EQ(sasl_logged_in(connection()), c.logged_in);
    }
    if (c.logged_in) {
        // The services know alice already: neither REGISTER nor IDENTIFY.
        net_.send_line(id, ":NickServ!services@services.quillwave NOTICE alice :please choose "
                           "a different nick.");
        ASSERT_TRUE(sent(id, LineMatch::equals("ISON NickServ")));
        // The connection answers in order: once this PONG is out, the notice was read.
        net_.send_line(id, "PING :after-notice");
        ASSERT_TRUE(sent(id, LineMatch::equals("PONG :after-notice")));
        for (const std::string &line : net_.lines(id)) {
            EXPECT_NE(line.rfind("NS REGISTER", 0), 0u) << line;
            EXPECT_NE(line.rfind("NS IDENTIFY", 0), 0u) << line;
        }
    } else {
        // NickServ's login as without SASL: REGISTER, then IDENTIFY when the nick is
        // registered already; never a second AUTHENTICATE.
        ASSERT_TRUE(sent(id, LineMatch::equals("NS REGISTER secret alice@example.org")));
        ASSERT_TRUE(sent(id, LineMatch::equals("NS IDENTIFY secret")));
        ASSERT_TRUE(sent(id, LineMatch::equals("NS SET EMAIL alice@example.org")));
        EXPECT_EQ(count_lines(id, "AUTHENTICATE PLAIN"), 1u);
    }
    // The note of a refused login is in the "Raw recv" window before any later line.
    const auto raw_has = [this](const std::string &text) {
        ProtectLock protect;
        BuddyList *bl = connection() ? connection()->buddy_list : nullptr;
        return bl && buddy_list_raw_text(bl).find(text) != std::string::npos;
    };
    net_.send_line(id, "PING :after-login");
    ASSERT_TRUE(pump_until([&] { return raw_has("PING :after-login"); }));
    EXPECT_EQ(raw_has("SASL login refused (SASL authentication failed); logging in through "
                      "NickServ instead."),
              c.note);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, SaslLogin,
    ::testing::Values(SaslCase{"success", "", true, false}, SaslCase{"f902", "902", false, false},
                      SaslCase{"f904", "904", false, true}, SaslCase{"f905", "905", false, false},
                      SaslCase{"f906", "906", false, false},
                      // 908 ends the attempt; the 904 after it changes nothing
                      SaslCase{"f908", "908", false, false}),
    [](const ::testing::TestParamInfo<SaslCase> &info) { return std::string(info.param.name); });

namespace
{

testnet::Options scram_network()
{
    testnet::Options o;
    o.caps = {"sasl=PLAIN,EXTERNAL,SCRAM-SHA-256", "server-time"};
    return o;
}

// A network whose services take SCRAM-SHA-256 besides PLAIN.
class ScramNet : public LiveNet
{
  protected:
    ScramNet() : LiveNet(scram_network()) {}
};

} // namespace

// Offered SCRAM, the client logs in with it on its own: the password never crosses the
// wire, the server proves it knows it, and NickServ is never asked.
TEST_F(ScramNet, AutomaticPicksScramAndThePasswordNeverCrossesTheWire)
{
    net_.register_nick("alice", "secret", "alice@example.org");
    const testnet::ClientId id = login_completely();
    ASSERT_NE(id, 0);
    EXPECT_EQ(count_lines(id, "AUTHENTICATE SCRAM-SHA-256"), 1u)
        << ::testing::PrintToString(net_.lines(id));
    EXPECT_EQ(count_lines(id, "AUTHENTICATE PLAIN"), 0u);
    // Its empty answer to the server's signature: the signature was right.
    EXPECT_EQ(count_lines(id, "AUTHENTICATE +"), 1u);
    {
        ProtectLock protect;
        EXPECT_TRUE(sasl_logged_in(connection()));
    }
    for (const std::string &line : net_.lines(id)) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        EXPECT_NE(line.rfind("NS IDENTIFY", 0), 0u) << line;
    }
    // What the account stores for the next login: automatic, the default, writes nothing.
    EXPECT_EQ(read_file(dir_.file("conf.lnk")).find("acc_sasl_mechanism"), std::string::npos);
}

// A method chosen in the login window is used as set, and kept in conf.lnk.
TEST_F(ScramNet, AChosenLoginMethodIsUsedAndKept)
{
    net_.register_nick("alice", "secret", "alice@example.org");
    set_combo_text(control_for_label(app_state.login_window, "Login method:"), "PLAIN");
    const testnet::ClientId id = login_completely();
    ASSERT_NE(id, 0);
    EXPECT_EQ(count_lines(id, "AUTHENTICATE PLAIN"), 1u);
    EXPECT_EQ(count_lines(id, "AUTHENTICATE SCRAM-SHA-256"), 0u);
    EXPECT_NE(read_file(dir_.file("conf.lnk")).find("acc_sasl_mechanism/PLAIN\r\n"),
              std::string::npos);
}

// A wrong password under SCRAM fails like any refused SASL login: NickServ once.
TEST_F(ScramNet, AWrongPasswordFallsBackToNickServ)
{
    net_.register_nick("alice", "another", "alice@example.org");
    const testnet::ClientId id = login();
    ASSERT_NE(id, 0);
    ASSERT_TRUE(sent(id, LineMatch::equals("NS IDENTIFY secret")));
    EXPECT_EQ(count_lines(id, "AUTHENTICATE SCRAM-SHA-256"), 1u);
    ProtectLock protect;
    EXPECT_FALSE(sasl_logged_in(connection()));
}
