/*
 * Drives the fuzz targets. fuzz_main parses the options and builds one target through the given
 * factory. It seeds one mt19937 from --seed and either replays files or feeds the sorted corpus
 * unchanged. After the corpus, until the time runs out, each input is either a run of generated
 * server lines or a mutated corpus entry. ConnectionFuzzTarget::feed calls prepare under the lock
 * and cuts the input into reads of 1 to 1024 bytes for deliver, which decodes them and assembles
 * lines. It then ends with a line break, lets the subclass handle the events, drains the socket
 * pair and calls after_input. The generator, the mutator and the read sizes share that one rng, so
 * a seed repeats the whole run.
 */
#include "fuzz_driver.h"

#include "irc/capabilities.h"
#include "irc/dispatch.h"
#include "irc/protect.h"
#include "irc/whois.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <execinfo.h>
#include <fstream>
#include <glib.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// Present only when a sanitizer runtime is linked in; the default build has none, and a
// weak reference leaves it null there instead of failing the link.
extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));

namespace
{

// Upper bound on an input produced by mutate, applied after all its rounds; inputs built from
// generated lines are not cut to it.
const size_t INPUT_MAX_BYTES = 64 * 1024;

// Prefers the sanitizer's trace when one is linked. Otherwise glibc's backtrace writes up to 64
// frames straight to the stderr descriptor, with no stream buffering on the way to abort.
void print_stack()
{
    if (__sanitizer_print_stack_trace) {
        __sanitizer_print_stack_trace();
        return;
    }
    void *frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
}

// Reads in binary mode so NUL and CR bytes come through as they are. A file that cannot be opened
// yields an empty string rather than an error, so such a --replay path feeds an empty input.
std::string read_whole(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Names starting with a dot are skipped, which drops . and .. as well as hidden files. A directory
// that cannot be opened gives an empty corpus, which fuzz_main then reports.
std::vector<std::string> load_corpus(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end()); // the same order on every machine, for the seed
    std::vector<std::string> corpus;
    for (const std::string &n : names)
        corpus.push_back(read_whole(dir + "/" + n));
    return corpus;
}

// A warning or critical message of GLib or GTK is a fault the input found (a text that
// is not UTF-8 reaching a widget, a widget destroyed twice): it stops the run like a
// sanitizer does, with the stack.
void fail_on_warning(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer)
{
    // GLib's default handler still prints the message first, so the log shows it above the stack.
    g_log_default_handler(domain, level, message, nullptr);
    // Info, message and debug levels pass through untouched; only these three end the run.
    if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) {
        std::fprintf(stderr, "fuzz: a GLib warning ends the run\n");
        print_stack();
        std::abort();
    }
}

// --- inputs --------------------------------------------------------------------------

const std::vector<std::string> TOKENS = {"\r\n",
                                         "\n",
                                         "\r",
                                         "\n\r",
                                         std::string(1, '\0'),
                                         " ",
                                         ":",
                                         "#",
                                         "!",
                                         "@",
                                         "\x01",
                                         "\x02",
                                         "\x03",
                                         "\x03"
                                         "99,99",
                                         "\x03"
                                         "4",
                                         "\x0f",
                                         "\x16",
                                         "\x1f",
                                         "\xc3\xa9",
                                         "\xe2\x98\x83",
                                         "\xf0\x9f\x98\x80",
                                         "\xc3",
                                         "\xe2\x98",
                                         "\xff",
                                         "\xfe",
                                         "me",
                                         "bob",
                                         "lobby",
                                         "#lobby",
                                         "NickServ",
                                         "ChanServ",
                                         "Quillwave",
                                         "Ra^Ruzodi",
                                         "AUTH",
                                         "&",
                                         "~",
                                         "%",
                                         "+",
                                         "(",
                                         ")",
                                         "[Leaving]",
                                         "Quit:",
                                         "Killed",
                                         "Banned",
                                         "Z:lined",
                                         "SMARTBAN:",
                                         "<b>",
                                         "&amp;",
                                         "0",
                                         "-1",
                                         "99999999999999999999",
                                         "CAP",
                                         "LS",
                                         "ACK",
                                         "NAK",
                                         "NEW",
                                         "DEL",
                                         "* ",
                                         "AUTHENTICATE",
                                         "sasl=",
                                         "SCRAM-SHA-256",
                                         ",",
                                         "=",
                                         ";",
                                         "r=fixedNonceForFuzz",
                                         "s=W22ZaJ0SNY7soEsUEjb6gQ==",
                                         "i=4096",
                                         "v=",
                                         std::string(400, 'A'),
                                         "@+t=" + std::string(8186, 'x') + " "};

