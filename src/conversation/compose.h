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

// Fills the conversation's formatting toolbar and makes the send button and Return in
// the input box send. The toolbar, input box and send button must exist.
void compose_setup(ChatCont *cont);
// Sends every line of the input box to the room or the other party, echoes each, and
// leaves an empty box in the composing format with the action toggle off. m_protect held.
void chat_cont_send(ChatCont *cont);
