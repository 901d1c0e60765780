// quillwave-testnet: the test network as a program, for trying the client by hand.
#include <glib-unix.h>
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "certs.h"
#include "testnet.h"

namespace
{

// Printed for --help, for an unknown argument, and for an option whose value is missing or cannot
// be split; main then exits with 0 for --help and 2 for the rest.
void usage()
{
    std::fprintf(stderr,
                 "usage: quillwave-testnet [--port N] [--no-motd] [--no-services]\n"
                 "                         [--no-quillbot]\n"
                 "                         [--register NICK:PASSWORD:EMAIL]...\n"
                 "                         [--room #ROOM:FOUNDER]... [--rooms N]\n"
                 "                         [--tls-port N [--cert FILE --key FILE] [--state DIR]]\n"
                 "Listens on 127.0.0.1 (port 6667 unless told); stop with Ctrl-C.\n"
                 "With --tls-port it speaks TLS there too, with the certificate and key given or\n"
                 "a self-signed pair it makes at the first start into DIR and uses again at\n"
                 "every later one (DIR is quillwave-testnet in the user's data folder unless\n"
                 "told); it prints the certificate's SHA-256 fingerprint.\n");
}

// Splits at the first colon and, when c is given, also at the second. For example, "alice:pw:a@b"
// gives "alice", "pw" and "a@b". The last part keeps any further colons. With c null,
// "#room:bob:x" gives b = "bob:x". On false nothing is written.
bool split3(const std::string &s, std::string *a, std::string *b, std::string *c)
{
    // j is searched only when a first colon exists; otherwise it stays npos like i.
    size_t i = s.find(':'), j = i == std::string::npos ? i : s.find(':', i + 1);
    if (i == std::string::npos || (c && j == std::string::npos))
        return false;
    *a = s.substr(0, i);
    *b = s.substr(i + 1, c ? j - i - 1 : std::string::npos);
    if (c)
        *c = s.substr(j + 1);
    return true;
}

// Removing the source means it handles only the first signal it receives; the loop quits on that
// one.
gboolean on_signal(gpointer loop)
{
    g_main_loop_quit(static_cast<GMainLoop *>(loop));
    return G_SOURCE_REMOVE;
}

// A pair kept in the state folder by an earlier start: the certificate and its key, still
// valid (a fingerprint can be read). False when there is none to reuse.
bool reuse_identity(testnet::Options &opts, const std::string &cert_path,
                    const std::string &key_path)
{
    // Both buffers are freed on every path, since the options keep their own std::string copies.
    // g_free(nullptr) does nothing when a read failed.
    gchar *cert = nullptr, *key = nullptr;
    // The key is read only when the certificate was, because && short-circuits.
    bool ok = g_file_get_contents(cert_path.c_str(), &cert, nullptr, nullptr) &&
              g_file_get_contents(key_path.c_str(), &key, nullptr, nullptr);
    // A pair that fails this check is treated as absent, so load_identity makes a fresh pair and
    // writes it over the old files.
    if (ok && !testnet::certificate_current(cert)) {
        std::printf("TLS certificate in %s has expired or cannot be read: making a new one\n",
                    cert_path.c_str());
        ok = false;
    }
    // The options are touched only when both files were read and the certificate passed the check.
    if (ok) {
        opts.tls_cert = cert;
        opts.tls_key = key;
    }
    g_free(cert);
    g_free(key);
    return ok;
}

// The TLS identity: the files given, or a self-signed pair kept in the state folder, made
// at the first start and used again at every later one, so that a client that trusted it
// once is not asked again (nor told that it changed).
bool load_identity(testnet::Options &opts, const std::string &cert_file,
                   const std::string &key_file, const std::string &state_dir)
{
    // Giving exactly one of --cert and --key is an error. Giving both uses those files, and giving
    // neither uses the state folder.
    if (cert_file.empty() != key_file.empty()) {
        std::fprintf(stderr, "quillwave-testnet: --cert and --key go together\n");
        return false;
    }
    if (!cert_file.empty()) {
        gchar *cert = nullptr, *key = nullptr;
        const bool read = g_file_get_contents(cert_file.c_str(), &cert, nullptr, nullptr) &&
                          g_file_get_contents(key_file.c_str(), &key, nullptr, nullptr);
        if (read) {
            opts.tls_cert = cert;
            opts.tls_key = key;
        }
        g_free(cert);
        g_free(key);
        if (!read) {
            std::fprintf(stderr, "quillwave-testnet: cannot read %s or %s\n", cert_file.c_str(),
                         key_file.c_str());
            return false;
        }
        std::printf("TLS certificate: %s\n", cert_file.c_str());
    } else {
        const std::string cert_path = state_dir + "/cert.pem", key_path = state_dir + "/key.pem";
        if (reuse_identity(opts, cert_path, key_path)) {
            std::printf("TLS certificate (self-signed for localhost, kept): %s\n",
                        cert_path.c_str());
        } else {
            // A default request. An empty certificate means making it failed.
            const testnet::Pem pem = testnet::make_certificate(testnet::CertRequest{});
            // The steps run in order (make, create the folder as 0700, write the certificate,
            // write the key). The first failure stops the rest, and main then exits with 1.
            if (pem.cert.empty() || g_mkdir_with_parents(state_dir.c_str(), 0700) != 0 ||
                !testnet::write_private_file(cert_path, pem.cert) ||
                !testnet::write_private_file(key_path, pem.key)) {
                std::fprintf(stderr, "quillwave-testnet: cannot make a certificate in %s\n",
                             state_dir.c_str());
                return false;
            }
            // The new pair is used from memory, not read back from the files just written.
            opts.tls_cert = pem.cert;
            opts.tls_key = pem.key;
            std::printf("TLS certificate (self-signed for localhost, new): %s\n",
                        cert_path.c_str());
        }
    }
    // Reached by all three paths (given files, kept pair, new pair), so the fingerprint is always
    // printed when TLS is on.
    std::printf("TLS certificate SHA-256 fingerprint: %s\n",
                testnet::fingerprint_sha256(opts.tls_cert).c_str());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    testnet::Options opts;
    opts.port = 6667;
    // A newcomer's default friend is online and answers.
    opts.quillbot = true;
    struct Preset {
        std::string a, b, c;
        bool room;
    };
    std::vector<Preset> presets;
    size_t bulk_rooms = 0;
    std::string cert_file, key_file;
    // Kept across restarts (and reboots): the certificate a client trusted stays the same.
    std::string state_dir = std::string(g_get_user_data_dir()) + "/quillwave-testnet";
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        // Options that take a value check this first. Such an option given last falls through to
        // usage and exit 2.
        bool has_value = i + 1 < argc;
        // A fresh preset for each argument, so fields from an earlier --register never leak into
        // the next one.
        Preset p{};
        if (arg == "--port" && has_value) {
            opts.port = std::atoi(argv[++i]);
        } else if (arg == "--motd") {
            opts.motd = true;
        } else if (arg == "--no-motd") {
            opts.motd = false;
        } else if (arg == "--no-services") {
            opts.services = false;
        } else if (arg == "--no-quillbot") {
            opts.quillbot = false;
        } else if (arg == "--register" && has_value && split3(argv[++i], &p.a, &p.b, &p.c)) {
            presets.push_back(p);
        } else if (arg == "--room" && has_value && split3(argv[++i], &p.a, &p.b, nullptr)) {
            // For a room, a is the room name and b the founder; c stays empty.
            p.room = true;
            presets.push_back(p);
        } else if (arg == "--tls-port" && has_value) {
            opts.tls_port = std::atoi(argv[++i]);
        } else if (arg == "--cert" && has_value) {
            cert_file = argv[++i];
        } else if (arg == "--key" && has_value) {
            key_file = argv[++i];
        } else if (arg == "--state" && has_value) {
            state_dir = argv[++i];
        } else if (arg == "--rooms" && has_value) {
            bulk_rooms = std::strtoul(argv[++i], nullptr, 10);
        } else {
            usage();
            return arg == "--help" ? 0 : 2;
        }
    }

