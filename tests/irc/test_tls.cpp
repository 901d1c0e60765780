/*
 * Runs the client's TLS layer against a test network that serves TLS with a certificate from an
 * authority made on the spot, and against a bare GnuTLS server on a socket pair. The TlsNet
 * fixture writes that authority to a file named through an environment variable, starts the
 * network and fills front_end_.login, which connect() hands to a new connection thread. Recorded
 * front-end events and irc_state are read only under ProtectLock. TearDown stops the threads,
 * waits for each connection's final clean-up event from the main loop and frees those connections
 * before the network goes. StsPolicyNet adds a second network that offers a policy, to see when
 * one is kept.
 */
#include "irc/connection.h"
#include "irc/irc_state.h"
#include "irc/protect.h"
#include "irc/capabilities.h"
#include "irc/sts.h"
#include "irc/tls.h"
#include "platform/socket.h"
#include "recording_front_end.h"

#include "certs.h"
#include "testnet.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <algorithm>
#include <functional>
#include <string>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace
{

// A folder of its own for the files a test writes; removed with everything in it.
class TempDir
{
  public:
    // GLib replaces the trailing XXXXXX to give a folder name that no other run uses.
    TempDir() : path_(g_dir_make_tmp("qw-tls-XXXXXX", nullptr)) {}
    ~TempDir()
    {
        // Only files directly inside the folder are removed, then the folder itself. A folder that
        // cannot be opened skips the loop but is still passed to g_rmdir.
        GDir *dir = g_dir_open(path_.c_str(), 0, nullptr);
        while (const char *name = dir ? g_dir_read_name(dir) : nullptr)
            g_remove(file(name).c_str());
        if (dir)
            g_dir_close(dir);
        g_rmdir(path_.c_str());
    }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    // The mode is set after the contents are written, and failures of either step are not
    // reported; the full path comes back for the caller.
    std::string write(const std::string &name, const std::string &text, int mode = 0600) const
    {
        const std::string path = file(name);
        g_file_set_contents(path.c_str(), text.c_str(), gssize(text.size()), nullptr);
        g_chmod(path.c_str(), mode);
        return path;
    }

  private:
    std::string path_;
};

// The test network with TLS on a second port, whose certificate a private authority
// signed for "localhost"; the client is told to trust that authority.
class TlsNet : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        {
            // An earlier test of this process may have ended every connection thread.
            ProtectLock protect;
            irc_state.shutting_down = false;
        }
        // The authority is made first because the server certificate is signed with it. It has no
        // host names or addresses and is marked as an authority so it can sign.
        testnet::CertRequest ca_wanted;
        ca_wanted.common_name = "Quillwave Test CA";
        ca_wanted.dns_names = {};
        ca_wanted.ip_addresses = {};
        ca_wanted.ca = true;
        ca_ = testnet::make_certificate(ca_wanted);
        ASSERT_FALSE(ca_.cert.empty());
        server_ = testnet::make_certificate(testnet::CertRequest{}, &ca_);
        ASSERT_FALSE(server_.cert.empty());
        // The CA file lives in dir_ and is removed with the fixture; the variable is unset again
        // in TearDown so later tests do not inherit it.
        g_setenv(TLS_CA_FILE_ENV, dir_.write("ca.pem", ca_.cert).c_str(), TRUE);
        testnet::Options opts;
        // With tls_port left at 0, the port in use is read back through tls_port() once start
        // succeeds.
        opts.tls_port = 0;
        opts.tls_cert = server_.cert;
        opts.tls_key = server_.key;
        net_ = std::make_unique<testnet::Testnet>(opts);
        std::string error;
        ASSERT_TRUE(net_->start(&error)) << error;
        // Every connect() below reads these login fields; tests change them before calling it.
        front_end_.login.nick = "alice";
        front_end_.login.host = "localhost";
        front_end_.login.port = net_->tls_port();
        front_end_.login.tls = true;
    }

    void TearDown() override
    {
        // Threads are stopped first, so that no thread records an event while the list is being
        // cleared.
        stop_connection_threads(5000);
        {
            ProtectLock protect;
            front_end_.clear();
        }
        // The last reference's clean-up comes through the main loop, for every connection
        // the test made: one left behind would keep its timers running into the next test.
        run_until([&] {
            ProtectLock protect;
            const auto cleanups = front_end_.of_kind(EventKind::FinalCleanup);
            return std::all_of(irc_state.connections.begin(), irc_state.connections.end(),
                               [&](const Connection *conn) {
                                   return std::any_of(
                                       cleanups.begin(), cleanups.end(),
                                       [&](const ServerEvent *ev) { return ev->conn == conn; });
                               });
        });
        ProtectLock protect;
        // Each connection is freed once, through the event that reported its clean-up, and only
        // after the wait above, so none is freed while its clean-up is still queued.
        for (const ServerEvent *ev : front_end_.of_kind(EventKind::FinalCleanup))
            connection_free(ev->conn);
        front_end_.clear();
        // The network is stopped only after every connection has been freed.
        net_.reset();
        g_unsetenv(TLS_CA_FILE_ENV);
    }

    // Runs the default main context until done() or ten seconds have passed.
    bool run_until(const std::function<bool()> &done)
    {
        // The deadline uses monotonic time, so a change of the wall clock does not shorten or
        // stretch the ten seconds.
        const gint64 end = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
        while (!done()) {
            if (g_get_monotonic_time() > end)
                return false;
            // One non-blocking pass of the default context, then a 2 ms sleep, so the wait does
            // not spin a core while the threads work.
            g_main_context_iteration(nullptr, FALSE);
            g_usleep(2000);
        }
        return true;
    }

    void connect()
    {
        auto *conn = new Connection();
        // The fixture keeps no pointer: the connection is reached through irc_state.connections
        // and freed in TearDown after its clean-up event.
        ASSERT_TRUE(connection_thread_start(conn));
    }

    Connection *live_connection()
    {
        ProtectLock protect;
        // The first connection listed, or null while the thread has not yet added one.
        return irc_state.connections.empty() ? nullptr : irc_state.connections.front();
    }

    size_t raw_lines_with(const std::string &text)
    {
        ProtectLock protect;
        size_t n = 0;
        for (const ServerEvent *ev : front_end_.of_kind(EventKind::RawLine))
            n += ev->text->find(text) != std::string::npos;
        return n;
    }

    std::optional<std::string> connect_failure()
    {
        ProtectLock protect;
        const auto failed = front_end_.of_kind(EventKind::ConnectFailed);
        if (failed.empty())
            return std::nullopt;
        // Title and message are joined by "|", so one prefix check covers both, as in "Connection
        // error|Connection error! TLS: ...".
        return failed.front()->extra.value_or("") + "|" + failed.front()->text.value_or("");
    }

    TempDir dir_;
    testnet::Pem ca_, server_;
    std::unique_ptr<testnet::Testnet> net_;
    RecordingFrontEnd front_end_;
};

} // namespace

