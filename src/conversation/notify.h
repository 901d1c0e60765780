#pragma once

#include <string>

struct ChatCont;

// Desktop notifications (the freedesktop notification service on the session bus) for
// what the user should not miss in a conversation they are not looking at: a highlight
// or a private message. Everything goes over D-Bus asynchronously: a desktop without a
// session bus or a notification service costs nothing and logs one warning.

// Notifies "sender in #room" or "sender (private)" with the message text (already
// stripped of formatting), unless the account's option is off or the user looks at the
// conversation. At most one per conversation every NOTIFY_GAP_US: what comes in between
// is held and shown together when the gap ends ("3 new messages" above the latest text),
// in place of the conversation's last notification. Clicking one presents its conversation.
void notify_message(ChatCont *cont, const std::string &sender, const std::string &text);
// The conversation is going: what it holds back and its clicks are forgotten.
void notify_forget(ChatCont *cont);
// Notifies the lines that alert (ShownLine::alert_sender), and forgets closing
// conversations. Start-up, once.
void notify_listen();
// Drops the bus and everything held, as at the start of the run (the next notification
// connects again and may warn again).
void notify_reset();

constexpr long long NOTIFY_GAP_US = 5 * 1000000LL;
