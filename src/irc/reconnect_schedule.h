#pragma once

#include <cstdint>
#include <functional>
#include <optional>

// When to try a lost connection again: waits of 2, 4, 8 ... s up to 300 s, each stretched
// or shrunk by up to a fifth, so that the clients a server dropped together do not all
// come back in the same second. One attempt per wait, however often the caller looks;
// the waits grow until a login has stayed up for a minute (a server that drops every
// client right after its welcome is not logged in to again every 2 s). Plain logic: the
// time and the random numbers come from outside, so that a test can replace them.
class ReconnectSchedule
{
  public:
    // Milliseconds on a clock that never goes back.
    using Clock = std::function<std::int64_t()>;
    // A number in [0, 1).
    using Random = std::function<double()>;

    enum class State { Idle, Waiting, Attempting };

    static constexpr std::int64_t FIRST_WAIT_MS = 2000;
    static constexpr std::int64_t LONGEST_WAIT_MS = 300000;
    // How far a wait may stray from its step, in hundredths.
    static constexpr int JITTER_PERCENT = 20;
    // A login that stays up this long starts the waits again from the first.
    static constexpr std::int64_t STABLE_MS = 60000;

    ReconnectSchedule(Clock clock, Random random);

    // The wait of a step (0 for the first) before its jitter.
    static std::int64_t step_wait_ms(int step);

    // The connection was lost, or the attempt made for the current wait failed: the next
    // attempt waits the next step.
    void lost();
    // Whether the attempt of the current wait is due now: true once per wait, after which
    // the schedule is attempting until lost() or registered().
    bool take_due_attempt();
    // The user asked not to wait: the current wait's attempt is made now. False unless
    // waiting.
    bool attempt_now();
    // A login completed: a loss once it has stayed up for STABLE_MS starts again from the
    // first wait.
    void registered();
    // No more attempts until the next loss; the waits keep their growth.
    void stop();

    State state() const { return state_; }
    // Whole seconds left of the current wait, rounded up; 0 when not waiting.
    int seconds_left() const;
    // The number of waits since the last login that stayed up.
    int steps_taken() const { return step_; }

  private:
    Clock clock_;
    Random random_;
    State state_ = State::Idle;
    int step_ = 0;
    std::int64_t due_ms_ = 0;
    // When the last login completed; none while no login is up.
    std::optional<std::int64_t> up_since_ms_;
};
