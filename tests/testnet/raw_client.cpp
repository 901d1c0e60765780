/*
 * Drives a test server over a loopback TCP socket. pump reads whatever bytes are ready, cuts them
 * into lines at each '\n', dropping a trailing '\r', and keeps an unfinished tail in partial_ for
 * the next read. wait and its variants scan lines_ from cursor_, pumping more until a deadline, so
 * a match consumes it and every line before it; drain moves the cursor to the end. received()
 * still returns every line ever read. login and numeric build on these calls for registration and
 * reply matching.
 */
#include "raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace testnet_test
{

RawClient::RawClient(int port)
{
    // If the socket or connect fails, fd_ stays -1, connected() is false and the read and write
    // calls return at once.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
        fd_ = fd;
    else if (fd >= 0)
        close(fd);
}

RawClient::~RawClient()
{
    if (fd_ >= 0)
        close(fd_);
}

void RawClient::send(const std::string &bytes)
{
    size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        // MSG_NOSIGNAL stops a write to a closed peer from raising SIGPIPE; a short write loops
        // for the rest, and an error ends the send silently.
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

bool RawClient::pump(Millis timeout)
{
    if (fd_ < 0 || eof_)
        return false;
    pollfd p{fd_, POLLIN, 0};
    // A timeout or poll error returns false without setting eof_, so later calls can still read.
    if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
        return false;
    char buf[8192];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    // A read of 0 bytes (peer closed) or an error sets eof_, after which pump always returns
    // false.
    if (n <= 0) {
        eof_ = true;
        return false;
    }
    // A read may end mid-line: "PING :a\r\nPO" adds "PING :a" and leaves "PO" in partial_.
    for (ssize_t i = 0; i < n; i++) {
        if (buf[i] == '\n') {
            if (!partial_.empty() && partial_.back() == '\r')
                partial_.pop_back();
            lines_.push_back(partial_);
            partial_.clear();
        } else {
            partial_ += buf[i];
        }
    }
    return true;
}

std::optional<std::string> RawClient::wait(const std::function<bool(const std::string &)> &test,
                                           Millis timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // cursor_ keeps its place across calls, so lines skipped here are consumed too.
        for (; cursor_ < lines_.size(); cursor_++) {
            if (test(lines_[cursor_]))
                return lines_[cursor_++];
        }
        // The time left is recomputed each round, so many reads together still stay within one
        // deadline.
        auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
        // Buffered lines are scanned before this check, so lines that arrived before a close are
        // still found.
        if (fd_ < 0 || eof_ || left.count() <= 0)
            return std::nullopt;
        pump(left);
    }
}

std::optional<std::string> RawClient::wait_prefix(const std::string &p, Millis timeout)
{
    return wait([&](const std::string &l) { return l.compare(0, p.size(), p) == 0; }, timeout);
}

std::optional<std::string> RawClient::wait_contains(const std::string &s, Millis timeout)
{
    return wait([&](const std::string &l) { return l.find(s) != std::string::npos; }, timeout);
}

std::vector<std::string> RawClient::collect(const std::string &item_code,
                                            const std::string &end_code, Millis timeout)
{
    std::vector<std::string> items;
    auto is_item = numeric(item_code), is_end = numeric(end_code);
    // Ends at the end code or a timeout; lines with other codes in between are skipped.
    while (auto l = wait([&](const std::string &s) { return is_item(s) || is_end(s); }, timeout)) {
        if (is_end(*l))
            break;
        items.push_back(*l);
    }
    return items;
}

std::vector<std::string> RawClient::drain(Millis quiet, Millis limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    // Stops at the first quiet period, a close, or after limit; limit is checked only between
    // reads, so it can run past it by up to quiet.
    while (std::chrono::steady_clock::now() < deadline && pump(quiet)) {
    }
    // Only unconsumed full lines are returned; an unfinished tail in partial_ is not.
    std::vector<std::string> out(lines_.begin() + static_cast<long>(cursor_), lines_.end());
    cursor_ = lines_.size();
    return out;
}

bool RawClient::wait_closed(Millis timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Lines read while waiting are still added to lines_.
    while (!eof_ && std::chrono::steady_clock::now() < deadline)
        pump(std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now()));
    return eof_;
}

std::string RawClient::read_chunk(Millis timeout)
{
    pollfd p{fd_, POLLIN, 0};
    // Bytes read here never reach lines_ or partial_.
    if (fd_ < 0 || poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
        return "";
    char buf[8192];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    // An empty string means timeout, close or error alike.
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

std::unique_ptr<RawClient> login(int port, const std::string &nick, bool expect_welcome)
{
    auto c = std::make_unique<RawClient>(port);
    // NICK and USER go in a single write.
    c->send("NICK " + nick + "\r\nUSER " + nick + " Quillwave localhost :Test user\r\n");
    // Success is the end of the MOTD (376) or no MOTD (422); a timeout or close first returns
    // null. With expect_welcome false the client returns right after sending.
    if (expect_welcome && !c->wait([](const std::string &l) {
            return l.find(" 376 ") != std::string::npos || l.find(" 422 ") != std::string::npos;
        }))
        return nullptr;
    return c;
}

std::function<bool(const std::string &)> numeric(const std::string &code)
{
    // E.g. "@time=x :irc.quillwave.test 366 alice #lobby :End" loses its tags, then "366 " is
    // compared after the prefix; the trailing space keeps code "36" from matching it.
    return [code](const std::string &tagged) {
        // Tags (server-time) come before the prefix.
        const std::string l =
            tagged.rfind('@', 0) == 0 && tagged.find(' ') != std::string::npos
                ? tagged.substr(tagged.find(' ') + 1)
                : tagged;
        size_t sp = l.find(' ');
        return sp != std::string::npos && l.compare(sp + 1, code.size() + 1, code + " ") == 0;
    };
}

} // namespace testnet_test
