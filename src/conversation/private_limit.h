#pragma once

// How many new private conversations incoming messages may open.
//
// Every message from somebody the user has no private conversation with would open a
// window; a network flooding messages from thousands of made-up senders would open
// thousands of windows and keep the GUI busy for hours. Incoming messages may open at
// most PRIVATE_OPEN_LIMIT new conversations in any PRIVATE_OPEN_PERIOD_US; messages
// beyond that are held back (not shown) and counted, and the user is told once, when the
// flood has quietened, how many messages from how many senders were held back.
// Conversations already open, and those the user opens, are never limited.

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

constexpr int PRIVATE_OPEN_LIMIT = 10;
constexpr std::int64_t PRIVATE_OPEN_PERIOD_US = 10 * 1000 * 1000;
// The held-back senders named in the summary; the count covers them all.
constexpr size_t PRIVATE_HELD_NAMED = 10;
// Distinct held-back senders remembered for the count; past this each held message
// counts as a sender of its own (an upper bound), so the set cannot grow without end.
constexpr size_t PRIVATE_HELD_SENDERS_MAX = 100000;

class PrivateOpenLimit
{
  public:
    // True when a message from nick (who has no conversation) may open one at now_us;
    // otherwise the message is counted as held back.
    bool admit(const std::string &nick, std::int64_t now_us);
    bool holding() const { return held_messages_ > 0; }
    std::int64_t last_held_us() const { return last_held_us_; }
    size_t held_messages() const { return held_messages_; }
    size_t held_senders() const { return held_senders_; }
    const std::vector<std::string> &named() const { return named_; }
    // The summary text of what was held back, and a fresh count from here on.
    std::string take_summary();

  private:
    std::deque<std::int64_t> opened_; // when the latest admitted conversations opened
    size_t held_messages_ = 0;
    size_t held_senders_ = 0;
    std::unordered_set<std::string> senders_; // lower-cased
    std::vector<std::string> named_;
    std::int64_t last_held_us_ = 0;
};

struct ChatCont;
struct Connection;

// GUI thread, m_protect held: the private conversation with nick for an incoming
// message, opened if the limit allows, or nullptr when the message is held back (the
// user is told later).
ChatCont *private_conversation_for_incoming(const std::string &nick, Connection *conn);
