#pragma once

#include <gtk/gtk.h>
#include <deque>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct Connection;
struct ManagementPanel;
struct LogBuffer;

enum ChatContKind { CHAT_CONT_ROOM = 0, CHAT_CONT_PRIVATE = 1 };
// What a conversation received since the user last looked at it, lowest first: room
// events (joins, parts, modes), messages, then highlights and private messages.
enum ActivityLevel { ACTIVITY_NONE = 0, ACTIVITY_EVENT, ACTIVITY_MESSAGE, ACTIVITY_HIGHLIGHT };

// One listed nickname of a room with its rank flags; none set: a normal chatter.
struct Chatter {
    std::string name;
    int chat_owner = 0;
    int great_operator = 0;
    int operator_ = 0;
    int half_operator = 0;
    int citizen = 0;
    GtkTreeIter row = {}; // its row in nick_store (list-store rows keep their iterators)
    // The services account the chatter is logged in to, as the server last told
    // (extended-join, account-notify); empty when unknown or logged out.
    std::string account = {};
};

// One known room mode and its parameter; at most one per letter.
struct RoomSetting {
    char letter;
    std::optional<std::string> param;
};

// One conversation: a chat room or a private conversation. The widgets belong to GTK
// and go with root; everything else is the container's.
struct ChatCont {
    GtkWidget *input_view = nullptr;
    GtkWidget *nick_view = nullptr;
    GtkListStore *nick_store = nullptr;
    GtkTreeModel *nick_sorted = nullptr;
    GtkWidget *output_view = nullptr;
    GtkWidget *send_button = nullptr;
    GtkWidget *topic_entry = nullptr;
    GtkWidget *toolbar = nullptr;
    // The conversation's top widget; its destruction ends the conversation.
    GtkWidget *root = nullptr;
    GtkWidget *action_toggle = nullptr;
    GtkWidget *manage_button = nullptr;
    // The find bar above the compose box, and its controls (find_bar.cpp).
    GtkWidget *find_bar = nullptr;
    GtkWidget *find_entry = nullptr;
    GtkWidget *find_older = nullptr;
    GtkWidget *find_newer = nullptr;
    GtkWidget *find_status = nullptr;
    std::list<Chatter> chatters;
    // The same chatters by their nick in ASCII lower case: rooms of thousands must not be
    // searched from the start for every join.
    std::unordered_map<std::string, std::list<Chatter>::iterator> chatter_index;
    // The same chatters by their row (the list store's own handle of the row, which
    // stays the same while the row lives), so that sorting reads no model values.
    std::unordered_map<const void *, const Chatter *> chatter_rows;
    // A names list being put in, a step at a time; the sorted model and the view have
    // let go of the list until it is complete.
    bool names_filling = false;
    unsigned names_fill_id = 0;
    std::vector<Chatter> names_fill;
    size_t names_fill_next = 0;
    std::string name;        // room without "#", or the other party's nick
    std::string name_markup; // name escaped for HTML texts
    // Whose header was written last; none after a system line.
    std::optional<std::string> last_sender;
    Connection *conn = nullptr; // none once the connection is gone
    LogBuffer *log = nullptr;   // while logging is on; the buffer belongs to open_logs
    int kind = CHAT_CONT_ROOM;
    std::optional<std::string> compose_backcolor, compose_forecolor, compose_fontsize,
        compose_fontface;
    int rejoin_pending = 0;
    // The room's key when its connection was lost, for the JOIN of the next login.
    std::string rejoin_key;
    std::list<RoomSetting> settings;
    // The room's management window; none for a private conversation.
    ManagementPanel *panel = nullptr;
    int sends_since_sender = 0;
    std::string topic;
    std::string topic_pending;
    // What the PART sent on closing the room says; empty: no reason.
    std::string part_reason;
    // The highest ActivityLevel unseen, and the messages unseen since it was last looked at.
    int activity = ACTIVITY_NONE;
    int unread = 0;
    // When the user last typed or scrolled in it (monotonic microseconds; 0: never).
    gint64 user_active_at = 0;

