// The two real networks the tests run against, each started from the Debian packages on
// free 127.0.0.1 ports with configuration files in a scratch folder of its own:
// InspIRCd 3 linked to Anope 2.0 services (NickServ, ChanServ), and ngircd alone.
#pragma once

#include <memory>
#include <string>

#include "server_process.h"

namespace realnet
{

// A certificate authority made for one run, and a certificate it signed for the servers'
// TLS ports: valid for "irc.localhost" (the host the client connects to), "localhost",
// 127.0.0.1 and ::1.
struct TestCertificates {
    std::string ca_path; // the authority's certificate: what a client trusts
    std::string cert_path, key_path;
    std::string fingerprint; // the server certificate's SHA-256, as the client shows it
};
// Writes them into dir (the key readable by its owner only, unless shared is set: a
// server that runs as another user reads it). False with the reason in error.
bool make_test_certificates(const std::string &dir, bool shared, TestCertificates *out,
                            std::string *error);

class InspircdAnope
{
  public:
    InspircdAnope() = default;
    virtual ~InspircdAnope() { stop(); }
    // The files this network needs that are not installed, or "" when all are there.
    static std::string missing_files();
    // Starts InspIRCd, then Anope, and returns once NickServ and ChanServ are on the
    // network. Tries again on other ports when one was taken in the meantime.
    bool start(std::string *error);
    void stop();

    int port() const { return client_port_; }
    // The TLS port for clients, and the certificates behind it.
    int tls_port() const { return tls_port_; }
    const TestCertificates &certificates() const { return certs_; }
    const std::string &network() const { return network_; }
    // The end of every log, for the report of a failed test.
    std::string logs() const;
    // Which of the servers has ended since the start, and how, or "".
    std::string ended();

  protected:
    // With the IRCv3 modules (cap, sasl, server time, ...) and Anope's SASL.
    explicit InspircdAnope(bool ircv3) : ircv3_(ircv3) {}
    static std::string missing_files(bool ircv3);

  private:
    bool try_start(std::string *error, bool *ports_taken);
    const bool ircv3_ = false;
    std::unique_ptr<ScratchDir> dir_;
    ServerProcess ircd_, services_;
    int client_port_ = 0, link_port_ = 0, tls_port_ = 0;
    TestCertificates certs_;
    std::string network_;
};

// The same network with capability negotiation: multi-prefix, server-time, away-notify,
// account-notify, extended-join, cap-notify, message-tags and sasl, which Anope answers.
// A network of its own, so that the tests of the plain login keep a server that knows
// no CAP.
class InspircdAnopeIrcv3 : public InspircdAnope
{
  public:
    InspircdAnopeIrcv3() : InspircdAnope(true) {}
    static std::string missing_files() { return InspircdAnope::missing_files(true); }
};

class Ngircd
{
  public:
    ~Ngircd() { stop(); }
    static std::string missing_files();
    bool start(std::string *error);
    void stop();

    int port() const { return client_port_; }
    int tls_port() const { return tls_port_; }
    const TestCertificates &certificates() const { return certs_; }
    const std::string &network() const { return network_; }
    std::string logs() const;
    std::string ended();

  private:
    bool try_start(std::string *error, bool *port_taken);
    std::unique_ptr<ScratchDir> dir_;
    ServerProcess ircd_;
    int client_port_ = 0, tls_port_ = 0;
    TestCertificates certs_;
    std::string network_;
};

} // namespace realnet
