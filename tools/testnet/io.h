// The socket side of the server: listening, accepting, reading lines and writing queues,
// all on the server thread's GMainContext.
#pragma once

#include "network.h"

namespace testnet
{

// Binds 127.0.0.1:port (0: any free port) and starts accepting on net.context; with tls,
// the clients there speak TLS with the identity of net.tls_creds.
bool io_listen(Network &net, int port, bool tls, int *bound_port, std::string *error);
// Makes cert and key (PEM) the identity of new TLS clients. False when unusable.
bool io_set_tls_identity(Network &net, const std::string &cert, const std::string &key);
// The once-a-second housekeeping: pings, ping timeouts, expired bans.
void io_start_timers(Network &net);
// Runs fn on the server thread, with Network::mu held, if the connection is still open.
void io_defer(Network &net, ClientId id, std::function<void(Network &, Connection &)> fn);
// Writes raw bytes now (the fault injectors use this to split a line across writes).
void io_hold(Network &net, Connection &c, int64_t until_us);
// Closes every socket; the server thread has already stopped.
void io_shutdown(Network &net);

} // namespace testnet
