// The clock of the quiet-connection probe counts the time the machine slept.
#include "platform/clock.h"

#include <ctime>
#include <gtest/gtest.h>

namespace
{

std::int64_t read_us(clockid_t clock)
{
    timespec ts{};
    EXPECT_EQ(clock_gettime(clock, &ts), 0);
    return std::int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

} // namespace

// Read between two readings of CLOCK_BOOTTIME it lies between them: on a machine that has
// slept, the monotonic clock is behind by the time asleep and would not.
TEST(BootClock, ReadsTheClockThatCountsSuspend)
{
    for (int i = 0; i < 100; ++i) {
        const std::int64_t before = read_us(CLOCK_BOOTTIME);
        const std::int64_t now = platform_boot_time_us();
        const std::int64_t after = read_us(CLOCK_BOOTTIME);
        ASSERT_LE(before, now);
        ASSERT_LE(now, after);
    }
}