    // The lines sent from the input box, oldest first; while the user walks them with Up
    // and Down, the one shown and what the box held before the walk.
    std::deque<std::string> sent_lines;
    int sent_shown = -1;
    std::string unsent_draft;
    // When each chatter (by chatter_key) last spoke, as a count of messages shown.
    std::unordered_map<std::string, unsigned long> last_spoke;
    unsigned long spoken_count = 0;
    // A Tab completion in progress: the names offered in turn, the next one, and where
    // the one shown sits in the box (character offsets).
    std::vector<std::string> completions;
    size_t completion_next = 0;
    int completion_start = -1, completion_end = -1;
};

// Creates a conversation: builds its widgets, lists it in the conversations and hosts
// it as a tab or in a window of its own by the account's choice.
// to_front false leaves a new tab behind the current one.
ChatCont *chat_cont_new(const std::string &name, Connection *conn, int kind, bool to_front = true);
// The conversation of that kind and name (ASCII case ignored), or none.
ChatCont *chat_cont_find(int kind, const std::string &name);
// The user's own JOIN: the room's conversation, reused or created, shown to the user.
ChatCont *chat_cont_open_room(const std::string &name, Connection *conn);
// A private conversation, reused (not raised) or created and shown. One the user did not
// ask for (by_user false: a message came in) opens as a marked tab behind the current
// one while the user is busy there (chat_cont_user_busy), and the window flashes.
ChatCont *chat_cont_open_private(const std::string &nick, Connection *conn, bool by_user = true);
// How long typing or scrolling in a conversation counts as the user being busy there.
constexpr gint64 USER_BUSY_US = 30 * G_USEC_PER_SEC;
// The user typed or scrolled in the conversation.
void chat_cont_note_user_input(ChatCont *cont);
// Whether the user typed or scrolled in it within USER_BUSY_US before now.
bool chat_cont_user_busy(const ChatCont *cont, gint64 now);
// Brings the conversation's window to the front and selects its tab.
void chat_cont_present(ChatCont *cont);
// The window the conversation is shown in, or none; dialogs for it are parented to it.
GtkWindow *chat_cont_toplevel(ChatCont *cont);
// Applies the account of conn to the conversation: its composing format and whether it
// is logged.
void chat_cont_apply_account(ChatCont *cont);
// Closes the conversation, leaving a room with the reason (empty: none).
void chat_cont_close(ChatCont *cont, const std::string &reason);
// Asks the server to set the room's topic, when the user's rank lets the topic be
// changed; explains itself otherwise.
void chat_cont_change_topic(ChatCont *cont, const std::string &topic);
// The guard of every command that needs the server; explains itself when it says no.
bool chat_cont_require_connection(ChatCont *cont);

void chat_cont_add_chatter(ChatCont *cont, const std::string &nick);
void chat_cont_remove_chatter(ChatCont *cont, const std::string &nick);
void chat_cont_rename_chatter(ChatCont *cont, const std::string &old_nick,
                              const std::string &new_nick);
void chat_cont_clear_chatters(ChatCont *cont);
Chatter *get_ircr_of_nick_chat_cont(ChatCont *cont, const std::string &nick);
// The key of a nick in chatter_index.
std::string chatter_key(const std::string &nick);
// A copy of the nick selected in the room's nick list, or none.
std::optional<std::string> get_selected_nick_chat_cont(ChatCont *cont);

void chat_cont_set_setting(ChatCont *cont, char letter, const std::optional<std::string> &param);
void chat_cont_unset_setting(ChatCont *cont, char letter);
void chat_cont_clear_settings(ChatCont *cont);

// What a room keeps only while the user is in it goes: its management button, its
// settings, and what its listeners hold of them (the panel).
void chat_cont_leave_room_state(ChatCont *cont);
// "Lost connection at 14:32 (reason)": when the link went and why, as the thread saw it.
std::string lost_connection_text(const Connection *conn);
// The end of a connection for one conversation: it stays open, offline.
void mark_conversation_offline(ChatCont *cont, Connection *conn);
