#include "irc/modes.h"

#include "accounts/account.h"
#include "conversation/chat_cont.h"
#include "conversation/display.h"
#include "conversation/nick_list.h"
#include "dialogs/dialogs.h"
#include "irc/connection.h"
#include "irc/dispatch.h"
#include "markup/irc_html.h"
#include "markup/text_helpers.h"

namespace
{

const ModeLetter MODE_TABLE[] = {
    {'a', true, "<br><b><i>-- Setting:</i> %s</b> gave <b>%s</b> Great-operator status",
     "<br><b><i>-- Setting:</i> %s</b> removed Great-operator status from <b>%s</b>",
     chat_cont_set_great_operator},
    {'b', true, nullptr, nullptr, nullptr},
    {'c', false, nullptr, nullptr, nullptr},
    {'e', true, nullptr, nullptr, nullptr},
    {'f', true, nullptr, nullptr, nullptr},
    {'h', true, "<br><b><i>-- Setting:</i> %s</b> gave <b>%s</b> Half-operator status",
     "<br><b><i>-- Setting:</i> %s</b> removed Half-operator status from <b>%s</b>",
     chat_cont_set_half_operator},
    {'i', false, "<br><b><i>-- Setting:</i> %s</b> set chatroom to be invite only",
     "<br><b><i>-- Setting:</i> %s</b> removed invite only setting", nullptr},
    {'j', true, nullptr, nullptr, nullptr},
    {'k', true, "<br><b><i>-- Setting:</i> %s</b> set chatroom password to be: %s",
     "<br><b><i>-- Setting:</i> %s</b> removed chatroom password", nullptr},
    {'l', true, "<br><b><i>-- Setting:</i> %s</b> set chatroom user limit to: %s",
     "<br><b><i>-- Setting:</i> %s</b> removed chatroom user limit", nullptr},
    {'m', false,
     "<br><b><i>-- Setting:</i> %s</b> set chatroom mute (meaning: those only Citizen or higher "
     "may speak)",
     "<br><b><i>-- Setting:</i> %s</b> removed chatroom mute (meaning: normal-chatters may now "
     "speak again)",
     nullptr},
    {'n', false, nullptr, nullptr, nullptr},
    {'o', true, "<br><b><i>-- Setting:</i> %s</b> gave <b>%s</b> Operator status",
     "<br><b><i>-- Setting:</i> %s</b> removed Operator status from <b>%s</b>",
     chat_cont_set_operator},
    {'p', false,
     "<br><b><i>-- Setting:</i> %s</b> set chatroom to private (meaning: hidden from chat list and "
     "only Operators are visible in the name list)",
     "<br><b><i>-- Setting:</i> %s</b> removed private setting", nullptr},
    {'q', true, "<br><b><i>-- Setting:</i> %s</b> gave <b>%s</b> Chat-owner status",
     "<br><b><i>-- Setting:</i> %s</b> removed Chat-owner status from <b>%s</b>",
     chat_cont_set_chat_owner},
    {'s', false,
     "<br><b><i>-- Setting:</i> %s</b> set chatroom to secret (hidden from chatroom list)",
     "<br><b><i>-- Setting:</i> %s</b> removed secret setting", nullptr},
    {'u', false,
     "<br><b><i>-- Setting:</i> %s</b> Auditorium mode (meaning: those less than Half-operator are "
     "hidden)",
     "<br><b><i>-- Setting:</i> %s</b> removed Auditorium mode (meaning: those less than "
     "Half-operator are now visible again)",
     nullptr},
    {'v', true, "<br><b><i>-- Setting:</i> %s</b> gave <b>%s</b> Citizen status",
     "<br><b><i>-- Setting:</i> %s</b> removed Citizen status from <b>%s</b>",
     chat_cont_set_citizen},
    {'z', false, nullptr, nullptr, nullptr},
    {'A', false, nullptr, nullptr, nullptr},
    {'C', false, nullptr, nullptr, nullptr},
    {'G', false, "<br><b><i>-- Setting:</i> %s</b> enabled censoring",
     "<br><b><i>-- Setting:</i> %s</b> disabled censoring", nullptr},
    {'I', true, nullptr, nullptr, nullptr},
    {'K', false, "<br><b><i>-- Setting:</i> %s</b> disabled knocking",
     "<br><b><i>-- Setting:</i> %s</b> re-enabled knocking", nullptr},
    {'L', true, "<br><b><i>-- Setting:</i> %s</b> set alternate chatroom to: %s",
     "<br><b><i>-- Setting:</i> %s</b> removed alternate chatroom setting", nullptr},
    {'M', false, nullptr, nullptr, nullptr},
    {'N', false,
     "<br><b><i>-- Setting:</i> %s</b> disabled nick changing for those currently in this chat",
     "<br><b><i>-- Setting:</i> %s</b> re-enabled nick changing", nullptr},
    {'O', false, nullptr, nullptr, nullptr},
    {'Q', false, nullptr, nullptr, nullptr},
    {'R', false, nullptr, nullptr, nullptr},
    {'S', false, nullptr, nullptr, nullptr},
    {'T', false, nullptr, nullptr, nullptr},
    {'V', false, "<br><b><i>-- Setting:</i> %s</b> disabled inviting",
     "<br><b><i>-- Setting:</i> %s</b> re-enabled inviting", nullptr},
    {'X', false, nullptr, nullptr, nullptr},
    {'Y', false, nullptr, nullptr, nullptr},
    {'Z', false, nullptr, nullptr, nullptr},
};

const char INVALID_PROTOCOL_TEXT[] =
    "Error, the server sent invalid chat setting information.\r\nPlease contact an "
    "administrator and alert them of the issue. Thankyou.";

bool is_rank_for_topic(char letter)
{
    return letter == 'a' || letter == 'h' || letter == 'o' || letter == 'q';
}

ChatCont *open_room(const ServerEvent *ev)
{
    return chat_cont_find(CHAT_CONT_ROOM, ev->channel.value_or(""));
}

// Changes before the missing parameter stay: the server did make them.
void invalid_protocol(ChatCont *cont)
{
    error_dialog("Invalid protocol", INVALID_PROTOCOL_TEXT, chat_cont_toplevel(cont));
}

void apply_mode_change(ChatCont *cont, const ModeChange &change, const std::string &setter,
                       Connection *conn)
{
    const ModeLetter &row = *change.row;
    chat_cont_write(cont, mode_display_line(change, setter), false);
    if (row.set_rank) {
        const std::string nick = change.param.value_or("");
        row.set_rank(cont, nick, change.adding ? 1 : 0);
        // Half-operators and up may change the topic; citizens may not. Losing any of
        // these ranks locks the entry even when another is still held, as designed.
        if (is_rank_for_topic(row.letter) && conn && ascii_equal(nick, conn->nick))
            gtk_editable_set_editable(GTK_EDITABLE(cont->topic_entry), change.adding);
        return;
    }
    if (!change.adding) {
        chat_cont_unset_setting(cont, row.letter);
        return;
    }
    if (row.letter == 'L')
        chat_cont_set_setting(cont, 'L', without_leading(change.param.value_or(""), '#'));
    else
        chat_cont_set_setting(cont, row.letter, change.param);
}

void on_mode(ServerEvent *ev)
{
    ChatCont *cont = open_room(ev);
    if (!cont)
        return;
    const ModeWalk walk = mode_walk(ev->text.value_or(""), false);
    const std::string setter = mode_setter_shown(ev->nick.value_or(""));
    for (const ModeChange &change : walk.changes)
        if (change.row->adding_text)
            apply_mode_change(cont, change, setter, ev->conn);
    if (walk.param_missing)
        invalid_protocol(cont);
}

void on_channel_modes(ServerEvent *ev)
{
    ChatCont *cont = open_room(ev);
    if (!cont)
        return;
    if (cont->manage_button)
        gtk_widget_set_sensitive(cont->manage_button, TRUE);
    const ModeWalk walk = mode_walk(ev->text.value_or(""), true);
    for (const ModeChange &change : walk.changes) {
        const ModeLetter &row = *change.row;
        // Ranks come with the names list, not with this reply.
        if (!row.adding_text || row.set_rank)
            continue;
        if (row.letter == 'L')
            chat_cont_set_setting(cont, 'L', without_leading(change.param.value_or(""), '#'));
        else
            chat_cont_set_setting(cont, row.letter, change.param);
    }
    if (walk.param_missing)
        invalid_protocol(cont);
}

} // namespace

