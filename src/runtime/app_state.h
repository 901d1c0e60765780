#pragma once

#include "irc/irc_state.h"
#include "runtime/locks.h"

#include <deque>
#include <list>
#include <map>
#include <gtk/gtk.h>
#include <memory>
#include <string>

struct Event {
    void (*func)(void *payload);
    void *payload;
};

struct Account;
struct DialogEntry;
struct Connection;
struct ChatCont;
struct ConversationWindow;
struct BuddyList;
struct LogBuffer;

// The one global state record of the process; read and written on the GUI thread
// under the GDK lock unless a field says otherwise.
struct AppState {
    // Made and never destroyed by app/app_state.cpp, which knows every member's type.
    AppState();
    ~AppState();
    AppState(const AppState &) = delete;
    AppState &operator=(const AppState &) = delete;

    // Absolute folder with a trailing "/" that holds imgs/: the executable's own folder,
    // or the shared data folder of an installed copy (platform_program_paths).
    std::string program_dir;
    // Absolute folder with a trailing "/" of conf.lnk and logs/: program_dir, or the
    // user's own data folder for an installed copy.
    std::string user_dir;
    // Pending GUI-thread work; touched only under m_protect.
    std::deque<Event> event_queue;
    // The idle source that runs event_queue, 0 when none is attached.
    guint event_runner_source = 0;
    // Every account of conf.lnk; read or created ones go to the head.
    std::list<std::unique_ptr<Account>> accounts;
    // The login window and its account drop-down.
    GtkWidget *login_window = nullptr;
    GtkWidget *account_selector = nullptr;
    // The window that holds conversations as notebook pages, and its notebook.
    GtkWidget *tabs_window = nullptr;
    GtkWidget *tabs_notebook = nullptr;
    // One record per conversation shown in a window of its own.
    std::list<ConversationWindow *> conversation_windows;
    // Every open conversation, rooms and private ones alike, in creation order.
    std::list<ChatCont *> conversations;
    // The shared window icons, loaded on first use.
    GList *window_icons = nullptr;
    // The program icon, kept for the life of the process.
    GdkPixbuf *program_icon = nullptr;
    // The smiley table (GList of Smiley), built at start-up.
    GList *smileys = nullptr;
    // Animated images started in the views since the last 5-second reset.
    int animated_image_count = 0;
    // Conversation logs from their creation until their timer frees them (a closed one
    // may wait up to one tick), in creation order.
    std::list<LogBuffer *> open_logs;
    // The buddy list of the newest connection, none once its window is gone.
    BuddyList *current_buddy_list = nullptr;
    // Open dialogs, most recent first.
    std::deque<DialogEntry *> open_dialogs;
    // Queued event functions running now, those waiting in a dialog's loop left out: a
    // dialog opened while this is above zero was opened by a server event.
    int event_depth = 0;
    // Dialogs opened by server events that wait for the user now.
    int event_dialogs_waiting = 0;
    // Who sends the event being handled, as the summary of folded dialogs names it.
    std::string event_dialog_source;
    // Event-opened dialogs that gave way to a waiting one, counted by their source.
    std::map<std::string, int> folded_event_dialogs;
    // The "List of chat rooms" window and its rows (the view's model holds the store),
    // both none while no list is open.
    GtkWidget *channel_list_window = nullptr;
    GtkListStore *channel_list_store = nullptr;
    // A LIST reply is being received into the window.
    int channel_list_filling = 0;
};

extern AppState &app_state;
