#pragma once

#include "conversation/away.h"

#include <optional>
#include <string>

#include <gtk/gtk.h>

struct BuddyList;
struct Connection;

// The seven entries of the status selector, "Available" first; given to buddy_list_new.
GtkWidget *status_selector_new(BuddyList *bl);
