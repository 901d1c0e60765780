#pragma once

// Hands the nick lists their chatter menu and their "Ignore chatter" and "Manage this
// chat" buttons' actions. Start-up, once.
void nick_menu_install();
