#pragma once

#include "qw_test.h"
#include "testnet.h"

#include <gtest/gtest.h>
#include <string>

struct ChatCont;
struct Connection;

// The account file of "alice", whose server is the test network on port.
std::string account_block(int port);

// Ends every connection as the menu's Disconnect does (no "Connection error" follows) and
// runs the main loop until they are gone; false if one is still there after timeout_ms.
bool quit_every_connection(int timeout_ms = 5000);

// The app core on a fresh program directory, with one account ("alice") that logs in
// to a test network on a free loopback port.
class LiveNet : public ::testing::Test
{
  protected:
    // The network's options: capabilities, SASL outcomes.
    explicit LiveNet(testnet::Options options = {}) : net_(std::move(options)) {}
    void SetUp() override;
    void TearDown() override;

    void click_login();
    // Logs in and waits until the network has registered the client.
    testnet::ClientId login();
    // Logs in and waits for the end of the login (its last line, "MODE alice -Z") and the
    // buddy list; 0 after a failure.
    testnet::ClientId login_completely();
    Connection *connection();
    // What the wire-level tests need: a connection whose events are let through.
    void mark_registered();
    size_t count_lines(testnet::ClientId id, const std::string &line);
    // Runs the main loop until the client has sent a matching line; the lines it sent
    // are the failure message.
    ::testing::AssertionResult sent(testnet::ClientId id, const testnet::LineMatch &m,
                                    int timeout_ms = 10000);
    // Sends a line on the connection, as the user's commands do.
    void send(const std::string &line);
    // Runs the main loop until the conversation's display contains text; the display is
    // the failure message.
    ::testing::AssertionResult shows(ChatCont *cont, const std::string &text);
    // Everything the network sent before has been handled once this private message from
    // the scripted user "syncbot" (the test adds it) is shown.
    void sync(const std::string &marker);

    TempProgramDir dir_;
    testnet::Testnet net_;
};

// The same, with the scripted user "syncbot" on the network and alice logged in through
// the end of her login (the last line login completion sends).
class LoggedInNet : public LiveNet
{
  protected:
    void SetUp() override;

    testnet::ClientId id_ = 0;
};
