#pragma once

#include <gtk/gtk.h>

struct ConversationWindow;

// The menu bar of a conversation window: File, Conversation, Tools and Help, acting on the
// window's conversation (record) or, in the tabs window (record none), on the current
// tab's. Its shortcuts work anywhere in window. Handed to the conversation windows at
// start-up (conversation_windows_set_menu_bar).
GtkWidget *conversation_menu_bar_new(ConversationWindow *record, GtkWidget *window);
