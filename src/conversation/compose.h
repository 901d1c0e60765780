#pragma once

#include <string>

struct ChatCont;

// The composing format of a conversation's input box. Each setter applies the value to
// the box, remembers it for the conversation and, while connected, keeps it in the
// account as the user's choice for new conversations.
void compose_set_forecolor(const std::string &colour, ChatCont *cont);
void compose_set_backcolor(const std::string &colour, ChatCont *cont);
void compose_set_fontface(const std::string &face, ChatCont *cont);
void compose_set_fontsize(const std::string &size, ChatCont *cont);
// Applies the remembered format (or the defaults) to the box again; the account is left
// alone.
void compose_reapply(ChatCont *cont);
