// Fuzzes the protocol core's path of server bytes without any window: raw bytes in, cut
// into reads, decoded (connection_decode_chunk), cut into lines (assemble_lines) and
// dispatched to the handlers as the connection thread would, with a front end that
// records the events they post. Every event must be of a known kind and carry only valid
// UTF-8; the sanitizers watch the rest. The loop and its inputs: fuzz_driver.h.

#include "fuzz_driver.h"
#include "irc/capabilities.h"
#include "irc/connection.h"
#include "irc/protect.h"
#include "irc/whois.h"
#include "recording_front_end.h"

#include <cstdio>
#include <cstdlib>
#include <glib.h>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

bool valid_utf8(const std::optional<std::string> &text)
{
    return !text || g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr);
}

// The connection's events go to a recording front end and are checked there.
class Target : public ConnectionFuzzTarget
{
  public:
    Target()
    {
        front_end_.login =
            LoginDetails{"me", "secret", "me@example.org", "Fuzz", "irc.localhost", 6667};
        // The corpus's SCRAM exchange extends this nonce, and a run repeats exactly.
        sasl_set_nonce_source([] { return std::string("fixedNonceForFuzz0000000"); });
    }

  private:
    void handle_events() override
    {
        for (const ServerEvent *ev : front_end_.events()) {
            const bool known = ev->kind < EventKind::Count;
            const bool texts_valid = valid_utf8(ev->nick) && valid_utf8(ev->host) &&
                                     valid_utf8(ev->channel) && valid_utf8(ev->text) &&
                                     valid_utf8(ev->extra) && valid_utf8(ev->extra2);
            if (!known || !texts_valid || ev->conn != &conn_) {
                std::fprintf(stderr, "fuzz: event %s %s\n", event_kind_name(ev->kind),
                             known ? "carries text that is not UTF-8 or another connection"
                                   : "of no known kind");
                std::abort();
            }
        }
        front_end_.clear();
    }

    RecordingFrontEnd front_end_;
};

} // namespace

int main(int argc, char **argv)
{
    return fuzz_main(argc, argv, "qw_fuzz_server_lines",
                     [] { return std::unique_ptr<FuzzTarget>(new Target()); });
}
