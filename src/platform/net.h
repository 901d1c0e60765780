#pragma once

// Prepares the process for sockets. A send to a peer that has gone must come back
// as an error, not end the process, so SIGPIPE is ignored. Returns false on failure.
bool platform_net_startup();
void platform_net_cleanup();
