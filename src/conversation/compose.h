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
// Sends one chat line (the composer's HTML) to the conversation's room or other party and
// echoes it; as an action, the same as the action toggle does. Connected only.
void compose_send_message(ChatCont *cont, const std::string &html);
void compose_send_action(ChatCont *cont, const std::string &html);
// Whether the conversation's connection is up; says so in the display when it is not.
bool compose_connected(ChatCont *cont);
// Empties the input box into the composing format with the action toggle off, then
// sends every line of it to the room or the other party and echoes each; a line starting
// with "/" runs as a command instead. m_protect held; a command may close the
// conversation, and cont is then gone on return.
void chat_cont_send(ChatCont *cont);