TEST_F(TlsNet, RegistrationAndPingGoThroughTlsAndNothingIsReadableOnTheWire)
{
    front_end_.login.comment = "secret-real-name";
    connect();
    const auto id = net_->wait_client(10s);
    ASSERT_TRUE(id);
    ASSERT_TRUE(net_->wait_registered(*id, 10s));
    net_->send_line(*id, "PING :token-42");
    ASSERT_TRUE(net_->wait_line(*id, testnet::LineMatch::equals("PONG :token-42"), 10s));
    const std::string wire = net_->wire_bytes(*id);
    // More than 100 bytes shows that the wire was captured at all, so the searches below cannot
    // pass on an empty record.
    EXPECT_GT(wire.size(), 100u);
    for (const char *plain : {"NICK alice", "secret-real-name", "PONG", "token-42"})
        EXPECT_EQ(wire.find(plain), std::string::npos) << plain;
}

TEST_F(TlsNet, BulkTrafficBothWaysArrivesWholeAndInOrder)
{
    connect();
    const auto id = net_->wait_client(10s);
    ASSERT_TRUE(id);
    ASSERT_TRUE(net_->wait_registered(*id, 10s));
    // The connection must be listed before the block below takes front().
    ASSERT_TRUE(run_until([&] { return live_connection() != nullptr; }));
    // More than one TLS record and more than the socket takes at once, both ways: the
    // records GnuTLS holds decrypted and the sends it asks to repeat must all arrive.
    const std::string filler(300, 'x');
    const int lines = 2000;
    std::string burst;
    // Each line is over 300 bytes, so 2000 of them come to more than half a megabyte in each
    // direction.
    for (int i = 0; i < lines; ++i)
        burst += ":bob!b@h PRIVMSG alice :" + std::to_string(i) + " " + filler + "\r\n";
    burst += ":bob!b@h PRIVMSG alice :the-end\r\n";
    net_->send_bytes(*id, burst);
    {
        ProtectLock protect;
        // The client's lines are queued while the lock is held, since irc_state is shared with the
        // connection thread.
        Connection *conn = irc_state.connections.front();
        for (int i = 0; i < lines; ++i)
            irc_send_line(conn, "PRIVMSG bob :" + std::to_string(i) + " " + filler);
        irc_send_line(conn, "PRIVMSG bob :client-end");
    }
    // The client's last line goes out after 2000 others, hence a longer wait than elsewhere.
    EXPECT_TRUE(net_->wait_line(*id, testnet::LineMatch::equals("PRIVMSG bob :client-end"), 20s));
    EXPECT_TRUE(run_until([&] { return raw_lines_with("the-end") == 1; }));
    // Each filler line arrived as exactly one raw-line event; the order of the lines is checked on
    // the server side below.
    EXPECT_EQ(raw_lines_with(filler), size_t(lines));
    const auto sent = net_->lines(*id);
    size_t privmsgs = 0;
    for (const std::string &line : sent)
        if (line.rfind("PRIVMSG bob :", 0) == 0 && line != "PRIVMSG bob :client-end") {
            EXPECT_EQ(line, "PRIVMSG bob :" + std::to_string(privmsgs) + " " + filler);
            ++privmsgs;
        }
    EXPECT_EQ(privmsgs, size_t(lines));
}

