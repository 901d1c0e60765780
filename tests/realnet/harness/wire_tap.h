// A relay between the client under test and a real server that keeps every line either
// side sent. A real server keeps no record a test could read, and the client's own lines
// (NS REGISTER, the NICK after a refusal, its PRIVMSG) are what several tests are about.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace realnet
{

class WireTap
{
  public:
    // Listens on a port of 127.0.0.1 chosen by the kernel; each connection accepted there
    // is a session, relayed to 127.0.0.1:server_port.
    explicit WireTap(int server_port);
    ~WireTap();
    WireTap(const WireTap &) = delete;
    WireTap &operator=(const WireTap &) = delete;

    bool ok() const { return listen_fd_ >= 0; }
    int port() const { return port_; }

    // Sessions are numbered from 0 in the order they were accepted.
    size_t sessions() const;
    // The complete lines of one session so far, without their line ends: what the client
    // sent, and what the server sent it. Empty for a session that does not exist yet.
    std::vector<std::string> client_lines(size_t session) const;
    std::vector<std::string> server_lines(size_t session) const;
    // Every byte the client sent in session, as it crossed the loopback: the relay passes
    // bytes on untouched, so on a TLS session this is the encrypted stream (and the
    // session's lines above are meaningless).
    std::string client_bytes(size_t session) const;
    // Whether the session has ended on either side.
    bool closed(size_t session) const;

  private:
    struct Direction {
        std::string bytes;
        std::string partial;
        std::vector<std::string> lines;
    };
    struct Session {
        int client_fd = -1, server_fd = -1;
        bool closed = false;
        Direction from_client, from_server;
    };

    void run();
    void accept_one();
    // Moves what one side sent to the other; false when that side is done.
    bool relay(Session &s, bool from_client);
    void close_session(Session &s);

    int listen_fd_ = -1;
    int port_ = 0;
    int server_port_ = 0;
    int wake_[2] = {-1, -1};
    mutable std::mutex mutex_;
    std::vector<Session> sessions_;
    std::thread thread_;
};

} // namespace realnet
