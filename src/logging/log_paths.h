#pragma once

#include <optional>
#include <string>

// Where user files live: the program folder with its trailing "/". Every log path is
// built from here, so moving the user files elsewhere changes this one function.
std::string log_base_dir();

// log_base_dir() followed by a relative path ("logs/...").
std::string log_path(const std::string &relative);

// A nick or room name as one folder or file name under logs/. The name comes from the
// network and may hold anything: "/", "\", "%", control bytes and a leading "." are
// written as "%XX", so the result never names a parent folder, never reaches into
// another one and never holds a NUL; the empty name is "%". A name whose escaped form
// would pass LOG_NAME_MAX bytes keeps a start of it followed by "~" and a digest of the
// whole name, so that file names stay within the file system's limit; read back, that
// shorter name gives the same file again.
std::string log_name_component(const std::string &name);
// The name a component stands for, or none when the component is not one that
// log_name_component makes (a file the program did not write).
std::optional<std::string> log_name_from_component(const std::string &component);

// The most bytes log_name_component gives: with the date suffix a log file name stays
// well under the usual limit of 255 bytes.
constexpr size_t LOG_NAME_MAX = 200;

// The account's folder, "logs/<nick>/" below log_base_dir(), and its "ims/" or "chats/"
// folder, each with a trailing "/".
std::string log_account_dir(const std::string &nick);
std::string log_kind_dir(const std::string &nick, bool private_conversation);

// Creates logs/<nick>, logs/<nick>/ims and logs/<nick>/chats, owner-only: logs hold
// private conversations.
void log_folders_create(const std::string &nick);
