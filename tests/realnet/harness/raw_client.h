// A plain TCP client for talking to a real IRC server line by line, with every read
// bounded by a deadline. It answers PING by itself, so a slow test is not dropped.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace realnet
{

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;
using LineTest = std::function<bool(const std::string &)>;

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

    // Sends NICK and USER and waits for the welcome (001) and the end of the MOTD (376 or
    // 422). False when either is missing by the deadline.
    bool register_as(const std::string &nick, Millis timeout = 10s);
    // The two halves of register_as, so that several clients register together: InspIRCd
    // finishes registrations once a second, whatever their number.
    void begin_registration(const std::string &nick);
    bool finish_registration(Millis timeout = 10s);
    // A token of the 005 lines seen so far ("PREFIX" gives "(qaohv)~&@%+"), or none.
    std::optional<std::string> isupport(const std::string &key) const;

    // The next received line (after earlier matches) that passes test, or none by the deadline.
    std::optional<std::string> wait(const LineTest &test, Millis timeout = 5s);
    // The item lines up to the end line (NAMES 353/366, LIST 322/323, ...); false in
    // complete when the end never came.
    std::vector<std::string> collect(const LineTest &item, const LineTest &end,
                                     bool *complete = nullptr, Millis timeout = 10s);
    // Lines received from now until no byte came for quiet (at most for limit).
    std::vector<std::string> drain(Millis quiet = 300ms, Millis limit = 5s);
    // True when the server closed the connection within the timeout.
    bool wait_closed(Millis timeout = 5s);
    // Every line received so far, one per line, for failure messages.
    std::string transcript() const;

  private:
    bool pump(Millis timeout); // reads once; false on timeout or close
    int fd_ = -1;
    bool eof_ = false;
    std::string partial_;
    std::vector<std::string> lines_;
    size_t cursor_ = 0;
};

// The tests below read a line after its message tags ("@time=... "), if any.
// ":<server> <code> ..." for a numeric reply.
LineTest numeric(const std::string &code);
// A line whose command (the word after the prefix) is command, and which contains text.
LineTest command_with(const std::string &command, const std::string &text = "");
// A NOTICE from the nick service whose text (after the ":") is exactly text.
LineTest notice_from(const std::string &service, const std::string &text);
// The parameters after the command, as the server sent them (with any ":").
std::string params_of(const std::string &line);

} // namespace realnet
