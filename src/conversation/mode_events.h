#pragma once

// Adds the reactions to room modes to the front end's table.
void mode_events_register();