TEST_F(TlsNet, APlaintextLoginToAHostWithAPolicyGoesToItsTlsPort)
{
    front_end_.login.tls = false;
    front_end_.login.port = net_->port();
    // The expiry is in Unix seconds, a day ahead. The host is written in capitals, so the lookup
    // must ignore case for the login to be redirected.
    const int64_t tomorrow = g_get_real_time() / G_USEC_PER_SEC + 86400;
    front_end_.login.sts_policies = {"LOCALHOST " + std::to_string(net_->tls_port()) + " " +
                                     std::to_string(tomorrow)};
    connect();
    const auto id = net_->wait_client(10s);
    ASSERT_TRUE(id);
    ASSERT_TRUE(net_->wait_registered(*id, 10s));
    const std::string wire = net_->wire_bytes(*id);
    EXPECT_FALSE(wire.empty()); // only TLS clients have their bytes kept
    EXPECT_EQ(wire.find("NICK alice"), std::string::npos);
}

TEST_F(TlsNet, AnExpiredPolicyLeavesThePlaintextLoginAlone)
{
    front_end_.login.tls = false;
    front_end_.login.port = net_->port();
    // Here the policy ran out a day ago, so the client connects in plaintext and the network keeps
    // no wire bytes for it.
    const int64_t yesterday = g_get_real_time() / G_USEC_PER_SEC - 86400;
    front_end_.login.sts_policies = {"localhost " + std::to_string(net_->tls_port()) + " " +
                                     std::to_string(yesterday)};
    connect();
    const auto id = net_->wait_client(10s);
    ASSERT_TRUE(id);
    ASSERT_TRUE(net_->wait_registered(*id, 10s));
    EXPECT_EQ(net_->wire_bytes(*id), "");
}

TEST_F(TlsNet, HandshakeWithAPlaintextServerFailsWithTheLibrarysReason)
{
    // The plaintext port with TLS still on, so the handshake meets a server that does not speak
    // TLS.
    front_end_.login.port = net_->port();
    connect();
    ASSERT_TRUE(run_until([&] { return connect_failure().has_value(); }));
    const std::string failure = *connect_failure();
    EXPECT_EQ(failure.rfind("Connection error|Connection error! TLS: ", 0), 0u) << failure;
}

