#pragma once

#include "accounts/account.h"

#include <istream>
#include <string>

// conf.lnk: account blocks of "key/value\r\n" lines.

// Adds the accounts of the stream to list (new ones at the head, duplicates dropped).
void prefs_parse(std::istream &in, AccountList &list);
// The whole file text for list, blocks from the list's tail to its head.
std::string prefs_serialize(const AccountList &list);

// Reads path into list; false when the file cannot be opened.
bool prefs_read_file(const std::string &path, AccountList &list);
// Replaces path by the text of list without ever leaving it half-written: the text goes
// to a temporary file beside it, reaches the disk, then takes the old file's place.
// Owner-only permissions, since the file holds passwords. False when that fails; the
// old file is then untouched.
bool prefs_write_file(const std::string &path, const AccountList &list);
// The same for a text already made by prefs_serialize.
bool prefs_write_text(const std::string &path, const std::string &text);

// The program's preferences in its program directory. Failing to read or to write them
// leaves the program nothing to work with: both report and end the process. Writing
// takes m_protect for as long as it reads the accounts.
void read_preferences();
void write_preferences();
