#include "accounts/account.h"
#include "app/reconnect.h"
#include "app/session.h"
#include "buddylist/buddy_list.h"
#include "irc/connection.h"
#include "irc/irc_state.h"
#include "irc/protect.h"
#include "irc/tls.h"
#include "login/certificate_dialog.h"
#include "qw_config.h"
#include "qw_test.h"
#include "runtime/app_state.h"

#include "certs.h"
#include "live_net.h"
#include "testnet.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <regex>

using namespace std::chrono_literals;

namespace
{

testnet::Options tls_options()
{
    testnet::Options opts;
    opts.tls_port = 0; // a self-signed certificate for "localhost", made at start
    return opts;
}

// The program with the account "alice" (password "secret") set to TLS, on a test network
// whose certificate nobody vouches for.
class TlsLogin : public ::testing::Test
{
  protected:
    explicit TlsLogin(const testnet::Options &opts = tls_options()) : net_(opts) {}

    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(net_.start(&error)) << error;
        net_.register_nick("alice", "secret", "alice@example.org");
        write_file(dir_.file("conf.lnk"), account(net_.tls_port()));
        start_app_in(dir_);
    }

    void TearDown() override { quit_every_connection(); }

    static std::string account(int port)
    {
        return "acc_block_begin/alice\r\nacc_comment/Tester\r\nacc_email/alice@example.org\r\n"
               "acc_password/frperg\r\nacc_port/" +
               std::to_string(port) + "\r\nacc_tls/1\r\nacc_block_end/alice\r\n";
    }

    void click_login()
    {
        GtkWidget *login = find_button(app_state.login_window, "Login");
        ASSERT_NE(login, nullptr);
        gtk_button_clicked(GTK_BUTTON(login));
    }

    // The text of the first dialog seen with this title, or nothing.
    static std::optional<std::string> dialog_text(const DialogRecorder &d, const std::string &title)
    {
        for (const auto &seen : d.seen())
            if (seen.title == title)
                return seen.text;
        return std::nullopt;
    }

    void log_out()
    {
        ASSERT_TRUE(quit_every_connection(10000));
        pump_until([] { return gtk_widget_get_visible(app_state.login_window); }, 3000);
    }

    Account &alice() { return *app_state.accounts.front(); }
    // The server label "Irc" on the network's domain: the host the certificate is checked for.
    static std::string host() { return std::string("Irc.") + QW_NETWORK_DOMAIN; }

    TempProgramDir dir_;
    testnet::Testnet net_;
};

} // namespace

