#pragma once

#include "irc/front_end.h"

#include <set>
#include <string>
#include <vector>

// A front end for the protocol core alone: it keeps every event the core posts, in
// order, answers the core's questions from plain data, and needs no display. One at a
// time; installed while it lives.
class RecordingFrontEnd
{
  public:
    RecordingFrontEnd();
    ~RecordingFrontEnd();
    RecordingFrontEnd(const RecordingFrontEnd &) = delete;
    RecordingFrontEnd &operator=(const RecordingFrontEnd &) = delete;

    // Every event posted (or run at once) since the last clear, oldest first; owned here.
    const std::vector<ServerEvent *> &events() const { return events_; }
    // The events of one kind, oldest first.
    std::vector<const ServerEvent *> of_kind(EventKind kind) const;
    // Frees what was recorded.
    void clear();

    // What the core is told of the account.
    LoginDetails login;
    // Nicks whose messages are dropped, in the case they are given.
    std::set<std::string> ignored;

  private:
    static void record(ServerEvent *ev);
    std::vector<ServerEvent *> events_;
};

// The name of a kind, for test messages.
const char *event_kind_name(EventKind kind);
