#pragma once

#include <gtk/gtk.h>
#include <string>
#include <vector>

struct ChatCont;

// A conversation shown in a window of its own.
struct ConversationWindow {
    GtkWidget *window = nullptr;
    GtkWidget *box = nullptr;
    ChatCont *cont = nullptr;
};

// Builds the menu bar of a conversation window (record none: the tabs window's); its
// shortcuts work anywhere in window. The menus reach the windows built on conversations,
// so they live above them and are handed in at start-up, before the first window.
using ConversationMenuBarFactory = GtkWidget *(*)(ConversationWindow *record, GtkWidget *window);
void conversation_windows_set_menu_bar(ConversationMenuBarFactory factory);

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
// Lines that ask for it flash their conversation and raise its activity level (tab label
// and title). Start-up, once.
void conversation_windows_listen();
// Draws attention to the conversation: its window, and its tab when not the current one.
void chat_cont_flash(ChatCont *cont);
// Raises the conversation's unseen activity to level (never lowers it) and, with
// counted, counts one more unread message; nothing while the user is looking at it.
// Its tab label and window title show the new level.
void chat_cont_note_activity(ChatCont *cont, int level, bool counted);
// The user looked at the conversation: its activity and unread count are cleared.
void chat_cont_mark_seen(ChatCont *cont);
// Whether the conversation is what the user sees: its window has the focus and, in the
// tabs window, it is the current tab.
bool chat_cont_looked_at(ChatCont *cont);
// The tab label's markup for the conversation's activity; active is the blinking label,
// underline its current phase.
std::string tab_markup(const ChatCont *cont, bool active, bool underline);

// The keys that move between conversations, heard in the tabs window and in every
// conversation window wherever the keyboard is.
struct ConversationKey {
    enum Action { NONE, SELECT, NEXT, PREVIOUS, CLOSE } action = NONE;
    int index = 0; // SELECT: the tab, from 0 (Alt+1) to 9 (Alt+0)
};
// What a key press (keyval, its modifiers among the default mask) asks for.
ConversationKey conversation_key(guint keyval, guint mods);
// Makes the tab at index current with the keyboard in its input box; nothing when no
// tab is there.
void conversation_select(int index);
// The conversation step places after (or, negative, before) from, round the end: the
// next tab of the tabs window, or the next conversation window.
void conversation_cycle(ChatCont *from, int step);
// The keys and what they do, for the Help menu's list.
struct KeyHelp {
    const char *keys;
    const char *does;
};
std::vector<KeyHelp> conversation_keys_help();