TEST_F(TlsLogin, CancelReturnsToTheLoginWindowWithNothingSent)
{
    DialogRecorder dialogs; // Cancel, the default, for everything
    click_login();
    ASSERT_TRUE(dialogs.wait_for("Untrusted certificate"));
    const std::string text = *dialog_text(dialogs, "Untrusted certificate");
    EXPECT_NE(text.find(testnet::fingerprint_sha256(net_.tls_certificate())), std::string::npos)
        << text;
    EXPECT_NE(text.find("It is signed by nobody your system trusts (self-signed)."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("not " + host()), std::string::npos) << text;
    ASSERT_TRUE(pump_until([] { return gtk_widget_get_visible(app_state.login_window); }));
    const auto id = net_.wait_client(1s);
    ASSERT_TRUE(id);
    EXPECT_TRUE(net_.wait_closed(*id, 10s));
    EXPECT_TRUE(net_.lines(*id).empty());
    EXPECT_EQ(net_.wire_bytes(*id).find("NICK"), std::string::npos);
    // The user's own choice needs no "Connection error" on top.
    pump_for(300);
    for (const auto &seen : dialogs.seen())
        EXPECT_EQ(seen.title.find("(Error)"), std::string::npos) << seen.title;
    EXPECT_TRUE(alice().cert_pins.empty());
}

TEST_F(TlsLogin, ASecureLoginShowsItsLockInTheBuddyListAndTheLoginWindow)
{
    DialogRecorder dialogs({{"Untrusted certificate", CERT_RESPONSE_TRUST}});
    click_login();
    ASSERT_TRUE(pump_until(
        [] { return !irc_state.connections.empty() && irc_state.connections.front()->buddy_list; },
        20000));
    BuddyList *bl = irc_state.connections.front()->buddy_list;
    const std::regex said("Encrypted \\(TLS 1\\.[23], certificate pinned for " + host() + "\\)");
    const std::string shown = gtk_label_get_text(GTK_LABEL(bl->security_label));
    EXPECT_TRUE(std::regex_match(shown, said)) << shown;
    EXPECT_TRUE(gtk_widget_get_visible(bl->security_row));
    EXPECT_TRUE(gtk_widget_get_visible(bl->security_lock));
    log_out();
    // The login window keeps saying how the last login was carried.
    const std::string in_login = label_texts(app_state.login_window);
    EXPECT_TRUE(std::regex_search(in_login, said)) << in_login;
}

TEST_F(TlsLogin, OnePinCoversEveryLabelOfTheNetwork)
{
    // The same certificate under the network's two server labels: trusted once. The
    // account knows the label "chat" beside "Random server", which is "Irc".
    account_add_server(alice(), "chat");
    gtk_combo_box_set_active(GTK_COMBO_BOX(app_state.account_selector), -1);
    gtk_combo_box_set_active(GTK_COMBO_BOX(app_state.account_selector), 0);
    GtkWidget *servers = control_for_label(app_state.login_window, "Server:");
    ASSERT_NE(servers, nullptr);
    for (const std::string label : {"Random server", "chat"}) {
        SCOPED_TRACE(label);
        GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(servers));
        GtkTreeIter it;
        bool chosen = false;
        for (gboolean ok = gtk_tree_model_get_iter_first(model, &it); ok && !chosen;
             ok = gtk_tree_model_iter_next(model, &it)) {
            gchar *text = nullptr;
            gtk_tree_model_get(model, &it, 0, &text, -1);
            if (text && g_ascii_strcasecmp(label.c_str(), text) == 0) {
                gtk_combo_box_set_active_iter(GTK_COMBO_BOX(servers), &it);
                chosen = true;
            }
            g_free(text);
        }
        ASSERT_TRUE(chosen);
        DialogRecorder dialogs({{"Untrusted certificate", CERT_RESPONSE_TRUST}});
        click_login();
        auto id = net_.wait_client(10s);
        ASSERT_TRUE(id);
        ASSERT_TRUE(pump_until([&] { return net_.wait_registered(*id, 0ms); }, 20000));
        EXPECT_EQ(dialogs.saw("Untrusted certificate"), label != "chat");
        EXPECT_FALSE(dialogs.saw("Certificate changed"));
        log_out();
    }
    ASSERT_EQ(alice().cert_pins.size(), 1u);
    EXPECT_EQ(g_ascii_strncasecmp(alice().cert_pins.front().c_str(), "irc.", 4), 0)
        << alice().cert_pins.front();
}

