#pragma once

#include <string>

// Adds the reactions to the login's steps and NickServ's replies to the front end's table.
void login_events_register();

struct Connection;

// What the buddy list says when the login settled for another nickname than the
// account's: "alice is in use; you are alice_." (and that a random one was made up);
// empty when the user has the account's nickname.
std::string login_nick_note(const std::string &wanted, const std::string &nick, bool random);
// The user's own nickname changed: the note follows.
void login_own_nick_changed(Connection *conn);
