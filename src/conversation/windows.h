#pragma once

#include <gtk/gtk.h>
#include <string>

struct ChatCont;

// A conversation shown in a window of its own.
struct ConversationWindow {
    GtkWidget *window = nullptr;
    GtkWidget *box = nullptr;
    ChatCont *cont = nullptr;
};

// The tabs window, built hidden once at start-up.
void tabs_window_build();
ConversationWindow *conversation_window_new(ChatCont *cont);
// Destroys the window showing cont, if one does.
void conversation_window_destroy_for(ChatCont *cont);
// A tab label with its close button; an active one blinks until replaced.
GtkWidget *tab_label_new(ChatCont *cont, bool active);
void tabs_to_windows();
void windows_to_tabs();
void tabs_apply_side(int side);
// "<name> - Private message|Chatroom :: Quillwave Beta, <version>"
std::string conversation_title(const ChatCont *cont);
// Draws attention to the conversation: its window, and its tab when not the current one.
void chat_cont_flash(ChatCont *cont);
