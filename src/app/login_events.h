#pragma once

// Adds the reactions to the login's steps and NickServ's replies to the front end's table.
void login_events_register();
