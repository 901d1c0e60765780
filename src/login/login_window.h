#pragma once

#include "accounts/nickname.h"

#include <gtk/gtk.h>
#include <string>

// The login window with its account dialogs; one per process.
GtkWidget *login_window_build();
// Appends every account's nick in list order and selects the first.
void login_window_fill_accounts();
// Shows the login window again, e.g. after a connection has ended.
void login_window_show();
GtkWindow *login_window_parent();
// How the last login's link is carried (Connection::security), with a lock mark when
// encrypted; empty hides it.
void login_window_show_security(const std::string &text);

// The dialog of an e-mail address NickServ would refuse: the same whether the login
// window or the network refuses it.
constexpr char REFUSED_EMAIL_TITLE[] = "Bad email";
constexpr char REFUSED_EMAIL_TEXT[] =
    "You chose a bad email.\r\nSpecify another.\r\n\r\nPlease note that if you do not specify "
    "a VALID EMAIL, you will not be able to recover your password!";
