#pragma once

#include "irc/protect.h"

#include <list>
#include <memory>

struct Connection;

// What the protocol core keeps for the whole process: the lock it shares with the GUI
// thread and the connections it runs. Every field but m_protect is read and written
// under m_protect.
struct IrcState {
    // Shared by the connection threads and the GUI thread; made once at start-up.
    std::unique_ptr<RecursiveLock> m_protect;
    // Every Connection not yet freed, newest first.
    std::list<Connection *> connections;
    // Connections whose thread is still resolving or connecting.
    std::list<Connection *> starting_connections;
    // Connection threads that have not ended yet.
    int connection_threads = 0;
    // The program is leaving: connection threads stop at their next chance.
    bool shutting_down = false;
};

extern IrcState &irc_state;
