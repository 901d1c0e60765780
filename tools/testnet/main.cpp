// quillwave-testnet: the test network as a program, for trying the client by hand.
#include <glib-unix.h>
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "testnet.h"

namespace
{

void usage()
{
    std::fprintf(stderr, "usage: quillwave-testnet [--port N] [--no-motd] [--no-services]\n"
                         "                         [--no-quillbot]\n"
                         "                         [--register NICK:PASSWORD:EMAIL]...\n"
                         "                         [--room #ROOM:FOUNDER]... [--rooms N]\n"
                         "Listens on 127.0.0.1 (port 6667 unless told); stop with Ctrl-C.\n");
}

bool split3(const std::string &s, std::string *a, std::string *b, std::string *c)
{
    size_t i = s.find(':'), j = i == std::string::npos ? i : s.find(':', i + 1);
    if (i == std::string::npos || (c && j == std::string::npos))
        return false;
    *a = s.substr(0, i);
    *b = s.substr(i + 1, c ? j - i - 1 : std::string::npos);
    if (c)
        *c = s.substr(j + 1);
    return true;
}

gboolean on_signal(gpointer loop)
{
    g_main_loop_quit(static_cast<GMainLoop *>(loop));
    return G_SOURCE_REMOVE;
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
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        bool has_value = i + 1 < argc;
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
            p.room = true;
            presets.push_back(p);
        } else if (arg == "--rooms" && has_value) {
            bulk_rooms = std::strtoul(argv[++i], nullptr, 10);
        } else {
            usage();
            return arg == "--help" ? 0 : 2;
        }
    }

    testnet::Testnet net(opts);
    std::string error;
    if (!net.start(&error)) {
        std::fprintf(stderr, "quillwave-testnet: %s\n", error.c_str());
        return 1;
    }
    for (const Preset &p : presets) {
        if (p.room)
            net.register_room(p.a, p.b);
        else
            net.register_nick(p.a, p.b, p.c);
    }
    if (bulk_rooms)
        net.create_rooms(bulk_rooms, "room", 0);
    std::printf("quillwave-testnet listening on 127.0.0.1:%d\n", net.port());
    std::fflush(stdout);

    GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
    g_unix_signal_add(SIGINT, on_signal, loop);
    g_unix_signal_add(SIGTERM, on_signal, loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    net.stop();
    return 0;
}
