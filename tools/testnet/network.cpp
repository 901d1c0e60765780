// Shared helpers: names, lookups, delivery, room membership and the life of a user.
#include "network.h"

#include <algorithm>
#include <ctime>

namespace testnet
{

// Only ASCII letters are folded, so "A[" and "a{" stay different. Users and rooms are stored under
// this form.
std::string irc_fold(const std::string &s)
{
    std::string out(s);
    for (char &c : out)
        c = g_ascii_tolower(c);
    return out;
}

bool irc_equal(const std::string &a, const std::string &b)
{
    return g_ascii_strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Glob with * and ?, ASCII case ignored; iterative so that hostile masks cost linear time.
bool irc_mask_match(const std::string &mask, const std::string &text)
{
    // star remembers the last '*' and mark the text position it has eaten up to. On a mismatch,
    // the star eats one more character and matching resumes after it. For example, mask "a*c"
    // against "abbc" retries from t=2, then t=3, and matches.
    size_t m = 0, t = 0, star = std::string::npos, mark = 0;
    while (t < text.size()) {
        if (m < mask.size() &&
            (mask[m] == '?' || g_ascii_tolower(mask[m]) == g_ascii_tolower(text[t]))) {
            m++;
            t++;
        } else if (m < mask.size() && mask[m] == '*') {
            star = m++;
            mark = t;
        } else if (star != std::string::npos) {
            m = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest of the text.
    while (m < mask.size() && mask[m] == '*')
        m++;
    return m == mask.size();
}

// Runs of spaces count as one, and leading or trailing spaces give no empty words. For example, "
// a  b " gives "a" and "b".
std::vector<std::string> split_words(const std::string &s)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ')
            i++;
        size_t j = s.find(' ', i);
        if (j == std::string::npos)
            j = s.size();
        if (j > i)
            out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// At most 50 items. "a,,b" gives "a", "b", or "a", "", "b" with keep_empty. The loop runs to i ==
// size, so "a," with keep_empty also yields a trailing "". An empty string yields "" only with
// keep_empty.
std::vector<std::string> split_commas(const std::string &s, bool keep_empty)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i <= s.size() && out.size() < 50) {
        size_t j = s.find(',', i);
        if (j == std::string::npos)
            j = s.size();
        if (j > i || keep_empty)
            out.push_back(s.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// A from at or past the end gives "".
std::string join_words(const std::vector<std::string> &w, size_t from, const char *sep)
{
    std::string out;
    for (size_t i = from; i < w.size(); i++) {
        if (i > from)
            out += sep;
        out += w[i];
    }
    return out;
}

// 1 to 30 characters, not starting with a digit or '-'.
bool nick_is_valid(const std::string &nick)
{
    if (nick.empty() || nick.size() > 30 || g_ascii_isdigit(nick[0]) || nick[0] == '-')
        return false;
    for (char c : nick) {
        if (!g_ascii_isalnum(c) && !strchr("-[]\\`^{}|_", c))
            return false;
    }
    return true;
}

// 2 to 32 bytes, starting with '#', with no space, control byte, comma or bell, and valid UTF-8.
// Bytes above 127 pass the loop as unsigned.
bool room_name_is_valid(const std::string &name)
{
    if (name.size() < 2 || name.size() > 32 || name[0] != '#')
        return false;
    for (unsigned char c : name) {
        if (c <= ' ' || c == ',' || c == 7)
            return false;
    }
    return g_utf8_validate(name.c_str(), name.size(), nullptr);
}

int64_t now_seconds()
{
    return g_get_real_time() / G_USEC_PER_SEC;
}

// Always UTC, as in ctime's layout without the newline.
std::string format_date(int64_t t)
{
    time_t tt = static_cast<time_t>(t);
    struct tm tmv;
    gmtime_r(&tt, &tmv);
    char buf[64];
    strftime(buf, sizeof buf, "%a %b %d %H:%M:%S %Y", &tmv);
    return buf;
}

// Any casing finds the user, since the key is folded.
User *net_find_user(Network &net, const std::string &nick)
{
    auto it = net.users.find(irc_fold(nick));
    return it == net.users.end() ? nullptr : it->second.get();
}

Room *net_find_room(Network &net, const std::string &name)
{
    auto it = net.rooms.find(irc_fold(name));
    // The pointer lasts only until that room is erased from net.rooms.
    return it == net.rooms.end() ? nullptr : &it->second;
}

std::string user_prefix(const User &u)
{
    return u.nick + "!" + u.user + "@" + u.host;
}

std::string user_hostmask(const User &u)
{
    return user_prefix(u);
}

// A socket user gets the line plus CRLF, tagged with @time when server-time was negotiated and the
// line carries no tags yet. A closed or closing connection drops it. A scripted user keeps only
// the newest inbox_limit lines, and keeps none at 0. Services get nothing.
void net_send(Network &net, User &to, const std::string &line)
{
    switch (to.kind) {
    case UserKind::Socket:
        if (to.conn && !to.conn->closed && !to.conn->closing) {
            if (to.caps.count("server-time") && line[0] != '@')
                to.conn->outq += "@time=" + server_time_now() + " ";
            to.conn->outq += line;
            to.conn->outq += "\r\n";
            io_flush(net, *to.conn);
        }
        break;
    case UserKind::Scripted:
        if (to.inbox_limit > 0) {
            to.inbox.push_back(line);
            while (to.inbox.size() > to.inbox_limit)
                to.inbox.pop_front();
        }
        break;
    case UserKind::Service:
        break;
    }
}

void net_numeric(Network &net, User &to, const char *code, const std::string &text)
{
    // Before a nick is set, numerics are addressed to "*".
    std::string target = to.nick.empty() ? "*" : to.nick;
    net_send(net, to, ":" + net.opts.server_name + " " + code + " " + target + " " + text);
}

void net_notice_from(Network &net, const std::string &from_nick, User &to, const std::string &text)
{
    User *from = net_find_user(net, from_nick);
    // A sender not online gets a made-up nick!services@ prefix.
    std::string prefix = from ? user_prefix(*from) : from_nick + "!services@" + SERVICES_HOST;
    net_send(net, to, ":" + prefix + " NOTICE " + to.nick + " :" + text);
}

void net_room_broadcast(Network &net, Room &room, const std::string &line, const User *except)
{
    for (auto &m : room.members) {
        // Members whose user is gone from net.users are skipped.
        User *u = net_find_user(net, m.first);
        if (u && u != except)
            net_send(net, *u, line);
    }
}

// Every user who shares a room with u hears the line once.
void net_common_broadcast(Network &net, User &u, const std::string &line, bool include_self)
{
    // told makes each user hear the line once across all shared rooms. Seeding it with u leaves u
    // out.
    std::set<User *> told;
    if (!include_self)
        told.insert(&u);
    for (const std::string &r : u.rooms) {
        Room *room = net_find_room(net, r);
        if (!room)
            continue;
        for (auto &m : room->members) {
            User *other = net_find_user(net, m.first);
            if (other && told.insert(other).second)
                net_send(net, *other, line);
        }
    }
    if (include_self && told.insert(&u).second)
        net_send(net, u, line);
}

Room &net_room_create(Network &net, const std::string &name)
{
    // operator[] makes an empty room on a miss, and an empty name marks it as new. A new room gets
    // +nt, plus r when registered. An existing room comes back unchanged.
    Room &room = net.rooms[irc_fold(name)];
    if (room.name.empty()) {
        room.name = name;
        room.created = now_seconds();
        room.flags = "nt";
        if (net.registrations.count(irc_fold(name)))
            room.flags += "r";
    }
    return room;
}

void net_room_remove_member(Network &net, Room &room, const std::string &folded_nick)
{
    room.members.erase(folded_nick);
    if (User *u = net_find_user(net, folded_nick))
        u->rooms.erase(irc_fold(room.name));
    // An emptied room that is not permanent is erased, so the caller's room reference must not be
    // used after this call.
    if (room.members.empty() && !room.permanent)
        net.rooms.erase(irc_fold(room.name));
}

int rank_level(const std::string &ranks)
{
    // The level is the highest letter held. For example, "vo" gives 3, and "" gives 0.
    static const char order[] = "vhoaq";
    int level = 0;
    for (int i = 0; order[i]; i++) {
        if (ranks.find(order[i]) != std::string::npos)
            level = i + 1;
    }
    return level;
}

int member_level(const Room &room, const User &u)
{
    auto it = room.members.find(irc_fold(u.nick));
    return it == room.members.end() ? 0 : rank_level(it->second.ranks);
}

bool net_is_banned(Network &net, const Room &room, const User &u)
{
    std::string mask = user_hostmask(u);
    auto matches = [&](const BanMask &b) { return irc_mask_match(b.mask, mask); };
    // Exceptions win over bans. The account check below is reached only when no plain ban matched,
    // so it exempts from smart bans alone.
    if (std::any_of(room.excepts.begin(), room.excepts.end(), matches))
        return false;
    if (std::any_of(room.bans.begin(), room.bans.end(), matches))
        return true;
    auto reg = net.registrations.find(irc_fold(room.name));
    if (reg == net.registrations.end())
        return false;
    // Whoever holds permanent access in the room is above its bans, as with any ChanServ.
    const RoomRegistration &r = reg->second;
    if (!u.identified_as.empty() &&
        (u.identified_as == r.founder || r.access.count(u.identified_as)))
        return false;
    int64_t now = now_seconds();
    for (const SmartBan &b : reg->second.smartbans) {
        // A smart ban with expires_at 0 never expires.
        if ((b.expires_at == 0 || b.expires_at > now) && irc_mask_match(b.mask, mask))
            return true;
    }
    return false;
}

std::shared_ptr<User> net_add_user(Network &net, const std::string &nick, UserKind kind)
{
    auto u = std::make_shared<User>();
    u->nick = nick;
    u->kind = kind;
    u->signon = u->last_active = now_seconds();
    // Socket users wait for registration to finish. Every other kind counts as registered at once,
    // which also notifies watchers.
    if (kind == UserKind::Scripted)
        u->inbox_limit = net.opts.scripted_inbox;
    if (kind != UserKind::Socket)
        u->registered = true;
    net.users[irc_fold(nick)] = u;
    if (u->registered)
        net_user_registered(net, *u);
    return u;
}

void net_user_registered(Network &net, User &u)
{
    u.registered = true;
    // The peak counts every entry in net.users, unregistered socket users included. notify_all
    // wakes whatever waits on net.changed.
    net.max_users_seen = std::max(net.max_users_seen, net.users.size());
    watch_notify(net, u, true);
    net.changed.notify_all();
}

void net_rename_user(Network &net, User &u, const std::string &new_nick)
{
    std::string old_fold = irc_fold(u.nick), new_fold = irc_fold(new_nick);
    // holder keeps the user alive while its map entry is erased and put back under the new key.
    auto holder = net.users[old_fold];
    // Watchers see the old nick go offline and then the new one come online.
    if (u.registered)
        watch_notify(net, u, false);
    net.users.erase(old_fold);
    for (const std::string &r : u.rooms) {
        Room *room = net_find_room(net, r);
        if (!room)
            continue;
        auto m = room->members.find(old_fold);
        if (m != room->members.end()) {
            // Membership moves to the new key with its ranks kept. u.rooms holds folded room
            // names, so it needs no change.
            RoomMember member = m->second;
            room->members.erase(m);
            room->members[new_fold] = member;
        }
    }
    u.nick = new_nick;
    net.users[new_fold] = holder;
    if (u.registered)
        watch_notify(net, u, true);
}

void net_remove_user(Network &net, User &u, const std::string &quit_reason)
{
    std::string fold = irc_fold(u.nick);
    // holder keeps u alive to the end of the function. No QUIT is sent for a user who never
    // registered.
    auto holder = net.users.count(fold) ? net.users[fold] : nullptr;
    if (u.registered && holder)
        net_common_broadcast(net, u, ":" + user_prefix(u) + " QUIT :" + quit_reason, false);
    // Copies are iterated, because removing members and watches changes u.rooms and u.watch.
    std::set<std::string> rooms = u.rooms;
    for (const std::string &r : rooms) {
        if (Room *room = net_find_room(net, r))
            net_room_remove_member(net, *room, fold);
    }
    std::set<std::string> watched = u.watch;
    for (const std::string &w : watched)
        watch_remove(net, u, w);
    // The map entry is erased only when it holds this very user.
    if (holder && holder.get() == &u) {
        net.users.erase(fold);
        if (u.registered)
            watch_notify(net, u, false);
    }
    net.changed.notify_all();
}

} // namespace testnet
