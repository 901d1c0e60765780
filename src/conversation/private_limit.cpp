/*
 * Caps how many new private conversations incoming messages may open within a sliding time window,
 * and reports the messages held back once the traffic goes quiet.
 * private_conversation_for_incoming asks the one file-level PrivateOpenLimit to admit each sender
 * who has no conversation yet. A refusal schedules a half-second GLib timer. That timer's tick
 * waits until nothing has been held back for two seconds, then shows a dialog built by
 * take_summary, which also resets the counts. summary_timer is zero whenever no tick is scheduled,
 * so at most one timer runs at a time.
 */
#include "conversation/private_limit.h"

#include "conversation/chat_cont.h"
#include "dialogs/dialogs.h"
#include "runtime/app_state.h"

#include <glib.h>

namespace
{

// The summary waits until no message was held back for this long.
const std::int64_t QUIET_US = 2 * 1000 * 1000;
const guint SUMMARY_CHECK_MS = 500;

PrivateOpenLimit limit;
guint summary_timer = 0;

gboolean summary_tick(gpointer)
{
    // The tick runs from the GLib main loop, so it takes both locks itself before it reads the
    // limit or builds the dialog.
    ProtectLock protect;
    GdkLock gdk;
    if (!limit.holding()) {
        summary_timer = 0;
        return FALSE;
    }
    // Example: a message held back at 5.0 s and a tick at 6.5 s gives 1.5 s, below 2 s, so the
    // timer keeps running; a tick at 7.0 s or later shows the summary.
    if (g_get_monotonic_time() - limit.last_held_us() < QUIET_US)
        return TRUE;
    // Cleared before the dialog appears, so any message held back from now on schedules a fresh
    // timer instead of relying on this one.
    summary_timer = 0;
    const std::string text = limit.take_summary();
    GtkWindow *parent = buddy_window(app_state.current_buddy_list);
    message_dialog("Private messages held back", text, parent);
    return FALSE;
}

} // namespace

bool PrivateOpenLimit::admit(const std::string &nick, std::int64_t now_us)
{
    // Drops admissions that are at least PRIVATE_OPEN_PERIOD_US old. With a limit of 10 and a
    // period of 10 s, an eleventh new sender within any 10 s span is refused.
    while (!opened_.empty() && now_us - opened_.front() >= PRIVATE_OPEN_PERIOD_US)
        opened_.pop_front();
    if (opened_.size() < size_t(PRIVATE_OPEN_LIMIT)) {
        opened_.push_back(now_us);
        return true;
    }
    ++held_messages_;
    last_held_us_ = now_us;
    const std::string key = chatter_key(nick);
    // Past the cap, each held message counts as a sender of its own without entering the set, so
    // repeats from one sender also raise held_senders_.
    if (senders_.size() >= PRIVATE_HELD_SENDERS_MAX) {
        ++held_senders_;
    } else if (senders_.insert(key).second) {
        ++held_senders_;
        if (named_.size() < PRIVATE_HELD_NAMED)
            named_.push_back(nick);
    }
    return false;
}

std::string PrivateOpenLimit::take_summary()
{
    std::string names;
    for (const std::string &n : named_)
        names += (names.empty() ? "" : ", ") + n;
    // Example: 12 senders counted and 10 named gives the ten names followed by ", ...".
    if (held_senders_ > named_.size())
        names += ", ...";
    const std::string text =
        std::to_string(held_messages_) +
        (held_messages_ == 1 ? " private message" : " private messages") + " from " +
        std::to_string(held_senders_) + (held_senders_ == 1 ? " sender" : " senders") +
        " you had no conversation with " + (held_messages_ == 1 ? "was" : "were") +
        " held back and not shown:\r\nmore than " + std::to_string(PRIVATE_OPEN_LIMIT) +
        " new conversations were asked for within " +
        std::to_string(PRIVATE_OPEN_PERIOD_US / 1000000) + " seconds.\r\n\r\nSenders: " + names;
    held_messages_ = held_senders_ = 0;
    senders_.clear();
    named_.clear();
    return text;
}

ChatCont *private_conversation_for_incoming(const std::string &nick, Connection *conn)
{
    // Only senders with no open private conversation are checked against the limit; an open
    // conversation always gets the message.
    if (!chat_cont_find(CHAT_CONT_PRIVATE, nick) && !limit.admit(nick, g_get_monotonic_time())) {
        if (!summary_timer)
            summary_timer = g_timeout_add(SUMMARY_CHECK_MS, summary_tick, nullptr);
        return nullptr;
    }
    return chat_cont_open_private(nick, conn, false);
}
