#pragma once

// The one place that connects every folder to the rest at start-up: the reactions to the
// protocol core's events, the listeners of what conversations show, and the windows that
// lower floors reach only through the hooks they offer.

// Installs the session table, the listeners of conversations, the hooks of lower floors,
// every window's reactions and the front end the core talks to. Start-up, once, after the
// locks exist and before the first window.
void wiring_install();
