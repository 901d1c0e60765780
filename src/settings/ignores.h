#pragma once

#include "accounts/account.h"

#include <list>
#include <string>
#include <vector>

struct Connection;

// Ignores the nickname under every address unless the account ignores it already (under
// any address); refreshes the buddy list's tree when it was added. Under m_protect.
bool ignore_nick(Connection *conn, const std::string &nick);
// Removes every entry of the nickname, refreshes the buddy list's tree and tells the user
// either way ("Removed ignore" or "Ignore doesn't exist"). Under m_protect.
void unignore_nick(const std::string &nick, Connection *conn);

// One row of the control panel's ignore page: a nickname with all its addresses as one
// text, an entry without address shown as "*".
struct IgnoreRow {
    std::string nick;
    std::string addresses; // "*, host1, host2"
};

// Entries of one nickname (ASCII case ignored) share a row, which moves to the end with
// each of them and keeps the spelling of the first.
std::vector<IgnoreRow> ignore_rows_from(const std::list<IgnoreEntry> &ignores);
// Back into entries: each word of the address text, cut at its first comma, is one
// address, "*" (any case) standing for none.
std::list<IgnoreEntry> ignores_from_rows(const std::vector<IgnoreRow> &rows);
