// The fixture every test network test starts from: a fresh server on an ephemeral port.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>

#include "raw_client.h"
#include "testnet.h"

namespace testnet_test
{

class NetTest : public ::testing::Test
{
  protected:
    virtual testnet::Options options() { return {}; }

    void SetUp() override
    {
        net = std::make_unique<testnet::Testnet>(options());
        std::string error;
        ASSERT_TRUE(net->start(&error)) << error;
        port = net->port();
    }

    void TearDown() override { net->stop(); }

    // A registered client; fails the test when the welcome never ends.
    std::unique_ptr<RawClient> user(const std::string &nick)
    {
        auto c = login(port, nick);
        EXPECT_TRUE(c) << nick << " did not get through registration";
        if (c)
            c->drain(50ms); // the services' greetings, if any
        return c;
    }

    // Joins and waits for the end of the names list.
    static void join(RawClient &c, const std::string &room)
    {
        c.line("JOIN " + room);
        ASSERT_TRUE(c.wait(numeric("366"))) << "no names for " << room;
    }

    std::unique_ptr<testnet::Testnet> net;
    int port = 0;
};

} // namespace testnet_test
