// Notifications go to whatever implements org.freedesktop.Notifications on the session
// bus. Nothing here waits for the bus: other clients froze for minutes calling a service
// that never answered, so the bus is got and every call made asynchronously, and their
// answers are matched to conversations that may have gone meanwhile.

#include "conversation/notify.h"

#include "accounts/account.h"
#include "conversation/chat_cont.h"
#include "conversation/listeners.h"
#include "conversation/windows.h"
#include "irc/connection.h"
#include "runtime/app_state.h"
#include "runtime/locks.h"

#include <gio/gio.h>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{

// The well-known bus name, object path and interface of the notification service. watch uses the
// same three to filter the signals it receives.
const char SERVICE[] = "org.freedesktop.Notifications";
const char PATH[] = "/org/freedesktop/Notifications";
const char INTERFACE[] = "org.freedesktop.Notifications";
// A service that takes the call but never answers is given up on after this; nothing
// waits for it meanwhile.
const int CALL_TIMEOUT_MS = 10000;

// Messages held back during a conversation's gap. Title and text are those of the latest message,
// and count is how many came; a count of 0 means nothing is held.
struct Held {
    std::string title;
    std::string text;
    int count = 0;
};

// One entry per conversation that has tried to notify since it appeared or since the last
// notify_reset. notify_forget and notify_reset erase entries.
struct PerConversation {
    // Which life of the conversation's address this is, for answers that come late.
    unsigned serial = 0;
    gint64 last_sent = 0; // monotonic microseconds; 0: none yet
    guint32 last_id = 0;  // the service's id of its notification on screen; 0: none
    Held held;
    // The g_timeout_add source for on_gap_over; nonzero while a gap's held messages wait to go
    // out.
    guint timer = 0;
};

// A notification to send, tied to its conversation by address and serial. call_notify drops one
// whose conversation was forgotten before the bus arrived.
struct Outgoing {
    ChatCont *cont;
    unsigned serial;
    std::string title;
    std::string body;
};

// NONE until the first send asks for the bus. FAILED lasts until notify_reset, and while it lasts
// send drops everything.
enum class BusState { NONE, CONNECTING, READY, FAILED };

BusState bus_state = BusState::NONE;
GDBusConnection *bus = nullptr;
guint action_watch = 0, closed_watch = 0;
// Bumped by notify_reset: answers to what was asked before are ignored.
unsigned epoch = 0;
// Source of serials; the first conversation gets 1.
unsigned next_serial = 0;
// Keeps the warning to one per run, or one per notify_reset.
bool warned = false;
std::unordered_map<ChatCont *, PerConversation> conversations;
// Notifications on screen by the service's id, for clicks.
std::unordered_map<guint32, ChatCont *> shown;
// Sent before the bus was there.
std::vector<Outgoing> waiting;

void warn_once(const char *what, const GError *error)
{
    if (warned)
        return;
    warned = true;
    g_log("Quillwave", G_LOG_LEVEL_WARNING, "Desktop notifications not shown: %s (%s)", what,
          error ? error->message : "unknown error");
}

// Returns the state only if it belongs to the same life of the conversation. A ChatCont freed and
// replaced at the same address gets a new serial, so an old answer finds nullptr.
PerConversation *state_of(ChatCont *cont, unsigned serial)
{
    auto it = conversations.find(cont);
    return it != conversations.end() && it->second.serial == serial ? &it->second : nullptr;
}

// What on_notify_done needs to place an answer. One is allocated per call and deleted by the
// callback whatever the outcome.
struct CallData {
    unsigned epoch;
    ChatCont *cont;
    unsigned serial;
};

void on_notify_done(GObject *source, GAsyncResult *result, gpointer data)
{
    auto *call = static_cast<CallData *>(data);
    GError *error = nullptr;
    GVariant *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    // Answers to calls made before a notify_reset are only freed.
    if (call->epoch == epoch) {
        if (!reply) {
            warn_once("the notification service did not take one", error);
        } else {
            guint32 id = 0;
            g_variant_get(reply, "(u)", &id);
            ProtectLock protect;
            if (PerConversation *st = state_of(call->cont, call->serial)) {
                // The service may hand out a new id instead of replacing the old notification; the
                // old id then no longer leads to this conversation.
                if (st->last_id && st->last_id != id)
                    shown.erase(st->last_id);
                st->last_id = id;
                shown[id] = call->cont;
            }
        }
    }
    if (reply)
        g_variant_unref(reply);
    g_clear_error(&error);
    delete call;
}

