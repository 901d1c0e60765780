#pragma once

#include <gtk/gtk.h>

// One conversation: a chat room or a private conversation.
struct ChatCont {
    // The conversation's top widget; its destruction ends the conversation.
    GtkWidget *root = nullptr;
};