// Picks one token uniformly. The reference points into the static table, so it stays valid for the
// whole run.
const std::string &token(std::mt19937 &rng)
{
    return TOKENS[rng() % TOKENS.size()];
}

std::string command(std::mt19937 &rng)
{
    // Built once on first use: a few fixed names, one of them lowercase, followed by each name in
    // server_commands up to the row whose name is null.
    static std::vector<std::string> names = [] {
        std::vector<std::string> out{"PING", "ERROR", "PONG", "001", "999", "privmsg"};
        for (const ServerCommand *row = server_commands; row->name; ++row)
            out.push_back(row->name);
        return out;
    }();
    return names[rng() % names.size()];
}

std::string parameter(std::mt19937 &rng)
{
    // Eight cases, five of them named, so the default (a plain token) is chosen three times in
    // eight.
    switch (rng() % 8) {
    case 0:
        // A run of 1 to 700 copies of one character from the 11-character set; the % 11 keeps the
        // index off the literal's terminating NUL.
        return std::string(rng() % 700 + 1, "nN[]^_`{}|-"[rng() % 11]); // over-long nick
    case 1:
        return ":" + token(rng) + " " + token(rng) + " " + token(rng);
    case 2:
        // The cast turns a draw above INT_MAX negative, so numbers of both signs appear.
        return std::to_string(static_cast<int>(rng()));
    case 3:
        return "#" + token(rng);
    case 4:
        // Length 0 to 2999. The % 3 can pick either byte of the two-byte UTF-8 sequence alone, so
        // a run of it is text that is not valid UTF-8.
        return std::string(rng() % 3000, "a\xc3\xa9"[rng() % 3]);
    default:
        return token(rng);
    }
}

// A server line of the grammar: any prefix form, a handled command, any number of
// parameters (missing ones included).
std::string generated_line(std::mt19937 &rng)
{
    std::string line;
    // Four prefix forms: none, a server name, a random nick (which can itself hold spaces or line
    // ends) and a fixed user, which the default takes one time in four.
    switch (rng() % 4) {
    case 0:
        break;
    case 1:
        line = ":irc.quillwave.test ";
        break;
    case 2:
        line = ":" + parameter(rng) + "!u@host ";
        break;
    default:
        line = ":bob!b@bob.example ";
    }
    line += command(rng);
    // Zero to six parameters, so each command meets too few as well as too many.
    for (int n = static_cast<int>(rng() % 7); n > 0; --n)
        line += " " + parameter(rng);
    // One line in five ends in a bare LF instead of CRLF.
    return line + (rng() % 5 == 0 ? "\n" : "\r\n");
}

