#include "raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace realnet
{

namespace
{

// The words of a line up to its trailing parameter: prefix (or ""), command, the rest.
struct Parsed {
    std::string prefix, command, rest;
};

// Example: "@time=x :srv 001 nick :Welcome" skips the tags, gives prefix "srv", command "001" and
// rest "nick :Welcome"; "PING :abc" gives no prefix, command "PING", rest ":abc". A line that is
// only tags, or only a prefix, gives all three empty.
Parsed parse(const std::string &l)
{
    Parsed p;
    size_t pos = 0;
    // Message tags (a client that asked for server-time or message-tags gets them) are no
    // part of what the tests compare.
    if (!l.empty() && l[0] == '@') {
        pos = l.find(' ');
        if (pos == std::string::npos)
            return p;
        pos = l.find_first_not_of(' ', pos);
        if (pos == std::string::npos)
            return p;
    }
    if (pos < l.size() && l[pos] == ':') {
        const size_t start = pos + 1;
        pos = l.find(' ', start);
        if (pos == std::string::npos)
            return p;
        p.prefix = l.substr(start, pos - start);
        pos++;
    }
    size_t sp = l.find(' ', pos);
    p.command = l.substr(pos, sp == std::string::npos ? std::string::npos : sp - pos);
    if (sp != std::string::npos)
        p.rest = l.substr(sp + 1);
    return p;
}

} // namespace

// When socket or connect fails, fd_ stays -1, and send, pump and wait then do nothing, so a test
// checks connected() first.
RawClient::RawClient(int port)
{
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

// MSG_NOSIGNAL keeps a write to a closed connection from raising SIGPIPE in the test process; a
// failed or zero write ends the send silently, leaving the rest unsent.
void RawClient::send(const std::string &bytes)
{
    size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

// Returns true whenever bytes came, even if no line was finished: the unfinished part stays in
// partial_ for the next call. A read error counts as a close, and after it every call returns
// false at once.
bool RawClient::pump(Millis timeout)
{
    if (fd_ < 0 || eof_)
        return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
        return false;
    char buf[8192];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
        eof_ = true;
        return false;
    }
    for (ssize_t i = 0; i < n; i++) {
        if (buf[i] != '\n') {
            partial_ += buf[i];
            continue;
        }
        if (!partial_.empty() && partial_.back() == '\r')
            partial_.pop_back();
        // The PONG goes out before the PING is stored, and the PING still lands in lines_, so a
        // wait for it still works.
        if (partial_.compare(0, 5, "PING ") == 0)
            line("PONG " + partial_.substr(5));
        lines_.push_back(partial_);
        partial_.clear();
    }
    return true;
}

bool RawClient::register_as(const std::string &nick, Millis timeout)
{
    begin_registration(nick);
    return finish_registration(timeout);
}

void RawClient::begin_registration(const std::string &nick)
{
    line("NICK " + nick);
    line("USER qwtest 0 * :Quillwave realnet test");
}

// Both waits share one deadline: with 10s, a 001 after 3s leaves about 7s for 376 or 422; left()
// clamps to zero once the deadline passes, so the second wait then only checks lines already
// received.
bool RawClient::finish_registration(Millis timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    auto left = [&] {
        return std::max(Millis(0), std::chrono::duration_cast<Millis>(
                                       deadline - std::chrono::steady_clock::now()));
    };
    return wait(numeric("001"), left()) &&
           wait([](const std::string &l) { return numeric("376")(l) || numeric("422")(l); },
                left());
}

// The first matching token in the earliest 005 line wins; a token with no "=" gives "", and
// "PREFIX=(qaohv)~&@%+" matches "PREFIX=" and gives the part after it.
std::optional<std::string> RawClient::isupport(const std::string &key) const
{
    auto is005 = numeric("005");
    for (const std::string &l : lines_) {
        if (!is005(l))
            continue;
        // ":server 005 nick TOKEN TOKEN ... :are supported by this server"
        std::string params = params_of(l);
        size_t colon = params.find(" :");
        std::string words = params.substr(0, colon);
        size_t pos = 0;
        while (pos < words.size()) {
            size_t sp = words.find(' ', pos);
            std::string w =
                words.substr(pos, sp == std::string::npos ? std::string::npos : sp - pos);
            if (w == key)
                return std::string();
            if (w.compare(0, key.size() + 1, key + "=") == 0)
                return w.substr(key.size() + 1);
            if (sp == std::string::npos)
                break;
            pos = sp + 1;
        }
    }
    return std::nullopt;
}

std::optional<std::string> RawClient::wait(const LineTest &test, Millis timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Lines that fail the test are passed over for good; the matching line is also stepped
        // past, so the same line is never returned twice.
        for (; cursor_ < lines_.size(); cursor_++) {
            if (test(lines_[cursor_]))
                return lines_[cursor_++];
        }
        auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
        if (fd_ < 0 || eof_ || left.count() <= 0)
            return std::nullopt;
        pump(left);
    }
}

// Each wait returns the next item or the end line, so items keep the server's order and lines that
// are neither are dropped; a timeout or close leaves complete false.
std::vector<std::string> RawClient::collect(const LineTest &item, const LineTest &end,
                                            bool *complete, Millis timeout)
{
    std::vector<std::string> items;
    bool ended = false;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
        auto l = wait([&](const std::string &s) { return item(s) || end(s); },
                      std::max(Millis(0), left));
        if (!l)
            break;
        if (end(*l)) {
            ended = true;
            break;
        }
        items.push_back(*l);
    }
    if (complete)
        *complete = ended;
    return items;
}

// Stops at the first pump that gets nothing within quiet, or after limit, checked only between
// reads, so it may run up to one quiet past limit. Lines that earlier waits skipped are not
// returned.
std::vector<std::string> RawClient::drain(Millis quiet, Millis limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline && pump(quiet)) {
    }
    std::vector<std::string> out(lines_.begin() + static_cast<long>(cursor_), lines_.end());
    cursor_ = lines_.size();
    return out;
}

bool RawClient::wait_closed(Millis timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!eof_ && std::chrono::steady_clock::now() < deadline)
        pump(std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now()));
    return eof_;
}

std::string RawClient::transcript() const
{
    std::string out;
    for (const std::string &l : lines_)
        out += "  " + l + "\n";
    if (!partial_.empty())
        out += "  " + partial_ + " (unfinished)\n";
    return out;
}

LineTest numeric(const std::string &code)
{
    return [code](const std::string &l) { return parse(l).command == code; };
}

LineTest command_with(const std::string &command, const std::string &text)
{
    return [command, text](const std::string &l) {
        return parse(l).command == command && l.find(text) != std::string::npos;
    };
}

// The prefix must start with the service name followed by "!", so "NickServ" does not match a nick
// that merely begins with it; the text is everything after the first " :" of the parameters.
LineTest notice_from(const std::string &service, const std::string &text)
{
    return [service, text](const std::string &l) {
        Parsed p = parse(l);
        size_t colon = p.rest.find(" :");
        return p.command == "NOTICE" &&
               p.prefix.compare(0, service.size() + 1, service + "!") == 0 &&
               colon != std::string::npos && p.rest.substr(colon + 2) == text;
    };
}

std::string params_of(const std::string &line)
{
    return parse(line).rest;
}

} // namespace realnet
