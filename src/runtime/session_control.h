#pragma once

#include <string>

struct Account;
struct BuddyList;
struct Connection;

// The session (logging in and out, reconnecting) lives in app/, above every window, since
// it acts on them all. The windows and commands that start or end it reach it through
// this table, which app fills at start-up; see app/session.h and app/reconnect.h for what
// each does.
struct SessionControl {
    Connection *(*start_connection)(Account *acc) = nullptr;
    void (*disconnect_with_quit)(Connection *conn, const std::string &quit_message) = nullptr;
    // Leaves the network with the quit message and shows the login window again.
    void (*sign_off)(Connection *conn, const std::string &quit_message) = nullptr;
    void (*connections_let_go_of_account)(Account *acc) = nullptr;
    void (*reconnect_now)() = nullptr;
    void (*reconnect_stop)() = nullptr;
    void (*reconnect_cancel)() = nullptr;
    void (*reconnect_forget_buddy_list)(BuddyList *bl) = nullptr;
};

void session_control_install(const SessionControl &control);
// The table app installed; every entry is set from start-up on.
const SessionControl &session();
