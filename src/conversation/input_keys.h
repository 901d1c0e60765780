#pragma once

#include <string>
#include <unordered_map>
#include <vector>

struct ChatCont;

// How many sent lines an input box keeps for Up and Down.
constexpr size_t INPUT_HISTORY_SIZE = 100;

// Tab completes a nickname of the conversation; Up and Down walk the lines sent from the
// input box. Connects the box's key handler; the box must exist.
void input_keys_setup(ChatCont *cont);
// A line (the composer's HTML) sent from the box; ends any walk through the history.
void input_history_add(ChatCont *cont, const std::string &html);
// The chatter spoke in the conversation: it comes first among the completions.
void input_note_activity(ChatCont *cont, const std::string &nick);

// The nicks that start with prefix (ASCII case ignored), the most recently active first
// (activity: the chatter key's sequence number, higher is later), the others A to Z;
// own_nick is left out.
std::vector<std::string>
nick_completions(const std::vector<std::string> &nicks,
                 const std::unordered_map<std::string, unsigned long> &activity,
                 const std::string &prefix, const std::string &own_nick);
