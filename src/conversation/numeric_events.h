#pragma once

// Adds the reactions to refusals and presence numerics to the front end's table.
void numeric_events_register();
