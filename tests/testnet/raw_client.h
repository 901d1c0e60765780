// A plain TCP client for driving the test network the way a real client does, with every
// read bounded by a deadline.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testnet.h"

namespace testnet_test
{

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

class RawClient
{
  public:
    explicit RawClient(int port);
    ~RawClient();
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool connected() const { return fd_ >= 0; }
    void send(const std::string &bytes);
    void line(const std::string &text) { send(text + "\r\n"); }

    // The next received line (after earlier matches) that passes test, or none by the deadline.
    std::optional<std::string> wait(const std::function<bool(const std::string &)> &test,
                                    Millis timeout = 3000ms);
    std::optional<std::string> wait_prefix(const std::string &p, Millis timeout = 3000ms);
    std::optional<std::string> wait_contains(const std::string &s, Millis timeout = 3000ms);
    // The item_code replies up to the end_code reply (NAMES 353/366, LIST 322/323, ...).
    std::vector<std::string> collect(const std::string &item_code, const std::string &end_code,
                                     Millis timeout = 5000ms);
    // Lines received from now until no byte came for quiet (at most for limit).
    std::vector<std::string> drain(Millis quiet = 150ms, Millis limit = 3000ms);
    // True when the server closed the connection within the timeout.
    bool wait_closed(Millis timeout = 3000ms);
    // The raw bytes of the next read, for tests of how lines are cut into writes.
    std::string read_chunk(Millis timeout = 3000ms);
    const std::vector<std::string> &received() const { return lines_; }

  private:
    bool pump(Millis timeout); // reads once; false on timeout or close
    int fd_ = -1;
    bool eof_ = false;
    std::string partial_;
    std::vector<std::string> lines_;
    size_t cursor_ = 0;
};

// Connects, sends NICK and USER in one write as the Quillwave client does, and waits for
// the end of the MOTD.
std::unique_ptr<RawClient> login(int port, const std::string &nick, bool expect_welcome = true);

// The numeric line "<code> <nick> ..." from the server, for matching.
std::function<bool(const std::string &)> numeric(const std::string &code);

} // namespace testnet_test
