#pragma once

// Adds the reactions to ChanServ's replies and announcements to the front end's table.
void chanserv_events_register();
