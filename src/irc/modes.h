#pragma once

#include "irc/irc_ref.h"

#include <optional>
#include <string>
#include <vector>

struct Connection;

// Room modes: the ranks kept in the nick list, the settings kept for the management
// panel, and a line in the room for every change a person should know of.

// MODE and the channel-mode reply (324). Dispatch-table handlers; connection thread,
// m_protect held.
void modes_mode(const std::string &prefix, const std::string &target, const std::string &rest,
                Connection *conn, IrcRef *ref);
void modes_channel_modes(const std::string &prefix, const std::string &target,
                         const std::string &rest, Connection *conn, IrcRef *ref);

// The ranks a room's nick list keeps, as mode letters give and take them.
enum class ModeRank { None, ChatOwner, GreatOperator, Operator, HalfOperator, Citizen };

// One row of the mode table. Letters outside the table take no parameter and mean
// nothing here.
struct ModeLetter {
    char letter;
    bool takes_param; // when added; l and j take none when removed
    // The room's line for the change, setter first, then the parameter; none: the
    // letter only consumes its parameter.
    const char *adding_text;
    const char *removing_text;
    // Ranks only: the rank the letter gives or takes from the nick given as parameter.
    ModeRank rank;
};

// The row of a letter, or none.
const ModeLetter *mode_letter(char letter);

// One letter of a mode string with its direction and the parameter it took.
struct ModeChange {
    const ModeLetter *row;
    bool adding;
    std::optional<std::string> param;
};

struct ModeWalk {
    std::vector<ModeChange> changes;
    // A letter found its parameter missing; the walk stopped before it.
    bool param_missing = false;
};

// The known letters of text, the mode string followed by its parameters, with the
// parameters they take. reply: a channel-mode reply, where every letter is set and
// signs mean nothing. A parameter in the trailing form (":nick") runs to the end of
// the text and comes without its colon.
ModeWalk mode_walk(const std::string &text, bool reply);

// Who a change is shown as made by: "The server" for ChanServ and servers.
std::string mode_setter_shown(const std::string &sender);

// The room's HTML line for a change whose letter has one; setter and the parameter are
// network text and are escaped here.
std::string mode_display_line(const ModeChange &change, const std::string &setter);
