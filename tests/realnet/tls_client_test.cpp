// The client core over TLS to the real servers' TLS ports, whose certificates the run's
// own authority signed for irc.localhost. The relay between them passes the encrypted
// bytes on untouched: what it keeps is what anyone on the loopback could read, and what
// the client did is read from the client's side and from the other people on the network.
#include "harness/client_fixture.h"

#include "conversation/chat_cont.h"
#include "runtime/app_state.h"

#include <gtk/gtk.h>

namespace realnet
{
namespace
{

const std::string PASSWORD = CLIENT_PASSWORD;

// A TLS session starts with a handshake record (type 22, version 3.x); a plaintext login
// with "CAP LS".
bool starts_tls(const std::string &bytes)
{
    return bytes.size() >= 2 && bytes[0] == 0x16 && bytes[1] == 0x03;
}

// Words that the plaintext of a login holds, each of which would show that the relay
// saw the conversation in the clear.
::testing::AssertionResult nothing_readable(const std::string &bytes, const std::string &nick)
{
    if (!starts_tls(bytes))
        return ::testing::AssertionFailure()
               << "the client's " << bytes.size() << " bytes do not start a TLS handshake";
    for (const std::string &word :
         {PASSWORD, std::string("IDENTIFY"), std::string("NICK "), std::string("USER "), nick}) {
        if (bytes.find(word) != std::string::npos)
            return ::testing::AssertionFailure() << "readable on the wire: " << word;
    }
    return ::testing::AssertionSuccess();
}

// Asks the server through asker's WHOIS whether nick is on TLS (671) and logged in to
// its account of the same name (330).
void expect_secure_and_logged_in(RawClient &asker, const std::string &nick)
{
    asker.line("WHOIS " + nick);
    EXPECT_TRUE(raw_wait(asker, numeric("671"))) << asker.transcript();
    EXPECT_TRUE(raw_wait(asker, [&](const std::string &l) {
        return numeric("330")(l) &&
               params_of(l).find(nick + " " + nick + " :") != std::string::npos;
    })) << asker.transcript();
}

template <class Net> class SecureLogin : public ClientTest<Net>
{
  protected:
    bool secure() override { return true; }
};

using InspircdAnopeTls = SecureLogin<InspircdAnope>;
using NgircdTls = SecureLogin<Ngircd>;
using InspircdAnopeSaslTls = SecureLogin<InspircdAnopeIrcv3>;

// The whole login over TLS: NickServ hears the password inside it and accepts it, and a
// room works both ways.
TEST_F(InspircdAnopeTls, TheLoginNickServAndARoomWorkOverTls)
{
    const std::string room = unique_name("secure"), pal_nick = unique_name("Pal");
    ASSERT_NO_FATAL_FAILURE(register_own_nick(PASSWORD));
    const size_t session = login();
    ASSERT_TRUE(pump_until([] { return client_state().identified; }, 15000))
        << "NickServ never accepted the password";

    auto pal = user(pal_nick);
    ASSERT_TRUE(pal);
    // The server itself says the client is on TLS and logged in to its account.
    expect_secure_and_logged_in(*pal, nick_);
    ASSERT_NO_FATAL_FAILURE(raw_join(*pal, room));
    ChatCont *cont = join(room);
    ASSERT_NE(cont, nullptr);
    pal->line("PRIVMSG #" + room + " :over the secure line");
    EXPECT_TRUE(shows(cont, "over the secure line"));
    client_send("PRIVMSG #" + room + " :and back again");
    EXPECT_EQ(message_from(*pal, nick_, "#" + room), "and back again");

    ASSERT_TRUE(client_sync());
    EXPECT_TRUE(nothing_readable(tap_->client_bytes(session), nick_));
}

// SASL inside TLS, as a network that offers both is used: the services log the client in
// before its registration ends, and nothing of it is readable on the way.
TEST_F(InspircdAnopeSaslTls, SaslLogsInOverTls)
{
    ASSERT_NO_FATAL_FAILURE(register_own_nick(PASSWORD));
    const size_t session = login();
    ASSERT_TRUE(pump_until([] { return client_state().identified; }, 15000))
        << "the services never logged the client in";
    auto pal = user(unique_name("Pal"));
    ASSERT_TRUE(pal);
    expect_secure_and_logged_in(*pal, nick_);
    ASSERT_TRUE(client_sync());
    EXPECT_TRUE(nothing_readable(tap_->client_bytes(session), nick_));
}

TEST_F(NgircdTls, TheLoginAndARoomWorkOverTls)
{
    const Millis slow(20000);
    const std::string room = unique_name("secure"), pal_nick = unique_name("Pal");
    const size_t session = login();
    auto pal = user(pal_nick);
    ASSERT_TRUE(pal);
    ASSERT_NO_FATAL_FAILURE(raw_join(*pal, room, slow));
    ChatCont *cont = join(room);
    ASSERT_NE(cont, nullptr);
    pal->line("PRIVMSG #" + room + " :over the secure line");
    EXPECT_TRUE(shows(cont, "over the secure line", 20000));
    client_send("PRIVMSG #" + room + " :and back again");
    auto got = raw_wait(*pal, command_with("PRIVMSG", "#" + room + " :and back again"), slow);
    ASSERT_TRUE(got) << pal->transcript();
    EXPECT_EQ(got->rfind(":" + nick_ + "!", 0), 0u) << *got;
    ASSERT_TRUE(client_sync());
    EXPECT_EQ(client_state().nick, nick_);
    EXPECT_TRUE(nothing_readable(tap_->client_bytes(session), nick_));
}

// Without the run's authority in its trust store the client cannot vouch for the
// certificate: it asks, and the default answer ends the attempt with nothing sent.
class InspircdAnopeTlsUntrusted : public SecureLogin<InspircdAnope>
{
  protected:
    bool trust_test_ca() override { return false; }
};

TEST_F(InspircdAnopeTlsUntrusted, TheUntrustedCertificateQuestionComesAndCancelSendsNothing)
{
    expect_dialogs_ = true; // answered with its default, "Cancel"
    const size_t session = click_login();
    ASSERT_TRUE(dialogs_->wait_for("Untrusted certificate", 15000));
    const std::string text = dialogs_->seen().front().text;
    EXPECT_NE(text.find(net->certificates().fingerprint), std::string::npos) << text;
    EXPECT_NE(text.find("Quillwave test authority, whom your system does not trust."),
              std::string::npos)
        << text;
    // The certificate names the host the client asked for.
    EXPECT_EQ(text.find("It was issued for"), std::string::npos) << text;
    ASSERT_TRUE(pump_until([] { return irc_state.connections.empty(); }));
    EXPECT_TRUE(pump_until([] { return gtk_widget_get_visible(app_state.login_window); }));
    ASSERT_TRUE(pump_until([&] { return tap_->closed(session); }));
    const std::string bytes = tap_->client_bytes(session);
    EXPECT_TRUE(starts_tls(bytes)) << bytes.size() << " bytes";
    EXPECT_EQ(bytes.find("NICK"), std::string::npos);
    EXPECT_EQ(bytes.find(PASSWORD), std::string::npos);
    pump_for(300);
    ASSERT_EQ(dialogs_->seen().size(), 1u) << dialogs_->seen().back().title;
}

} // namespace
} // namespace realnet
