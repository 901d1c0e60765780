/*
 * Starts and stops the real servers the tests talk to: InspIRCd linked to Anope, and ngircd alone.
 * Each try makes a scratch folder, picks free loopback ports and a random network name, and writes
 * a test certificate authority and the configuration files from configs.cpp. It then launches the
 * processes, waits for them to listen, and registers a probe client to check that the answering
 * server is this run's. When a try fails in a way that points at taken ports, start tries again
 * with new ports, up to TRIES times. logs and ended report output and process state to the
 * fixture.
 */
#include "networks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "certs.h"
#include "configs.h"
#include "raw_client.h"

namespace realnet
{

namespace
{

constexpr const char *INSPIRCD_BIN = "/usr/sbin/inspircd";
constexpr const char *INSPIRCD_MODULES = "/usr/lib/inspircd/modules";
constexpr const char *ANOPE_BIN = "/usr/sbin/anope";
constexpr const char *ANOPE_LIB = "/usr/lib/anope"; // Anope adds modules/ itself
constexpr const char *ANOPE_LOCALE = "/usr/share/anope/locale";
constexpr const char *NGIRCD_BIN = "/usr/sbin/ngircd";
// Attempts per start; only a failure that points at taken ports leads to another attempt.
constexpr int TRIES = 3;
// Lines kept from the end of each output file in logs().
constexpr size_t LOG_LINES = 60;

// Returns the paths that cannot be read, joined with ", ", or an empty string when all can be
// read. For example, unreadable "a" and "b" give "a, b".
std::string missing_of(const std::vector<std::string> &paths)
{
    std::string missing;
    for (const std::string &p : paths) {
        if (access(p.c_str(), R_OK) != 0)
            missing += (missing.empty() ? "" : ", ") + p;
    }
    return missing;
}

const char MOTD[] = "Welcome to the Quillwave real-server test network.\n";

// Waits until the program listens on port, or ends, or the deadline passes.
bool wait_listening(ServerProcess &p, int port, Millis timeout)
{
    // Polls every 20 ms until the deadline. A process that has ended returns false at once instead
    // of waiting out the timeout, so a crash at start is seen quickly.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!p.running())
            return false;
        if (port_accepts(port))
            return true;
        std::this_thread::sleep_for(Millis(20));
    }
    return false;
}

// Registers a probe on port and checks that the server there is ours (its NETWORK= token).
// With services, also waits until ISON sees NickServ and ChanServ.
bool probe(int port, const std::string &network, bool want_services, std::string *error)
{
    RawClient c(port);
    // The random suffix keeps the probe's nick apart from the tests' nicks and from earlier probes
    // on a shared server.
    const std::string nick = "qwprobe" + random_token(6);
    if (!c.register_as(nick, Millis(15000))) {
        *error = "no welcome on port " + std::to_string(port) + ":\n" + c.transcript();
        return false;
    }
    auto token = c.isupport("NETWORK");
    // The network name is random for each run, so a different value means some other server holds
    // the port. try_start reads the words "another network" in this error as ports taken.
    if (!token || *token != network) {
        *error = "port " + std::to_string(port) + " answers for another network (" +
                 token.value_or("none") + "), not " + network;
        return false;
    }
    if (want_services) {
        bool linked = false;
        auto deadline = std::chrono::steady_clock::now() + Millis(20000);
        // ISON's 303 reply lists which of the asked nicks are online. The loop asks again every
        // 100 ms, waiting up to 2 s for each reply, until both service nicks appear or 20 s pass.
        while (!linked && std::chrono::steady_clock::now() < deadline) {
            c.line("ISON NickServ ChanServ");
            auto reply = c.wait(numeric("303"), Millis(2000));
            linked = reply && reply->find("NickServ") != std::string::npos &&
                     reply->find("ChanServ") != std::string::npos;
            if (!linked)
                std::this_thread::sleep_for(Millis(100));
        }
        if (!linked) {
            *error = "NickServ and ChanServ never came online:\n" + c.transcript();
            return false;
        }
    }
    // The probe quits and waits for the close so that it is gone before any test starts.
    c.line("QUIT :probe done");
    c.wait_closed(Millis(2000));
    return true;
}

std::string section(const std::string &title, const std::string &path)
{
    return "----- " + title + " (" + path + ", last lines)\n" + tail_of(path, LOG_LINES);
}

bool running_as_root()
{
    return geteuid() == 0;
}

} // namespace

