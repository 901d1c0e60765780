/*
 * Helpers that start and stop the IRC servers for the real-network tests: a temporary folder
 * removed at the end, file reading and writing, picking a free loopback port and checking that one
 * accepts, random lowercase tokens, and ServerProcess. ServerProcess::start forks a child with
 * output sent to a log, optionally dropped to nobody when run as root, and tied to the parent's
 * death; reap records how it ended, which running, how_it_ended and stop read.
 */
#include "server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <thread>

namespace realnet
{

namespace
{

// "nobody" and "nogroup" on Debian.
constexpr uid_t NOBODY_ID = 65534;

int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

bool env_is_one(const char *name)
{
    const char *v = getenv(name);
    return v && std::strcmp(v, "1") == 0;
}

} // namespace

// A failed mkdtemp leaves path_ empty, which also makes the destructor do nothing.
ScratchDir::ScratchDir()
{
    const char *tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/qw-realnet-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()))
        path_ = buf.data();
}

ScratchDir::~ScratchDir()
{
    if (path_.empty())
        return;
    if (env_is_one("QW_REALNET_KEEP")) {
        fprintf(stderr, "realnet: kept %s\n", path_.c_str());
        return;
    }
    // FTW_DEPTH removes each folder's contents before the folder, and FTW_PHYS removes symbolic
    // links rather than following them.
    nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

bool write_text(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    // Checked after close, so an error while flushing also gives false.
    return !out.fail();
}

std::string read_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string tail_of(const std::string &path, size_t max_lines)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "(no file " + path + ")\n";
    std::deque<std::string> last;
    std::string line;
    while (std::getline(in, line)) {
        last.push_back(line);
        if (last.size() > max_lines)
            last.pop_front();
    }
    std::string out;
    for (const std::string &l : last)
        out += l + "\n";
    return out;
}

// Port 0 lets the kernel choose; the port is free again once the socket is closed, so another
// process can take it before the server binds it, and 0 means no port was found.
int free_loopback_port()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) == 0)
        port = ntohs(sa.sin_port);
    close(fd);
    return port;
}

bool port_accepts(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A connect on the loopback interface is answered at once, accepted or refused.
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
    close(fd);
    return ok;
}

// Each random byte modulo 26 picks one of the letters.
std::string random_token(size_t length)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz";
    std::string bytes(length, '\0');
    std::ifstream urandom("/dev/urandom", std::ios::binary);
    urandom.read(bytes.data(), static_cast<std::streamsize>(length));
    std::string out;
    for (char c : bytes)
        out += letters[static_cast<unsigned char>(c) % 26];
    return out;
}

bool ServerProcess::start(const ProcessOptions &options, std::string *error)
{
    // Stopping first lets one ServerProcess be started again; execv does not search PATH, so
    // argv[0] must be a path.
    stop();
    ended_ = false;
    status_ = 0;
    if (options.argv.empty() || access(options.argv[0].c_str(), X_OK) != 0) {
        *error =
            "cannot run " + (options.argv.empty() ? std::string("(nothing)") : options.argv[0]);
        return false;
    }
    // Appended, so a restart keeps the earlier run's output in the same log.
    int log_fd = open(options.log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (log_fd < 0 || null_fd < 0) {
        *error = "cannot open " + options.log_path + ": " + strerror(errno);
        if (log_fd >= 0)
            close(log_fd);
        if (null_fd >= 0)
            close(null_fd);
        return false;
    }
    // Everything the child needs is prepared here: after fork it may only make system calls.
    std::vector<char *> argv;
    for (const std::string &a : options.argv)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const bool root = getuid() == 0;
    const bool drop_group = root && options.root_as != RootAs::ROOT;
    const bool drop_user = root && options.root_as == RootAs::NOBODY;
    const pid_t parent = getpid();

    pid_t pid = fork();
    if (pid == 0) {
        // dup2 clears close-on-exec on descriptors 0 to 2, so the server keeps its standard
        // streams; every other inherited descriptor is closed.
        dup2(null_fd, 0);
        dup2(log_fd, 1);
        dup2(log_fd, 2);
        close_range(3, ~0U, 0);
        // No core files in the test's folder: InspIRCd 3.15 with m_ssl_gnutls (Debian 12)
        // ends with a segmentation fault once it has unloaded its modules after SIGTERM.
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        // The exit codes tell the failures apart in how_it_ended: 126 for a failed change of user
        // or group, 125 when the parent had already gone, 127 when execv failed.
        if (drop_group && (setgroups(0, nullptr) != 0 || setgid(NOBODY_ID) != 0))
            _exit(126);
        if (drop_user && setuid(NOBODY_ID) != 0)
            _exit(126);
        // After any change of group: the kernel forgets the death signal on such a change.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Covers the parent ending before prctl took effect, when no death signal would come.
        if (getppid() != parent)
            _exit(125);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // Saved before the close calls, which may change errno.
    int fork_errno = errno;
    close(log_fd);
    close(null_fd);
    if (pid < 0) {
        *error = std::string("fork failed: ") + strerror(fork_errno);
        return false;
    }
    pid_ = pid;
    return true;
}

// Polls every 10ms without blocking; a timeout of 0 checks once. ECHILD means the child was
// already collected, recorded as status 0, which reads as exited with status 0.
bool ServerProcess::reap(Millis timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_ || (r < 0 && errno == ECHILD)) {
            ended_ = true;
            status_ = r == pid_ ? status : 0;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(Millis(10));
    }
}

bool ServerProcess::running()
{
    if (pid_ < 0 || ended_)
        return false;
    return !reap(Millis(0));
}

std::string ServerProcess::how_it_ended() const
{
    if (!ended_)
        return "still running";
    if (WIFEXITED(status_))
        return "exited with status " + std::to_string(WEXITSTATUS(status_));
    if (WIFSIGNALED(status_))
        return std::string("ended by signal ") + strsignal(WTERMSIG(status_));
    return "ended";
}

// SIGTERM first, then SIGKILL after grace, and at most 5 more seconds for the child to be reaped.
void ServerProcess::stop(Millis grace)
{
    if (pid_ < 0 || ended_ || !running())
        return;
    kill(pid_, SIGTERM);
    if (reap(grace))
        return;
    fprintf(stderr, "realnet: pid %d ignored SIGTERM for %lld ms, killing it\n", int(pid_),
            static_cast<long long>(grace.count()));
    kill(pid_, SIGKILL);
    reap(Millis(5000));
}

} // namespace realnet
