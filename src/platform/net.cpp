/*
 * Ignores SIGPIPE process-wide at network start-up; cleanup has nothing to undo.
 */
#include "platform/net.h"

#include <csignal>

bool platform_net_startup()
{
    struct sigaction sa = {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    return sigaction(SIGPIPE, &sa, nullptr) == 0;
}

void platform_net_cleanup() {}
