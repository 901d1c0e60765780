#pragma once

#include <string>

// A plain message box: no parent window, one OK button, modal. The same text goes
// to stderr, so the report survives when nobody is at the display.
void platform_message_box(const std::string &text, const std::string &caption);

// Tests replace the modal wait with a recorder; pass nullptr to restore it.
using MessageBoxHook = void (*)(const std::string &text, const std::string &caption);
void platform_set_message_box_hook(MessageBoxHook hook);
