/*
 * Implements the reconnect back-off as a small state machine that reads time and randomness only
 * through the injected functions. lost() sets a due time and moves to Waiting. take_due_attempt()
 * or attempt_now() move to Attempting, and registered() or stop() return to Idle. step_ grows on
 * every loss and resets only when the previous login stayed up for STABLE_MS.
 */
#include "irc/reconnect_schedule.h"

#include <algorithm>
#include <utility>

ReconnectSchedule::ReconnectSchedule(Clock clock, Random random)
    : clock_(std::move(clock)), random_(std::move(random))
{
}

std::int64_t ReconnectSchedule::step_wait_ms(int step)
{
    std::int64_t wait = FIRST_WAIT_MS;
    // Doubling stops at the cap, so a large step cannot overflow. Step 3 gives 16000 ms, and step
    // 8 reaches 512000 ms, which is clamped to 300000.
    for (int i = 0; i < step && wait < LONGEST_WAIT_MS; ++i)
        wait *= 2;
    return std::min(wait, LONGEST_WAIT_MS);
}

void ReconnectSchedule::lost()
{
    if (up_since_ms_ && clock_() - *up_since_ms_ >= STABLE_MS)
        step_ = 0;
    up_since_ms_.reset();
    const std::int64_t wait = step_wait_ms(step_);
    // random_ in [0, 1) maps to a factor in [0.8, 1.2).
    const double factor =
        1.0 + (2.0 * std::clamp(random_(), 0.0, 1.0) - 1.0) * JITTER_PERCENT / 100.0;
    // With random_ at 0.25 the factor is 0.9, so a 4000 ms step becomes due 3600 ms from now.
    due_ms_ = clock_() + static_cast<std::int64_t>(static_cast<double>(wait) * factor);
    ++step_;
    state_ = State::Waiting;
}

bool ReconnectSchedule::take_due_attempt()
{
    if (state_ != State::Waiting || clock_() < due_ms_)
        return false;
    state_ = State::Attempting;
    return true;
}

bool ReconnectSchedule::attempt_now()
{
    if (state_ != State::Waiting)
        return false;
    state_ = State::Attempting;
    return true;
}

void ReconnectSchedule::registered()
{
    state_ = State::Idle;
    up_since_ms_ = clock_();
}

void ReconnectSchedule::stop()
{
    state_ = State::Idle;
}

int ReconnectSchedule::seconds_left() const
{
    if (state_ != State::Waiting)
        return 0;
    const std::int64_t left = std::max<std::int64_t>(0, due_ms_ - clock_());
    // Rounds up: 1 ms left reads as 1 s, 1000 ms as 1 s, and 1001 ms as 2 s.
    return static_cast<int>((left + 999) / 1000);
}
