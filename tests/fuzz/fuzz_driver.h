#pragma once

// The fuzzing loop shared by the server-line fuzz targets: inputs come from a corpus of
// hostile lines, mutated with a generator seeded by --seed, and from a small grammar of
// server lines with every command of the dispatch table and any number of parameters. A
// run is reproducible from its seed; --save-input keeps the input being fed, so that the
// one a sanitizer stopped on is at hand, and --replay feeds files as they are.
//
//   PROGRAM --corpus DIR [--seconds N] [--seed S] [--save-input FILE] [--allow-warnings]
//   PROGRAM --replay FILE...
//
// A GLib or GTK warning stops the run as a fault unless --allow-warnings is given.

#include "irc/connection.h"

#include <functional>
#include <memory>
#include <random>
#include <string>

class FuzzTarget
{
  public:
    virtual ~FuzzTarget() = default;
    // Feeds one input's bytes to the client, cut into reads of random sizes.
    virtual void feed(const std::string &bytes, std::mt19937 &rng) = 0;
    size_t fed() const { return fed_; }

  protected:
    size_t fed_ = 0;
};

// The client side of one registered connection whose socket is one end of a pair; what
// it sends is read and dropped. Each input is cut into reads of random sizes, decoded and
// cut into lines as the connection thread does, then the target handles the events.
class ConnectionFuzzTarget : public FuzzTarget
{
  public:
    ConnectionFuzzTarget();
    // A reply collected when the run ends belongs to the connection, which is no real
    // one and never sees the final clean-up.
    ~ConnectionFuzzTarget() override;
    ConnectionFuzzTarget(const ConnectionFuzzTarget &) = delete;
    ConnectionFuzzTarget &operator=(const ConnectionFuzzTarget &) = delete;

    void feed(const std::string &bytes, std::mt19937 &rng) final;

  protected:
    // Each input meets a registered connection; a previous input may have ended the
    // login, which in the real program ends the connection. m_protect held.
    virtual void prepare();
    // What the lines of one input posted.
    virtual void handle_events() = 0;
    // After each input, when the events are handled and the output drained.
    virtual void after_input() {}

    Connection conn_;
    IrcRef *ref_ = nullptr;

  private:
    void deliver(const std::string &chunk);
    void drain();
    int fds_[2] = {-1, -1};
};

// Parses the arguments, makes the target and runs the loop; the process status.
int fuzz_main(int argc, char **argv, const char *program,
              const std::function<std::unique_ptr<FuzzTarget>()> &make_target);