void call_notify(const Outgoing &out)
{
    // The conversation went after this notification was queued.
    PerConversation *st = state_of(out.cont, out.serial);
    if (!st)
        return;
    const std::string icon_path = app_state.program_dir + "imgs/quillwave.ico";
    // g_filename_to_uri gives null for a relative path, and an empty icon string is sent in that
    // case.
    gchar *icon = g_filename_to_uri(icon_path.c_str(), nullptr, nullptr);
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // "default" is the action the service invokes when the notification itself is clicked, and
    // on_action reacts only to it.
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "Open");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "category", g_variant_new_string("im.received"));
    // Most services read the body as a little markup: the text must stay text.
    gchar *body = g_markup_escape_text(out.body.c_str(), -1);
    // The replaces id is the conversation's notification still on screen (0 for none), so each
    // conversation keeps at most one. The final -1 leaves the expiry to the service.
    GVariant *params = g_variant_new("(susssasa{sv}i)", "Quillwave", st->last_id, icon ? icon : "",
                                     out.title.c_str(), body, &actions, &hints, -1);
    g_free(body);
    g_free(icon);
    // No cancellable is passed. A late answer is judged by epoch and serial in on_notify_done
    // instead.
    g_dbus_connection_call(bus, SERVICE, PATH, INTERFACE, "Notify", params, G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr, on_notify_done,
                           new CallData{epoch, out.cont, out.serial});
}

// Receives every ActionInvoked the service emits, including those for other programs'
// notifications; their ids miss in shown.
void on_action(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *,
               GVariant *params, gpointer)
{
    guint32 id = 0;
    const gchar *action = nullptr;
    g_variant_get(params, "(u&s)", &id, &action);
    if (g_strcmp0(action, "default") != 0)
        return;
    ProtectLock protect;
    GdkLock gdk;
    auto it = shown.find(id);
    if (it != shown.end())
        chat_cont_present(it->second);
}

// The notification left the screen; its reason is read but unused. last_id is cleared only while
// it still equals this id, so the next Notify does not try to replace a notification that is gone.
void on_closed(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *,
               GVariant *params, gpointer)
{
    guint32 id = 0, reason = 0;
    g_variant_get(params, "(uu)", &id, &reason);
    ProtectLock protect;
    auto it = shown.find(id);
    if (it == shown.end())
        return;
    auto st = conversations.find(it->second);
    if (st != conversations.end() && st->second.last_id == id)
        st->second.last_id = 0;
    shown.erase(it);
}

// Subscribes to one signal of the service on the current bus. The returned id is what notify_reset
// unsubscribes.
guint watch(const char *member, GDBusSignalCallback callback)
{
    return g_dbus_connection_signal_subscribe(bus, SERVICE, INTERFACE, member, PATH, nullptr,
                                              G_DBUS_SIGNAL_FLAGS_NONE, callback, nullptr, nullptr);
}

// The epoch arrives as the callback's pointer. A bus got for a run that notify_reset has since
// ended is released unused.
void on_bus(GObject *, GAsyncResult *result, gpointer data)
{
    GError *error = nullptr;
    GDBusConnection *got = g_bus_get_finish(result, &error);
    if (GPOINTER_TO_UINT(data) != epoch) {
        if (got)
            g_object_unref(got);
        g_clear_error(&error);
        return;
    }
    ProtectLock protect;
    if (!got) {
        bus_state = BusState::FAILED;
        // Queued notifications are dropped, and FAILED keeps later ones from trying again until
        // notify_reset.
        waiting.clear();
        warn_once("no session bus", error);
        g_clear_error(&error);
        return;
    }
    bus = got;
    // GLib ends the program when the shared session bus connection closes; a bus that goes
    // away must cost notifications only.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    bus_state = BusState::READY;
    action_watch = watch("ActionInvoked", on_action);
    closed_watch = watch("NotificationClosed", on_closed);
    // Swapping leaves waiting empty before the queued notifications go out.
    std::vector<Outgoing> now;
    now.swap(waiting);
    for (const Outgoing &out : now)
        call_notify(out);
}

// last_sent is stamped even when nothing goes out, so the gap also counts from a queued or dropped
// notification.
void send(ChatCont *cont, PerConversation &st, const std::string &title, const std::string &body)
{
    st.last_sent = g_get_monotonic_time();
    Outgoing out{cont, st.serial, title, body};
    switch (bus_state) {
    case BusState::READY:
        call_notify(out);
        break;
    case BusState::NONE:
        bus_state = BusState::CONNECTING;
        // The epoch at the time of asking travels with the request, for on_bus to compare.
        g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, GUINT_TO_POINTER(epoch));
        waiting.push_back(out);
        break;
    case BusState::CONNECTING:
        waiting.push_back(out);
        break;
    case BusState::FAILED:
        break;
    }
}

