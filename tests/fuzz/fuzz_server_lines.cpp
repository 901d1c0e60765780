// Fuzzes the protocol core's path of server bytes without any window: raw bytes in, cut
// into reads, decoded (connection_decode_chunk), cut into lines (assemble_lines) and
// dispatched to the handlers as the connection thread would, with a front end that
// records the events they post. Every event must be of a known kind and carry only valid
// UTF-8; the sanitizers watch the rest. The loop and its inputs: fuzz_driver.h.

#include "fuzz_driver.h"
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

// The client side of one connection whose socket is one end of a pair; what it sends is
// read and dropped.
class Target : public FuzzTarget
{
  public:
    Target()
    {
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds_) != 0) {
            std::perror("socketpair");
            std::exit(2);
        }
        front_end_.login =
            LoginDetails{"me", "secret", "me@example.org", "Fuzz", "irc.localhost", 6667};
        conn_.socket = fds_[0];
        ref_ = irc_ref_new(&conn_);
    }

    ~Target() override
    {
        front_end_.clear();
        g_object_unref(ref_);
        whois_free(conn_.whois);
        close(fds_[0]);
        close(fds_[1]);
    }
    Target(const Target &) = delete;
    Target &operator=(const Target &) = delete;

    void feed(const std::string &bytes, std::mt19937 &rng) override
    {
        prepare();
        std::uniform_int_distribution<size_t> read_size(1, 1024);
        for (size_t at = 0; at < bytes.size();) {
            const size_t n = std::min(read_size(rng), bytes.size() - at);
            deliver(bytes.substr(at, n));
            at += n;
        }
        deliver("\r\n"); // the next input starts on a line of its own
        check_events();
        drain();
        ++fed_;
    }

  private:
    void deliver(const std::string &chunk)
    {
        const std::string text = connection_decode_chunk(&conn_, chunk.data(), chunk.size());
        ProtectLock protect;
        assemble_lines(text, &conn_, ref_);
    }

    // Each input meets a registered connection; a previous input may have ended the
    // login, which in the real program ends the connection.
    void prepare()
    {
        ProtectLock protect;
        conn_.registered = 1;
        conn_.welcomed = 1;
        conn_.user_quit = 0;
        conn_.nick = "me";
    }

    void check_events()
    {
        for (const ServerEvent *ev : front_end_.events()) {
            const bool known = ev->kind < EventKind::Count;
            const bool texts_valid = valid_utf8(ev->nick) && valid_utf8(ev->host) &&
                                     valid_utf8(ev->channel) && valid_utf8(ev->text) &&
                                     valid_utf8(ev->extra) && valid_utf8(ev->extra2);
            if (!known || !texts_valid || ev->conn != &conn_) {
                std::fprintf(stderr, "fuzz: event %s %s\n", event_kind_name(ev->kind),
                             known ? "carries text that is not UTF-8" : "of no known kind");
                std::abort();
            }
        }
        front_end_.clear();
    }

    void drain()
    {
        char buf[65536];
        while (recv(fds_[1], buf, sizeof buf, MSG_DONTWAIT) > 0) {
        }
        ProtectLock protect;
        connection_flush_output(&conn_);
        conn_.send_overflow = false;
    }

    RecordingFrontEnd front_end_;
    int fds_[2] = {-1, -1};
    Connection conn_;
    IrcRef *ref_ = nullptr;
};

} // namespace

int main(int argc, char **argv)
{
    return fuzz_main(argc, argv, "qw_fuzz_server_lines",
                     [] { return std::unique_ptr<FuzzTarget>(new Target()); });
}
