#pragma once

#include <gtk/gtk.h>

struct ChatCont;

// The find bar of a conversation, above its compose box: "Find:" and an entry that finds
// in the conversation's display as the user types, starting from the newest line.
// Return goes on to the next older match, Shift+Return to the next newer one, Escape
// closes the bar. Built hidden.
GtkWidget *find_bar_new(ChatCont *cont);
// Shows the bar (Ctrl+F, "Find...") with the keyboard in its entry, the text it held
// selected; the next search starts again from the newest line.
void find_bar_open(ChatCont *cont);
// Hides the bar and gives the keyboard back to the input box.
void find_bar_close(ChatCont *cont);
