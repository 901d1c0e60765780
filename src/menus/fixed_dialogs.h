#pragma once

#include "conversation/commands.h"

#include <gtk/gtk.h>
#include <string>

struct BuddyList;
struct Connection;

// The dialogs with one fixed purpose, opened from the buddy list and the conversation
// menus. Each runs on the GUI thread with m_protect held and gives it up while it waits;
// those that act on a connection end without acting when it goes.

// "Lookup user": OK sends "WHOIS <entry>".
void lookup_user_dialog(GtkWindow *parent, Connection *conn);
// "Invite": OK invites the nickname typed to the room (without "#"), as "/invite" does.
void invite_user_dialog(GtkWindow *parent, Connection *conn, const std::string &room);
// "Raw command": OK sends the entry unchanged as one line.
void raw_command_dialog(GtkWindow *parent, Connection *conn);
// Asks NickServ what it has on record for the account, or explains why not now; the
// answer opens edit_account_dialog.
void edit_account_request(Connection *conn);
// "Edit account" over the buddy list with the address NickServ reported: OK sets the
// e-mail address, and the password when one was typed.
void edit_account_dialog(BuddyList *bl, const std::string &email);
// "Banned?": what to do after a ban or a removal.
void banned_help_dialog(GtkWindow *parent);
// "About Quillwave": the product, its version and its credits.
void about_dialog(GtkWindow *parent);

// "Server information": what the server said of itself in its 002, 003 and 266 replies.
void server_information_dialog(Connection *conn, GtkWindow *parent);

// The fixed texts, for the tests and for anyone who shows them elsewhere.
extern const char BANNED_HELP_MARKUP[];
extern const char ABOUT_CREDITS_MARKUP[];
// The password entry of "Edit account" takes at most this many characters.
constexpr int EDIT_ACCOUNT_PASSWORD_MAX = 15;
