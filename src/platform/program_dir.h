#pragma once

#include <optional>
#include <string>

// The folder of the running executable, UTF-8, with exactly one trailing "/".
// Empty when the path cannot be read or is not valid UTF-8.
std::optional<std::string> platform_program_dir();

// The folder part of an executable path, with one trailing "/"; exposed for tests.
std::string platform_dir_of(const std::string &exe_path);

// Where the program finds its pictures and keeps the user's own files.
struct ProgramPaths {
    std::string data_dir; // holds imgs/; one trailing "/"
    std::string user_dir; // holds conf.lnk and logs/; one trailing "/"
    bool installed = false;
};

// A folder that holds imgs/ beside the executable (a build folder, a portable copy) keeps
// everything there. Otherwise the copy is installed: pictures come from
// <prefix>/share/quillwave/ next to <prefix>/bin/, and the user's files live in
// <user_data_home>/quillwave/ ($XDG_DATA_HOME, by default ~/.local/share).
ProgramPaths platform_program_paths(const std::string &exe_dir, const std::string &user_data_home);

// Makes the user's folder of an installed copy (owner-only) and its empty conf.lnk
// (owner-only) when they are not there yet; a build folder is left as it is.
// False when the folder or the file cannot be made.
bool platform_prepare_user_dir(const ProgramPaths &paths);
