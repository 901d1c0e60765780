#pragma once

// Adds the reactions to friends' presence (WATCH replies, away-notify) to the front end's
// table: they change the buddy list's rows.
void presence_events_register();
