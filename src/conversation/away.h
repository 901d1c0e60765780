#pragma once

#include <optional>
#include <string>

struct Connection;

// Goes away with a reason, or comes back without one; the user's open rooms hear about
// it when the account says so.
void set_away(Connection *conn, const std::optional<std::string> &reason);
