#pragma once

struct Account;
struct ChatCont;
struct Connection;

// A conversation's log: the buffer of the log writer it hands what it shows to, opened
// and closed by the account's "Automatic logging".

// The account's automatic logging applied to one conversation: the current log (if
// any) ends with its closing note, and with logging on a new one starts with its
// opening note.
void log_open_or_close(ChatCont *cont, const Account &account);
// Ends the conversation's log: closing note, write, closed.
void log_close_conversation(ChatCont *cont);
// Flips the account's automatic logging and applies it to every conversation.
void log_toggle_all(Connection *conn);
// Sets the account's automatic logging and applies it to every conversation.
void log_set_all(Connection *conn, bool on);
// Leaving the program: every conversation's log ends, and what any buffer still holds
// is written.
void log_close_all();

// Makes the log hear every line a conversation shows and its end. Start-up, once.
void chat_log_listen();
