/*
 * Gathers the numeric lines of a WHOIS reply into one WhoisReply held in conn->whois, then hands
 * it to the front end and renders it as HTML pieces. whois_user opens the reply; the other
 * handlers fill fields only while one is open and ignore their lines otherwise. whois_end wraps
 * the reply, or null when none was open, in a shared_ptr freed by whois_free, clears conn->whois
 * and posts WhoisEnd; whois_report shows null as "No such user". whois_away also answers outside a
 * WHOIS, posting an AwayReply.
 */
#include "irc/whois.h"

#include "irc/connection.h"
#include "irc/dispatch.h"
#include "irc/front_end.h"
#include "markup/irc_codes.h"
#include "markup/irc_html.h"
#include "markup/text_helpers.h"

#include <ctime>
#include <glib.h>

namespace
{

// Starts each detail line on a new line indented by four spaces.
const char INDENT[] = "<br>&nbsp;&nbsp;&nbsp;&nbsp;";

std::int64_t decimal(const std::string &text)
{
    // Base-ten parse by GLib regardless of locale; unparseable text gives 0, which whois_report
    // takes as no idle data.
    return g_ascii_strtoll(text.c_str(), nullptr, 10);
}

// The smiley code of the rank a room prefix stands for; the viewer shows it as the
// rank's icon. prefix is 0 for a room without one.
const char *rank_code(char prefix)
{
    switch (prefix) {
    case '~':
        return "~rankchat-owner~";
    case '&':
        return "~rankgreat-operator~";
    case '@':
        return "~rankoperator~";
    case '%':
        return "~rankhalf-operator~";
    case '+':
        return "~rankcitizen~";
    default:
        return "~ranknormal-chatter~";
    }
}

// Network text as HTML: nothing in it may become markup of ours.
std::string text_piece(const std::string &text)
{
    return irc_to_html(irc_markup_escape(text));
}

std::string local_time_text(std::int64_t seconds)
{
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm local;
    char buf[64];
    if (!localtime_r(&when, &local))
        return std::string();
    // strftime returns 0 when the text does not fit, which gives an empty string, as a failed
    // localtime_r does.
    return std::string(buf, std::strftime(buf, sizeof buf, "%b %d %I:%M:%S %p %Y %Z", &local));
}

} // namespace

// --- network-thread handlers ---------------------------------------------------------

void whois_user(const std::string &, const std::string &, const std::string &rest, Connection *conn,
                IrcRef *)
{
    // A second user line while a reply is open is ignored, so the first one wins.
    if (conn->whois)
        return;
    // "alice ~al host.example * :Alice A" gives nick "alice", host "host.example" and comment
    // "Alice A"; the user name in the second part is not kept.
    const std::vector<std::string> parts = split_max(rest, ' ', 5);
    if (parts.size() < 5)
        return;
    // Owned by conn->whois until whois_end passes it to the event.
    auto *reply = new WhoisReply();
    reply->nick = parts[0];
    reply->host = parts[2];
    reply->comment = without_leading(parts[4], ':');
    conn->whois = reply;
}

void whois_server(const std::string &, const std::string &, const std::string &rest,
                  Connection *conn, IrcRef *)
{
    if (!conn->whois)
        return;
    const std::vector<std::string> parts = split_max(rest, ' ', 3);
    if (parts.size() < 3)
        return;
    // The first part is the nick; the second is the server and the trailing part its description.
    conn->whois->server = parts[1];
    conn->whois->server_info = without_leading(parts[2], ':');
}

void whois_registered(const std::string &, const std::string &, const std::string &,
                      Connection *conn, IrcRef *)
{
    if (conn->whois)
        conn->whois->registered_nick = true;
}

void whois_other_line(const std::string &, const std::string &, const std::string &rest,
                      Connection *conn, IrcRef *)
{
    if (!conn->whois)
        return;
    const std::vector<std::string> parts = split_max(rest, ' ', 2);
    if (parts.size() < 2)
        return;
    const std::string line = without_leading(parts[1], ':') + "\n";
    // A line that would take the text past WHOIS_TEXT_MAX is dropped, though a shorter later one
    // may still fit.
    if (conn->whois->other_lines.size() + line.size() <= WHOIS_TEXT_MAX)
        conn->whois->other_lines += line;
}

void whois_idle(const std::string &, const std::string &, const std::string &rest, Connection *conn,
                IrcRef *)
{
    if (!conn->whois)
        return;
    const std::vector<std::string> parts = split_max(rest, ' ', std::string::npos);
    if (parts.size() < 3)
        return;
    // The nick comes first, then the idle seconds and the signon time; further parts are ignored.
    conn->whois->idle_seconds = decimal(parts[1]);
    conn->whois->signon_time = decimal(parts[2]);
}

