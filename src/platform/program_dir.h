#pragma once

#include <optional>
#include <string>

// The folder of the running executable, UTF-8, with exactly one trailing "/".
// Empty when the path cannot be read or is not valid UTF-8.
std::optional<std::string> platform_program_dir();

// The folder part of an executable path, with one trailing "/"; exposed for tests.
std::string platform_dir_of(const std::string &exe_path);
