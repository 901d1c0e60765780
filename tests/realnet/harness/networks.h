// The two real networks the tests run against, each started from the Debian packages on
// free 127.0.0.1 ports with configuration files in a scratch folder of its own:
// InspIRCd 3 linked to Anope 2.0 services (NickServ, ChanServ), and ngircd alone.
#pragma once

#include <memory>
#include <string>

#include "server_process.h"

namespace realnet
{

class InspircdAnope
{
  public:
    ~InspircdAnope() { stop(); }
    // The files this network needs that are not installed, or "" when all are there.
    static std::string missing_files();
    // Starts InspIRCd, then Anope, and returns once NickServ and ChanServ are on the
    // network. Tries again on other ports when one was taken in the meantime.
    bool start(std::string *error);
    void stop();

    int port() const { return client_port_; }
    const std::string &network() const { return network_; }
    // The end of every log, for the report of a failed test.
    std::string logs() const;
    // Which of the servers has ended since the start, and how, or "".
    std::string ended();

  private:
    bool try_start(std::string *error, bool *ports_taken);
    std::unique_ptr<ScratchDir> dir_;
    ServerProcess ircd_, services_;
    int client_port_ = 0, link_port_ = 0;
    std::string network_;
};

class Ngircd
{
  public:
    ~Ngircd() { stop(); }
    static std::string missing_files();
    bool start(std::string *error);
    void stop();

    int port() const { return client_port_; }
    const std::string &network() const { return network_; }
    std::string logs() const;
    std::string ended();

  private:
    bool try_start(std::string *error, bool *port_taken);
    std::unique_ptr<ScratchDir> dir_;
    ServerProcess ircd_;
    int client_port_ = 0;
    std::string network_;
};

} // namespace realnet
