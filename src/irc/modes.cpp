/*
 * Holds the table of mode letters this client knows and turns mode strings into changes and room
 * lines. mode_walk splits a mode string from its parameters and pairs each known letter with the
 * next parameter its row calls for. mode_display_line fills a row's adding or removing text with
 * the escaped setter and parameter. modes_mode and modes_channel_modes filter and reshape the raw
 * MODE and 324 lines and post them as server events.
 */
#include "irc/modes.h"

#include "irc/connection.h"
#include "irc/dispatch.h"
#include "markup/irc_html.h"
#include "markup/text_helpers.h"

namespace
{

// Letters are case-sensitive and each appears once. A row with null texts still consumes its
// parameter, so that the letters after it are paired with the right ones.
const ModeLetter MODE_TABLE[] = {
    {'a', true, "<br><b><i>-- Setting:</i> %s</b> gave <b>%s</b> Great-operator status",
     "<br><b><i>-- Setting:</i> %s</b> removed Great-operator status from <b>%s</b>",
     ModeRank::GreatOperator},
    {'b', true, nullptr, nullptr, ModeRank::None},
    {'c', false, nullptr, nullptr, ModeRank::None},
    {'e', true, nullptr, nullptr, ModeRank::None},
    {'f', true, nullptr, nullptr, ModeRank::None},
    {'h', true, "<br><b><i>-- Setting:</i> %s</b> gave <b>%s</b> Half-operator status",
     "<br><b><i>-- Setting:</i> %s</b> removed Half-operator status from <b>%s</b>",
     ModeRank::HalfOperator},
    {'i', false, "<br><b><i>-- Setting:</i> %s</b> set chatroom to be invite only",
     "<br><b><i>-- Setting:</i> %s</b> removed invite only setting", ModeRank::None},
    {'j', true, nullptr, nullptr, ModeRank::None},
    {'k', true, "<br><b><i>-- Setting:</i> %s</b> set chatroom password to be: %s",
     "<br><b><i>-- Setting:</i> %s</b> removed chatroom password", ModeRank::None},
    {'l', true, "<br><b><i>-- Setting:</i> %s</b> set chatroom user limit to: %s",
     "<br><b><i>-- Setting:</i> %s</b> removed chatroom user limit", ModeRank::None},
    {'m', false,
     "<br><b><i>-- Setting:</i> %s</b> set chatroom mute (meaning: those only Citizen or higher "
     "may speak)",
     "<br><b><i>-- Setting:</i> %s</b> removed chatroom mute (meaning: normal-chatters may now "
     "speak again)",
     ModeRank::None},
    {'n', false, nullptr, nullptr, ModeRank::None},
    {'o', true, "<br><b><i>-- Setting:</i> %s</b> gave <b>%s</b> Operator status",
     "<br><b><i>-- Setting:</i> %s</b> removed Operator status from <b>%s</b>", ModeRank::Operator},
    {'p', false,
     "<br><b><i>-- Setting:</i> %s</b> set chatroom to private (meaning: hidden from chat list and "
     "only Operators are visible in the name list)",
     "<br><b><i>-- Setting:</i> %s</b> removed private setting", ModeRank::None},
    {'q', true, "<br><b><i>-- Setting:</i> %s</b> gave <b>%s</b> Chat-owner status",
     "<br><b><i>-- Setting:</i> %s</b> removed Chat-owner status from <b>%s</b>",
     ModeRank::ChatOwner},
    {'s', false,
     "<br><b><i>-- Setting:</i> %s</b> set chatroom to secret (hidden from chatroom list)",
     "<br><b><i>-- Setting:</i> %s</b> removed secret setting", ModeRank::None},
    {'u', false,
     "<br><b><i>-- Setting:</i> %s</b> Auditorium mode (meaning: those less than Half-operator are "
     "hidden)",
     "<br><b><i>-- Setting:</i> %s</b> removed Auditorium mode (meaning: those less than "
     "Half-operator are now visible again)",
     ModeRank::None},
    {'v', true, "<br><b><i>-- Setting:</i> %s</b> gave <b>%s</b> Citizen status",
     "<br><b><i>-- Setting:</i> %s</b> removed Citizen status from <b>%s</b>", ModeRank::Citizen},
    {'z', false, nullptr, nullptr, ModeRank::None},
    {'A', false, nullptr, nullptr, ModeRank::None},
    {'C', false, nullptr, nullptr, ModeRank::None},
    {'G', false, "<br><b><i>-- Setting:</i> %s</b> enabled censoring",
     "<br><b><i>-- Setting:</i> %s</b> disabled censoring", ModeRank::None},
    {'I', true, nullptr, nullptr, ModeRank::None},
    {'K', false, "<br><b><i>-- Setting:</i> %s</b> disabled knocking",
     "<br><b><i>-- Setting:</i> %s</b> re-enabled knocking", ModeRank::None},
    {'L', true, "<br><b><i>-- Setting:</i> %s</b> set alternate chatroom to: %s",
     "<br><b><i>-- Setting:</i> %s</b> removed alternate chatroom setting", ModeRank::None},
    {'M', false, nullptr, nullptr, ModeRank::None},
    {'N', false,
     "<br><b><i>-- Setting:</i> %s</b> disabled nick changing for those currently in this chat",
     "<br><b><i>-- Setting:</i> %s</b> re-enabled nick changing", ModeRank::None},
    {'O', false, nullptr, nullptr, ModeRank::None},
    {'Q', false, nullptr, nullptr, ModeRank::None},
    {'R', false, nullptr, nullptr, ModeRank::None},
    {'S', false, nullptr, nullptr, ModeRank::None},
    {'T', false, nullptr, nullptr, ModeRank::None},
    {'V', false, "<br><b><i>-- Setting:</i> %s</b> disabled inviting",
     "<br><b><i>-- Setting:</i> %s</b> re-enabled inviting", ModeRank::None},
    {'X', false, nullptr, nullptr, ModeRank::None},
    {'Y', false, nullptr, nullptr, ModeRank::None},
    {'Z', false, nullptr, nullptr, ModeRank::None},
};

} // namespace

