// GoogleTest fixtures for the real servers. A network is started by the first test of the
// program that needs it and stopped when the program's tests end. CTest runs every test in
// a process of its own, which so gets fresh servers; a direct run of the program starts
// each server once for all its tests, which is why names in tests stay unique.
//
// A server that is not installed fails the test with the list of missing files; with
// QW_NO_REALNET=1 in the environment it skips the test instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "networks.h"
#include "raw_client.h"

namespace realnet
{

// The started network of this type, shared by the tests of this program, or nullptr with
// the reason in error (a failed start is not tried again).
template <class Net> Net *shared_network(std::string *error);

// Asks for the network's logs to be printed once it has stopped at the end of the
// program's tests, when the servers have written out everything they held back.
template <class Net> void print_logs_at_end();

// A name no other test of this program uses: stem followed by a number.
std::string unique_name(const std::string &stem);

template <class Net> class RealServerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        const std::string missing = Net::missing_files();
        if (!missing.empty()) {
            const char *opt_out = getenv("QW_NO_REALNET");
            if (opt_out && std::string(opt_out) == "1")
                GTEST_SKIP() << "QW_NO_REALNET=1 and not installed: " << missing;
            FAIL() << "not installed: " << missing
                   << "\nInstall the Debian packages inspircd, anope and ngircd (.ci/run does), "
                      "or set QW_NO_REALNET=1 to skip the real-server tests.";
        }
        std::string error;
        net = shared_network<Net>(&error);
        ASSERT_NE(net, nullptr) << error;
    }

    void TearDown() override
    {
        if (!net)
            return;
        // A server that ended during a test is a fault in itself, whatever the test saw.
        const std::string ended = net->ended();
        EXPECT_EQ(ended, "") << "a server ended during the test";
        if (HasFailure()) {
            print_logs_at_end<Net>();
            std::cerr << "The servers' logs follow when the servers have stopped.\n";
        }
    }

    int port() const { return net->port(); }

    // A client registered under nick; fails the test and returns nullptr when the
    // registration does not finish.
    std::unique_ptr<RawClient> user(const std::string &nick) { return std::move(users({nick})[0]); }

    // Clients registered together, in the order of nicks; nullptr for each that failed.
    std::vector<std::unique_ptr<RawClient>> users(const std::vector<std::string> &nicks)
    {
        std::vector<std::unique_ptr<RawClient>> out;
        for (const std::string &nick : nicks) {
            out.push_back(std::make_unique<RawClient>(port()));
            out.back()->begin_registration(nick);
        }
        for (size_t i = 0; i < out.size(); i++) {
            if (!out[i]->finish_registration()) {
                ADD_FAILURE() << nicks[i] << " did not get through registration:\n"
                              << out[i]->transcript();
                out[i].reset();
                continue;
            }
            out[i]->drain(Millis(100)); // greetings that follow the MOTD
        }
        return out;
    }

    Net *net = nullptr;
};

using InspircdAnopeTest = RealServerTest<InspircdAnope>;
using InspircdAnopeIrcv3Test = RealServerTest<InspircdAnopeIrcv3>;
using NgircdTest = RealServerTest<Ngircd>;

} // namespace realnet
