// The client core logged in to the in-process test network, started the way the
// integration tests start it, with the tools the network benchmarks share: memory
// figures, the arrival time of a server line, and a main loop timed iteration by
// iteration.
#pragma once

#include "testnet.h"

#include <cstdint>
#include <functional>
#include <string>

struct Connection;

class LiveClient
{
  public:
    LiveClient();
    ~LiveClient(); // quits, then removes the program directory
    LiveClient(const LiveClient &) = delete;
    LiveClient &operator=(const LiveClient &) = delete;

    testnet::Testnet &net() { return net_; }
    // Starts the network and the client core, logs "alice" in and waits for the buddy
    // list; false with a reason when any of it fails.
    bool start(std::string *error);
    // The same for a benchmark's main: says why on stderr when it fails or when there is
    // no display to run on.
    bool start_or_report();
    Connection *connection();
    void send(const std::string &line);

  private:
    testnet::Testnet net_;
    std::string dir_;
    bool started_ = false;
};

struct MemoryStatus {
    long rss_kib = 0;  // VmRSS
    long peak_kib = 0; // VmHWM, since the last reset_peak_memory
};
MemoryStatus memory_status();
// Makes the peak resident size start again from the present one.
void reset_peak_memory();

// From now on, notes the first moment a received chunk holds marker (the bench links
// with --wrap=recv for this). 0 until it has been seen.
void watch_arrival(const std::string &marker);
std::int64_t arrival_us();
std::int64_t now_us();

// What one measured stretch of the main loop did.
struct LoopStats {
    long iterations = 0;      // iterations that dispatched something
    double longest_ms = 0;    // the longest single iteration
    double longest_at_ms = 0; // when it began, from the start of the stretch
    double busy_ms = 0;       // time spent inside iterations that dispatched
    size_t longest_queue = 0; // events waiting, at most
};
// Runs main-loop iterations until done() holds or timeout_ms pass; true if it held.
// after_iteration(ms) sees the duration of every iteration that dispatched something.
bool pump_measured(const std::function<bool()> &done, int timeout_ms, LoopStats *stats,
                   const std::function<void(double)> &after_iteration = nullptr);
// Runs the main loop until no event is queued and an iteration finds nothing ready
// (idle work such as the views' layout included; timers that are not due do not count).
void pump_until_quiet(LoopStats *stats);

void print_loop(const char *what, const LoopStats &s);