bool make_test_certificates(const std::string &dir, bool shared, TestCertificates *out,
                            std::string *error)
{
    testnet::CertRequest authority;
    authority.common_name = "Quillwave test authority";
    authority.dns_names.clear();
    authority.ip_addresses.clear();
    authority.ca = true;
    const testnet::Pem ca = testnet::make_certificate(authority);
    testnet::CertRequest server;
    server.common_name = "irc.localhost";
    server.dns_names = {"irc.localhost", "localhost"};
    // If the authority came out empty, no server certificate is made from it; cert takes the empty
    // authority, and the check below fails.
    const testnet::Pem cert = ca.cert.empty() ? ca : testnet::make_certificate(server, &ca);
    if (cert.cert.empty()) {
        *error = "GnuTLS could not make the test certificates";
        return false;
    }
    out->ca_path = dir + "/test-ca.pem";
    out->cert_path = dir + "/server-cert.pem";
    out->key_path = dir + "/server-key.pem";
    out->fingerprint = testnet::fingerprint_sha256(cert.cert);
    // When shared is set, the key is opened to every user (0644) after writing, for a server that
    // runs as another user. Otherwise the key keeps the mode write_private_file gave it.
    if (!write_text(out->ca_path, ca.cert) || !write_text(out->cert_path, cert.cert) ||
        !testnet::write_private_file(out->key_path, cert.key) ||
        (shared && chmod(out->key_path.c_str(), 0644) != 0)) {
        *error = "cannot write the test certificates into " + dir;
        return false;
    }
    return true;
}

std::string InspircdAnope::missing_files()
{
    return missing_files(false);
}

// Lists the binaries and modules the InspIRCd and Anope network needs, adding the IRCv3 and SASL
// modules when ircv3 is set. The result is missing_of's text, which is empty when all files are
// readable.
std::string InspircdAnope::missing_files(bool ircv3)
{
    std::vector<std::string> files = {INSPIRCD_BIN,
                                      std::string(INSPIRCD_MODULES) + "/m_watch.so",
                                      std::string(INSPIRCD_MODULES) + "/m_customprefix.so",
                                      std::string(INSPIRCD_MODULES) + "/m_alias.so",
                                      std::string(INSPIRCD_MODULES) + "/m_spanningtree.so",
                                      std::string(INSPIRCD_MODULES) + "/m_ssl_gnutls.so",
                                      ANOPE_BIN,
                                      std::string(ANOPE_LIB) + "/modules/inspircd3.so",
                                      std::string(ANOPE_LIB) + "/modules/ns_register.so"};
    if (ircv3) {
        for (const char *m : {"m_cap", "m_sasl", "m_namesx", "m_ircv3", "m_ircv3_servertime",
                              "m_ircv3_capnotify", "m_ircv3_ctctags"})
            files.push_back(std::string(INSPIRCD_MODULES) + "/" + m + ".so");
        files.push_back(std::string(ANOPE_LIB) + "/modules/m_sasl.so");
    }
    return missing_of(files);
}

bool InspircdAnope::start(std::string *error)
{
    // Only a try that reports taken ports is repeated; any other failure returns its error at
    // once. After TRIES taken-port failures, error holds the last try's reason.
    for (int attempt = 1; attempt <= TRIES; attempt++) {
        bool ports_taken = false;
        if (try_start(error, &ports_taken))
            return true;
        if (!ports_taken)
            return false;
        fprintf(stderr, "realnet: InspIRCd try %d: %s; trying other ports\n", attempt,
                error->c_str());
    }
    return false;
}

