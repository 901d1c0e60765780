#pragma once

#include "irc/connection.h"
#include "recording_front_end.h"

#include <gtest/gtest.h>
#include <string>

// A registered connection of the user "me" whose socket is one end of a socket pair: the
// other end reads exactly what the core sent. Events go to a recording front end.
class SocketPairConnection : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;
    // Everything sent since the last call.
    std::string sent();

    RecordingFrontEnd front_end_;
    int fds_[2] = {-1, -1};
    Connection conn_;
};

// The same with the reference that server lines are processed under (process_line).
class SocketPairLines : public SocketPairConnection
{
  protected:
    void SetUp() override;
    void TearDown() override;

    IrcRef *ref_ = nullptr;
};
