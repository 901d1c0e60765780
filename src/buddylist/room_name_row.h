#pragma once

#include <functional>
#include <gtk/gtk.h>

struct Connection;

// The row "Room name:" [entry] [Join] that the buddy list and the room list show. It
// joins the room typed as "/join" does: the room opens and does not become a favourite.
// "Join" is sensitive only while the entry holds a name a room can have; Return in the
// entry joins too, and explains a name that cannot be one. connection gives the
// connection to join on at the moment the user asks (null: nothing happens).
GtkWidget *room_name_row_new(std::function<Connection *()> connection);
