#include "irc/reconnect_schedule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{

// A clock the test moves and a random source that gives what the test says.
struct FakeTime {
    std::int64_t now_ms = 1000000;
    double random = 0.5;
    ReconnectSchedule schedule{[this] { return now_ms; }, [this] { return random; }};

    // Moves the clock one second at a time, looking each second as the timer does, until
    // an attempt is due; the time it came, relative to the start, or -1 past limit_ms.
    std::int64_t run_until_attempt(std::int64_t limit_ms)
    {
        const std::int64_t start = now_ms;
        for (;;) {
            if (schedule.take_due_attempt())
                return now_ms - start;
            if (now_ms - start > limit_ms)
                return -1;
            now_ms += 100;
        }
    }
};

TEST(ReconnectSchedule, StepsDoubleFromTwoSecondsAndStopAtFiveMinutes)
{
    const std::int64_t expected[] = {2000,   4000,   8000,   16000,  32000, 64000,
                                     128000, 256000, 300000, 300000, 300000};
    for (int step = 0; step < 11; ++step)
        EXPECT_EQ(ReconnectSchedule::step_wait_ms(step), expected[step]) << "step " << step;
    EXPECT_EQ(ReconnectSchedule::step_wait_ms(1000), 300000) << "no overflow far out";
}

TEST(ReconnectSchedule, AStayingDownNetworkGetsOneAttemptPerStepAtTheBackOffTimes)
{
    FakeTime t;
    t.random = 0.5; // no jitter
    t.schedule.lost();
    std::vector<std::int64_t> waits;
    for (int i = 0; i < 10; ++i) {
        waits.push_back(t.run_until_attempt(400000));
        // Looking again and again while the attempt runs never gives a second one.
        for (int again = 0; again < 5; ++again) {
            t.now_ms += 60000;
            EXPECT_FALSE(t.schedule.take_due_attempt()) << "attempt " << i;
        }
        t.schedule.lost(); // the attempt failed
    }
    const std::vector<std::int64_t> expected = {2000,  4000,   8000,   16000,  32000,
                                                64000, 128000, 256000, 300000, 300000};
    EXPECT_EQ(waits, expected);
    EXPECT_EQ(t.schedule.steps_taken(), 11);
}

TEST(ReconnectSchedule, JitterStaysWithinAFifthOfTheStep)
{
    struct Case {
        double random;
        int step;
        std::int64_t wait_ms;
    } cases[] = {
        {0.0, 0, 1600},   {0.999999, 0, 2400},   {0.25, 0, 1800}, {0.75, 1, 4400},
        {0.0, 8, 240000}, {0.999999, 8, 360000}, {-3.0, 2, 6400}, {7.0, 2, 9600},
    };
    for (const Case &c : cases) {
        FakeTime t;
        for (int i = 0; i < c.step; ++i) {
            t.schedule.lost();
            t.schedule.attempt_now();
        }
        t.random = c.random;
        t.schedule.lost();
        // Due within the same 100 ms slice as the exact wait (rounding of the factor).
        const std::int64_t came = t.run_until_attempt(400000);
        EXPECT_GE(came, c.wait_ms - 100) << c.random << " step " << c.step;
        EXPECT_LE(came, c.wait_ms + 100) << c.random << " step " << c.step;
    }
}

TEST(ReconnectSchedule, OnlyALoginThatStaysUpResetsTheBackOff)
{
    FakeTime t;
    for (int i = 0; i < 3; ++i) {
        t.schedule.lost();
        ASSERT_TRUE(t.schedule.attempt_now());
    }
    // Stopping and starting again keeps the growth: a user pressing the buttons does not
    // hammer a server that keeps refusing.
    t.schedule.stop();
    EXPECT_EQ(t.schedule.state(), ReconnectSchedule::State::Idle);
    t.schedule.lost();
    EXPECT_EQ(t.run_until_attempt(400000), 16000);

    // A server that drops the connection right after the welcome: the waits go on
    // growing, each login and each loss alike.
    for (std::int64_t expected : {32000, 64000}) {
        EXPECT_EQ(t.schedule.state(), ReconnectSchedule::State::Attempting);
        t.schedule.registered();
        EXPECT_EQ(t.schedule.state(), ReconnectSchedule::State::Idle);
        t.now_ms += ReconnectSchedule::STABLE_MS - 1;
        t.schedule.lost();
        EXPECT_EQ(t.run_until_attempt(400000), expected);
    }

    // A login that stays up a minute starts again from the first wait.
    t.schedule.registered();
    t.now_ms += ReconnectSchedule::STABLE_MS;
    t.schedule.lost();
    EXPECT_EQ(t.schedule.steps_taken(), 1);
    EXPECT_EQ(t.run_until_attempt(400000), 2000);
}

TEST(ReconnectSchedule, AttemptNowOnlyWhileWaitingAndStopEndsTheWait)
{
    FakeTime t;
    EXPECT_FALSE(t.schedule.attempt_now()) << "nothing lost";
    EXPECT_FALSE(t.schedule.take_due_attempt());
    t.schedule.lost();
    EXPECT_EQ(t.schedule.seconds_left(), 2);
    t.now_ms += 1;
    EXPECT_EQ(t.schedule.seconds_left(), 2) << "rounded up";
    t.now_ms += 1000;
    EXPECT_EQ(t.schedule.seconds_left(), 1);
    EXPECT_TRUE(t.schedule.attempt_now());
    EXPECT_EQ(t.schedule.state(), ReconnectSchedule::State::Attempting);
    EXPECT_FALSE(t.schedule.attempt_now()) << "one attempt at a time";
    EXPECT_EQ(t.schedule.seconds_left(), 0);

    t.schedule.lost();
    t.schedule.stop();
    t.now_ms += 3600 * 1000;
    EXPECT_FALSE(t.schedule.take_due_attempt()) << "stopped during the wait";
    EXPECT_EQ(t.schedule.seconds_left(), 0);
}

} // namespace
