#include "runtime/app_state.h"

#include "accounts/account.h"

AppState::AppState() = default;
AppState::~AppState() = default;

// Never destroyed: a connection thread still inside a name lookup when main returns must
// not find its lock and lists gone.
AppState &app_state = *new AppState();