TEST_F(TlsLogin, AlwaysTrustPinsLogsInAndAsksNoMoreUntilTheCertificateChanges)
{
    const std::string fingerprint = testnet::fingerprint_sha256(net_.tls_certificate());
    {
        DialogRecorder dialogs({{"Untrusted certificate", CERT_RESPONSE_TRUST}});
        click_login();
        auto id = net_.wait_client(10s);
        ASSERT_TRUE(id);
        ASSERT_TRUE(pump_until([&] { return net_.wait_registered(*id, 0ms); }, 20000));
        EXPECT_TRUE(dialogs.saw("Untrusted certificate"));
        // NickServ hears the password, and nothing of it crosses the wire readable.
        ASSERT_TRUE(pump_until([&] {
            return net_.wait_line(*id, testnet::LineMatch::contains("IDENTIFY"), 0ms).has_value();
        }));
        const std::string wire = net_.wire_bytes(*id);
        EXPECT_EQ(wire.find("secret"), std::string::npos);
        EXPECT_EQ(wire.find("IDENTIFY"), std::string::npos);
        ASSERT_EQ(alice().cert_pins.size(), 1u);
        EXPECT_EQ(alice().cert_pins.front(), host() + " " + fingerprint);
        EXPECT_NE(
            read_file(dir_.file("conf.lnk")).find("acc_cert_pin/" + host() + " " + fingerprint),
            std::string::npos);
    }
    log_out();
    {
        DialogRecorder dialogs;
        click_login();
        auto id = net_.wait_client(10s);
        ASSERT_TRUE(id);
        EXPECT_TRUE(pump_until([&] { return net_.wait_registered(*id, 0ms); }, 20000));
        EXPECT_FALSE(dialogs.saw("Untrusted certificate"));
        EXPECT_FALSE(dialogs.saw("Certificate changed"));
    }
    log_out();
    const testnet::Pem replaced = testnet::make_certificate(testnet::CertRequest{});
    ASSERT_TRUE(net_.set_tls_identity(replaced.cert, replaced.key));
    {
        DialogRecorder dialogs; // Cancel
        click_login();
        ASSERT_TRUE(dialogs.wait_for("Certificate changed"));
        const std::string text = *dialog_text(dialogs, "Certificate changed");
        EXPECT_NE(text.find(fingerprint), std::string::npos) << text;
        EXPECT_NE(text.find(testnet::fingerprint_sha256(replaced.cert)), std::string::npos) << text;
        EXPECT_FALSE(dialogs.saw("Untrusted certificate"));
        ASSERT_TRUE(pump_until([] { return gtk_widget_get_visible(app_state.login_window); }));
        auto id = net_.wait_client(10s);
        ASSERT_TRUE(id);
        EXPECT_TRUE(net_.wait_closed(*id, 10s));
        EXPECT_TRUE(net_.lines(*id).empty());
        // The old pin stays until the user trusts the new certificate.
        ASSERT_EQ(alice().cert_pins.size(), 1u);
        EXPECT_NE(alice().cert_pins.front().find(fingerprint), std::string::npos);
    }
}

TEST_F(TlsLogin, TlsTickedOnThePlaintextPortEndsInAConnectionErrorWithTheReason)
{
    {
        ProtectLock protect;
        alice().port = net_.port();
    }
    GtkWidget *port = control_for_label(app_state.login_window, "Port:");
    ASSERT_NE(port, nullptr);
    gtk_entry_set_text(GTK_ENTRY(port), std::to_string(net_.port()).c_str());
    DialogRecorder dialogs;
    click_login();
    ASSERT_TRUE(dialogs.wait_for("(Error) Connection error"));
    const std::string text = *dialog_text(dialogs, "(Error) Connection error");
    EXPECT_NE(text.find("TLS: "), std::string::npos) << text;
    EXPECT_FALSE(dialogs.saw("Untrusted certificate"));
    EXPECT_TRUE(pump_until([] { return gtk_widget_get_visible(app_state.login_window); }));
}