TEST_F(TlsNet, ServerThatNeverAnswersTheHandshakeIsStoppedAtTheProgramsEnd)
{
    // A listener that accepts and then says nothing: the handshake waits, and leaving
    // the program must still end the thread.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address has port 0, which lets the kernel choose one; getsockname below reads the
    // chosen port back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    front_end_.login.port = ntohs(addr.sin_port);
    connect();
    // The connection is accepted so the client's connect succeeds, then nothing is written, which
    // leaves its handshake waiting.
    const int client = accept(fd, nullptr, nullptr);
    ASSERT_GE(client, 0);
    // The thread must end within 5000 ms even though its handshake never finished; the sockets are
    // closed only afterwards.
    EXPECT_TRUE(stop_connection_threads(5000));
    close(client);
    close(fd);
}

namespace
{

// One certificate the server shows, and what the client must make of it.
struct BadCertCase {
    const char *name;
    std::function<testnet::Pem(const testnet::Pem &ca)> make;
    std::string host;
    std::vector<std::string> reason_parts;
};

testnet::Pem signed_for(const testnet::Pem &ca, std::vector<std::string> names, int64_t from,
                        int64_t until)
{
    testnet::CertRequest wanted;
    // The first name also serves as the common name; with no names, the common name is "nobody".
    wanted.common_name = names.empty() ? "nobody" : names.front();
    wanted.dns_names = names;
    wanted.ip_addresses = {};
    wanted.not_before = from;
    wanted.not_after = until;
    return testnet::make_certificate(wanted, &ca);
}

// The number of seconds in a day.
const int64_t DAY = 24 * 3600;

} // namespace

TEST_F(TlsNet, BadCertificatesAreNamedInPlainWords)
{
    const int64_t now = time(nullptr);
    const BadCertCase cases[] = {
        {"trusted",
         [&](const testnet::Pem &ca) { return signed_for(ca, {"localhost"}, 0, 0); },
         "localhost",
         {}},
        {"expired",
         [&](const testnet::Pem &ca) {
             // The end time is fixed and in the past, so the reason's wording can be compared
             // exactly on whatever day the test runs.
             return signed_for(ca, {"localhost"}, now - 400 * DAY, 1769817600 /* 2026-01-31 */);
         },
         "localhost",
         {"It expired on 2026-01-31."}},
        {"not yet valid",
         [&](const testnet::Pem &ca) {
             return signed_for(ca, {"localhost"}, 4102444800 /* 2100-01-01 */, 4133980800);
         },
         "localhost",
         {"It is not valid before 2100-01-01."}},
        {"wrong host",
         [&](const testnet::Pem &ca) { return signed_for(ca, {"irc.example.org"}, 0, 0); },
         "localhost",
         {"It was issued for irc.example.org, not localhost."}},
        {"self-signed",
         [&](const testnet::Pem &) { return testnet::make_certificate(testnet::CertRequest{}); },
         "localhost",
         {"It is signed by nobody your system trusts (self-signed)."}},
        {"untrusted authority",
         [&](const testnet::Pem &) {
             testnet::CertRequest other;
             other.common_name = "Other CA";
             other.ca = true;
             // A second authority, made fresh and never written to the CA file, signs this
             // certificate.
             return signed_for(testnet::make_certificate(other), {"localhost"}, 0, 0);
         },
         "localhost",
         {"It is signed by CN=Other CA, whom your system does not trust."}},
        {"expired and for another host",
         [&](const testnet::Pem &ca) {
             // Both faults at once must both be named in the one reason.
             return signed_for(ca, {"irc.example.org"}, now - 400 * DAY, 1769817600);
         },
         "localhost",
         {"It expired on 2026-01-31.", "It was issued for irc.example.org, not localhost."}},
    };
    for (const BadCertCase &c : cases) {
        SCOPED_TRACE(c.name);
        const testnet::Pem pem = c.make(ca_);
        ASSERT_FALSE(pem.cert.empty());
        // The same running network is given each case's certificate in turn.
        ASSERT_TRUE(net_->set_tls_identity(pem.cert, pem.key));
        const int fd = platform_socket_create();
        in_addr addr;
        ASSERT_TRUE(platform_resolve_ipv4("localhost", &addr));
        ASSERT_TRUE(platform_connect(fd, addr, static_cast<unsigned short>(net_->tls_port())));
        std::string error;
        // The handshake is done directly on a plain socket, without a Connection. It succeeds in
        // every case here, since judging the certificate is left to tls_check_peer.
        TlsSession *session = tls_handshake(fd, -1, {c.host, ""}, 10000, &error);
        ASSERT_NE(session, nullptr) << error;
        const TlsPeer peer = tls_check_peer(session, c.host);
        tls_free(session);
        platform_close(fd);
        // The fingerprint is filled in whether or not the certificate is trusted, and must equal
        // the SHA-256 fingerprint that the test network computes.
        EXPECT_EQ(peer.fingerprint, testnet::fingerprint_sha256(pem.cert));
        EXPECT_EQ(peer.trusted, c.reason_parts.empty()) << peer.reason;
        for (const std::string &part : c.reason_parts)
            EXPECT_NE(peer.reason.find(part), std::string::npos) << peer.reason;
        if (c.reason_parts.empty()) {
            EXPECT_EQ(peer.reason, "");
        }
        // Both validity dates come back in the ten-character form the reasons use, for trusted and
        // untrusted certificates alike.
        EXPECT_EQ(peer.valid_from.size(), 10u);
        EXPECT_EQ(peer.valid_until.size(), 10u);
    }
}

