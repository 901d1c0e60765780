#pragma once

#include <gtk/gtk.h>
#include <string>

// A name the network takes as it is: the rule's characters, and at least one of them.
bool nickname_usable(const std::string &name);
// The same words wherever a name breaks the nickname rule: naming an account, renaming
// it, logging in with a name from an older file, changing the nick while connected.
void invalid_nickname_dialog(GtkWindow *parent);
