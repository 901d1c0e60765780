#pragma once

// Adds the reactions to room and message traffic to the front end's table.
void traffic_events_register();

struct Connection;
// Told when the user's own nickname changed (the buddy list's note follows it); start-up.
void traffic_events_set_own_nick_hook(void (*hook)(Connection *conn));
