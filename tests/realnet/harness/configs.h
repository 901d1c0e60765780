// The configuration files of the real servers, written for one run: every path inside the
// run's scratch folder, every port on 127.0.0.1, nothing read from /etc.
#pragma once

#include <string>

namespace realnet
{

// Names the tests see on the wire.
constexpr const char *INSPIRCD_NAME = "irc.quillwave.test";
constexpr const char *SERVICES_NAME = "services.quillwave.test";
constexpr const char *NGIRCD_NAME = "irc.ngircd.test";
// An IRC operator on both servers (OPER name password).
constexpr const char *OPER_NAME = "qwoper";
constexpr const char *OPER_PASSWORD = "qwoperpass";

// A TLS client port and the PEM files of its certificate and key.
struct TlsFiles {
    int port = 0; // clients, 127.0.0.1 only
    std::string cert_path;
    std::string key_path;
};

struct InspircdSettings {
    std::string dir;     // scratch folder: logs and data go here
    int client_port = 0; // clients, 127.0.0.1 only
    int link_port = 0;   // the services link, 127.0.0.1 only
    std::string network; // NETWORK= in 005: tells our server from another one
    std::string link_password;
    std::string motd_path;
    TlsFiles tls;
    // Capability negotiation with the IRCv3 modules, and SASL through the services.
    bool ircv3 = false;
};

struct AnopeSettings {
    std::string dir; // holds conf/, db/ and logs/
    int uplink_port = 0;
    std::string network;
    std::string link_password;
    std::string motd_path;
    bool sasl = false; // logins by SASL, which InspIRCd hands over to the services
};

struct NgircdSettings {
    int client_port = 0;
    std::string network;
    std::string motd_path;
    TlsFiles tls;
};

std::string inspircd_conf(const InspircdSettings &s);
std::string anope_conf(const AnopeSettings &s);
std::string ngircd_conf(const NgircdSettings &s);

} // namespace realnet
