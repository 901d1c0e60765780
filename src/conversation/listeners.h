#pragma once

#include <optional>
#include <string>
#include <vector>

struct ChatCont;

// What a conversation shows, and what becomes of it, reaches everything that follows
// conversations through one list of listeners: the log, the activity level with the tab
// label and title, flashing, desktop notifications, the management panel. Each registers
// itself once at start-up (app's wiring); the conversation tells every listener, in the
// order they registered, and names none of them.

// One piece of HTML as it went into the display.
struct ShownFragment {
    std::string html;
    // Whether smiley codes became pictures in it.
    bool smileys = false;
};

// One line shown in a conversation, as its listeners hear it once it is in the view.
struct ShownLine {
    // In display order.
    std::vector<ShownFragment> fragments;
    // The closing tags of the formats the line left open, when the line closed them
    // (chat_cont_close_open_tags): a reader of the HTML without the view needs them.
    std::optional<std::string> closed_tags;
    // The unseen activity it raises the conversation to (ACTIVITY_NONE: none), and whether
    // it counts as one more unread message.
    int activity = 0;
    bool counted = false;
    // The account's blink options want the conversation to draw attention.
    bool flash = false;
    // Somebody else's message the user should not miss (a highlight, a private message):
    // who sent it and its text without formatting.
    std::optional<std::string> alert_sender;
    std::string alert_text;
};

struct ChatContListener {
    // A line went into the display.
    void (*shown)(ChatCont *cont, const ShownLine &line) = nullptr;
    // A new conversation has its widgets and its place among the conversations.
    void (*opened)(ChatCont *cont) = nullptr;
    // A room mode was set (on) or unset.
    void (*setting)(ChatCont *cont, char letter, bool on,
                    const std::optional<std::string> &param) = nullptr;
    // The user is no longer in the room (left, kicked, or the connection ended); its
    // settings are forgotten already.
    void (*left)(ChatCont *cont) = nullptr;
    // The conversation is closing: its widgets still exist, nothing more will be shown.
    void (*closing)(ChatCont *cont) = nullptr;
};

void chat_cont_listen(const ChatContListener &listener);
// Forgets every listener (start-up registers them again).
void chat_cont_listeners_clear();

// The conversation's own side: tells every listener.
void chat_cont_tell_shown(ChatCont *cont, const ShownLine &line);
void chat_cont_tell_opened(ChatCont *cont);
void chat_cont_tell_setting(ChatCont *cont, char letter, bool on,
                            const std::optional<std::string> &param);
void chat_cont_tell_left(ChatCont *cont);
void chat_cont_tell_closing(ChatCont *cont);
