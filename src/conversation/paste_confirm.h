#pragma once

#include <string>
#include <vector>

struct ChatCont;

// How many of the pasted lines the question shows, and how much of each.
constexpr size_t PASTE_PREVIEW_LINES = 3;
constexpr size_t PASTE_PREVIEW_CHARS = 80;

// Asks whether the lines pasted into the conversation's box go out as that many
// messages ("Send 12 lines to #room?", the first lines below; Send / Cancel). True only
// for Send. Waits with m_protect given up; the conversation may be gone on return, and
// closing it answers Cancel.
bool confirm_pasted_lines(ChatCont *cont, const std::vector<std::string> &html_lines);
