#pragma once

// What the benchmarks that run the program's windows in-process share: the application
// core started on a program directory of its own, and the main loop run dry.

#include <string>

// Starts the application core on a new program directory (the project's imgs/, an empty
// conf.lnk, logs/) with the login window hidden; the directory goes with the object.
class BenchApp
{
  public:
    BenchApp();
    ~BenchApp();
    BenchApp(const BenchApp &) = delete;
    BenchApp &operator=(const BenchApp &) = delete;
    // False with a message on stderr when there is no display or the core did not start.
    bool started() const { return started_; }
    const std::string &dir() const { return dir_; }

  private:
    std::string dir_;
    bool started_ = false;
};

// Runs every pending main-loop iteration without blocking.
void bench_pump();