const ModeLetter *mode_letter(char letter)
{
    for (const ModeLetter &row : MODE_TABLE)
        if (row.letter == letter)
            return &row;
    return nullptr;
}

ModeWalk mode_walk(const std::string &text, bool reply)
{
    ModeWalk walk;
    std::string::size_type space = text.find(' ');
    const std::string modes = text.substr(0, space);
    std::vector<std::string> params;
    while (space != std::string::npos) {
        const std::string::size_type start = space + 1;
        // Standard servers send the last parameter in the trailing form; it is the rest.
        if (start < text.size() && text[start] == ':') {
            params.push_back(text.substr(start + 1));
            break;
        }
        space = text.find(' ', start);
        params.push_back(text.substr(start, space == std::string::npos ? space : space - start));
    }
    size_t next = 0;
    bool adding = true;
    for (char c : modes) {
        if (!reply && (c == '+' || c == '-')) {
            adding = c == '+';
            continue;
        }
        const ModeLetter *row = mode_letter(c);
        if (!row)
            continue;
        const bool adding_now = reply || adding;
        ModeChange change{row, adding_now, std::nullopt};
        if (row->takes_param && (adding_now || (c != 'l' && c != 'j'))) {
            if (next == params.size()) {
                walk.param_missing = true;
                break;
            }
            change.param = params[next++];
        }
        walk.changes.push_back(std::move(change));
    }
    return walk;
}

std::string mode_setter_shown(const std::string &sender)
{
    return ascii_equal(sender, "ChanServ") || sender.find('.') != std::string::npos ? "The server"
                                                                                    : sender;
}

std::string mode_display_line(const ModeChange &change, const std::string &setter)
{
    const ModeLetter &row = *change.row;
    const char *format = change.adding ? row.adding_text : row.removing_text;
    if (!format)
        return std::string();
    std::string param = change.param.value_or("");
    if (row.letter == 'L')
        param = without_leading(param, '#');
    return fill_placeholders(format, {irc_markup_escape(setter), irc_markup_escape(param)});
}

void modes_mode(const std::string &prefix, const std::string &target, const std::string &rest,
                Connection *conn, IrcRef *ref)
{
    // The user's own modes ("MODE alice :+i") are no room's business, even when a room
    // of that name is open.
    if (target.empty() || target[0] != '#')
        return;
    post_server_event<on_mode>(conn, ref, prefix_nick(prefix), without_leading(target, '#'),
                               without_leading(rest, ':'));
}

void modes_channel_modes(const std::string &, const std::string &, const std::string &rest,
                         Connection *conn, IrcRef *ref)
{
    const std::vector<std::string> parts = split_max(rest, ' ', 2);
    if (parts.size() < 2)
        return;
    // A mode string without parameters may come in the trailing form (":+nt").
    const std::string modes = without_leading(without_leading(parts[1], ':'), '+');
    post_server_event<on_channel_modes>(conn, ref, std::nullopt, without_leading(parts[0], '#'),
                                        modes);
}
