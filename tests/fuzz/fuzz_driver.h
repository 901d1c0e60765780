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

// Parses the arguments, makes the target and runs the loop; the process status.
int fuzz_main(int argc, char **argv, const char *program,
              const std::function<std::unique_ptr<FuzzTarget>()> &make_target);
