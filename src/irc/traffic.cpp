#include "irc/traffic.h"

#include "accounts/account.h"
#include "app/app_state.h"
#include "conversation/chat_cont.h"
#include "conversation/display.h"
#include "conversation/nick_list.h"
#include "conversation/private_limit.h"
#include "conversation/window_icons.h"
#include "dialogs/dialogs.h"
#include "irc/chanserv.h"
#include "irc/dispatch.h"
#include "irc/registration.h"
#include "management/panel.h"
#include "markup/irc_codes.h"
#include "markup/irc_html.h"
#include "markup/text_helpers.h"
#include "qw_config.h"
#include "qwhtml/gtkqwhtml.h"

#include <cstdlib>
#include <ctime>

namespace
{

const char CTCP_MARK = '\x01';
// The network's own announcement service.
const char NETWORK_ANNOUNCER[] = "Quillwave";

std::string room_name(const std::string &target)
{
    return !target.empty() && target[0] == '#' ? target.substr(1) : target;
}

std::string esc(const std::string &text)
{
    return irc_markup_escape(text);
}

ChatCont *open_room(const ServerEvent *ev)
{
    return chat_cont_find(CHAT_CONT_ROOM, ev->channel.value_or(""));
}

// --- GUI-thread event functions ------------------------------------------------------

void on_join(ServerEvent *ev)
{
    ChatCont *cont = open_room(ev);
    if (!cont)
        return;
    chat_cont_add_chatter(cont, *ev->nick);
    chat_cont_write(cont,
                    fill_placeholders("<br><b><i>-- Joined:</i> %s </b>(<b>%s</b>)",
                                      {esc(*ev->nick), esc(ev->host.value_or(""))}),
                    false);
}

void on_own_join(ServerEvent *ev)
{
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

// What a room keeps only while the user is in it.
void leave_room_state(ChatCont *cont)
{
    if (cont->manage_button)
        gtk_widget_set_sensitive(cont->manage_button, FALSE);
    panel_hide(cont->panel);
    // Forgotten first, so that the hidden controls show no setting of the room left.
    chat_cont_clear_settings(cont);
    chat_cont_reset_panel(cont);
}

void on_own_part(ServerEvent *ev)
{
    ChatCont *cont = open_room(ev);
    if (!cont)
        return;
    if (!cont->rejoin_pending) {
        gtk_widget_destroy(cont->root);
        return;
    }
    chat_cont_write(cont, "<br><b>Left chatroom</b> " + cont->name_markup, false);
    chat_cont_clear_chatters(cont);
    leave_room_state(cont);
    cont->rejoin_pending = 0;
}

void write_kick(ChatCont *cont, const char *normal, const char *automatic,
                const std::string &kicked, const std::string &kicker, const std::string &reason)
{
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
    gtk_entry_set_text(GTK_ENTRY(cont->topic_entry), "");
    cont->topic.clear();
    cont->topic_pending.clear();
    gtk_editable_set_editable(GTK_EDITABLE(cont->topic_entry), FALSE);
    leave_room_state(cont);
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
    const std::list<ChatCont *> all = app_state.conversations;
    for (ChatCont *cont : all)
        if (cont->kind == CHAT_CONT_ROOM && get_ircr_of_nick_chat_cont(cont, nick))
            f(cont);
}

void on_quit(ServerEvent *ev)
{
    const std::string nick = *ev->nick;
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

void on_nick(ServerEvent *ev)
{
    const std::string old_nick = *ev->nick;
    const std::string new_nick = ev->text.value_or("");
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
        if (ascii_equal(entry.nick, conn->nick) &&
            (entry.chat_owner || entry.great_operator || entry.operator_ || entry.half_operator))
            may_set_topic = true;
        listed.push_back(std::move(c));
    }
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
    const std::string text =
        "System message\r\n\r\n" + irc_strip_all(ev->text.value_or("")) + "\r\n\r\n-- \r\n";
    if (dialog_cause_open("System message", text))
        return;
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
    DialogHold hold(dialog);
    if (run_without_protect(dialog) == RESPONSE_VISIT)
        qwhtml_open_url(QW_NETWORK_SITE);
}

// --- CTCP ----------------------------------------------------------------------------

using CtcpHandler = void (*)(const std::string &nick, const std::string &target,
                             const std::string &argument, Connection *conn, IrcRef *ref);

void ctcp_version(const std::string &nick, const std::string &, const std::string &,
                  Connection *conn, IrcRef *)
{
    irc_send_line(conn, "NOTICE " + nick + " :" + CTCP_MARK + "VERSION " + ctcp_version_text() +
                            CTCP_MARK);
}

void ctcp_action(const std::string &nick, const std::string &target, const std::string &argument,
                 Connection *conn, IrcRef *ref)
{
    if (argument.empty())
        return;
    if (!target.empty() && target[0] == '#')
        post_server_event<on_room_action>(conn, ref, nick, room_name(target), argument);
    else
        post_server_event<on_private_action>(conn, ref, nick, std::nullopt, argument);
}

void ctcp_dcc(const std::string &nick, const std::string &, const std::string &, Connection *conn,
              IrcRef *)
{
    irc_send_line(conn, "NOTICE " + nick + " :This client does not support DCC (yet) - Quillwave " +
                            QW_VERSION);
}

const struct {
    const char *command;
    CtcpHandler handler;
} ctcp_table[] = {{"VERSION", ctcp_version}, {"ACTION", ctcp_action}, {"DCC", ctcp_dcc}};

void ctcp_request(const std::string &nick, const std::string &target, const std::string &text,
                  bool answerable, Connection *conn, IrcRef *ref)
{
    std::vector<std::string> parts = split_max(text, ' ', 2);
    std::string command = parts[0].substr(1);
    if (!command.empty() && command.back() == CTCP_MARK)
        command.pop_back();
    std::string argument = parts.size() > 1 ? parts[1] : std::string();
    if (!argument.empty() && argument.back() == CTCP_MARK)
        argument.pop_back();
    for (const auto &row : ctcp_table)
        if (ascii_equal(row.command, command) && (answerable || row.handler == ctcp_action)) {
            row.handler(nick, target, argument, conn, ref);
            return;
        }
}

} // namespace

// --- network-thread handlers ---------------------------------------------------------

void traffic_join(const std::string &prefix, const std::string &target, const std::string &,
                  Connection *conn, IrcRef *ref)
{
    const std::string nick = prefix_nick(prefix);
    if (ascii_equal(nick, conn->nick))
        post_server_event<on_own_join>(conn, ref, nick, room_name(target), std::nullopt,
                                       std::nullopt, prefix_host(prefix));
    else
        post_server_event<on_join>(conn, ref, nick, room_name(target), std::nullopt, std::nullopt,
                                   prefix_host(prefix));
}

void traffic_part(const std::string &prefix, const std::string &target, const std::string &,
                  Connection *conn, IrcRef *ref)
{
    const std::string nick = prefix_nick(prefix);
    if (ascii_equal(nick, conn->nick))
        post_server_event<on_own_part>(conn, ref, nick, room_name(target), std::nullopt,
                                       std::nullopt, prefix_host(prefix));
    else
        post_server_event<on_part>(conn, ref, nick, room_name(target), std::nullopt, std::nullopt,
                                   prefix_host(prefix));
}

void traffic_kick(const std::string &prefix, const std::string &target, const std::string &rest,
                  Connection *conn, IrcRef *ref)
{
    const std::vector<std::string> parts = split_max(rest, ' ', 2);
    if (parts.size() < 2)
        return;
    const std::string &kicked = parts[0];
    const std::string reason = without_leading(parts[1], ':');
    if (ascii_equal(kicked, conn->nick))
        post_server_event<on_own_kick>(conn, ref, prefix_nick(prefix), room_name(target), reason,
                                       kicked);
    else
        post_server_event<on_kick>(conn, ref, prefix_nick(prefix), room_name(target), reason,
                                   kicked);
}

QuitClass classify_quit(const std::string &first_word, const std::string &remainder)
{
    const std::string first = without_leading(first_word, ':');
    if (ascii_equal(first, "Quit:"))
        return {'1', remainder};
    if (!first.empty() && first[0] == '[')
        return {'2', remainder};
    if (ascii_equal(first, "Killed"))
        return {'3', remainder};
    if (ascii_equal(first, "User") || ascii_equal(first, "Banned"))
        return {'4', remainder};
    if (ascii_equal(first, "Z:lined"))
        return {'5', remainder};
    return {'0', first + " " + remainder};
}

namespace
{

const char REMOVED_LINE[] = "<br><b><i>-- User removed:</i> %s</b> has been removed from Quillwave "
                            "chat by Administrator <b>%s</b>! Reason: ";

} // namespace

QuitDisplay quit_display(const std::string &nick, char cls, const std::string &text)
{
    switch (cls) {
    case '1':
        return {fill_placeholders(
                    "<br><b><i>-- Quit:</i> %s</b> has logged off Quillwave chat, with the "
                    "message: ",
                    {esc(nick)}),
                text};
    // A removal names its administrator and reason; a quit message that merely looks
    // like one ("[Leaving]", "Killed") has too few words and is shown as nothing at all
    // rather than as a removal by nobody.
    case '2': {
        const std::vector<std::string> words = split_max(text, ' ', 5);
        if (words.size() < 5)
            return {"", ""};
        return {fill_placeholders(REMOVED_LINE, {esc(nick), esc(words[3])}),
                strip_closing_parens(skip_opening_paren(words[4]), 1)};
    }
    case '3': {
        const std::vector<std::string> words = split_max(text, ' ', 2);
        if (words.size() < 2)
            return {"", ""};
        return {fill_placeholders(REMOVED_LINE, {esc(nick), esc(skip_opening_paren(words[0]))}),
                strip_closing_parens(skip_opening_paren(words[1]), 2)};
    }
    case '4':
        return {fill_placeholders(
                    "<br><b><i>-- User banned:</i> %s</b> has been banned from Quillwave chat! "
                    "Reason: ",
                    {esc(nick)}),
                after_opening_paren(strip_closing_parens(text, 1))};
    case '5':
        return {
            fill_placeholders("<br><b><i>-- Z-lined:</i> %s</b> has been Z-lined (fast-ban) from "
                              "Quillwave chat! Reason: ",
                              {esc(nick)}),
            after_opening_paren(strip_closing_parens(text, 1))};
    default:
        return {fill_placeholders(
                    "<br><b><i>-- Disconnected:</i> %s</b> has lost connection to Quillwave, "
                    "reason: ",
                    {esc(nick)}),
                text};
    }
}

KickDisplay kick_display(const std::string &kicker, const std::string &reason)
{
    KickDisplay shown;
    shown.kicker = ascii_equal(kicker, "ChanServ") || kicker.find('.') != std::string::npos
                       ? "The server"
                       : kicker;
    const std::vector<std::string> parts = split_max(reason, ' ', 2);
    shown.automatic = parts[0] == "SMARTBAN:" && parts.size() > 1;
    shown.reason = shown.automatic ? parts[1] : reason;
    return shown;
}

std::string ctcp_version_text()
{
    return std::string("Quillwave ") + QW_VERSION + " - IRC with style :: " + QW_NETWORK_SITE;
}

void traffic_quit(const std::string &prefix, const std::string &target, const std::string &rest,
                  Connection *conn, IrcRef *ref)
{
    const std::string nick = prefix_nick(prefix);
    if (ascii_equal(nick, conn->nick))
        return;
    // The quit message's first word arrives as the target.
    const QuitClass q = classify_quit(target, rest);
    post_server_event<on_quit>(conn, ref, nick, std::string(1, q.cls), q.text);
}

void traffic_nick(const std::string &prefix, const std::string &target, const std::string &,
                  Connection *conn, IrcRef *ref)
{
    const std::string nick = prefix_nick(prefix);
    const std::string new_nick = without_leading(target, ':');
    if (ascii_equal(nick, conn->nick))
        conn->nick = new_nick;
    post_server_event<on_nick>(conn, ref, nick, std::nullopt, new_nick);
}

void traffic_topic(const std::string &prefix, const std::string &target, const std::string &rest,
                   Connection *conn, IrcRef *ref)
{
    post_server_event<on_topic>(conn, ref, prefix_nick(prefix), room_name(target), rest);
}

void traffic_topic_reply(const std::string &, const std::string &, const std::string &rest,
                         Connection *conn, IrcRef *ref)
{
    const std::vector<std::string> parts = split_max(rest, ' ', 2);
    if (parts.size() < 2)
        return;
    post_server_event<on_topic_reply>(conn, ref, std::string(), room_name(parts[0]),
                                      without_leading(parts[1], ':'));
}

void traffic_topic_info(const std::string &, const std::string &, const std::string &rest,
                        Connection *conn, IrcRef *ref)
{
    const std::vector<std::string> parts = split_max(rest, ' ', 4);
    if (parts.size() < 3)
        return;
    // Standard servers send the time, the last parameter, in the trailing form.
    post_server_event<on_topic_info>(conn, ref, parts[1], room_name(parts[0]),
                                     without_leading(parts[2], ':'));
}

void traffic_names(const std::string &, const std::string &, const std::string &rest,
                   Connection *conn, IrcRef *)
{
    if (rest.size() < 3)
        return;
    const std::vector<std::string> parts = split_max(rest.substr(2), ' ', 2);
    const std::string room = room_name(parts[0]);
    const std::string names = parts.size() > 1 ? without_leading(parts[1], ':') : std::string();
    for (const std::string &name : split_max(names, ' ', std::string::npos)) {
        NamesEntry entry;
        entry.room = room;
        size_t i = 0;
        for (; i < name.size(); ++i) {
            switch (name[i]) {
            case '~':
                entry.chat_owner = true;
                continue;
            case '&':
                entry.great_operator = true;
                continue;
            case '@':
                entry.operator_ = true;
                continue;
            case '%':
                entry.half_operator = true;
                continue;
            case '+':
                entry.citizen = true;
                continue;
            }
            break;
        }
        entry.nick = name.substr(i);
        if (!entry.nick.empty())
            conn->pending_names.push_back(std::move(entry));
    }
    // Lists that never end must not grow the client without limit; the oldest entries
    // belong to them, a list still arriving is at the end.
    while (conn->pending_names.size() > PENDING_NAMES_MAX)
        conn->pending_names.pop_front();
}

void traffic_names_end(const std::string &, const std::string &, const std::string &rest,
                       Connection *conn, IrcRef *ref)
{
    const std::string room = room_name(split_max(rest, ' ', 2)[0]);
    auto entries = std::make_shared<std::list<NamesEntry>>();
    for (auto it = conn->pending_names.begin(); it != conn->pending_names.end();) {
        auto next = std::next(it);
        if (ascii_equal(it->room, room))
            entries->splice(entries->end(), conn->pending_names, it);
        it = next;
    }
    ServerEvent *ev = server_event_for(conn, ref);
    ev->channel = room;
    ev->data = std::move(entries);
    post_event(gated_server_event<on_names_end>, ev);
    irc_send_line(conn, "MODE #" + room);
}

namespace
{

// A notice carries answers: answering its CTCP as well would let two clients answer
// each other for ever.
void message(const std::string &prefix, const std::string &target, const std::string &rest,
             bool answerable, Connection *conn, IrcRef *ref)
{
    const std::string nick = prefix_nick(prefix);
    if (!ascii_equal(nick, "NickServ") && !ascii_equal(nick, "ChanServ") &&
        account_is_ignored(*conn->account, nick, prefix_host(prefix)))
        return;
    if (rest.size() > 2 && rest.front() == CTCP_MARK && rest.back() == CTCP_MARK) {
        ctcp_request(nick, target, rest, answerable, conn, ref);
        return;
    }
    if (!target.empty() && target[0] == '#')
        post_server_event<on_room_message>(conn, ref, nick, room_name(target), rest);
    else
        post_server_event<on_private_message>(conn, ref, nick, room_name(target), rest);
}

} // namespace

void traffic_privmsg(const std::string &prefix, const std::string &target, const std::string &rest,
                     Connection *conn, IrcRef *ref)
{
    message(prefix, target, rest, true, conn, ref);
}

void traffic_notice(const std::string &prefix, const std::string &target, const std::string &rest,
                    Connection *conn, IrcRef *ref)
{
    if (!conn->registered && ascii_equal(target, "AUTH"))
        return;
    const std::string sender = prefix_nick(prefix);
    const std::string text = trim_space(rest);
    if (ascii_equal(sender, "NickServ")) {
        nickserv_notice(text, conn, ref);
        return;
    }
    // ChanServ speaks a dialect of its own; its notices are never a user's message.
    if (ascii_equal(sender, "ChanServ")) {
        chanserv_notice(target, text, conn, ref);
        return;
    }
    if (ascii_equal(sender, NETWORK_ANNOUNCER)) {
        if (conn->account->sys_notify || text.find("UrgentMsg") != std::string::npos)
            post_server_event<on_system_message>(conn, ref, sender, std::nullopt, text);
        return;
    }
    if (sender.find('.') != std::string::npos)
        return;
    message(prefix, target, text, false, conn, ref);
}
