#pragma once

#include "conversation/listeners.h"

#include <cstdint>
#include <string>

struct Account;
struct ChatCont;
struct Highlight;
struct ShownLine;

// Everything a conversation shows goes through these: HTML fragments appended to the
// display, sender headers grouped by the account's options, timestamps and highlights.
// Each ends in chat_cont_show_line, the one way into the display and to the listeners.

// Puts the line's fragments into the view (and with close_formats closes the formats
// they left open), then tells every listener of it once (listeners.h).
void chat_cont_show_line(ChatCont *cont, ShownLine line, bool close_formats);

// Appends an HTML fragment; smileys says whether smiley codes become pictures in it.
void chat_cont_append(ChatCont *cont, const std::string &html, bool smileys);
// A system line: also ends the sender grouping, so the next message shows its header.
void chat_cont_write(ChatCont *cont, const std::string &html, bool smileys);
// Empties the display.
void chat_cont_clear_display(ChatCont *cont);
// Closes the formats a message body left open at the end of the display.
void chat_cont_close_open_tags(ChatCont *cont);
// An IRC message body, converted by the account's options and appended.
void chat_cont_show_text(const std::string &text, ChatCont *cont);
// The same for texts of the server and services (reasons, notices).
void chat_cont_show_notice(const std::string &text, ChatCont *cont);
void chat_cont_show_message(ChatCont *cont, const std::string &sender, const std::string &text);
void chat_cont_show_own_message(const std::string &own_nick, ChatCont *cont,
                                const std::string &html);
void chat_cont_show_action(const std::string &sender, ChatCont *cont, const std::string &text);
// The user's own action; typed (attending) it marks the conversation seen, sent for the
// user (the away announcements) it is an event that leaves unread marks as they are.
void chat_cont_show_own_action(const std::string &own_nick, ChatCont *cont, const std::string &html,
                               bool attending = true);
// The coloured timestamp HTML of the account's format and colours, at the moment shown.
std::string chat_cont_timestamp(ChatCont *cont);
// The first of the account's highlights whose text occurs in plain_text, case ignored.
// The own-nickname highlight matches own_nick (the account's nickname when empty) as a
// whole word only.
const Highlight *highlight_match(const Account &account, const std::string &plain_text,
                                 const std::string &own_nick = {});

// Whether a new message or (system_line) a system line flashes this conversation by
// the account's blink options.
bool chat_cont_wants_flash(const ChatCont *cont, bool system_line);
