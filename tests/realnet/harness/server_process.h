// The operating-system side of the real-server harness: a scratch folder, free loopback
// ports, and server programs that we start ourselves and end by their process id.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace realnet
{

using Millis = std::chrono::milliseconds;

// A private folder under $TMPDIR (or /tmp), removed with its contents when the object goes,
// unless QW_REALNET_KEEP=1 asks to keep it for a look at the logs.
class ScratchDir
{
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string &path() const { return path_; }
    // The absolute path of a file or folder inside it.
    std::string at(const std::string &relative) const { return path_ + "/" + relative; }

  private:
    std::string path_;
};

bool write_text(const std::string &path, const std::string &text);
std::string read_text(const std::string &path);
// The last max_lines lines of a file, or a note that it is missing.
std::string tail_of(const std::string &path, size_t max_lines);

// A port on 127.0.0.1 that nothing listened on a moment ago, or 0. Another program may take
// it before ours binds it: callers check that their own server answers there.
int free_loopback_port();
// True when something accepts connections on 127.0.0.1:port.
bool port_accepts(int port);

// A short random word, to tell our servers from anyone else's on the same machine.
std::string random_token(size_t length);

// Who a program runs as when the tests run as root (CI does); otherwise it runs as us.
enum class RootAs {
    ROOT,
    // Root with the group "nogroup": Anope pauses three seconds at start-up when both its
    // user and its group are root, and a non-root group is all it checks.
    ROOT_USER_ONLY,
    // The user "nobody": ngircd would switch to it by itself after start-up, and the kernel
    // then forgets to end it when this process dies; switched before, it stays ended.
    NOBODY,
};

struct ProcessOptions {
    std::vector<std::string> argv; // argv[0] is the absolute path of the program
    std::string log_path;          // receives the program's stdout and stderr
    RootAs root_as = RootAs::ROOT;
};

// One program started by us. It is ended by its pid alone (SIGTERM, then SIGKILL after a
// bounded wait), and it gets SIGTERM by itself if this process dies first.
class ServerProcess
{
  public:
    ServerProcess() = default;
    ~ServerProcess() { stop(); }
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    bool start(const ProcessOptions &options, std::string *error);
    // False once the program has ended; its exit is then described by how_it_ended().
    bool running();
    std::string how_it_ended() const;
    void stop(Millis grace = Millis(5000));
    pid_t pid() const { return pid_; }

  private:
    bool reap(Millis timeout);
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
};

} // namespace realnet
