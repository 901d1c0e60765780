#include "app/app_state.h"

// Never destroyed: a connection thread still inside a name lookup when main returns must
// not find its lock and lists gone.
AppState &app_state = *new AppState();
