#pragma once

struct Connection;

// The "List of chat rooms" window, filled by a LIST reply (321, 322..., 323). One at a
// time: a new list replaces it, unless a reply is still being received, in which case
// the new start is ignored and its rows join the open list.

// Closes the list window if it belongs to conn. GUI thread, m_protect held.
void channel_list_close_for(Connection *conn);

// Adds the list window's reactions to the front end's table.
void channel_list_events_register();