TEST(TlsPins, OnePinPerHostWhateverItsCase)
{
    // Each pin is "host fingerprint". Lookup ignores case and gives an empty string for an unknown
    // host.
    std::list<std::string> pins = {"irc.example.org AA:BB", "other.example.org CC:DD"};
    EXPECT_EQ(tls_pinned_fingerprint(pins, "IRC.example.org"), "AA:BB");
    EXPECT_EQ(tls_pinned_fingerprint(pins, "unknown.example.org"), "");
    // Pinning a host already listed, in any case, replaces its fingerprint, so the list keeps two
    // entries and the other pin is untouched.
    tls_pin(pins, "irc.EXAMPLE.org", "EE:FF");
    EXPECT_EQ(tls_pinned_fingerprint(pins, "irc.example.org"), "EE:FF");
    EXPECT_EQ(pins.size(), 2u);
    EXPECT_EQ(tls_pinned_fingerprint(pins, "other.example.org"), "CC:DD");
}

namespace
{

// The datum points into the string's own buffer, so the string must outlive it. The const_cast
// only satisfies GnuTLS's non-const field; nothing here writes through it.
gnutls_datum_t datum_of(const std::string &text)
{
    return {reinterpret_cast<unsigned char *>(const_cast<char *>(text.data())),
            unsigned(text.size())};
}

// The key behind a passphrase, as "openssl pkey -aes256" writes it.
std::string encrypted_key(const std::string &key_pem)
{
    gnutls_x509_privkey_t key = nullptr;
    std::string out;
    const gnutls_datum_t in = datum_of(key_pem);
    char buf[16384];
    size_t size = sizeof buf;
    // The chain stops at the first failing call, which leaves out empty. size goes in as the
    // buffer's capacity and comes back as the length written.
    if (gnutls_x509_privkey_init(&key) == 0 &&
        gnutls_x509_privkey_import(key, &in, GNUTLS_X509_FMT_PEM) == 0 &&
        gnutls_x509_privkey_export_pkcs8(key, GNUTLS_X509_FMT_PEM, "passphrase",
                                         GNUTLS_PKCS_PBES2_AES_256, buf, &size) == 0)
        out.assign(buf, size);
    // The key object is released whether or not the import and export succeeded.
    if (key)
        gnutls_x509_privkey_deinit(key);
    return out;
}

// How a TLS server of the test's own, on the other end of a socket pair, saw the client:
// whether it showed a certificate, and how it ended (0 with its goodbye, a GnuTLS error
// when it just went).
struct ServerView {
    // end starts at 1, a value the receive loop never leaves behind, so it stays 1 only when the
    // handshake did not complete.
    unsigned client_certificates = 0;
    ssize_t end = 1;
};

ServerView serve_one_client(int fd, const testnet::Pem &identity)
{
    ServerView view;
    gnutls_certificate_credentials_t cred = nullptr;
    gnutls_session_t session = nullptr;
    const gnutls_datum_t cert = datum_of(identity.cert), key = datum_of(identity.key);
    if (gnutls_certificate_allocate_credentials(&cred) == 0 &&
        gnutls_certificate_set_x509_key_mem(cred, &cert, &key, GNUTLS_X509_FMT_PEM) == 0 &&
        gnutls_init(&session, GNUTLS_SERVER) == 0 && gnutls_set_default_priority(session) == 0 &&
        gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, cred) == 0) {
        // The client certificate is asked for but not required, so the handshake completes both
        // with and without one.
        gnutls_certificate_server_set_request(session, GNUTLS_CERT_REQUEST);
        gnutls_transport_set_int(session, fd);
        int rc;
        // Non-fatal errors, such as an interrupted call, are retried; a fatal one ends the loop
        // with rc below 0.
        do
            rc = gnutls_handshake(session);
        while (rc < 0 && !gnutls_error_is_fatal(rc));
        if (rc == 0) {
            // The number of certificates the client sent, zero when it sent none.
            gnutls_certificate_get_peers(session, &view.client_certificates);
            char buf[256];
            // Data is read and dropped until the stream ends: 0 when the client's goodbye arrived,
            // a negative GnuTLS error when the socket just closed.
            do
                view.end = gnutls_record_recv(session, buf, sizeof buf);
            while (view.end > 0 || view.end == GNUTLS_E_AGAIN || view.end == GNUTLS_E_INTERRUPTED);
        }
    }
    if (session)
        gnutls_deinit(session);
    if (cred)
        gnutls_certificate_free_credentials(cred);
    return view;
}

} // namespace

