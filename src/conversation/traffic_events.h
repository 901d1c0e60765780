#pragma once

// Adds the reactions to room and message traffic to the front end's table.
void traffic_events_register();
