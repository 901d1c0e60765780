#pragma once

#include <string>

struct ChatCont;

// The temporary access levels of the dialog, in its order, with their mode letters.
constexpr int TEMPORARY_LEVELS = 4;
extern const char *const TEMPORARY_LEVEL_NAMES[TEMPORARY_LEVELS];
extern const char TEMPORARY_LEVEL_LETTERS[TEMPORARY_LEVELS];

// The MODE line that gives (or takes) the level at index (none of the four: citizen).
std::string temporary_access_line(const std::string &room, bool give, int level,
                                  const std::string &nick);

// Asks which rank to give to (or take from) nick in the room and sends it as a MODE line.
// GUI thread, m_protect held (given up while the dialog waits).
void temporary_access_dialog(ChatCont *cont, const std::string &nick, bool give);
