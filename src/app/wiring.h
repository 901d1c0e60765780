#pragma once

// The one place that connects every folder to the rest at start-up: the reactions to the
// protocol core's events, the listeners of what conversations show, and the windows that
// lower floors reach only through the hooks they offer.

// Fills the reaction table with every window's reactions, installs the front end the
// core talks to, the listeners and the hooks. Start-up, once, after the locks exist.
void reactions_install();
