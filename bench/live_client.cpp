/*
 * Provides the shared benchmark tools: a recv wrapper that timestamps the first received chunk
 * holding a marker, memory figures read from /proc/self/status, a main loop run one timed
 * iteration at a time, and LiveClient, which starts the test network and the client core in a
 * temporary program directory and logs "alice" in. The wrapper can run on any thread that calls
 * recv, so the marker is guarded by a mutex while the flag and the arrival time are atomics.
 * watch_arrival must therefore be called before the line is sent. pump_measured and
 * pump_until_quiet both fill a LoopStats through timed_iteration, which also samples the
 * application's event queue under its lock.
 */
#include "live_client.h"

#include "app/session.h"
#include "app/startup.h"
#include "irc/connection.h"
#include "runtime/app_state.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtk/gtk.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

// --- arrival of a server line --------------------------------------------------------

namespace
{

// Guards marker, which the wrapper reads while watch_arrival may be replacing it.
std::mutex marker_lock;
std::string marker;
std::atomic<bool> watching{false};
std::atomic<std::int64_t> arrived{0};
// A marker cut in two by a read boundary is still found.
thread_local std::string previous_tail;

} // namespace

// With the --wrap=recv link option, the program's recv calls come to __wrap_recv, and __real_recv
// is the real recv.
extern "C" ssize_t __real_recv(int fd, void *buf, size_t len, int flags);

extern "C" ssize_t __wrap_recv(int fd, void *buf, size_t len, int flags)
{
    const ssize_t n = __real_recv(fd, buf, len, flags);
    // Errors, closed connections and reads made while nothing is watched pass through untouched.
    if (n <= 0 || !watching.load())
        return n;
    // The time is taken before the lock, so waiting for the lock is not counted as arrival delay.
    const std::int64_t at = now_us();
    std::string text = previous_tail + std::string(static_cast<const char *>(buf), n);
    std::lock_guard<std::mutex> guard(marker_lock);
    if (text.find(marker) != std::string::npos) {
        std::int64_t none = 0;
        // Writes at only while arrived is still 0, so only the first match is kept.
        arrived.compare_exchange_strong(none, at);
        watching = false;
    }
    // Keeps the last marker.size() characters: for the 11-character " 353 alice " that is 11,
    // enough to complete a marker cut anywhere.
    previous_tail = text.substr(text.size() > marker.size() ? text.size() - marker.size() : 0);
    return n;
}

void watch_arrival(const std::string &m)
{
    std::lock_guard<std::mutex> guard(marker_lock);
    marker = m;
    // arrived is cleared before watching is set, so a time left from an earlier watch is never
    // read as new.
    arrived = 0;
    watching = true;
}

std::int64_t arrival_us()
{
    return arrived.load();
}

std::int64_t now_us()
{
    // Microseconds from GLib's monotonic clock, which is unaffected by changes to the wall clock.
    return g_get_monotonic_time();
}

// --- memory --------------------------------------------------------------------------

MemoryStatus memory_status()
{
    MemoryStatus m;
    // sscanf leaves a field as it is when its prefix does not match, so each line is tried against
    // both keys, and a key that is missing stays 0.
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        std::sscanf(line.c_str(), "VmRSS: %ld", &m.rss_kib);
        std::sscanf(line.c_str(), "VmHWM: %ld", &m.peak_kib);
    }
    return m;
}

void reset_peak_memory()
{
    // On Linux, writing 5 to clear_refs resets VmHWM to the current resident size.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// --- the main loop -------------------------------------------------------------------

namespace
{

size_t queued_events()
{
    ProtectLock protect;
    return app_state.event_queue.size();
}

// One iteration; its duration in ms when it dispatched something, else a negative value.
double timed_iteration(LoopStats *stats, std::int64_t start)
{
    // Sampled before the iteration, so longest_queue is the backlog that was waiting to be
    // dispatched.
    const size_t queue = queued_events();
    if (queue > stats->longest_queue)
        stats->longest_queue = queue;
    const std::int64_t t0 = now_us();
    // Does not block; FALSE means nothing was dispatched, and such an iteration adds nothing to
    // the stats.
    if (!g_main_context_iteration(nullptr, FALSE))
        return -1;
    const double ms = (now_us() - t0) / 1000.0;
    ++stats->iterations;
    stats->busy_ms += ms;
    if (ms > stats->longest_ms) {
        stats->longest_ms = ms;
        stats->longest_at_ms = (t0 - start) / 1000.0;
    }
    return ms;
}

} // namespace

bool pump_measured(const std::function<bool()> &done, int timeout_ms, LoopStats *stats,
                   const std::function<void(double)> &after_iteration)
{
    const std::int64_t start = now_us();
    const std::int64_t deadline = start + std::int64_t(timeout_ms) * 1000;
    // done is checked first, so a condition that already holds returns true without an iteration
    // or a deadline check.
    while (!done()) {
        if (now_us() > deadline)
            return false;
        const double ms = timed_iteration(stats, start);
        if (ms < 0)
            g_usleep(100);
        else if (after_iteration)
            after_iteration(ms);
    }
    return true;
}

void pump_until_quiet(LoopStats *stats)
{
    const std::int64_t start = now_us();
    for (;;) {
        // Ends only when the queue was empty before the iteration and the iteration dispatched
        // nothing; otherwise it keeps going, sleeping 100 µs whenever nothing was dispatched.
        const bool queued = queued_events() > 0;
        const bool dispatched = timed_iteration(stats, start) >= 0;
        if (!queued && !dispatched)
            return;
        if (!dispatched)
            g_usleep(100);
    }
}

void print_loop(const char *what, const LoopStats &s)
{
    std::printf("  %s: %ld iterations, %.0f ms inside them; longest %.1f ms (at %.0f ms); "
                "up to %zu events queued\n",
                what, s.iterations, s.busy_ms, s.longest_ms, s.longest_at_ms, s.longest_queue);
}

// --- the client ----------------------------------------------------------------------

namespace
{

void remove_tree(const std::string &path)
{
    // Removes the tree depth-first; lstat keeps the imgs symlink from being followed, so the link
    // is unlinked and the project's assets stay.
    if (GDir *dir = g_dir_open(path.c_str(), 0, nullptr)) {
        while (const char *name = g_dir_read_name(dir)) {
            const std::string child = path + "/" + name;
            struct stat st;
            if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                remove_tree(child);
            else
                unlink(child.c_str());
        }
        g_dir_close(dir);
    }
    rmdir(path.c_str());
}

GtkWidget *find_button(GtkWidget *root, const char *label)
{
    // Searches depth-first for the first button with this label; g_strcmp0 also accepts buttons
    // that have no label.
    if (GTK_IS_BUTTON(root) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(root)), label) == 0)
        return root;
    if (!GTK_IS_CONTAINER(root))
        return nullptr;
    GList *children = gtk_container_get_children(GTK_CONTAINER(root));
    GtkWidget *found = nullptr;
    for (GList *l = children; l && !found; l = l->next)
        found = find_button(GTK_WIDGET(l->data), label);
    g_list_free(children);
    return found;
}

