/*
 * Reads the boot-time clock, falling back to the monotonic clock, in microseconds.
 */
#include "platform/clock.h"

#include <ctime>

std::int64_t platform_boot_time_us()
{
    timespec ts{};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
        clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}
