#include "irc/irc_state.h"

// Never destroyed: a connection thread still inside a name lookup when main returns must
// not find its lock and lists gone.
IrcState &irc_state = *new IrcState();
