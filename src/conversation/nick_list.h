#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <string>
#include <vector>

struct ChatCont;
struct Chatter;

// Creates the conversation's nick list model and, for a chat room, the column shown
// beside the display: the list with its three buttons. nullptr for a private
// conversation, which keeps an empty model so that the chatter operations need no test.
GtkWidget *nick_list_new(ChatCont *cont);

// The rank setters: set or clear one rank of a listed nick and show its new icon;
// a nick not in the list is left alone.
void chat_cont_set_chat_owner(ChatCont *cont, const std::string &nick, int on);
void chat_cont_set_great_operator(ChatCont *cont, const std::string &nick, int on);
void chat_cont_set_operator(ChatCont *cont, const std::string &nick, int on);
void chat_cont_set_half_operator(ChatCont *cont, const std::string &nick, int on);
void chat_cont_set_citizen(ChatCont *cont, const std::string &nick, int on);

// Replaces everyone listed by chatters (their names and rank flags; a name listed twice
// counts once). Meant for a whole names reply: the view lets go of the list meanwhile
// and it is sorted once at the end, instead of re-sorting and redrawing for every name.
// A room of thousands is put in a few thousand names per step, each step an event that
// runs before anything queued behind it, so that input and redraws go on in between.
void chat_cont_replace_chatters(ChatCont *cont, std::vector<Chatter> chatters);
// How many names one step puts in: a few milliseconds of work.
constexpr size_t NICK_LIST_FILL_STEP = 2000;

// The shared icon of a chatter's highest rank; loaded once, kept for the run.
GdkPixbuf *rank_icon(const Chatter &chatter);

// The nick list's order of two rows (rank weights: higher ranks weigh more): 1 when a
// comes first in the descending list, -1 when b does. Names A to Z, case ignored.
int nick_order(int rank_a, const char *name_a, int rank_b, const char *name_b);

// The "Kick chatter..." dialog for nick; sends the KICK with the reason given. Gives
// m_protect up while it waits: cont may be gone on return.
void kick_dialog(ChatCont *cont, const std::string &nick);
// Whether the user may kick nick from the room; says why not with the menu's dialog.
bool kick_allowed(ChatCont *cont, const std::string &nick);
void send_kick(ChatCont *cont, const std::string &nick, const std::string &reason);
// The "Ban chatter..." dialog for nick; sends ChanServ the ban chosen. Gives m_protect up
// while it waits: cont may be gone on return.
void ban_dialog(ChatCont *cont, const std::string &nick);

// Whether me may kick target; with no target, whether me may moderate at all. Only the
// client's own guess: the server and ChanServ have the last word.
bool can_moderate(const Chatter *me, const Chatter *target);

// What the nick list offers that reaches the windows built on conversations (the ignore
// list, temporary access, the management panel): handed in at start-up. Until then the
// chatter menu does not open and those two buttons do nothing.
struct NickListActions {
    // The menu of the selected chatter; event is none when opened from the keyboard.
    void (*popup_menu)(ChatCont *cont, GdkEventButton *event) = nullptr;
    // "Ignore chatter": the selected chatter goes on the ignore list.
    void (*ignore_selected)(ChatCont *cont) = nullptr;
    // "Manage this chat".
    void (*manage)(ChatCont *cont) = nullptr;
};
void nick_list_set_actions(const NickListActions &actions);
