// Rooms: JOIN with its refusals, PART, KICK, TOPIC, NAMES, LIST and INVITE.
#include "commands.h"

#include <algorithm>

namespace testnet
{

namespace
{

// Flags are single mode letters kept together in one string, so a flag counts as set whenever its
// letter appears anywhere in room.flags.
bool has_flag(const Room &room, char c)
{
    return room.flags.find(c) != std::string::npos;
}

// Each rank letter maps to the prefix at the same position (q to ~, a to &, o to @, h to %, v to
// +). Output follows this fixed order, not the order of ranks: "vo" gives "@+". Letters outside
// "qaohv" are dropped.
std::string rank_prefixes(const std::string &ranks)
{
    static const char letters[] = "qaohv", prefixes[] = "~&@%+";
    std::string out;
    for (int i = 0; letters[i]; i++) {
        if (ranks.find(letters[i]) != std::string::npos)
            out += prefixes[i];
    }
    return out;
}

// Why the user may not enter, as the numeric to send, or null when they may.
const char *join_refusal(Network &net, User &u, Room &room, const std::string &key)
{
    // Checks run in a fixed order and the first hit wins: ban 474, invite-only 473, key 475, limit
    // 471. An invitation lifts the ban, +i and +l checks, but never the key check.
    bool invited = room.invited.count(irc_fold(u.nick)) > 0;
    if (!invited && net_is_banned(net, room, u))
        return "474";
    if (!invited && has_flag(room, 'i'))
        return "473";
    auto k = room.params.find('k');
    if (k != room.params.end() && k->second != key)
        return "475";
    // The limit is parsed on every join. A value that doesn't parse reads as 0, and then every
    // uninvited joiner is refused because size() >= 0 always holds. Example: with +l 5 and five
    // members present, a sixth uninvited user gets 471.
    auto l = room.params.find('l');
    if (!invited && l != room.params.end() &&
        room.members.size() >= std::strtoul(l->second.c_str(), nullptr, 10))
        return "471";
    return nullptr;
}

// With a topic set, this sends 332 with the text and then 333 with the setter and time. With no
// topic, it sends 331 only when say_none is set. So JOIN stays silent, while an explicit TOPIC
// query still gets an answer.
void send_topic(Network &net, User &u, Room &room, bool say_none)
{
    if (room.topic.empty()) {
        if (say_none)
            net_numeric(net, u, "331", room.name + " :No topic is set.");
        return;
    }
    net_numeric(net, u, "332", room.name + " :" + room.topic);
    net_numeric(net, u, "333",
                room.name + " " + room.topic_setter + " " + std::to_string(room.topic_time));
}

// Declared ahead because refuse_join and join_one call each other when a full room redirects.
void join_one(Network &net, User &u, const std::string &name, const std::string &key, int hops);

void refuse_join(Network &net, User &u, Room &room, const char *code, int hops)
{
    // texts.at() below requires code to be one of these four, which are exactly the values
    // join_refusal returns.
    static const std::map<std::string, const char *> texts = {{"474", ":Cannot join channel (+b)"},
                                                              {"473", ":Cannot join channel (+i)"},
                                                              {"475", ":Cannot join channel (+k)"},
                                                              {"471", ":Cannot join channel (+l)"}};
    // Only a full room (471) with a +L target redirects: it sends 470 and then joins the target.
    // The first join passes hops 0 and each redirect adds one, so at most three transfers happen.
    // After that the plain 471 is sent.
    auto link = room.params.find('L');
    if (std::string(code) == "471" && link != room.params.end() && hops < 3) {
        std::string target = link->second;
        net_numeric(net, u, "470",
                    room.name + " " + target + " :[Link] Cannot join channel " + room.name +
                        " (User limit) -- transferring you to " + target);
        // The target is joined with an empty key, so a keyed link target answers with 475.
        join_one(net, u, target, "", hops + 1);
        return;
    }
    net_numeric(net, u, code, room.name + " " + texts.at(code));
}

void join_one(Network &net, User &u, const std::string &name, const std::string &key, int hops)
{
    if (!room_name_is_valid(name)) {
        net_numeric(net, u, "403", name + " :No such channel");
        return;
    }
    std::string fold = irc_fold(name);
    // Joining a room the user is already in is ignored silently, with no numeric.
    if (u.rooms.count(fold))
        return;
    // The per-user cap applies only to socket clients; scripted users and services may join any
    // number of rooms.
    if (u.kind == UserKind::Socket && u.rooms.size() >= net.opts.max_rooms_per_user) {
        net_numeric(net, u, "405", name + " :You have joined too many channels");
        return;
    }
    // Existence is sampled before net_room_create. As a result, the creator of a new room skips
    // every refusal check, and bans, keys and limits apply only once the room exists.
    bool fresh = net_find_room(net, name) == nullptr;
    Room &room = net_room_create(net, name);
    if (!fresh) {
        if (const char *code = join_refusal(net, u, room, key)) {
            refuse_join(net, u, room, code, hops);
            return;
        }
    }
    // Joining uses up any pending invitation, so rejoining an +i room later needs a new INVITE.
    room.invited.erase(irc_fold(u.nick));
    bool temporary = net.registrations.count(fold) == 0;
    // The first chatter in a temporary room owns it; registered rooms give ranks by access.
    room.members[irc_fold(u.nick)].ranks = (fresh && temporary) ? "q" : "";
    u.rooms.insert(fold);
    // extended-join: the account ("*" for none) and the real name as well.
    const std::string join = ":" + user_prefix(u) + " JOIN :" + room.name;
    const std::string extended = ":" + user_prefix(u) + " JOIN " + room.name + " " +
                                 (u.identified_as.empty() ? "*" : u.identified_as) + " :" +
                                 u.realname;
    // The joiner is already in members at this point, so they receive their own JOIN as well. Each
    // recipient gets the extended form only if it has the extended-join capability. Members with
    // no live user are skipped.
    for (auto &member : room.members)
        if (User *to = net_find_user(net, member.first))
            net_send(net, *to, to->caps.count("extended-join") ? extended : join);
    // The order is: topic (silent when unset), names, then the ChanServ and bot hooks. Any hook
    // output therefore follows the join burst.
    send_topic(net, u, room, false);
    send_names(net, u, room);
    chanserv_on_join(net, u, room);
    quillbot_on_join(net, u, room);
}

} // namespace

void send_names(Network &net, User &u, Room &room)
{
    // Auditorium (+u) hides those below half-operator, private (+p) those below operator,
    // except from members who are themselves that high.
    int viewer = member_level(room, u);
    // min_shown is a rank level; members below it are hidden from the viewer. +p is checked after
    // +u so the higher bar wins. Example: a half-operator (level 2) in a +u+p room passes the +u
    // test but fails the +p one, so min_shown becomes 3.
    int min_shown = 0;
    if (has_flag(room, 'u') && viewer < 2)
        min_shown = 2;
    if (has_flag(room, 'p') && viewer < 3)
        min_shown = 3;
    // These are the 353 channel types: '@' for secret, '*' for private and '=' for public. Secret
    // takes precedence over private.
    char type = has_flag(room, 's') ? '@' : has_flag(room, 'p') ? '*' : '=';
    std::string head = std::string(1, type) + " " + room.name + " :";
    std::string line;
    for (auto &m : room.members) {
        User *member = net_find_user(net, m.first);
        // Viewers always see themselves, even below min_shown. Members without a live user entry
        // are left out.
        if (!member || (rank_level(m.second.ranks) < min_shown && member != &u))
            continue;
        std::string entry = rank_prefixes(m.second.ranks) + member->nick;
        // A line is flushed before an entry would push the head plus the names past 400
        // characters; the +1 counts the separating space. Entries are never split, and the first
        // entry on a line is always added.
        if (!line.empty() && head.size() + line.size() + entry.size() + 1 > 400) {
            net_numeric(net, u, "353", head + line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + entry;
    }
    if (!line.empty())
        net_numeric(net, u, "353", head + line);
    // 366 always closes the reply, even when no 353 line was sent.
    net_numeric(net, u, "366", room.name + " :End of /NAMES list.");
}

void cmd_join(Network &net, User &u, const Message &m)
{
    // "JOIN 0" parts every room through cmd_part with no reason. It walks a copy of u.rooms so
    // that removals made while parting can't disturb the loop.
    if (m.arg(0) == "0") {
        std::set<std::string> rooms = u.rooms;
        for (const std::string &r : rooms) {
            Message part;
            part.command = "PART";
            part.params = {net.rooms[r].name};
            cmd_part(net, u, part);
        }
        return;
    }
    // Empty names are skipped: the auto-join burst ends its list with a comma.
    std::vector<std::string> names = split_commas(m.arg(0));
    std::vector<std::string> keys = split_commas(m.arg(1), true);
    // Keys pair with names by position. Names beyond the key list join with an empty key, and
    // every join here starts at hops 0.
    for (size_t i = 0; i < names.size(); i++)
        join_one(net, u, names[i], i < keys.size() ? keys[i] : "", 0);
}

void cmd_part(Network &net, User &u, const Message &m)
{
    // Each comma-separated name is handled independently; an error for one doesn't stop the rest.
    for (const std::string &name : split_commas(m.arg(0))) {
        Room *room = net_find_room(net, name);
        if (!room) {
            net_numeric(net, u, "403", name + " :No such channel");
            continue;
        }
        if (!room->members.count(irc_fold(u.nick))) {
            net_numeric(net, u, "442", room->name + " :You're not on that channel");
            continue;
        }
        std::string line = ":" + user_prefix(u) + " PART " + room->name;
        // The reason is appended whenever a second parameter exists, so an empty reason still adds
        // " :".
        if (m.params.size() > 1)
            line += " :" + m.arg(1);
        // The broadcast happens before removal, so the leaving user also receives their own PART.
        net_room_broadcast(net, *room, line, nullptr);
        net_room_remove_member(net, *room, irc_fold(u.nick));
    }
}

void cmd_kick(Network &net, User &u, const Message &m)
{
    Room *room = net_find_room(net, m.arg(0));
    if (!room) {
        net_numeric(net, u, "403", m.arg(0) + " :No such channel");
        return;
    }
    User *victim = net_find_user(net, m.arg(1));
    // An unknown nick and a nick that isn't in the room both get the same 441.
    if (!victim || !room->members.count(irc_fold(victim->nick))) {
        net_numeric(net, u, "441", m.arg(1) + " " + room->name + " :They aren't on that channel");
        return;
    }
    int mine = member_level(*room, u), theirs = member_level(*room, *victim);
    bool service = u.kind == UserKind::Service;
    // Services skip both the operator requirement and the rank comparison below.
    if (!service && mine < 2) {
        net_numeric(net, u, "482", room->name + " :You're not channel operator");
        return;
    }
    // Half-operators kick only those below them; higher ranks also their equals.
    if (!service && (theirs > mine || (mine == 2 && theirs >= 2))) {
        net_numeric(net, u, "972",
                    "KICK :You cannot kick " + victim->nick + " from " + room->name +
                        " - higher access level");
        return;
    }
    // Without a reason, the kicker's nick is used. Reasons are cut to 307 characters.
    std::string reason = m.params.size() > 2 ? m.arg(2) : u.nick;
    // The victim is still a member during the broadcast, so they see the KICK before being
    // removed.
    net_room_broadcast(net, *room,
                       ":" + user_prefix(u) + " KICK " + room->name + " " + victim->nick + " :" +
                           reason.substr(0, 307),
                       nullptr);
    net_room_remove_member(net, *room, irc_fold(victim->nick));
}

void cmd_topic(Network &net, User &u, const Message &m)
{
    Room *room = net_find_room(net, m.arg(0));
    if (!room) {
        net_numeric(net, u, "403", m.arg(0) + " :No such channel");
        return;
    }
    // A lone room name is a query. It needs no membership, so anyone can read the topic; 331 is
    // sent when none is set.
    if (m.params.size() < 2) {
        send_topic(net, u, *room, true);
        return;
    }
    bool member = room->members.count(irc_fold(u.nick)) > 0;
    // Services may set topics in rooms they aren't in, and they ignore +t.
    if (u.kind != UserKind::Service) {
        if (!member) {
            net_numeric(net, u, "442", room->name + " :You're not on that channel");
            return;
        }
        // Under +t, only level 2 and above may change the topic; without +t, any member may.
        if (has_flag(*room, 't') && member_level(*room, u) < 2) {
            net_numeric(net, u, "482", room->name + " :You're not channel operator");
            return;
        }
    }
    // An empty text clears the topic, after which queries answer 331.
    room->topic = m.arg(1).substr(0, 307);
    room->topic_setter = u.nick;
    room->topic_time = now_seconds();
    net_room_broadcast(net, *room,
                       ":" + user_prefix(u) + " TOPIC " + room->name + " :" + room->topic, nullptr);
}

void cmd_names(Network &net, User &u, const Message &m)
{
    Room *room = m.params.empty() ? nullptr : net_find_room(net, m.arg(0));
    // Secret rooms answer non-members with only 366, the same reply as a missing room, so the
    // room's existence isn't revealed. With no parameter, the 366 names "*".
    if (room && (!has_flag(*room, 's') || room->members.count(irc_fold(u.nick))))
        send_names(net, u, *room);
    else
        net_numeric(net, u, "366", (m.params.empty() ? "*" : m.arg(0)) + " :End of /NAMES list.");
}

// LIST [#a,#b] or LIST >N / <N; private and secret rooms only for their members.
void cmd_list(Network &net, User &u, const Message &m)
{
    std::set<std::string> wanted;
    // Both bounds are inclusive, and by default every room size passes.
    size_t min_users = 0, max_users = SIZE_MAX;
    for (const std::string &p : m.params) {
        // ">N" means more than N, so ">5" sets min_users to 6. "<N" keeps rooms with at most N
        // members. A bare ">" or "<" has size 1 and falls through to the name list.
        if (p.size() > 1 && p[0] == '>')
            min_users = std::strtoul(p.c_str() + 1, nullptr, 10) + 1;
        else if (p.size() > 1 && p[0] == '<')
            max_users = std::strtoul(p.c_str() + 1, nullptr, 10);
        else
            for (const std::string &name : split_commas(p))
                wanted.insert(irc_fold(name));
    }
    net_numeric(net, u, "321", "Channel :Users  Name");
    for (auto &entry : net.rooms) {
        Room &room = entry.second;
        bool member = room.members.count(irc_fold(u.nick)) > 0;
        // Private and secret rooms are skipped for non-members before any name or size filter
        // applies.
        if ((has_flag(room, 'p') || has_flag(room, 's')) && !member)
            continue;
        // The requested names are folded and compared against the map's keys.
        if (!wanted.empty() && !wanted.count(entry.first))
            continue;
        size_t count = room.members.size();
        if (count < min_users || count > max_users)
            continue;
        // Only the flag letters are listed after "+"; parameter values such as a key or limit are
        // not shown.
        std::string modes = "+" + room.flags;
        net_numeric(net, u, "322",
                    room.name + " " + std::to_string(count) + " :[" + modes + "] " + room.topic);
    }
    net_numeric(net, u, "323", ":End of /LIST");
}

void cmd_invite(Network &net, User &u, const Message &m)
{
    // Checks run in order: unknown target 401, unknown room 403, inviter not in the room 442,
    // target already inside 443, and then the +V and +i rank checks.
    User *who = net_find_user(net, m.arg(0));
    Room *room = net_find_room(net, m.arg(1));
    if (!who) {
        net_numeric(net, u, "401", m.arg(0) + " :No such nick/channel");
        return;
    }
    if (!room) {
        net_numeric(net, u, "403", m.arg(1) + " :No such channel");
        return;
    }
    if (!room->members.count(irc_fold(u.nick))) {
        net_numeric(net, u, "442", room->name + " :You're not on that channel");
        return;
    }
    if (room->members.count(irc_fold(who->nick))) {
        net_numeric(net, u, "443", who->nick + " " + room->name + " :is already on channel");
        return;
    }
    // +V restricts invitations to level 3 and above. +i, checked next, needs level 2 or above.
    // With neither flag set, any member may invite.
    if (has_flag(*room, 'V') && member_level(*room, u) < 3) {
        net_numeric(net, u, "518", ":Cannot invite (+V) at channel " + room->name);
        return;
    }
    if (has_flag(*room, 'i') && member_level(*room, u) < 2) {
        net_numeric(net, u, "482", room->name + " :You're not channel operator");
        return;
    }
    // The invitation is stored under the folded nick; join_refusal reads it and join_one erases it
    // on entry.
    room->invited.insert(irc_fold(who->nick));
    net_numeric(net, u, "341", who->nick + " " + room->name);
    net_send(net, *who, ":" + user_prefix(u) + " INVITE " + who->nick + " :" + room->name);
}

} // namespace testnet