bool pump_until(const std::function<bool()> &done, int timeout_ms)
{
    LoopStats ignored;
    return pump_measured(done, timeout_ms, &ignored);
}

} // namespace

namespace
{

testnet::Options bench_options()
{
    testnet::Options opts;
    // A reply of 30,000 rooms waits for a slow reader without the client being dropped.
    opts.send_queue_limit = 64u << 20;
    return opts;
}

} // namespace

LiveClient::LiveClient() : net_(bench_options()) {}

LiveClient::~LiveClient()
{
    // Each connection is told to quit under the lock. The loop then runs for up to 5 s until the
    // core has dropped them all, and only after that is the network stopped.
    if (started_) {
        {
            ProtectLock protect;
            for (Connection *conn : irc_state.connections) {
                conn->user_quit = 1;
                disconnect_with_quit(conn, "bye");
            }
        }
        pump_until([] { return irc_state.connections.empty(); }, 5000);
    }
    net_.stop();
    if (!dir_.empty())
        remove_tree(dir_.substr(0, dir_.size() - 1));
}

bool LiveClient::start(std::string *error)
{
    // The network starts first because its port goes into conf.lnk.
    if (!net_.start(error))
        return false;
    char *made = g_dir_make_tmp("qwbench-XXXXXX", nullptr);
    if (!made) {
        *error = "cannot make a temporary folder";
        return false;
    }
    dir_ = std::string(made) + "/";
    g_free(made);
    const std::string imgs = std::string(QW_SOURCE_DIR) + "/assets/imgs";
    if (symlink(imgs.c_str(), (dir_ + "imgs").c_str()) != 0) {
        *error = "cannot link imgs";
        return false;
    }
    mkdir((dir_ + "logs").c_str(), 0700);
    // Writes a single CRLF-separated account block for alice, pointed at the test network's port.
    std::ofstream(dir_ + "conf.lnk", std::ios::binary)
        << "acc_block_begin/alice\r\nacc_comment/Bench\r\nacc_email/alice@example.org\r\n"
           "acc_password/frperg\r\nacc_port/"
        << net_.port() << "\r\nacc_block_end/alice\r\n";

    const std::string dir = dir_;
    if (app_startup([dir] { return std::optional<std::string>(dir); }) != 0) {
        *error = "the client core did not start";
        return false;
    }
    // Set as soon as the core runs, so the destructor still quits and cleans up when a later login
    // step fails.
    started_ = true;
    GtkWidget *login = find_button(app_state.login_window, "Login");
    if (!login) {
        *error = "no Login button";
        return false;
    }
    gtk_button_clicked(GTK_BUTTON(login));
    const std::optional<testnet::ClientId> id = net_.wait_client(10s);
    if (!id || !net_.wait_registered(*id, 10s)) {
        *error = "the client did not register with the network";
        return false;
    }
    // The login counts as complete once the connection has a buddy list and the network has
    // received "MODE alice -Z" within 10 s.
    if (!pump_until([this] { return connection() && connection()->buddy_list; }, 10000) ||
        !net_.wait_line(*id, testnet::LineMatch::equals("MODE alice -Z"), 10s)) {
        *error = "the login did not complete";
        return false;
    }
    // What the login set off (NickServ, WATCH) is over before anything is measured.
    LoopStats ignored;
    pump_until_quiet(&ignored);
    return true;
}

Connection *LiveClient::connection()
{
    return irc_state.connections.empty() ? nullptr : irc_state.connections.front();
}

void LiveClient::send(const std::string &line)
{
    ProtectLock protect;
    irc_send_line(connection(), line);
}

bool LiveClient::start_or_report()
{
    // Checked before start, so nothing is started when there is no display.
    if (!g_getenv("DISPLAY")) {
        std::fprintf(stderr, "no display: run under xvfb-run\n");
        return false;
    }
    std::string error;
    if (start(&error))
        return true;
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
}
