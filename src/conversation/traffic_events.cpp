/*
 * Turns parsed server events into what room and private conversations show. Each handler in
 * TRAFFIC_REACTIONS receives a ServerEvent and looks up the room by its channel name, doing
 * nothing when no such room is open. It then updates the room's chatter list, topic entry or
 * state, and writes HTML lines through chat_cont_write and notices through chat_cont_show_notice.
 * Private messages and actions pass through the private open limit, which may hold them back.
 * traffic_events_register installs the table; the own-nick hook is set on its own.
 */
#include "conversation/traffic_events.h"

#include "accounts/account.h"
#include "conversation/chat_cont.h"
#include "conversation/display.h"
#include "conversation/nick_list.h"
#include "conversation/private_limit.h"
#include "dialogs/dialogs.h"
#include "dialogs/window_icons.h"
#include "events/reactions.h"
#include "irc/connection.h"
#include "irc/traffic.h"
#include "markup/irc_codes.h"
#include "markup/irc_html.h"
#include "markup/text_helpers.h"
#include "qw_config.h"
#include "qwhtml/gtkqwhtml.h"
#include "runtime/app_state.h"

#include <cstdlib>
#include <ctime>

// What conversations show of the server's traffic: joins and departures, kicks, quits,
// nickname changes, topics, the names list, messages and the network's announcements.