void whois_channels(const std::string &, const std::string &, const std::string &rest,
                    Connection *conn, IrcRef *)
{
    WhoisReply *reply = conn->whois;
    if (!reply)
        return;
    const std::vector<std::string> parts = split_max(trim_space(rest), ' ', 2);
    if (parts.size() < 2)
        return;
    const std::string rooms = without_leading(parts[1], ':');
    // An empty room list clears the channels that earlier replies gave.
    if (rooms.empty()) {
        reply->channels.reset();
        return;
    }
    // A second reply continues the first one's text after a single space.
    std::string text = reply->channels && !reply->channels->empty() ? *reply->channels + " " : "";
    bool first = true;
    for (const std::string &token : split_max(rooms, ' ', std::string::npos)) {
        if (token.empty())
            continue;
        // "alice :@#garden +#tea" gives "\x02 ~rankoperator~ garden \x02 -\x02 ~rankcitizen~ tea
        // \x02"; only one prefix character and one '#' come off a token.
        const char prefix = std::string("~&@%+").find(token[0]) != std::string::npos ? token[0] : 0;
        std::string room = prefix ? token.substr(1) : token;
        if (!room.empty() && room[0] == '#')
            room.erase(0, 1);
        const std::string piece =
            std::string(first ? "" : " -") + "\x02 " + rank_code(prefix) + " " + room + " \x02";
        // The first room that would pass WHOIS_TEXT_MAX ends the list; it and all later rooms are
        // dropped.
        if (text.size() + piece.size() > WHOIS_TEXT_MAX)
            break;
        text += piece;
        first = false;
    }
    reply->channels = text;
}

void whois_away(const std::string &, const std::string &, const std::string &rest, Connection *conn,
                IrcRef *ref)
{
    const std::vector<std::string> parts = split_max(rest, ' ', 2);
    if (conn->whois) {
        // Inside a WHOIS a line without a reason leaves no away text.
        conn->whois->away = parts.size() > 1
                                ? std::optional<std::string>(without_leading(parts[1], ':'))
                                : std::nullopt;
        return;
    }
    // Outside a WHOIS the away reply needs a reason and is posted with the nick as sender.
    if (parts.size() < 2)
        return;
    post_server_event(EventKind::AwayReply, conn, ref, parts[0], std::nullopt,
                      without_leading(parts[1], ':'));
}

void whois_end(const std::string &, const std::string &, const std::string &, Connection *conn,
               IrcRef *ref)
{
    ServerEvent *ev = server_event_for(EventKind::WhoisEnd, conn, ref);
    // The pointer may be null when no user line arrived.
    ev->data = std::shared_ptr<WhoisReply>(conn->whois, whois_free);
    conn->whois = nullptr;
    irc_post_event(ev);
}

std::vector<std::string> whois_report(const WhoisReply *reply)
{
    // Returns markup pieces and network text pieces in order, for the caller to join; only the
    // nick is escaped without colour conversion.
    if (!reply)
        return {"<br><b>No such user</b>; could not WHOIS"};
    std::vector<std::string> out;
    out.push_back("<b>WhoIs</b> on <b>" + irc_markup_escape(reply->nick) + "</b>");
    out.push_back(" - connecting from ");
    out.push_back(text_piece(reply->host));
    out.push_back(std::string(INDENT) + "<b>Comment</b>: ");
    out.push_back(text_piece(reply->comment));
    // The server shows only when both its name and its description arrived.
    if (reply->server && reply->server_info) {
        out.push_back(std::string(INDENT) + "Using server ");
        out.push_back(text_piece(*reply->server));
        out.push_back(" - ");
        out.push_back(text_piece(irc_strip_all(*reply->server_info)));
    }
    if (reply->registered_nick)
        out.push_back(std::string(INDENT) + "is using a registered account");
    if (reply->account) {
        out.push_back(std::string(INDENT) + "is logged in as ");
        out.push_back(text_piece(*reply->account));
    }
    if (reply->channels) {
        out.push_back(std::string(INDENT) + "is in chat rooms: ");
        out.push_back(text_piece(*reply->channels));
    }
    // An empty first line hides the section, and the list ends at the first empty line, the piece
    // after the last newline.
    if (!reply->other_lines.empty() && reply->other_lines[0] != '\n') {
        out.push_back(std::string(INDENT) + "<b>Other information</b>:");
        for (const std::string &line : split_max(reply->other_lines, '\n', std::string::npos)) {
            if (line.empty())
                break;
            out.push_back(INDENT);
            out.push_back(text_piece(irc_strip_all(line)));
        }
    }
    if (reply->away) {
        out.push_back(std::string(INDENT) + "is away - reason: ");
        out.push_back(text_piece(irc_strip_all(*reply->away)));
    }
    // Idle time shows only when both numbers are nonzero.
    if (reply->idle_seconds != 0 && reply->signon_time != 0) {
        out.push_back(std::string(INDENT) + "has been idle for ");
        out.push_back(duration_text(reply->idle_seconds));
        out.push_back(" - logged in at ");
        out.push_back(local_time_text(reply->signon_time));
    }
    out.push_back("<br><b>End of WhoIs</b>");
    return out;
}

void whois_free(WhoisReply *reply)
{
    // Frees what whois_user allocated with new.
    delete reply;
}
