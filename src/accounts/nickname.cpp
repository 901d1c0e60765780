/*
 * Decides whether a name can be used as a nickname, and shows the single error dialog for names
 * that break the rule.
 */
#include "accounts/nickname.h"

#include "dialogs/dialogs.h"
#include "markup/text_helpers.h"

bool nickname_usable(const std::string &name)
{
    // An empty name is refused here, whatever nick_is_valid would answer for it.
    return !name.empty() && nick_is_valid(name);
}

void invalid_nickname_dialog(GtkWindow *parent)
{
    error_dialog("Invalid nickname",
                 "That nickname has invalid characters.\r\nThe first character may NOT be "
                 "a digit, nor -,\r\nand may only contain a to z, A to Z, and "
                 "[]{}^`-_1234567890.",
                 parent);
}