std::string mutate(std::string in, const std::vector<std::string> &corpus, std::mt19937 &rng)
{
    // One to four rounds. Each draws a fresh position from 0 to size inclusive, so an insert can
    // also append at the end.
    for (int rounds = static_cast<int>(rng() % 4) + 1; rounds > 0; --rounds) {
        const size_t at = in.empty() ? 0 : rng() % (in.size() + 1);
        // Nine operations; the default truncates at the position, and on an empty input truncation
        // leaves it empty.
        switch (rng() % 9) {
        case 0:
            // at may equal size, where there is no byte to flip.
            if (!in.empty() && at < in.size())
                in[at] = static_cast<char>(in[at] ^ (1u << (rng() % 8)));
            break;
        case 1:
            in.insert(at, 1, static_cast<char>(rng()));
            break;
        case 2:
            if (at < in.size())
                in.erase(at, rng() % (in.size() - at) + 1);
            break;
        case 3:
            in.insert(at, token(rng));
            break;
        case 4:
            in.insert(at, generated_line(rng));
            break;
        case 5:
            if (!corpus.empty()) {
                const std::string &other = corpus[rng() % corpus.size()];
                // Splices in a prefix of another entry, anywhere from empty up to the whole entry.
                in.insert(at, other.substr(0, rng() % (other.size() + 1)));
            }
            break;
        case 6:
            if (at < in.size()) { // repeat a piece: floods
                // substr clips the piece at the end of the string. Appending it up to 49 times can
                // grow the input far past the bound before the final cut.
                const std::string piece = in.substr(at, rng() % 200 + 1);
                for (int k = static_cast<int>(rng() % 50); k > 0; --k)
                    in += piece;
            }
            break;
        case 7:
            // A run of up to 3999 copies of one random byte, NUL included.
            in.insert(at, std::string(rng() % 4000, static_cast<char>(rng())));
            break;
        default:
            in.resize(at);
        }
    }
    // The cut comes after all rounds. For example, a 60 KiB input plus a 4000-byte run ends at
    // exactly 65536 bytes.
    if (in.size() > INPUT_MAX_BYTES)
        in.resize(INPUT_MAX_BYTES);
    return in;
}

// With no --save-input path nothing is written. Otherwise each input overwrites the file before it
// is fed, so after an abort the file holds the input being fed.
void save(const std::string &path, const std::string &input)
{
    if (path.empty())
        return;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << input;
}

int usage(const char *program)
{
    std::fprintf(stderr,
                 "usage: %s --corpus DIR [--seconds N] [--seed S] [--save-input FILE] "
                 "[--allow-warnings]\n       %s --replay FILE...\n",
                 program, program);
    // Exit status 2, the same status the setup failures in this file use.
    return 2;
}

} // namespace

// The client end fds_[0] becomes the connection's socket. What the code under test writes there is
// read back from fds_[1] and thrown away by drain.
ConnectionFuzzTarget::ConnectionFuzzTarget()
{
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds_) != 0) {
        std::perror("socketpair");
        std::exit(2);
    }
    conn_.socket = fds_[0];
    // The reference is made only after conn_ has its socket.
    ref_ = irc_ref_new(&conn_);
}

ConnectionFuzzTarget::~ConnectionFuzzTarget()
{
    // Releases the whois state left in the connection, then the reference, then both socket ends.
    whois_free(conn_.whois);
    g_object_unref(ref_);
    close(fds_[0]);
    close(fds_[1]);
}

void ConnectionFuzzTarget::feed(const std::string &bytes, std::mt19937 &rng)
{
    {
        // prepare runs under the protect lock, as its declaration in the header requires.
        ProtectLock protect;
        prepare();
    }
    // Read sizes are 1 to 1024, and the last read is clipped to what remains. For example, 1500
    // bytes with draws of 1024 and 900 are delivered as 1024 then 476.
    std::uniform_int_distribution<size_t> read_size(1, 1024);
    for (size_t at = 0; at < bytes.size();) {
        const size_t n = std::min(read_size(rng), bytes.size() - at);
        deliver(bytes.substr(at, n));
        at += n;
    }
    deliver("\r\n"); // the next input starts on a line of its own
    // Events are handled before the output is drained. after_input then sees fed_ already counting
    // this input, which the server-events target's tidy every 200 inputs relies on.
    handle_events();
    drain();
    ++fed_;
    after_input();
}

void ConnectionFuzzTarget::prepare()
{
    // Each input may negotiate capabilities and SASL from the start.
    {
        ProtectLock protect;
        // The capability timer is stopped before the caps are reset, so nothing left running from
        // the previous input acts on the new capability state.
        cap_stop_timer(&conn_);
        conn_.caps.reset();
    }
    // Forces the registered, welcomed state with nick me, undoing any quit or nick change a
    // previous input made.
    conn_.registered = 1;
    conn_.welcomed = 1;
    conn_.user_quit = 0;
    conn_.nick = "me";
}