// The client shows the certificate of its file, and says goodbye before it closes: the
// server can tell the end of the session from a link cut by someone else.
TEST(TlsClose, TheClientShowsItsCertificateAndSaysGoodbye)
{
    TempDir dir;
    const testnet::Pem server = testnet::make_certificate(testnet::CertRequest{});
    const testnet::Pem client = testnet::make_certificate(testnet::CertRequest{});
    ASSERT_FALSE(server.cert.empty());
    ASSERT_FALSE(client.cert.empty());
    // Certificate and key go in one file.
    const std::string cert_file = dir.write("me.pem", client.cert + client.key);
    for (bool with_cert : {true, false}) {
        SCOPED_TRACE(with_cert ? "with a client certificate" : "without one");
        int fds[2];
        // fds[0] is the client's end and fds[1] the server thread's.
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        ServerView view;
        // The server runs on its own thread, since both sides of the handshake must progress at
        // once.
        std::thread serving([&] { view = serve_one_client(fds[1], server); });
        std::string error;
        TlsSession *session =
            tls_handshake(fds[0], -1, {"localhost", with_cert ? cert_file : ""}, 10000, &error);
        EXPECT_NE(session, nullptr) << error;
        // The goodbye is sent within TLS_CLOSE_TIMEOUT_MS, before the session is freed and the
        // socket closed.
        tls_close(session, TLS_CLOSE_TIMEOUT_MS);
        tls_free(session);
        // Closing the client's end lets the server's read loop finish even if no goodbye came, so
        // join cannot hang.
        close(fds[0]);
        serving.join();
        close(fds[1]);
        EXPECT_EQ(view.end, 0) << gnutls_strerror(int(view.end));
        EXPECT_EQ(view.client_certificates, with_cert ? 1u : 0u);
    }
}

TEST(TlsPins, APinCoversTheOtherLabelsOfItsNetwork)
{
    const std::list<std::string> pins = {"irc.example.org AA:BB", "irc.localhost CC:DD",
                                         "example.com EE:FF"};
    struct Case {
        const char *desc, *host, *fingerprint;
        bool pinned;
    } cases[] = {
        {"another label, same certificate", "chat.example.org", "AA:BB", true},
        {"the pinned name itself", "IRC.example.org", "AA:BB", true},
        {"another label, another certificate", "chat.example.org", "CC:DD", false},
        {"the test network's labels", "chat.localhost", "CC:DD", true},
        {"another network", "chat.example.net", "AA:BB", false},
        {"a deeper name is another network", "a.chat.example.org", "AA:BB", false},
        {"a top-level domain is no network", "www.com", "EE:FF", false},
        {"a bare name", "localhost", "CC:DD", false},
        {"no fingerprint", "chat.example.org", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.desc);
        EXPECT_EQ(tls_pinned_on_network(pins, c.host, c.fingerprint), c.pinned);
    }
}

