/*
 * Routes server lines to their handlers and builds the events those handlers post.
 * dispatch_server_line splits a line into prefix, command, target and rest, putting the server's
 * name in front of an unprefixed line. It then scans server_commands for the first row whose name
 * matches the command and calls that handler once. server_event_for stamps each event with
 * conn->line_time, the time tag of the line being handled, so handlers must post while their line
 * is current.
 */
#include "irc/dispatch.h"

#include "irc/capabilities.h"
#include "irc/channel_list.h"
#include "irc/front_end.h"
#include "irc/modes.h"
#include "irc/numerics.h"
#include "irc/registration.h"
#include "irc/traffic.h"
#include "irc/whois.h"
#include "markup/text_helpers.h"

// Scanned in order until the null name, which must stay last. Names compare ignoring ASCII case,
// and several numerics share one handler.
const ServerCommand server_commands[] = {
    {"001", registration_welcome},
    {"005", registration_isupport},
    {"431", registration_refused},
    {"461", registration_refused},
    {"464", registration_refused},
    {"465", registration_refused},
    {"002", numeric_server_host},
    {"003", numeric_server_created},
    {"266", numeric_server_users},
    {"601", numeric_watch_offline},
    {"600", numeric_watch_online},
    {"605", numeric_watch_offline},
    {"604", numeric_watch_online},
    {"404", numeric_cannot_send},
    {"474", numeric_banned},
    {"473", numeric_invite_only},
    {"475", numeric_password_needed},
    {"405", numeric_too_many_rooms},
    {"447", numeric_nick_change_refused},
    {"512", numeric_watch_full},
    {"471", numeric_room_full},
    {"972", numeric_cannot_kick},
    {"974", numeric_access_too_low},
    {"482", numeric_not_channel_operator},
    {"341", numeric_inviting},
    {"443", numeric_user_on_channel},
    {"460", numeric_access_too_low},
    {"499", numeric_not_operator},
    {"468", numeric_server_only},
    {"401", numeric_no_such_nick},
    {"432", registration_bad_nick},
    {"303", registration_ison},
    {"433", registration_nick_in_use},
    {"376", registration_end_of_motd},
    {"422", registration_end_of_motd},
    {"321", channel_list_start},
    {"322", channel_list_entry},
    {"323", channel_list_end},
    {"301", whois_away},
    {"311", whois_user},
    {"379", whois_other_line},
    {"378", whois_other_line},
    {"307", whois_registered},
    {"319", whois_channels},
    {"312", whois_server},
    {"313", whois_other_line},
    {"310", whois_other_line},
    {"320", whois_other_line},
    {"317", whois_idle},
    {"318", whois_end},
    {"JOIN", traffic_join},
    {"PART", traffic_part},
    {"PRIVMSG", traffic_privmsg},
    {"NOTICE", traffic_notice},
    {"353", traffic_names},
    {"366", traffic_names_end},
    {"332", traffic_topic_reply},
    {"333", traffic_topic_info},
    {"KICK", traffic_kick},
    {"QUIT", traffic_quit},
    {"TOPIC", traffic_topic},
    {"NICK", traffic_nick},
    {"324", modes_channel_modes},
    {"MODE", modes_mode},
    {"AWAY", traffic_away},
    {"ACCOUNT", traffic_account},
    {"INVITE", traffic_invite},
    {"CAP", cap_line},
    {"421", cap_unknown_command},
    {"AUTHENTICATE", cap_authenticate_line},
    {"903", sasl_succeeded},
    {"904", sasl_refused},
    {"902", sasl_failed},
    {"905", sasl_failed},
    {"906", sasl_failed},
    {"908", sasl_failed},
    {nullptr, nullptr},
};

ServerEvent *server_event_for(EventKind kind, Connection *conn, IrcRef *ref)
{
    // line_time is 0 when the line carried no time tag.
    ServerEvent *ev = new_server_event(kind, conn, irc_ref_take(ref));
    ev->time = conn->line_time;
    return ev;
}

// Fields passed as nullopt stay unset in the event.
void post_server_event(EventKind kind, Connection *conn, IrcRef *ref,
                       std::optional<std::string> nick, std::optional<std::string> channel,
                       std::optional<std::string> text, std::optional<std::string> extra,
                       std::optional<std::string> host)
{
    ServerEvent *ev = server_event_for(kind, conn, ref);
    ev->nick = std::move(nick);
    ev->channel = std::move(channel);
    ev->text = std::move(text);
    ev->extra = std::move(extra);
    ev->host = std::move(host);
    irc_post_event(ev);
}

void dispatch_server_line(const std::string &line, Connection *conn, IrcRef *ref)
{
    // A line without a prefix comes from the server: its handler sees the server's name.
    const bool prefixed = !line.empty() && line[0] == ':';
    // A prefixed line splits into prefix, command, target and rest; an unprefixed one into three
    // pieces, then gets the server name at the front. "NOTICE * :hi there" becomes [server,
    // "NOTICE", "*", ":hi there"], with the last piece keeping its spaces.
    std::vector<std::string> parts = split_max(line, ' ', prefixed ? 4 : 3);
    if (!prefixed)
        parts.insert(parts.begin(), conn->server_name);
    // A lone prefix has no command to match.
    if (parts.size() < 2)
        return;
    for (const ServerCommand *row = server_commands; row->name; ++row) {
        // Rows without a handler are passed over, so a later row of the same name could still
        // match.
        if (!row->handler || !ascii_equal(row->name, parts[1]))
            continue;
        const std::string prefix = without_leading(parts[0], ':');
        const std::string target =
            parts.size() > 2 ? without_leading(parts[2], ':') : std::string();
        const std::string rest = parts.size() > 3 ? without_leading(parts[3], ':') : std::string();
        row->handler(prefix, target, rest, conn, ref);
        // Only the first matching row runs; a line matching none gets no handler here.
        return;
    }
}