    // A negative tls_port means no TLS, so no identity is loaded or made.
    if (opts.tls_port >= 0 && !load_identity(opts, cert_file, key_file, state_dir))
        return 1;
    testnet::Testnet net(opts);
    std::string error;
    if (!net.start(&error)) {
        std::fprintf(stderr, "quillwave-testnet: %s\n", error.c_str());
        return 1;
    }
    // Presets are applied only after the network started, in command-line order, so rooms and
    // registrations interleave as they were given.
    for (const Preset &p : presets) {
        if (p.room)
            net.register_room(p.a, p.b);
        else
            net.register_nick(p.a, p.b, p.c);
    }
    if (bulk_rooms)
        net.create_rooms(bulk_rooms, "room", 0);
    std::printf("quillwave-testnet listening on 127.0.0.1:%d\n", net.port());
    if (net.tls_port() >= 0)
        std::printf("TLS on 127.0.0.1:%d\n", net.tls_port());
    // Flushed so that a parent reading stdout through a pipe sees the listening lines before the
    // loop blocks.
    std::fflush(stdout);

    GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
    g_unix_signal_add(SIGINT, on_signal, loop);
    g_unix_signal_add(SIGTERM, on_signal, loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    // Runs only after a signal ended the loop.
    net.stop();
    return 0;
}