TEST(TlsClientCertificate, UnusableFilesAreRefusedNamingTheFile)
{
    TempDir dir;
    const testnet::Pem pem = testnet::make_certificate(testnet::CertRequest{});
    ASSERT_FALSE(pem.cert.empty());
    // The PEM header of a passphrase-locked key contains ENCRYPTED, which shows that encrypted_key
    // produced one.
    const std::string locked_key = encrypted_key(pem.key);
    ASSERT_NE(locked_key.find("ENCRYPTED"), std::string::npos);
    struct Case {
        const char *name;
        std::string text; // empty: no file at all
        int mode;
        const char *problem; // empty: usable
    };
    // A key placed before the certificate and a read-only mode are both accepted; a group-readable
    // file is refused like a world-readable one.
    const Case cases[] = {
        {"good.pem", pem.cert + pem.key, 0600, ""},
        {"key-first.pem", pem.key + pem.cert, 0400, ""},
        {"missing.pem", "", 0600, "does not exist"},
        {"no-key.pem", pem.cert, 0600, "not its private key"},
        {"encrypted.pem", pem.cert + locked_key, 0600, "is encrypted"},
        {"no-cert.pem", pem.key, 0600, "holds no certificate"},
        {"garbage.pem", "hello\n", 0600, "holds no certificate"},
        {"world.pem", pem.cert + pem.key, 0644, "can be read by other users"},
        {"group.pem", pem.cert + pem.key, 0640, "can be read by other users"},
        {"unreadable.pem", pem.cert + pem.key, 0000, "cannot be read"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            c.text.empty() ? dir.file(c.name) : dir.write(c.name, c.text, c.mode);
        const std::string problem = tls_client_cert_problem(path);
        if (std::string(c.problem).empty()) {
            EXPECT_EQ(problem, "");
            continue;
        }
        // A mode of 0000 does not stop root from reading the file, so that row's problem cannot
        // appear.
        if (getuid() == 0 && c.mode == 0000)
            continue; // root reads any file
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        // Every problem names the file's path, so the user knows which file to change.
        EXPECT_NE(problem.find(path), std::string::npos) << problem;
    }
}

// A host under a secure-only policy is reached only with a certificate that verifies:
// whatever is wrong with it, the connection fails with the reason, nobody is asked, and
// a pin the user set once does not overrule that.
TEST_F(TlsNet, UnderAPolicyOnlyAVerifiedCertificateConnects)
{
    // Seconds since the epoch. The expired certificate below ran from three days ago to one day
    // ago and is signed by the trusted authority, so only its dates are wrong.
    const int64_t now = g_get_real_time() / G_USEC_PER_SEC;
    testnet::CertRequest expired;
    expired.not_before = now - 3 * 86400;
    expired.not_after = now - 86400;
    const testnet::Pem self_signed = testnet::make_certificate(testnet::CertRequest{});
    // A second self-signed certificate, pinned in the changed case while the network shows the
    // first.
    const testnet::Pem old_self_signed = testnet::make_certificate(testnet::CertRequest{});
    struct Case {
        const char *name;
        testnet::Pem shown;
        std::string pinned; // the certificate the user trusted before, if any
        const char *reason; // part of the failure's text
    } cases[] = {
        {"untrusted", self_signed, "", "signed by nobody your system trusts"},
        {"untrusted though pinned", self_signed, self_signed.cert, "signed by nobody"},
        {"changed", self_signed, old_self_signed.cert, "signed by nobody"},
        {"expired", testnet::make_certificate(expired, &ca_), "", "expired"},
    };
    // A policy for localhost on the TLS port, valid for a day, applies to every case.
    front_end_.login.sts_policies = {"localhost " + std::to_string(net_->tls_port()) + " " +
                                     std::to_string(now + 86400)};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(net_->set_tls_identity(c.shown.cert, c.shown.key));
        // Pins and recorded events are reset each round, so one case's pin or failure cannot
        // answer for the next.
        front_end_.login.cert_pins.clear();
        if (!c.pinned.empty())
            front_end_.login.cert_pins = {"localhost " + testnet::fingerprint_sha256(c.pinned)};
        {
            ProtectLock protect;
            front_end_.clear();
        }
        connect();
        ASSERT_TRUE(run_until([&] { return connect_failure().has_value(); }));
        // The network saw the handshake and nothing more.
        const auto refused = net_->wait_client(10s);
        ASSERT_TRUE(refused);
        EXPECT_TRUE(net_->wait_closed(*refused, 10s));
        EXPECT_TRUE(net_->lines(*refused).empty());
        const std::string failure = *connect_failure();
        EXPECT_EQ(failure.rfind("Connection error|Connection error! localhost accepts secure "
                                "connections only, and its certificate cannot be trusted.",
                                0),
                  0u)
            << failure;
        EXPECT_NE(failure.find(c.reason), std::string::npos) << failure;
        ProtectLock protect;
        // No question about the certificate reached the front end, and no failed connection is
        // left in irc_state.
        EXPECT_TRUE(front_end_.of_kind(EventKind::CertificateQuestion).empty());
        EXPECT_TRUE(irc_state.connections.empty());
    }
    // The same policy with a certificate that verifies: the login goes through.
    ASSERT_TRUE(net_->set_tls_identity(server_.cert, server_.key));
    front_end_.login.cert_pins.clear();
    connect();
    const auto id = net_->wait_client(10s);
    ASSERT_TRUE(id);
    ASSERT_TRUE(net_->wait_registered(*id, 10s));
    ASSERT_TRUE(run_until([&] { return live_connection() != nullptr; }));
    ProtectLock protect;
    // The connection records that its certificate verified.
    EXPECT_TRUE(live_connection()->tls_verified);
}

