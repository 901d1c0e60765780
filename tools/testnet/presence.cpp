// Who is there: AWAY, WHOIS, ISON, WATCH (600-605, 512), WHO and USERHOST.
#include "commands.h"

namespace testnet
{

namespace
{

// Scans from q down to v and returns the prefix of the first rank present. "vo" gives "@", and no
// ranks gives "".
std::string highest_prefix(const std::string &ranks)
{
    static const char letters[] = "qaohv", prefixes[] = "~&@%+";
    for (int i = 0; letters[i]; i++) {
        if (ranks.find(letters[i]) != std::string::npos)
            return std::string(1, prefixes[i]);
    }
    return "";
}

// Gives nick, user, host and signon time: the field layout that replies 600 and 604 share.
std::string presence_fields(const User &u)
{
    return u.nick + " " + u.user + " " + u.host + " " + std::to_string(u.signon);
}

// Sends 604 only when the nick is held by a registered user, so a connection still registering is
// reported offline with placeholder fields.
void watch_status(Network &net, User &u, const std::string &nick)
{
    User *who = net_find_user(net, nick);
    if (who && who->registered)
        net_numeric(net, u, "604", presence_fields(*who) + " :is online");
    else
        net_numeric(net, u, "605", nick + " * * 0 :is offline");
}

// An unknown or unregistered nick still gets the 318 end line.
void whois_one(Network &net, User &u, const std::string &nick)
{
    User *who = net_find_user(net, nick);
    if (!who || !who->registered) {
        net_numeric(net, u, "401", nick + " :No such nick/channel");
        net_numeric(net, u, "318", nick + " :End of /WHOIS list.");
        return;
    }
    const std::string &n = who->nick;
    net_numeric(net, u, "311", n + " " + who->user + " " + who->host + " * :" + who->realname);
    std::string rooms;
    for (const std::string &r : who->rooms) {
        Room *room = net_find_room(net, r);
        if (!room)
            continue;
        // Rooms flagged p or s are listed only when the asker is also a member.
        bool hidden = room->flags.find_first_of("ps") != std::string::npos;
        if (hidden && !room->members.count(irc_fold(u.nick)))
            continue;
        rooms += (rooms.empty() ? "" : " ") + highest_prefix(room->members[irc_fold(n)].ranks) +
                 room->name;
    }
    if (!rooms.empty())
        net_numeric(net, u, "319", n + " :" + rooms);
    net_numeric(net, u, "312", n + " " + net.opts.server_name + " :Quillwave test network");
    // 307 is sent only when the user is identified to the nick they hold now, not to some other
    // account.
    if (!who->identified_as.empty() && who->identified_as == irc_fold(n))
        net_numeric(net, u, "307", n + " :is identified for this nick");
    if (!who->away.empty())
        net_numeric(net, u, "301", n + " :" + who->away);
    // Idle time is now minus last_active, in seconds.
    net_numeric(net, u, "317",
                n + " " + std::to_string(now_seconds() - who->last_active) + " " +
                    std::to_string(who->signon) + " :seconds idle, signon time");
    net_numeric(net, u, "318", n + " :End of /WHOIS list.");
}

} // namespace

// 600 carries the user's signon time. 601 carries the current time instead.
void watch_notify(Network &net, const User &u, bool online)
{
    auto it = net.watchers.find(irc_fold(u.nick));
    if (it == net.watchers.end())
        return;
    std::string text = online ? presence_fields(u) + " :logged online"
                              : u.nick + " " + u.user + " " + u.host + " " +
                                    std::to_string(now_seconds()) + " :logged offline";
    for (User *w : it->second)
        net_numeric(net, *w, online ? "600" : "601", text);
}

// Keeps the user's own set and the net.watchers reverse index in step. It drops an entry that
// becomes empty, so watch_notify's lookup misses it.
void watch_remove(Network &net, User &watcher, const std::string &folded_nick)
{
    watcher.watch.erase(folded_nick);
    auto it = net.watchers.find(folded_nick);
    if (it != net.watchers.end()) {
        it->second.erase(&watcher);
        if (it->second.empty())
            net.watchers.erase(it);
    }
}

void cmd_away(Network &net, User &u, const Message &m)
{
    // With no argument this clears the away state. An away message is cut to 300 characters.
    if (m.arg(0).empty()) {
        u.away.clear();
        net_numeric(net, u, "305", ":You are no longer marked as being away");
        cap_broadcast(net, u, "away-notify", ":" + user_prefix(u) + " AWAY");
    } else {
        u.away = m.arg(0).substr(0, 300);
        net_numeric(net, u, "306", ":You have been marked as being away");
        cap_broadcast(net, u, "away-notify", ":" + user_prefix(u) + " AWAY :" + u.away);
    }
}

void cmd_whois(Network &net, User &u, const Message &m)
{
    // Only the last parameter is read, so "WHOIS server nick" asks about nick. Each
    // comma-separated name gets its own reply block.
    for (const std::string &nick : split_commas(m.params.back()))
        whois_one(net, u, nick);
}

// Words from every parameter are checked. Online users come back in the order asked, spelled as
// the server holds them. If none are online the trailing text is empty.
void cmd_ison(Network &net, User &u, const Message &m)
{
    std::string online;
    for (const std::string &p : m.params) {
        for (const std::string &nick : split_words(p)) {
            User *who = net_find_user(net, nick);
            if (who && who->registered)
                online += (online.empty() ? "" : " ") + who->nick;
        }
    }
    net_numeric(net, u, "303", ":" + online);
}

void cmd_watch(Network &net, User &u, const Message &m)
{
    // Words are gathered from all parameters, and an empty list means "l". The first character of
    // each item is the operation, the rest is the nick.
    std::vector<std::string> items;
    for (const std::string &p : m.params)
        for (const std::string &w : split_words(p))
            items.push_back(w);
    if (items.empty())
        items.push_back("l");
    for (const std::string &item : items) {
        char op = item[0];
        std::string nick = item.substr(1);
        if (op == '+' && !nick.empty()) {
            std::string fold = irc_fold(nick);
            // The limit applies only to new entries. With watch_limit 2 and both slots used,
            // "+carol" gets 512, but re-adding an already watched nick passes and reports its
            // status again.
            if (!u.watch.count(fold) && u.watch.size() >= net.opts.watch_limit) {
                net_numeric(net, u, "512",
                            nick + " :Maximum size for WATCH-list is " +
                                std::to_string(net.opts.watch_limit) + " entries");
                continue;
            }
            u.watch.insert(fold);
            net.watchers[fold].insert(&u);
            watch_status(net, u, nick);
        } else if (op == '-' && !nick.empty()) {
            watch_remove(net, u, irc_fold(nick));
            net_numeric(net, u, "602", nick + " * * 0 :stopped watching");
        } else if (op == 'C' || op == 'c') {
            // Works on a copy because watch_remove erases from u.watch during the loop.
            std::set<std::string> watched = u.watch;
            for (const std::string &fold : watched)
                watch_remove(net, u, fold);
        } else if (op == 'l' || op == 'L' || op == 's' || op == 'S') {
            // "l" and "s" list only online nicks. "L" also lists offline ones as 605 under their
            // folded names. Every listing ends with 607.
            for (const std::string &fold : u.watch) {
                User *who = net_find_user(net, fold);
                if ((who && who->registered) || op == 'L')
                    watch_status(net, u, who ? who->nick : fold);
            }
            net_numeric(net, u, "607", ":End of WATCH " + std::string(1, op));
        }
    }
}

void cmd_who(Network &net, User &u, const Message &m)
{
    // The mask is tried as a room name, then as an exact nick. There is no wildcard matching, and
    // the hop count is always 0.
    std::string mask = m.arg(0).empty() ? "*" : m.arg(0);
    auto reply = [&](User &who, const std::string &room, const std::string &ranks) {
        std::string flags = std::string(who.away.empty() ? "H" : "G") + highest_prefix(ranks);
        net_numeric(net, u, "352",
                    room + " " + who.user + " " + who.host + " " + net.opts.server_name + " " +
                        who.nick + " " + flags + " :0 " + who.realname);
    };
    if (Room *room = net_find_room(net, mask)) {
        if (room->members.count(irc_fold(u.nick)) ||
            room->flags.find_first_of("ps") == std::string::npos) {
            for (auto &mem : room->members) {
                if (User *who = net_find_user(net, mem.first))
                    reply(*who, room->name, mem.second.ranks);
            }
        }
    } else if (User *who = net_find_user(net, mask)) {
        reply(*who, "*", "");
    }
    net_numeric(net, u, "315", mask + " :End of /WHO list.");
}

void cmd_userhost(Network &net, User &u, const Message &m)
{
    std::string out;
    // Looks at no more than five parameters. Unknown nicks are skipped, and "-" marks an away
    // user.
    for (size_t i = 0; i < m.params.size() && i < 5; i++) {
        User *who = net_find_user(net, m.params[i]);
        if (who)
            out += (out.empty() ? "" : " ") + who->nick + "=" + (who->away.empty() ? "+" : "-") +
                   who->user + "@" + who->host;
    }
    net_numeric(net, u, "302", ":" + out);
}

} // namespace testnet
