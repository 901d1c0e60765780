#pragma once

#include <cstdint>

// Microseconds on a clock that goes on while the machine sleeps (CLOCK_BOOTTIME), so that
// a wait measured on it counts a suspend too; the monotonic clock where the system has
// none. Only differences between readings mean anything.
std::int64_t platform_boot_time_us();
