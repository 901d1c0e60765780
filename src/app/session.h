#pragma once

#include <string>

struct Account;
struct BuddyList;
struct Connection;

// A session with the network as the windows see it: started from the login window or
// the buddy list, ended by the user or by the network.

// Starts the connection thread for acc (its host and port were set at login). The new
// connection, or nullptr when no thread could be made (the program is ending).
Connection *start_connection(Account *acc);
// Destroys a buddy list's window from the event queue: the user may be inside one of its
// own handlers right now.
void close_buddy_list_later(BuddyList *bl);
// Leaves the network: conversations go offline, the buddy list closes, QUIT is sent.
// GUI thread, m_protect held.
void disconnect_with_quit(Connection *conn, const std::string &quit_message);
// Leaves the network with the quit message and shows the login window again.
void sign_off(Connection *conn, const std::string &quit_message);
// The account list is about to free acc: every connection still using it, closing ones
// too, goes on with a copy of its own. m_protect held.
void connections_let_go_of_account(Account *acc);

// Adds the reactions to the connection's life (failure, errors, its end, the raw view)
// to the front end's table.
void session_events_register();