namespace
{

// Every server-supplied value substituted into the markup templates below goes through this escape
// first.
std::string esc(const std::string &text)
{
    return irc_markup_escape(text);
}

// Matches by room name only, not by connection; each handler returns early when the result is
// nullptr.
ChatCont *open_room(const ServerEvent *ev)
{
    return chat_cont_find(CHAT_CONT_ROOM, ev->channel.value_or(""));
}

void on_join(ServerEvent *ev)
{
    ChatCont *cont = open_room(ev);
    if (!cont)
        return;
    // The chatter is added before its account is set, because the account lookup needs the chatter
    // to be listed already.
    chat_cont_add_chatter(cont, *ev->nick);
    if (ev->extra)
        if (Chatter *c = get_ircr_of_nick_chat_cont(cont, *ev->nick))
            c->account = *ev->extra;
    chat_cont_write(cont,
                    fill_placeholders("<br><b><i>-- Joined:</i> %s </b>(<b>%s</b>)",
                                      {esc(*ev->nick), esc(ev->host.value_or(""))}),
                    false);
}

// Every room the chatter is in keeps the account.
void on_account_changed(ServerEvent *ev)
{
    // Only rooms on the event's connection are updated; rooms that do not list the nick are
    // skipped.
    for (ChatCont *cont : app_state.conversations)
        if (cont->kind == CHAT_CONT_ROOM && cont->conn == ev->conn)
            if (Chatter *c = get_ircr_of_nick_chat_cont(cont, ev->nick.value_or("")))
                c->account = ev->text.value_or("");
}

void on_own_join(ServerEvent *ev)
{
    // The user's own join creates the room conversation for the event's connection.
    chat_cont_open_room(ev->channel.value_or(""), ev->conn);
}

void on_part(ServerEvent *ev)
{
    ChatCont *cont = open_room(ev);
    if (!cont)
        return;
    chat_cont_remove_chatter(cont, *ev->nick);
    chat_cont_write(cont,
                    fill_placeholders("<br><b><i>-- Left:</i> %s </b>(<b>%s</b>)",
                                      {esc(*ev->nick), esc(ev->host.value_or(""))}),
                    false);
}

void on_own_part(ServerEvent *ev)
{
    ChatCont *cont = open_room(ev);
    if (!cont)
        return;
    // Without a pending rejoin, leaving closes the conversation by destroying its root widget.
    // With a rejoin pending, the conversation stays open, is emptied and taken out of room state,
    // and the flag is cleared.
    if (!cont->rejoin_pending) {
        gtk_widget_destroy(cont->root);
        return;
    }
    chat_cont_write(cont, "<br><b>Left chatroom</b> " + cont->name_markup, false);
    chat_cont_clear_chatters(cont);
    chat_cont_leave_room_state(cont);
    cont->rejoin_pending = 0;
}

void write_kick(ChatCont *cont, const char *normal, const char *automatic,
                const std::string &kicked, const std::string &kicker, const std::string &reason)
{
    // kick_display chooses the automatic or normal template and the kicker shown. The reason is
    // written separately as a notice, with IRC codes stripped.
    const KickDisplay shown = kick_display(kicker, reason);
    chat_cont_write(
        cont,
        fill_placeholders(shown.automatic ? automatic : normal, {esc(kicked), esc(shown.kicker)}),
        false);
    chat_cont_show_notice(irc_strip_all(shown.reason), cont);
}

void on_kick(ServerEvent *ev)
{
    ChatCont *cont = open_room(ev);
    if (!cont)
        return;
    // In a kick event, extra is the kicked nick and nick is the kicker. The chatter is removed
    // only after the line naming it has been written.
    const std::string kicked = ev->extra.value_or("");
    write_kick(cont, "<br><b><i>-- Kicked:</i> %s</b> was kicked by <b>%s</b>, reason: ",
               "<br><b><i>-- Kicked:</i> %s</b> was Auto-Kicked by <b>%s</b>, reason: ", kicked,
               *ev->nick, ev->text.value_or(""));
    chat_cont_remove_chatter(cont, kicked);
}

void on_own_kick(ServerEvent *ev)
{
    ChatCont *cont = open_room(ev);
    if (!cont)
        return;
    // Being kicked empties the topic and makes it read-only, leaves room state, clears the chatter
    // list and cancels any pending rejoin. The kick line is then written into the emptied room.
    gtk_entry_set_text(GTK_ENTRY(cont->topic_entry), "");
    cont->topic.clear();
    cont->topic_pending.clear();
    gtk_editable_set_editable(GTK_EDITABLE(cont->topic_entry), FALSE);
    chat_cont_leave_room_state(cont);
    chat_cont_clear_chatters(cont);
    cont->rejoin_pending = 0;
    write_kick(cont,
               "<br><b><i>-- Kicked:</i> You</b>(<b>%s</b>) have been kicked by <b>%s</b>, "
               "reason: ",
               "<br><b><i>-- Kicked:</i> You</b>(<b>%s</b>) have been Auto-Kicked by <b>%s</b>, "
               "reason: ",
               ev->extra.value_or(""), *ev->nick, ev->text.value_or(""));
}

// Every chat room that lists nick; private conversations are left alone.
template <typename F> void for_each_room_listing(const std::string &nick, F f)
{
    // Works on a copy of the conversation list, so the loop stays valid if f adds or removes
    // conversations.
    const std::list<ChatCont *> all = app_state.conversations;
    for (ChatCont *cont : all)
        if (cont->kind == CHAT_CONT_ROOM && get_ircr_of_nick_chat_cont(cont, nick))
            f(cont);
}

void on_quit(ServerEvent *ev)
{
    const std::string nick = *ev->nick;
    // The first character of channel is passed to quit_display, with "0" used when the channel is
    // absent. When the resulting html is empty, the chatter is still removed but no line is
    // written.
    const QuitDisplay shown =
        quit_display(nick, ev->channel.value_or("0")[0], ev->text.value_or(""));
    for_each_room_listing(nick, [&](ChatCont *cont) {
        chat_cont_remove_chatter(cont, nick);
        if (shown.html.empty())
            return;
        chat_cont_write(cont, shown.html, false);
        if (!shown.reason.empty())
            chat_cont_show_notice(irc_strip_all(shown.reason), cont);
    });
}

void (*own_nick_hook)(Connection *conn) = nullptr;

void on_nick(ServerEvent *ev)
{
    const std::string old_nick = *ev->nick;
    const std::string new_nick = ev->text.value_or("");
    // The hook fires when the new nick matches the connection's own nick under ascii_equal, before
    // any room is updated.
    if (own_nick_hook && ascii_equal(new_nick, ev->conn->nick))
        own_nick_hook(ev->conn);
    // The rename happens in every room that lists the old nick, each room getting its own line.
    for_each_room_listing(old_nick, [&](ChatCont *cont) {
        chat_cont_rename_chatter(cont, old_nick, new_nick);
        chat_cont_write(cont,
                        fill_placeholders("<br><b>%s</b> changed nickname to <b>%s</b>",
                                          {esc(old_nick), esc(new_nick)}),
                        false);
    });
}

void show_topic(ChatCont *cont, const std::string &stripped)
{
    gtk_entry_set_text(GTK_ENTRY(cont->topic_entry), stripped.c_str());
    cont->topic = stripped;
}

void on_topic(ServerEvent *ev)
{
    ChatCont *cont = open_room(ev);
    if (!cont)
        return;
    // Unlike the topic reply below, the notice here gets the stripped text, the same text the
    // entry shows.
    const std::string stripped = irc_strip_all(ev->text.value_or(""));
    chat_cont_write(
        cont, fill_placeholders("<br><b>Topic changed</b>, by <b>%s</b> to: ", {esc(*ev->nick)}),
        false);
    chat_cont_show_notice(stripped, cont);
    show_topic(cont, stripped);
}

void on_topic_reply(ServerEvent *ev)
{
    ChatCont *cont = open_room(ev);
    if (!cont)
        return;
    const std::string topic = ev->text.value_or("");
    // The entry and cont->topic get the stripped topic, while the notice receives the raw text
    // with its IRC codes.
    show_topic(cont, irc_strip_all(topic));
    chat_cont_write(
        cont,
        fill_placeholders("<br><b>Topic for chatroom</b> %s is:<br>&nbsp;&nbsp;&nbsp;&nbsp;",
                          {esc(*ev->channel)}),
        false);
    chat_cont_show_notice(topic, cont);
}

void on_topic_info(ServerEvent *ev)
{
    ChatCont *cont = open_room(ev);
    if (!cont)
        return;
    // The text carries seconds since the epoch, and a non-numeric text parses as 0. If localtime_r
    // or strftime fails, n stays 0 and the date appears empty.
    const std::time_t when = static_cast<std::time_t>(std::atoll(ev->text.value_or("0").c_str()));
    std::tm local;
    char buf[64];
    size_t n = 0;
    if (localtime_r(&when, &local))
        n = std::strftime(buf, sizeof buf, "%b %d %I:%M:%S %p %Y %Z", &local);
    chat_cont_write(cont,
                    fill_placeholders("<br><b>Topic was set by %s</b> on %s",
                                      {esc(*ev->nick), esc(std::string(buf, n))}),
                    false);
}

// The entries come with the event, taken from pending_names when the list ended: a second
// list of the room collected before this event runs stays the second list's.
void on_names_end(ServerEvent *ev)
{
    Connection *conn = ev->conn;
    ChatCont *cont = chat_cont_find(CHAT_CONT_ROOM, ev->channel.value_or(""));
    if (!cont)
        return;
    // Assumes the event's data holds the list of names entries taken when the list ended.
    const auto *entries = static_cast<const std::list<NamesEntry> *>(ev->data.get());
    std::vector<Chatter> listed;
    listed.reserve(entries->size());
    bool may_set_topic = false;
    for (const NamesEntry &entry : *entries) {
        Chatter c{entry.nick};
        c.chat_owner = entry.chat_owner;
        c.great_operator = entry.great_operator;
        c.operator_ = entry.operator_;
        c.half_operator = entry.half_operator;
        c.citizen = entry.citizen;
        // Only the user's own entry at half-operator or above makes the topic editable. Nothing
        // here makes it read-only again, so a lower rank leaves the entry as it was.
        if (ascii_equal(entry.nick, conn->nick) &&
            (entry.chat_owner || entry.great_operator || entry.operator_ || entry.half_operator))
            may_set_topic = true;
        listed.push_back(std::move(c));
    }
    // The whole list is replaced in one call rather than merged with the chatters already shown.
    chat_cont_replace_chatters(cont, std::move(listed));
    if (may_set_topic)
        gtk_editable_set_editable(GTK_EDITABLE(cont->topic_entry), TRUE);
}

void on_room_message(ServerEvent *ev)
{
    if (ChatCont *cont = open_room(ev))
        chat_cont_show_message(cont, *ev->nick, ev->text.value_or(""));
}

void on_private_message(ServerEvent *ev)
{
    // A nullptr means the open limit held this message back, and nothing is shown.
    if (ChatCont *cont = private_conversation_for_incoming(*ev->nick, ev->conn))
        chat_cont_show_message(cont, *ev->nick, ev->text.value_or(""));
}

void on_room_action(ServerEvent *ev)
{
    if (ChatCont *cont = open_room(ev))
        chat_cont_show_action(*ev->nick, cont, ev->text.value_or(""));
}

void on_private_action(ServerEvent *ev)
{
    if (ChatCont *cont = private_conversation_for_incoming(*ev->nick, ev->conn))
        chat_cont_show_action(*ev->nick, cont, ev->text.value_or(""));
}

const int RESPONSE_VISIT = 1;

void on_system_message(ServerEvent *ev)
{
    // Shown only when the account has sys_notify set or the text contains "UrgentMsg".
    if (!ev->conn->account->sys_notify &&
        ev->text.value_or("").find("UrgentMsg") == std::string::npos)
        return;
    const std::string text =
        "System message\r\n\r\n" + irc_strip_all(ev->text.value_or("")) + "\r\n\r\n-- \r\n";
    // When dialog_cause_open returns true, no new dialog is built.
    if (dialog_cause_open("System message", text))
        return;
    // A parentless modal dialog; its "Visit website" button gives RESPONSE_VISIT, which opens
    // QW_NETWORK_SITE.
    GtkWidget *dialog =
        gtk_dialog_new_with_buttons("System message", nullptr, GTK_DIALOG_MODAL, "Visit website",
                                    RESPONSE_VISIT, GTK_STOCK_CLOSE, GTK_RESPONSE_CLOSE, nullptr);
    GtkWidget *row = gtk_hbox_new(FALSE, 8);
    gtk_container_set_border_width(GTK_CONTAINER(row), 8);
    gtk_box_pack_start(GTK_BOX(row), program_image("imgs/dcc.ico"), FALSE, FALSE, 0);
    GtkWidget *label = gtk_label_new(text.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_selectable(GTK_LABEL(label), TRUE);
    gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(GTK_DIALOG(dialog)->vbox), row, TRUE, TRUE, 0);
    register_dialog(dialog, "System message", text);
    // The hold lives across the wait, during which run_without_protect gives up m_protect.
    DialogHold hold(dialog);
    if (run_without_protect(dialog) == RESPONSE_VISIT)
        qwhtml_open_url(QW_NETWORK_SITE);
}

// One handler per event kind; this whole table is what registration hands to reactions_add.
const ReactionRow TRAFFIC_REACTIONS[] = {
    {EventKind::Join, on_join},
    {EventKind::AccountChanged, on_account_changed},
    {EventKind::OwnJoin, on_own_join},
    {EventKind::Part, on_part},
    {EventKind::OwnPart, on_own_part},
    {EventKind::Kick, on_kick},
    {EventKind::OwnKick, on_own_kick},
    {EventKind::Quit, on_quit},
    {EventKind::Nick, on_nick},
    {EventKind::Topic, on_topic},
    {EventKind::TopicReply, on_topic_reply},
    {EventKind::TopicInfo, on_topic_info},
    {EventKind::NamesEnd, on_names_end},
    {EventKind::RoomMessage, on_room_message},
    {EventKind::PrivateMessage, on_private_message},
    {EventKind::RoomAction, on_room_action},
    {EventKind::PrivateAction, on_private_action},
    {EventKind::SystemMessage, on_system_message},
};

} // namespace

// Stored for on_nick; a nullptr turns the call off.
void traffic_events_set_own_nick_hook(void (*hook)(Connection *conn))
{
    own_nick_hook = hook;
}

void traffic_events_register()
{
    reactions_add(TRAFFIC_REACTIONS);
}