namespace
{

// Logins to a network of its own, which shows a given certificate (pinned by the user) and
// asks to be kept to TLS for 300 s.
class StsPolicyNet : public TlsNet
{
  protected:
    void SetUp() override
    {
        TlsNet::SetUp();
        // The handler is installed after the base setup and removed after the base teardown, so it
        // stays in place while connections are cleaned up.
        cap_set_sts_handler(sts_offered);
    }
    void TearDown() override
    {
        TlsNet::TearDown();
        cap_set_sts_handler(nullptr);
        // The policy network stops only after the base teardown has freed every connection.
        policy_net_.reset();
    }
    // The StsPolicy events the login brought; the connection stays up.
    size_t policies_after_login(const testnet::Pem &shown)
    {
        testnet::Options opts;
        opts.tls_port = 0;
        opts.tls_cert = shown.cert;
        opts.tls_key = shown.key;
        // The network offers server-time and a 300-second policy in its capability list.
        opts.caps = {"server-time"};
        opts.sts_duration = 300;
        policy_net_ = std::make_unique<testnet::Testnet>(opts);
        std::string error;
        EXPECT_TRUE(policy_net_->start(&error)) << error;
        front_end_.login.port = policy_net_->tls_port();
        // The shown certificate is pinned so the login goes through even when it does not verify.
        front_end_.login.cert_pins = {"localhost " + testnet::fingerprint_sha256(shown.cert)};
        connect();
        const auto id = policy_net_->wait_client(10s);
        EXPECT_TRUE(id && policy_net_->wait_registered(*id, 10s));
        EXPECT_TRUE(run_until([&] { return live_connection() != nullptr; }));
        // The policy comes with the capability list, before the welcome.
        ProtectLock protect;
        // The policy events recorded so far; the connection is left open for the caller.
        return front_end_.of_kind(EventKind::StsPolicy).size();
    }
    std::unique_ptr<testnet::Testnet> policy_net_;
};

} // namespace

// A policy is kept only from a connection whose certificate verified: one the user let
// through (a pin, "Connect once") proves nothing about who offered it.
TEST_F(StsPolicyNet, APinnedCertificateSetsNoPolicy)
{
    EXPECT_EQ(policies_after_login(testnet::make_certificate(testnet::CertRequest{})), 0u);
    ProtectLock protect;
    ASSERT_NE(live_connection(), nullptr);
    // A duration of -1 on the connection means no policy was kept.
    EXPECT_EQ(live_connection()->sts_duration, -1);
}

TEST_F(StsPolicyNet, AVerifiedCertificateSetsThePolicy)
{
    ASSERT_EQ(policies_after_login(server_), 1u);
    ProtectLock protect;
    // The event's text carries the duration, which is also stored on the connection.
    EXPECT_EQ(front_end_.of_kind(EventKind::StsPolicy)[0]->text.value_or(""), "300");
    EXPECT_EQ(live_connection()->sts_duration, 300);
}
