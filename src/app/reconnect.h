#pragma once

#include <cstdint>

#include "irc/reconnect_schedule.h"

struct Account;
struct BuddyList;
struct Connection;

// Automatic reconnection (the account's "Reconnect automatically"): when the network drops
// a logged-in connection, the conversations and the buddy list stay, and the connection
// is tried again on ReconnectSchedule's waits until a login completes, the server refuses
// the login, or the user stops it. GUI thread, m_protect and the GDK lock held, unless
// said otherwise.

// Whether the end of conn is one to reconnect after: the account wants it, and neither the
// user nor a removal ended it (a loss the ERROR reaction already explained counts).
bool reconnect_after_end(const Connection *conn);
// conn, logged in, is gone: its buddy list (left to the caller's clean-up otherwise) and
// away message are kept, and the first wait starts. Before the connection is freed.
void reconnect_begin(Connection *conn);
// Whether conn is the connection of the attempt under way.
bool reconnect_is_attempt(const Connection *conn);
// The attempt went on as another connection (TLS the server asked for).
void reconnect_attempt_moved(const Connection *from, Connection *to);
// The attempt on conn is given up before its login completed (the server throttled it or
// never answered): it ends quietly, and its end starts the next wait.
void reconnect_give_up_attempt(Connection *conn);
// The attempt under way, the connection with this serial, failed before its login
// completed: the next wait starts. False when it is not the attempt under way (the failure
// is someone else's to report).
bool reconnect_attempt_failed(std::uint64_t serial);
// The user turned the attempt with this serial down (a certificate they would not trust):
// no more attempts, and the buddy list kept for it goes. False when it is not the attempt
// under way.
bool reconnect_attempt_refused(std::uint64_t serial);
// A login completed on conn: hands over the buddy list kept for it, if any (the caller
// attaches it), restores the away message and resets the waits.
BuddyList *reconnect_completed(Connection *conn);

// Whether a wait or an attempt is under way.
bool reconnect_active();
// Whether a wait (not an attempt) is under way.
bool reconnect_waiting();
// "Reconnect now": the wait ends at once. Only while waiting.
void reconnect_now();
// No more attempts: an attempt under way is abandoned, the kept buddy list closes.
void reconnect_stop();
// No more attempts, the buddy list left as it is (the program is ending).
void reconnect_cancel();

// The account list is about to free acc: a reconnection using it stops.
void reconnect_forget_account(const Account *acc);
// bl's window is going away.
void reconnect_forget_buddy_list(BuddyList *bl);

// Replaces the clock and random source of the waits, and stops the one-second timer so
// that a test runs reconnect_tick itself; nullptr for both restores the real ones.
void reconnect_set_time_source(ReconnectSchedule::Clock clock, ReconnectSchedule::Random random);
// What the timer does each second: starts a due attempt and updates the buddy list.
void reconnect_tick();