namespace
{

// A private authority and a certificate it signed for the account's host: the program is
// told to trust the authority, so the network's certificate verifies, as a policy needs.
struct VerifiedIdentity {
    testnet::Pem ca, server;
};

const VerifiedIdentity &verified_identity()
{
    static const VerifiedIdentity identity = [] {
        VerifiedIdentity made;
        testnet::CertRequest ca;
        ca.common_name = "Quillwave Test CA";
        ca.dns_names = {};
        ca.ip_addresses = {};
        ca.ca = true;
        made.ca = testnet::make_certificate(ca);
        testnet::CertRequest server;
        server.dns_names = {std::string("Irc.") + QW_NETWORK_DOMAIN, "localhost"};
        made.server = testnet::make_certificate(server, &made.ca);
        return made;
    }();
    return identity;
}

testnet::Options sts_options()
{
    testnet::Options opts = tls_options();
    opts.caps = {"server-time"};
    opts.sts_duration = 300;
    opts.tls_cert = verified_identity().server.cert;
    opts.tls_key = verified_identity().server.key;
    return opts;
}

// alice on the plaintext port of a network that wants TLS only, its certificate verified
// through the authority the program is told to trust.
class StsLogin : public TlsLogin
{
  protected:
    StsLogin() : TlsLogin(sts_options()) {}

    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(net_.start(&error)) << error;
        net_.register_nick("alice", "secret", "alice@example.org");
        ASSERT_TRUE(testnet::write_private_file(dir_.file("ca.pem"), verified_identity().ca.cert));
        g_setenv(TLS_CA_FILE_ENV, dir_.file("ca.pem").c_str(), TRUE);
        write_file(dir_.file("conf.lnk"),
                   "acc_block_begin/alice\r\nacc_comment/Tester\r\nacc_email/alice@example.org\r\n"
                   "acc_password/frperg\r\nacc_port/" +
                       std::to_string(net_.port()) + "\r\nacc_tls/0\r\nacc_block_end/alice\r\n");
        start_app_in(dir_);
    }

    void TearDown() override
    {
        TlsLogin::TearDown();
        g_unsetenv(TLS_CA_FILE_ENV);
    }

    // The next client, once registered; whether it came by TLS (only TLS clients have raw
    // bytes recorded).
    bool next_login_secure()
    {
        auto id = net_.wait_client(10s);
        EXPECT_TRUE(id);
        if (!id)
            return false;
        EXPECT_TRUE(pump_until([&] { return net_.wait_registered(*id, 0ms); }, 20000));
        return !net_.wire_bytes(*id).empty();
    }
};

} // namespace

// The plaintext offer sends the same login to the TLS port at once, without a word to the
// user; the TLS connection's duration is kept, so the next login goes there directly.
TEST_F(StsLogin, APlaintextOfferMovesTheLoginToTlsAndThePolicyIsKept)
{
    DialogRecorder dialogs;
    click_login();
    const auto plain = net_.wait_client(10s);
    ASSERT_TRUE(plain);
    ASSERT_TRUE(pump_until([&] { return net_.wait_closed(*plain, 0ms); }, 10000));
    // Told where to go, the client says nothing more: no request, no CAP END.
    for (const std::string &line : net_.lines(*plain))
        EXPECT_EQ(line.rfind("CAP REQ", 0), std::string::npos) << line;
    EXPECT_EQ(net_.lines(*plain).front(), "CAP LS 302");
    EXPECT_TRUE(net_.wire_bytes(*plain).empty());
    EXPECT_TRUE(next_login_secure());
    const gint64 now = g_get_real_time() / G_USEC_PER_SEC;
    ASSERT_TRUE(pump_until([&] { return !alice().sts_policies.empty(); }));
    const std::string tls_port = std::to_string(net_.tls_port());
    const std::string &policy = alice().sts_policies.front();
    ASSERT_EQ(policy.rfind(host() + " " + tls_port + " ", 0), 0u) << policy;
    const gint64 expiry =
        g_ascii_strtoll(policy.substr(policy.rfind(' ') + 1).c_str(), nullptr, 10);
    EXPECT_GE(expiry, now + 290);
    EXPECT_LE(expiry, now + 310);
    EXPECT_NE(read_file(dir_.file("conf.lnk")).find("acc_sts/" + host() + " " + tls_port + " "),
              std::string::npos);
    for (const auto &seen : dialogs.seen())
        EXPECT_EQ(seen.title.find("(Error)"), std::string::npos) << seen.title;
    log_out();
    click_login();
    EXPECT_TRUE(next_login_secure());
}