const ModeLetter *mode_letter(char letter)
{
    // Linear scan. Any character not in the table, including "+" and "-", gives nullptr.
    for (const ModeLetter &row : MODE_TABLE)
        if (row.letter == letter)
            return &row;
    return nullptr;
}

ModeWalk mode_walk(const std::string &text, bool reply)
{
    ModeWalk walk;
    // Without a space the whole text is the mode string and there are no parameters.
    std::string::size_type space = text.find(' ');
    const std::string modes = text.substr(0, space);
    std::vector<std::string> params;
    // Example: "+ov alice :bob smith" gives modes "+ov" and parameters "alice" and "bob smith".
    // The colon marks the last one, which keeps its spaces.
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
    // A mode string with no leading sign counts as adding.
    bool adding = true;
    for (char c : modes) {
        // In a reply, signs are not read as a direction. mode_letter finds no row for them, so
        // they are skipped below.
        if (!reply && (c == '+' || c == '-')) {
            adding = c == '+';
            continue;
        }
        const ModeLetter *row = mode_letter(c);
        if (!row)
            continue;
        const bool adding_now = reply || adding;
        ModeChange change{row, adding_now, std::nullopt};
        // l and j take a parameter only when added, and every other letter with takes_param takes
        // one either way. Example: "-lk secret" removes l with none and k with "secret".
        if (row->takes_param && (adding_now || (c != 'l' && c != 'j'))) {
            // Stops at the first letter whose parameter is missing. The changes gathered before it
            // are kept and returned with param_missing set.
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
    // A sender with a dot is taken as a server name.
    return ascii_equal(sender, "ChanServ") || sender.find('.') != std::string::npos ? "The server"
                                                                                    : sender;
}

std::string mode_display_line(const ModeChange &change, const std::string &setter)
{
    const ModeLetter &row = *change.row;
    // A null text means the letter gets no room line, and the caller receives "".
    const char *format = change.adding ? row.adding_text : row.removing_text;
    if (!format)
        return std::string();
    // An absent parameter becomes "", so a format with a second placeholder still gets a value.
    std::string param = change.param.value_or("");
    // The alternate room of L is shown without its leading "#".
    if (row.letter == 'L')
        param = without_leading(param, '#');
    // The setter fills the first placeholder and the parameter the second. Both are escaped
    // because they come from the network.
    return fill_placeholders(format, {irc_markup_escape(setter), irc_markup_escape(param)});
}

void modes_mode(const std::string &prefix, const std::string &target, const std::string &rest,
                Connection *conn, IrcRef *ref)
{
    // The user's own modes ("MODE alice :+i") are no room's business, even when a room
    // of that name is open.
    if (target.empty() || target[0] != '#')
        return;
    // Posts the sender's nick, the room and the mode text with its parameters for whoever handles
    // Mode events.
    post_server_event(EventKind::Mode, conn, ref, prefix_nick(prefix), without_leading(target, '#'),
                      without_leading(rest, ':'));
}

void modes_channel_modes(const std::string &, const std::string &, const std::string &rest,
                         Connection *conn, IrcRef *ref)
{
    // rest is "#room <modes> [params]"; the split keeps the room and everything after it, so
    // parameters stay with the modes.
    const std::vector<std::string> parts = split_max(rest, ' ', 2);
    if (parts.size() < 2)
        return;
    // A mode string without parameters may come in the trailing form (":+nt").
    const std::string modes = without_leading(without_leading(parts[1], ':'), '+');
    // Example: "#room :+nt" posts the room and "nt". The sign is dropped because every letter of a
    // reply is set.
    post_server_event(EventKind::ChannelModes, conn, ref, std::nullopt,
                      without_leading(parts[0], '#'), modes);
}