bool InspircdAnope::try_start(std::string *error, bool *ports_taken)
{
    // Stops whatever an earlier try started, and the new ScratchDir replaces the old folder, so
    // each try starts from nothing.
    stop();
    dir_ = std::make_unique<ScratchDir>();
    if (!dir_->ok()) {
        *error = "cannot make a scratch folder";
        return false;
    }
    client_port_ = free_loopback_port();
    link_port_ = free_loopback_port();
    tls_port_ = free_loopback_port();
    network_ = "QwReal" + random_token(8);
    // A zero port or two equal ports count as taken ports, so start tries again with fresh ones.
    if (!client_port_ || !link_port_ || !tls_port_ || client_port_ == link_port_ ||
        tls_port_ == client_port_ || tls_port_ == link_port_) {
        *error = "no free loopback ports";
        *ports_taken = true;
        return false;
    }
    // One random password serves both ends of the link: InspIRCd's send and receive passwords and
    // Anope's uplink password.
    const std::string password = random_token(16);
    const std::string motd = dir_->at("motd.txt");
    const std::string anope_dir = dir_->at("anope");
    for (const char *sub : {"data", "anope", "anope/conf", "anope/db", "anope/logs"})
        mkdir(dir_->at(sub).c_str(), 0700);
    if (!make_test_certificates(dir_->path(), false, &certs_, error))
        return false;
    const TlsFiles tls{tls_port_, certs_.cert_path, certs_.key_path};
    // The braced values follow the field order of InspircdSettings: dir, client_port, link_port,
    // network, link_password, motd_path, tls, ircv3.
    InspircdSettings is{dir_->path(), client_port_, link_port_, network_,
                        password,     motd,         tls,        ircv3_};
    // Anope gets link_port_ as its uplink port and ircv3_ as its sasl switch, so SASL logins are
    // on exactly when the IRCv3 modules are.
    AnopeSettings as{anope_dir, link_port_, network_, password, motd, ircv3_};
    if (!write_text(motd, MOTD) || !write_text(dir_->at("inspircd.conf"), inspircd_conf(is)) ||
        !write_text(anope_dir + "/conf/services.conf", anope_conf(as))) {
        *error = "cannot write the configuration into " + dir_->path();
        return false;
    }

    ProcessOptions ircd{
        {INSPIRCD_BIN, "--config", dir_->at("inspircd.conf"), "--nofork", "--nopid"},
        dir_->at("inspircd.out")};
    if (running_as_root())
        ircd.argv.push_back("--runasroot"); // CI runs as root; InspIRCd refuses it otherwise
    if (!ircd_.start(ircd, error))
        return false;
    // The client port gets up to 15 s and the TLS port up to 5 s more. A process that has ended is
    // treated as a port clash and retried; one that still runs but does not listen is not retried.
    if (!wait_listening(ircd_, client_port_, Millis(15000)) ||
        !wait_listening(ircd_, tls_port_, Millis(5000))) {
        *ports_taken = !ircd_.running();
        *error = "InspIRCd did not listen on 127.0.0.1:" + std::to_string(client_port_) + " and " +
                 std::to_string(tls_port_) + " (" + ircd_.how_it_ended() + ")\n" + logs();
        return false;
    }

    // InspIRCd goes on when some of its ports could not be bound; it says so before it
    // says that it runs.
    auto deadline = std::chrono::steady_clock::now() + Millis(10000);
    // Waits up to 10 s for InspIRCd's "is now running" line. The bind check below runs even when
    // the line never came.
    while (read_text(dir_->at("inspircd.out")).find("is now running") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(Millis(20));
    if (read_text(dir_->at("inspircd.out")).find("failed to bind") != std::string::npos) {
        *ports_taken = true;
        *error = "InspIRCd could not bind all of its ports\n" + logs();
        return false;
    }

    // Anope starts only after InspIRCd listens. Its config, database and log folders are the
    // anope/ subfolders made above, given on the command line.
    ProcessOptions services{{ANOPE_BIN, "--nofork", "--confdir=" + anope_dir + "/conf",
                             "--dbdir=" + anope_dir + "/db", "--logdir=" + anope_dir + "/logs",
                             std::string("--modulesdir=") + ANOPE_LIB,
                             std::string("--localedir=") + ANOPE_LOCALE},
                            dir_->at("anope.out"),
                            RootAs::ROOT_USER_ONLY};
    if (!services_.start(services, error))
        return false;
    std::string why;
    // With want_services set, the probe waits for NickServ and ChanServ, so success means Anope
    // has linked.
    if (!probe(client_port_, network_, true, &why)) {
        *ports_taken = why.find("another network") != std::string::npos;
        *error = why + "\nAnope: " + services_.how_it_ended() + "\n" + logs();
        return false;
    }
    return true;
}

void InspircdAnope::stop()
{
    // Services first, so that they do not try to link again to a server that went away.
    services_.stop();
    ircd_.stop();
}

// Each section is the last LOG_LINES lines of one output file. The result is empty before the
// first try has made a folder.
std::string InspircdAnope::logs() const
{
    if (!dir_)
        return "";
    std::string out = section("InspIRCd output", dir_->at("inspircd.out")) +
                      section("InspIRCd log", dir_->at("inspircd.log")) +
                      section("Anope output", dir_->at("anope.out"));
    // Anope's output holds its whole log: services.log in anope/logs has the same lines.
    return out;
}

// Empty while both processes run; otherwise it holds one sentence per ended process, and the
// fixture's TearDown expects it to be empty.
std::string InspircdAnope::ended()
{
    std::string out;
    if (!ircd_.running())
        out += "InspIRCd " + ircd_.how_it_ended() + ". ";
    if (!services_.running())
        out += "Anope " + services_.how_it_ended() + ".";
    return out;
}

std::string Ngircd::missing_files()
{
    return missing_of({NGIRCD_BIN});
}

bool Ngircd::start(std::string *error)
{
    for (int attempt = 1; attempt <= TRIES; attempt++) {
        bool port_taken = false;
        if (try_start(error, &port_taken))
            return true;
        if (!port_taken)
            return false;
        fprintf(stderr, "realnet: ngircd try %d: %s; trying another port\n", attempt,
                error->c_str());
    }
    return false;
}

bool Ngircd::try_start(std::string *error, bool *port_taken)
{
    stop();
    dir_ = std::make_unique<ScratchDir>();
    if (!dir_->ok()) {
        *error = "cannot make a scratch folder";
        return false;
    }
    client_port_ = free_loopback_port();
    tls_port_ = free_loopback_port();
    network_ = "QwReal" + random_token(8);
    // Same rule as for InspIRCd: a zero or repeated port counts as taken.
    if (!client_port_ || !tls_port_ || client_port_ == tls_port_) {
        *error = "no free loopback port";
        *port_taken = true;
        return false;
    }
    const std::string motd = dir_->at("motd.txt");
    // ngircd runs as "nobody" and reads the key as that user: a test key, shared.
    if (!make_test_certificates(dir_->path(), true, &certs_, error))
        return false;
    // There is no link and no services here; the TLS entry reuses the certificate paths just
    // written.
    NgircdSettings ns{client_port_, network_, motd, {tls_port_, certs_.cert_path, certs_.key_path}};
    if (!write_text(motd, MOTD) || !write_text(dir_->at("ngircd.conf"), ngircd_conf(ns))) {
        *error = "cannot write the configuration into " + dir_->path();
        return false;
    }
    // -n keeps it in the foreground, logging to its output. As "nobody" it reads its files
    // from a folder that is otherwise private to us.
    if (chmod(dir_->path().c_str(), 0755) != 0 ||
        chmod(dir_->at("ngircd.conf").c_str(), 0644) != 0 || chmod(motd.c_str(), 0644) != 0) {
        *error = "cannot open " + dir_->path() + " to ngircd";
        return false;
    }
    ProcessOptions ircd{
        {NGIRCD_BIN, "-n", "-f", dir_->at("ngircd.conf")}, dir_->at("ngircd.out"), RootAs::NOBODY};
    if (!ircd_.start(ircd, error))
        return false;
    if (!wait_listening(ircd_, client_port_, Millis(15000)) ||
        !wait_listening(ircd_, tls_port_, Millis(5000))) {
        *port_taken = !ircd_.running();
        *error = "ngircd did not listen on 127.0.0.1:" + std::to_string(client_port_) + " and " +
                 std::to_string(tls_port_) + " (" + ircd_.how_it_ended() + ")\n" + logs();
        return false;
    }
    std::string why;
    // There are no services to wait for, so the probe only checks the NETWORK token.
    if (!probe(client_port_, network_, false, &why)) {
        *port_taken = why.find("another network") != std::string::npos;
        *error = why + "\n" + logs();
        return false;
    }
    return true;
}

void Ngircd::stop()
{
    ircd_.stop();
}

std::string Ngircd::ended()
{
    return ircd_.running() ? "" : "ngircd " + ircd_.how_it_ended() + ".";
}

std::string Ngircd::logs() const
{
    return dir_ ? section("ngircd output", dir_->at("ngircd.out")) : "";
}

} // namespace realnet
