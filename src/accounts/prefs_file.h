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

// How a save that failed but may succeed later is reported: in a dialog, or only on
// stderr (while leaving, when nobody would answer a dialog).
enum class PrefsFailureReport { dialog, stderr_only };

// The program's preferences in its program directory. Failing to read them leaves the
// program nothing to work with: that reports and ends the process. A failed save keeps
// the old file and the program running, reported once until a save succeeds again; only
// a file that cannot be opened for writing at all ends the process, with the logs'
// pending text written first. Writing takes m_protect for as long as it reads the
// accounts.
void read_preferences();
void write_preferences(PrefsFailureReport report = PrefsFailureReport::dialog);