void ConnectionFuzzTarget::deliver(const std::string &chunk)
{
    // Decoding works on the raw chunk outside the lock; only line assembly and dispatch hold it.
    const std::string text = connection_decode_chunk(&conn_, chunk.data(), chunk.size());
    ProtectLock protect;
    assemble_lines(text, &conn_, ref_);
}

void ConnectionFuzzTarget::drain()
{
    char buf[65536];
    // Non-blocking reads until nothing is left (or recv fails), discarding what the client sent.
    while (recv(fds_[1], buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
    ProtectLock protect;
    // Flushes the queued output and clears the overflow flag, so a flood in one input does not
    // start the next one in overflow.
    connection_flush_output(&conn_);
    conn_.send_overflow = false;
}

int fuzz_main(int argc, char **argv, const char *program,
              const std::function<std::unique_ptr<FuzzTarget>()> &make_target)
{
    std::string corpus_dir, save_path;
    std::vector<std::string> replay;
    // Defaults are 25 seconds and seed 1. atof and strtoul give 0 on a non-number, so --seconds x
    // feeds only the corpus.
    double seconds = 25;
    unsigned seed = 1;
    bool allow_warnings = false;
    // An option missing its value falls through to usage. --replay takes every remaining argument
    // as a file, so it must come last.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--corpus" && i + 1 < argc)
            corpus_dir = argv[++i];
        else if (a == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (a == "--seed" && i + 1 < argc)
            seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (a == "--save-input" && i + 1 < argc)
            save_path = argv[++i];
        else if (a == "--allow-warnings")
            allow_warnings = true;
        else if (a == "--replay")
            while (i + 1 < argc)
                replay.push_back(argv[++i]);
        else
            return usage(program);
    }
    if (corpus_dir.empty() && replay.empty())
        return usage(program);

    std::unique_ptr<FuzzTarget> made = make_target();
    FuzzTarget &target = *made;
    // The handler is installed after the target is built, so warnings raised while the target
    // starts up do not end the run.
    if (!allow_warnings)
        g_log_set_default_handler(fail_on_warning, nullptr);
    // One generator for the whole run, shared with feed's read sizes, so the same seed and corpus
    // repeat every input and every read split.
    std::mt19937 rng(seed);
    // Replay feeds the files in argument order through the same rng and returns before the timed
    // loop; a --corpus given alongside is never loaded.
    if (!replay.empty()) {
        for (const std::string &path : replay)
            target.feed(read_whole(path), rng);
        std::printf("replayed %zu inputs\n", replay.size());
        return 0;
    }

    const std::vector<std::string> corpus = load_corpus(corpus_dir);
    // A corpus with no entries is an error, since mutation needs an entry to start from.
    if (corpus.empty()) {
        std::fprintf(stderr, "empty corpus: %s\n", corpus_dir.c_str());
        return 2;
    }
    // The corpus itself first, unchanged: each entry is a case that once went wrong.
    for (const std::string &input : corpus) {
        save(save_path, input);
        target.feed(input, rng);
    }
    // Deadline in microseconds on the monotonic clock; for example, 25 s gives now + 25000000.
    const gint64 end = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
    size_t bytes = 0;
    while (g_get_monotonic_time() < end) {
        std::string input;
        // One input in three is 1 to 20 generated lines; the other two in three are a mutated
        // corpus entry.
        if (rng() % 3 == 0)
            for (int n = static_cast<int>(rng() % 20) + 1; n > 0; --n)
                input += generated_line(rng);
        else
            input = mutate(corpus[rng() % corpus.size()], corpus, rng);
        save(save_path, input);
        target.feed(input, rng);
        bytes += input.size();
    }
    // fed counts corpus and generated inputs together. The seconds printed are the requested
    // duration, not a measured one.
    std::printf("seed %u: %zu inputs (%zu corpus), %zu bytes in %.0f s\n", seed, target.fed(),
                corpus.size(), bytes, seconds);
    return 0;
}
