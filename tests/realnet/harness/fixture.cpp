/*
 * Keeps one network of each type per test program. The first call to shared_network starts it, and
 * later calls return the same object. A GoogleTest global environment stops all three at the end
 * and then prints the logs of any network a failed test asked for.
 */
#include "fixture.h"

#include <atomic>

namespace realnet
{

namespace
{

template <class Net> struct Shared {
    std::unique_ptr<Net> net;
    std::string error; // set when the start failed
    bool print_logs = false;
};

template <class Net> Shared<Net> &shared()
{
    static Shared<Net> s;
    return s;
}

// Stops the networks once the program's tests are over, before GoogleTest reports.
class StopNetworks : public ::testing::Environment
{
  public:
    void TearDown() override
    {
        stop<InspircdAnope>("InspIRCd and Anope");
        stop<InspircdAnopeIrcv3>("InspIRCd and Anope with IRCv3");
        stop<Ngircd>("ngircd");
    }

  private:
    template <class Net> static void stop(const char *name)
    {
        Shared<Net> &s = shared<Net>();
        if (!s.net)
            return;
        s.net->stop();
        if (s.print_logs)
            std::cerr << "===== Logs of " << name << " after a failed test\n" << s.net->logs();
        s.net.reset();
    }
};

[[maybe_unused]] ::testing::Environment *const stop_networks =
    ::testing::AddGlobalTestEnvironment(new StopNetworks);

} // namespace

template <class Net> Net *shared_network(std::string *error)
{
    Shared<Net> &s = shared<Net>();
    // A non-empty error marks a failed start, so a network that failed once is never started again
    // and each later test gets the same reason.
    if (!s.net && s.error.empty()) {
        auto net = std::make_unique<Net>();
        if (net->start(&s.error))
            s.net = std::move(net);
        else if (s.error.empty())
            s.error = "the network did not start";
    }
    *error = s.error;
    return s.net.get();
}

template <class Net> void print_logs_at_end()
{
    shared<Net>().print_logs = true;
}

// The templates are defined only in this file, so these explicit instantiations make the three
// network types the only ones other files can use.
template void print_logs_at_end<InspircdAnope>();
template void print_logs_at_end<Ngircd>();
template void print_logs_at_end<InspircdAnopeIrcv3>();
template InspircdAnope *shared_network<InspircdAnope>(std::string *);
template InspircdAnopeIrcv3 *shared_network<InspircdAnopeIrcv3>(std::string *);
template Ngircd *shared_network<Ngircd>(std::string *);

std::string unique_name(const std::string &stem)
{
    static std::atomic<int> counter{0};
    return stem + std::to_string(++counter);
}

} // namespace realnet