// Example: sender "nick" in room "lobby" gives "nick in #lobby"; in any other conversation it
// gives "nick (private)".
std::string title_of(const ChatCont *cont, const std::string &sender)
{
    return cont->kind == CHAT_CONT_ROOM ? sender + " in #" + cont->name : sender + " (private)";
}

bool wanted(ChatCont *cont)
{
    const Account *acc = cont->conn ? cont->conn->account : nullptr;
    return acc && acc->notify && !chat_cont_looked_at(cont);
}

// Fires once, when a conversation's gap ends; the held messages go out as one notification
// replacing the previous one. Example: three messages held with the latest "hi" give the body "3
// new messages\nhi", titled from the latest sender.
gboolean on_gap_over(gpointer data)
{
    ProtectLock protect;
    GdkLock gdk;
    auto *cont = static_cast<ChatCont *>(data);
    auto it = conversations.find(cont);
    if (it == conversations.end())
        return G_SOURCE_REMOVE;
    PerConversation &st = it->second;
    // Returning G_SOURCE_REMOVE ends the source, so its id is only cleared here, with no
    // g_source_remove.
    st.timer = 0;
    // Copied and cleared before send, so nothing held carries over into the next gap.
    const Held held = st.held;
    st.held = Held();
    // Seen meanwhile, or the option turned off: nothing is missed any more.
    if (held.count == 0 || !wanted(cont))
        return G_SOURCE_REMOVE;
    const std::string body =
        held.count == 1 ? held.text : std::to_string(held.count) + " new messages\n" + held.text;
    send(cont, st, held.title, body);
    return G_SOURCE_REMOVE;
}

} // namespace

// Example with the 5 s gap: a first message at t=0 goes out at once. One at 1.2 s is held, with a
// timer for the 3.8 s left. Further messages before the timer fires only update what is held.
void notify_message(ChatCont *cont, const std::string &sender, const std::string &text)
{
    if (!wanted(cont))
        return;
    auto it = conversations.find(cont);
    if (it == conversations.end()) {
        it = conversations.emplace(cont, PerConversation()).first;
        // A serial is fixed when the state is created and is never reused within a run.
        it->second.serial = ++next_serial;
    }
    PerConversation &st = it->second;
    const gint64 now = g_get_monotonic_time();
    // A running timer means a gap is already holding messages, whatever the clock says.
    if (st.timer || (st.last_sent && now - st.last_sent < NOTIFY_GAP_US)) {
        st.held.title = title_of(cont, sender);
        st.held.text = text;
        ++st.held.count;
        if (!st.timer) {
            // Rounded up to whole milliseconds so the timer never fires before the gap ends:
            // 3,800,001 µs left gives 3801 ms.
            const gint64 left_ms = (st.last_sent + NOTIFY_GAP_US - now + 999) / 1000;
            st.timer = g_timeout_add(static_cast<guint>(left_ms), on_gap_over, cont);
        }
        return;
    }
    send(cont, st, title_of(cont, sender), text);
}

// Must run before the ChatCont is freed, because its timer holds the raw pointer.
void notify_forget(ChatCont *cont)
{
    auto it = conversations.find(cont);
    if (it == conversations.end())
        return;
    if (it->second.timer)
        g_source_remove(it->second.timer);
    if (it->second.last_id)
        shown.erase(it->second.last_id);
    conversations.erase(it);
}

void notify_reset()
{
    // Raised first, so every answer already on its way is ignored.
    ++epoch;
    for (auto &entry : conversations)
        if (entry.second.timer)
            g_source_remove(entry.second.timer);
    conversations.clear();
    shown.clear();
    waiting.clear();
    if (bus) {
        g_dbus_connection_signal_unsubscribe(bus, action_watch);
        g_dbus_connection_signal_unsubscribe(bus, closed_watch);
        g_object_unref(bus);
    }
    bus = nullptr;
    action_watch = closed_watch = 0;
    bus_state = BusState::NONE;
    warned = false;
}

namespace
{

// Only lines that carry an alert sender notify.
void on_shown(ChatCont *cont, const ShownLine &line)
{
    if (line.alert_sender)
        notify_message(cont, *line.alert_sender, line.alert_text);
}

} // namespace

// Registers on_shown for shown lines and notify_forget for closing conversations.
void notify_listen()
{
    ChatContListener listener;
    listener.shown = on_shown;
    listener.closing = notify_forget;
    chat_cont_listen(listener);
}
