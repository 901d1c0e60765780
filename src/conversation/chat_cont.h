#pragma once

#include <gtk/gtk.h>
#include <list>
#include <optional>
#include <string>

struct Connection;

enum ChatContKind { CHAT_CONT_ROOM = 0, CHAT_CONT_PRIVATE = 1 };

// One listed nickname of a room with its rank flags; none set: a normal chatter.
struct Chatter {
    std::string name;
    int chat_owner = 0;
    int great_operator = 0;
    int operator_ = 0;
    int half_operator = 0;
    int citizen = 0;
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
    std::list<Chatter> chatters;
    std::string name;        // room without "#", or the other party's nick
    std::string name_markup; // name escaped for HTML texts
    // Whose header was written last; none after a system line.
    std::optional<std::string> last_sender;
    Connection *conn = nullptr; // none once the connection is gone
    int kind = CHAT_CONT_ROOM;
    std::optional<std::string> compose_backcolor, compose_forecolor, compose_fontsize,
        compose_fontface;
    int rejoin_pending = 0;
    std::list<RoomSetting> settings;
    int sends_since_sender = 0;
    std::string topic;
    std::string topic_pending;
};