namespace
{

testnet::Options untrusted_sts_options()
{
    testnet::Options opts = tls_options();
    opts.caps = {"server-time"};
    opts.sts_duration = 300;
    return opts;
}

// A network that wants TLS only, with a certificate nobody vouches for, which the user
// once pinned.
class UntrustedStsLogin : public TlsLogin
{
  protected:
    UntrustedStsLogin() : TlsLogin(untrusted_sts_options()) {}

    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(net_.start(&error)) << error;
        net_.register_nick("alice", "secret", "alice@example.org");
        const std::string pin = host() + " " + testnet::fingerprint_sha256(net_.tls_certificate());
        write_file(dir_.file("conf.lnk"),
                   "acc_block_begin/alice\r\nacc_comment/Tester\r\nacc_email/alice@example.org\r\n"
                   "acc_password/frperg\r\nacc_port/" +
                       std::to_string(net_.port()) + "\r\nacc_tls/0\r\nacc_cert_pin/" + pin +
                       "\r\nacc_block_end/alice\r\n");
        start_app_in(dir_);
    }
};

} // namespace

// Told to use TLS only, the client verifies the certificate and stops when it cannot:
// no question to the user (a pin does not overrule it), the reason in "Connection error",
// no policy kept, and no login on either port.
TEST_F(UntrustedStsLogin, AnUnverifiedCertificateEndsThePolicysConnection)
{
    DialogRecorder dialogs;
    click_login();
    ASSERT_TRUE(dialogs.wait_for("(Error) Connection error"));
    const std::string text = *dialog_text(dialogs, "(Error) Connection error");
    EXPECT_NE(text.find(host() + " accepts secure connections only"), std::string::npos) << text;
    EXPECT_NE(text.find("It is signed by nobody your system trusts (self-signed)."),
              std::string::npos)
        << text;
    for (const auto &seen : dialogs.seen())
        EXPECT_EQ(seen.title.find("ertificate"), std::string::npos) << seen.title;
    EXPECT_TRUE(alice().sts_policies.empty());
    EXPECT_EQ(read_file(dir_.file("conf.lnk")).find("acc_sts/"), std::string::npos);
    for (int i = 0; i < 2; ++i) {
        const auto id = net_.wait_client(1s);
        ASSERT_TRUE(id);
        EXPECT_FALSE(net_.wait_registered(*id, 0ms));
    }
    ASSERT_TRUE(pump_until([] { return gtk_widget_get_visible(app_state.login_window); }));
}

// A lost connection tried again meets a certificate the user would not trust: their
// Cancel ends the reconnection, not just this attempt.
TEST_F(TlsLogin, CancelOnAReconnectionsCertificateStopsReconnecting)
{
    {
        ProtectLock protect;
        alice().reconnect = 1;
    }
    {
        DialogRecorder dialogs({{"Untrusted certificate", CERT_RESPONSE_ONCE}});
        click_login();
        auto id = net_.wait_client(10s);
        ASSERT_TRUE(id);
        ASSERT_TRUE(pump_until([&] { return net_.wait_registered(*id, 0ms); }, 20000));
        ASSERT_TRUE(pump_until([] { return app_state.current_buddy_list != nullptr; }));
    }
    DialogRecorder dialogs; // Cancel
    net_.drop_all_clients();
    ASSERT_TRUE(pump_until([] { return reconnect_waiting(); }));
    ASSERT_TRUE(dialogs.wait_for("Untrusted certificate", 15000));
    ASSERT_TRUE(pump_until([] { return gtk_widget_get_visible(app_state.login_window); }));
    EXPECT_FALSE(reconnect_active());
    EXPECT_TRUE(pump_until([] { return app_state.current_buddy_list == nullptr; }))
        << "the kept buddy list went with it";
    // The refused attempt was the last one.
    ASSERT_TRUE(net_.wait_client(1s));
    pump_for(6000);
    EXPECT_FALSE(net_.wait_client(0ms));
    for (const auto &seen : dialogs.seen())
        EXPECT_EQ(seen.title, "Untrusted certificate");
}
