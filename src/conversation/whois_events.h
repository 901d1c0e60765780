#pragma once

// Adds the reactions to WHOIS and away replies to the front end's table.
void whois_events_register();
