#include "app/app_state.h"

AppState app_state;
