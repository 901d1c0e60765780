#pragma once

#include "accounts/account.h"
#include "irc/connection.h"
#include "qw_test.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// The app core with a registered connection of the user "me" whose socket is one end of
// a socket pair: the other end reads exactly what the client sent. Conversations still
// open at the end are closed.
class PairedConnection : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;
    // Everything sent since the last call.
    std::string sent();
    // The same, one entry a line, without its line end.
    std::vector<std::string> sent_lines();

    TempProgramDir dir_;
    int fds_[2] = {-1, -1};
    std::unique_ptr<Account> account_;
    Connection conn_;
};
