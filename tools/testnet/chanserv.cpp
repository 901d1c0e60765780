// ChanServ: room registration, the access lists (SOP, AOP, HOP, VOP) and SMARTBAN.
//
// The Quillwave client reads these notices by word position: word 3 of a MATCH line is the
// hostmask, word 6 the nick the ban was meant for, a parenthesised group the expiry, and so
// on. Every reply is therefore one format below; change a word and the client misreads it.
#include "commands.h"

#include <algorithm>

namespace testnet
{

namespace
{

// %s are filled in order. Private replies first, then the announcements to a room.
constexpr const char *SB_ADD_ACCESS =
    "SMARTBAN: ADD: Access denied: %s needs permanent half-operator access.";
constexpr const char *SB_ADD_OFFLINE = "SMARTBAN: ADD: Cannot add ban to %s - chatter is offline.";
constexpr const char *SB_ADD_DUPLICATE = "SMARTBAN: Mask %s already banned in %s";
constexpr const char *SB_ADD_DONE = "SMARTBAN: ADD: %s added to the %s ban list.";
constexpr const char *SB_DEL_ACCESS = "SMARTBAN: DEL: Access denied";
constexpr const char *SB_DEL_MISSING = "SMARTBAN: DEL: No ban %s in %s";
constexpr const char *SB_DEL_DONE = "SMARTBAN: DEL: Ban %s removed from %s";
constexpr const char *SB_CLEAR_ACCESS = "SMARTBAN: CLEAR: Access denied";
constexpr const char *SB_CLEAR_DONE = "SMARTBAN: CLEAR: Removed %s bans from %s";
constexpr const char *SB_LIST_TEMPORARY = "SMARTBAN: LIST: Channel %s is not registered";
constexpr const char *SB_LIST_ACCESS = "SMARTBAN: LIST: Access denied in %s";
constexpr const char *SB_LIST_START = "SMARTBAN: LIST: Start of %s ban list";
constexpr const char *SB_LIST_ROW = "SMARTBAN: HAS: %s intended for %s expires: (%s) - set by %s "
                                    "- on (%s) - ban reason: %s";
constexpr const char *SB_LIST_END = "SMARTBAN: LIST: END of %s ban list";
constexpr const char *SB_CHECK_TEMPORARY = "SMARTBAN: CHECKME: Channel %s is not registered";
constexpr const char *SB_CHECK_START = "SMARTBAN: CHECKME: Start of bans in %s matching you";
constexpr const char *SB_CHECK_MATCH = "SMARTBAN: MATCH: %s intended for %s expires in (%s) - set "
                                       "by %s on (%s) - ban reason: %s";
// REGMATCH lines report plain bans from the room's own ban list rather than SmartBans, so only the
// mask is known.
constexpr const char *SB_CHECK_REGMATCH = "SMARTBAN: REGMATCH: Registered ban %s matches you";
constexpr const char *SB_CHECK_END = "SMARTBAN: CHECKME: End of bans in %s matching you";
constexpr const char *SB_CLEARME_TEMPORARY = "SMARTBAN: CLEARME: Channel %s is not registered";
constexpr const char *SB_CLEARME_ACCESS = "SMARTBAN: CLEARME: Access denied in %s";
constexpr const char *SB_CLEARME_ALL =
    "SMARTBAN: CLEARME: All bans in %s matching you were removed";
constexpr const char *SB_CLEARME_SOME =
    "SMARTBAN: CLEARME: Some bans in %s matching you could not be removed";
// Used by cs_smartban for an unknown subcommand or missing room, and by sb_add when the mask word
// is missing.
constexpr const char *SB_SYNTAX = "Syntax: SMARTBAN ADD|DEL|CLEAR|LIST|CHECKME|CLEARME #room ...";
constexpr const char *ACCESS_DENIED = "ACCESS: Access denied for %s";
constexpr const char *ACCESS_START = "Access list for %s:";
// Filled by send_access_list with a 1-based position, the level name and a nick.
constexpr const char *ACCESS_ROW = "ACCESS_LIST: %s %s %s";
constexpr const char *ACCESS_END = "End of access list.";
// The client takes every "DO_XOP: ADD:" reply for a refusal of access, so only that one
// carries the prefix.
constexpr const char *XOP_ADD_ACCESS = "DO_XOP: ADD: Access denied";
constexpr const char *XOP_ADD_UNREGISTERED = "%s isn't registered.";
constexpr const char *XOP_ADD_DONE = "%s added to %s %s list.";
constexpr const char *XOP_DEL_ACCESS = "DO_XOP: DEL: Access denied";
constexpr const char *XOP_DEL_MISSING = "DO_XOP: DEL: %s not found on %s %s list.";
constexpr const char *XOP_DEL_DONE = "DO_XOP: DEL: %s deleted from %s %s list.";
constexpr const char *REG_DONE = "Channel %s registered under your nickname: %s";
constexpr const char *REG_REFUSED = "You must be identified and an operator of %s to register it.";
constexpr const char *REG_EXISTS = "Channel %s is already registered!";

// These go to every member of the room as a NOTICE from ChanServ, through announce.
constexpr const char *ANN_ADD = "SMARTBAN: ADD: %s added ban %s intended for %s - expires: (%s) - "
                                "ban reason: %s";
constexpr const char *ANN_REMOVED = "SMARTBAN: BAN_REMOVED: %s removed ban %s for %s - set by %s "
                                    "on (%s) - ban reason: %s";
constexpr const char *ANN_EXPIRED = "SMARTBAN: EXPIRED: Ban %s intended for %s has expired - set "
                                    "by %s on (%s) - ban reason: %s";
constexpr const char *ANN_CLEARED = "SMARTBAN: CLEARED: %s cleared %s bans";
constexpr const char *ANN_CLEARME = "SMARTBAN: BAN_CLEARME: %s removed ban %s intended for %s "
                                    "because it also matched them - ban reason: %s";

// The default SmartBan length and the longest a half-operator may set.
constexpr int64_t DAY = 86400;

// Replaces each %s with the next argument in order; once the arguments run out, a further %s is
// copied as it stands, and surplus arguments are dropped. No other % sequence is special, so
// fill("%s added", {"x"}) gives "x added".
std::string fill(const char *format, std::initializer_list<std::string> args)
{
    std::string out;
    auto arg = args.begin();
    for (const char *p = format; *p; p++) {
        if (p[0] == '%' && p[1] == 's' && arg != args.end()) {
            out += *arg++;
            p++;
        } else {
            out += *p;
        }
    }
    return out;
}

void reply(Network &net, User &u, const std::string &text)
{
    net_notice_from(net, CHANSERV, u, text);
}

// Sends a room-wide NOTICE with ChanServ's prefix and the room's stored name; nothing is sent if
// the room or ChanServ cannot be found.
void announce(Network &net, const std::string &room_name, const std::string &text)
{
    Room *room = net_find_room(net, room_name);
    User *cs = net_find_user(net, CHANSERV);
    if (room && cs)
        net_room_broadcast(net, *room,
                           ":" + user_prefix(*cs) + " NOTICE " + room->name + " :" + text, nullptr);
}

const char *level_name(AccessLevel l)
{
    switch (l) {
    case AccessLevel::Founder:
        return "FOUNDER";
    case AccessLevel::SOP:
        return "SOP";
    case AccessLevel::AOP:
        return "AOP";
    case AccessLevel::HOP:
        return "HOP";
    case AccessLevel::VOP:
        return "VOP";
    case AccessLevel::None:
        break;
    }
    return "NONE";
}

// The level's integer value indexes the string, so the letters must follow the order of the
// AccessLevel values; index 0 yields a space.
char level_rank(AccessLevel l)
{
    static const char ranks[] = " vhoaq";
    return ranks[static_cast<int>(l)];
}

// An empty account never has access, even against a registration with an empty founder; the
// founder outranks any access entry, and accounts absent from the map get None.
AccessLevel account_level(const RoomRegistration &reg, const std::string &account)
{
    if (account.empty())
        return AccessLevel::None;
    if (account == reg.founder)
        return AccessLevel::Founder;
    auto it = reg.access.find(account);
    return it == reg.access.end() ? AccessLevel::None : it->second;
}

AccessLevel level_of(const RoomRegistration *reg, const User &u)
{
    return reg ? account_level(*reg, u.identified_as) : AccessLevel::None;
}

// Registrations are keyed by the folded room name, so lookup ignores case; the result points into
// net.registrations and is null for an unregistered room.
RoomRegistration *registration_of(Network &net, const std::string &room)
{
    auto it = net.registrations.find(irc_fold(room));
    return it == net.registrations.end() ? nullptr : &it->second;
}

// The time left, in its two largest units ("2 hours", "1 day 3 hours"); seconds only when
// less than a minute is left.
std::string expiry_text(int64_t expires_at, int64_t now)
{
    // Zero marks a ban that never expires.
    if (expires_at == 0)
        return "never";
    // A time already past counts as nothing left.
    int64_t left = std::max<int64_t>(0, expires_at - now);
    if (left < 60)
        return std::to_string(left) + (left == 1 ? " second" : " seconds");
    struct Unit {
        int64_t seconds;
        const char *name;
    } const units[] = {{DAY, "day"}, {3600, "hour"}, {60, "minute"}};
    std::string out;
    int shown = 0;
    // A unit with a zero count is skipped without using up one of the two places: 86700 seconds
    // prints "1 day 5 minutes", while 98400 seconds prints "1 day 3 hours" and drops the 20
    // minutes.
    for (const Unit &unit : units) {
        int64_t n = left / unit.seconds;
        if (n == 0 || shown == 2)
            continue;
        left -= n * unit.seconds;
        out += (out.empty() ? "" : " ") + std::to_string(n) + " " + unit.name + (n > 1 ? "s" : "");
        shown++;
    }
    return out;
}

// "0" is forever; otherwise a number of minutes, hours or days ("30m", "12h", "7d").
bool parse_duration(const std::string &code, int64_t *seconds)
{
    // Only the exact string "0" means forever; "00" or "0m" fall through and are refused because
    // the count must be positive.
    if (code == "0") {
        *seconds = 0;
        return true;
    }
    char *end = nullptr;
    long n = std::strtol(code.c_str(), &end, 10);
    // Exactly one character must follow the digits: "12" (none), "12hx" (two) and "-5m" (not
    // positive) are all refused.
    if (n <= 0 || !end || end[0] == '\0' || end[1] != '\0')
        return false;
    // Any suffix but m, h or d is refused; the count is then capped at 3650 days' worth, so "30m"
    // gives 1800 seconds and "5000d" gives 3650 days.
    int64_t unit = *end == 'm' ? 60 : *end == 'h' ? 3600 : *end == 'd' ? DAY : 0;
    if (unit == 0)
        return false;
    *seconds = std::min<int64_t>(n, 3650 * DAY / unit) * unit;
    return true;
}

// Sets "+" and level_rank's letter on the user as ChanServ, only for a level other than None, when
// ChanServ exists and the user is a member (members are keyed by folded nick).
void give_rank(Network &net, Room &room, User &u, AccessLevel level)
{
    User *cs = net_find_user(net, CHANSERV);
    if (level == AccessLevel::None || !cs || !room.members.count(irc_fold(u.nick)))
        return;
    apply_room_modes_as(net, user_prefix(*cs), room,
                        {std::string("+") + level_rank(level), u.nick});
}

// Words: w[3] a nick or mask, w[4] the optional nick the ban is meant for, w[5] an optional
// duration, then the reason. Half-operator access or more on a registered room is needed.
void sb_add(Network &net, User &u, RoomRegistration *reg, const std::string &room,
            const std::vector<std::string> &w)
{
    AccessLevel mine = level_of(reg, u);
    if (!reg || mine < AccessLevel::HOP) {
        reply(net, u, fill(SB_ADD_ACCESS, {room}));
        return;
    }
    if (w.size() < 4) {
        reply(net, u, SB_SYNTAX);
        return;
    }
    std::string mask = w[3];
    // A bare nick becomes *!*@ plus that online user's host; a user@host without ! gets *! in
    // front, so "u@h" becomes "*!u@h".
    if (mask.find_first_of("!@") == std::string::npos) {
        User *target = net_find_user(net, mask);
        if (!target || !target->registered) {
            reply(net, u, fill(SB_ADD_OFFLINE, {room}));
            return;
        }
        mask = "*!*@" + target->host;
    } else if (mask.find('!') == std::string::npos) {
        mask = "*!" + mask;
    }
    // Duplicates are found by case-insensitive comparison against the expanded mask.
    for (const SmartBan &b : reg->smartbans) {
        if (irc_equal(b.mask, mask)) {
            reply(net, u, fill(SB_ADD_DUPLICATE, {mask, room}));
            return;
        }
    }
    SmartBan ban;
    ban.mask = mask;
    // Without w[4], the word as typed, before expansion, is recorded as the ban's target.
    ban.ban_for = w.size() > 4 ? w[4] : w[3];
    ban.setter = u.nick;
    ban.setter_level = mine;
    ban.set_at = now_seconds();
    // If w[5] is not a valid duration it stays part of the reason and the day default holds: "ADD
    // #r bob bob 2h spam" gives 7200 seconds and reason "spam", while "ADD #r bob bob spam" gives
    // a day and the same reason.
    size_t reason_from = 5;
    int64_t duration = DAY;
    if (w.size() > 5 && parse_duration(w[5], &duration))
        reason_from = 6;
    // A forever ban (duration 0) is also cut to a day for them.
    if (mine == AccessLevel::HOP && (duration == 0 || duration > DAY))
        duration = DAY; // half-operators ban for a day at most
    // expires_at 0 keeps the never-expiring meaning that expiry_text and chanserv_expire_bans rely
    // on.
    ban.expires_at = duration == 0 ? 0 : ban.set_at + duration;
    if (w.size() > reason_from)
        ban.reason = join_words(w, reason_from);
    reg->smartbans.push_back(ban);
    reply(net, u, fill(SB_ADD_DONE, {mask, room}));
    announce(net, room,
             fill(ANN_ADD, {u.nick, mask, ban.ban_for, expiry_text(ban.expires_at, ban.set_at),
                            ban.reason}));
    Room *r = net_find_room(net, room);
    User *cs = net_find_user(net, CHANSERV);
    if (!r || !cs)
        return;
    // Members are collected first and kicked afterwards, so the member map is not walked while
    // KICK lines are dispatched. Services are spared, and a member must both match the mask and be
    // reported banned by net_is_banned.
    std::vector<std::string> victims;
    for (auto &m : r->members) {
        User *member = net_find_user(net, m.first);
        if (member && member->kind != UserKind::Service &&
            irc_mask_match(mask, user_hostmask(*member)) && net_is_banned(net, *r, *member))
            victims.push_back(member->nick);
    }
    // The kick runs through dispatch_line as if ChanServ had sent it.
    for (const std::string &nick : victims)
        dispatch_line(net, *cs, "KICK " + r->name + " " + nick + " :SMARTBAN: " + ban.reason);
}

// Too few words also gets the access-denied reply. w[3] is compared as typed, without the
// nick-to-mask expansion sb_add does, so the stored mask must be given.
void sb_del(Network &net, User &u, RoomRegistration *reg, const std::string &room,
            const std::vector<std::string> &w)
{
    AccessLevel mine = level_of(reg, u);
    if (!reg || mine < AccessLevel::HOP || w.size() < 4) {
        reply(net, u, SB_DEL_ACCESS);
        return;
    }
    auto it = std::find_if(reg->smartbans.begin(), reg->smartbans.end(),
                           [&](const SmartBan &b) { return irc_equal(b.mask, w[3]); });
    if (it == reg->smartbans.end()) {
        reply(net, u, fill(SB_DEL_MISSING, {w[3], room}));
        return;
    }
    // A lower level cannot remove a ban set by a higher one; equal levels may remove each other's
    // bans.
    if (it->setter_level > mine) {
        reply(net, u, SB_DEL_ACCESS);
        return;
    }
    // Copied before the erase because the announcement still needs the removed ban's fields.
    SmartBan ban = *it;
    reg->smartbans.erase(it);
    reply(net, u, fill(SB_DEL_DONE, {ban.mask, room}));
    announce(net, room,
             fill(ANN_REMOVED, {u.nick, ban.mask, ban.ban_for, ban.setter, format_date(ban.set_at),
                                ban.reason}));
}

void sb_clear(Network &net, User &u, RoomRegistration *reg, const std::string &room)
{
    AccessLevel mine = level_of(reg, u);
    if (!reg || mine < AccessLevel::HOP) {
        reply(net, u, SB_CLEAR_ACCESS);
        return;
    }
    // Only bans whose setter_level is at or below the caller's go; the announcement says ALL when
    // none remain and SOME when bans set at a higher level survive.
    size_t before = reg->smartbans.size();
    reg->smartbans.erase(std::remove_if(reg->smartbans.begin(), reg->smartbans.end(),
                                        [&](const SmartBan &b) { return b.setter_level <= mine; }),
                         reg->smartbans.end());
    reply(net, u, fill(SB_CLEAR_DONE, {std::to_string(before - reg->smartbans.size()), room}));
    announce(net, room, fill(ANN_CLEARED, {u.nick, reg->smartbans.empty() ? "ALL" : "SOME"}));
}

// An unregistered room gets the "not registered" reply; listing needs at least VOP, and each
// expiry is shown relative to the moment of listing.
void sb_list(Network &net, User &u, RoomRegistration *reg, const std::string &room)
{
    if (!reg) {
        reply(net, u, fill(SB_LIST_TEMPORARY, {room}));
        return;
    }
    if (level_of(reg, u) < AccessLevel::VOP) {
        reply(net, u, fill(SB_LIST_ACCESS, {room}));
        return;
    }
    reply(net, u, fill(SB_LIST_START, {room}));
    for (const SmartBan &b : reg->smartbans)
        reply(net, u,
              fill(SB_LIST_ROW, {b.mask, b.ban_for, expiry_text(b.expires_at, now_seconds()),
                                 b.setter, format_date(b.set_at), b.reason}));
    reply(net, u, fill(SB_LIST_END, {room}));
}

// Needs no access level: anyone may see which SmartBans match their own hostmask. Matching plain
// bans on the room follow as REGMATCH lines.
void sb_checkme(Network &net, User &u, RoomRegistration *reg, const std::string &room)
{
    if (!reg) {
        reply(net, u, fill(SB_CHECK_TEMPORARY, {room}));
        return;
    }
    std::string me = user_hostmask(u);
    reply(net, u, fill(SB_CHECK_START, {room}));
    for (const SmartBan &b : reg->smartbans) {
        if (irc_mask_match(b.mask, me))
            reply(net, u,
                  fill(SB_CHECK_MATCH, {b.mask, b.ban_for, expiry_text(b.expires_at, now_seconds()),
                                        b.setter, format_date(b.set_at), b.reason}));
    }
    if (Room *r = net_find_room(net, room)) {
        for (const BanMask &b : r->bans) {
            if (irc_mask_match(b.mask, me))
                reply(net, u, fill(SB_CHECK_REGMATCH, {b.mask}));
        }
    }
    reply(net, u, fill(SB_CHECK_END, {room}));
}

// Needs half-operator access. The list is rebuilt: SmartBans not matching the caller stay,
// matching ones set at a higher level stay and turn the reply into SOME, and each other match is
// announced and dropped.
void sb_clearme(Network &net, User &u, RoomRegistration *reg, const std::string &room)
{
    if (!reg) {
        reply(net, u, fill(SB_CLEARME_TEMPORARY, {room}));
        return;
    }
    AccessLevel mine = level_of(reg, u);
    if (mine < AccessLevel::HOP) {
        reply(net, u, fill(SB_CLEARME_ACCESS, {room}));
        return;
    }
    std::string me = user_hostmask(u);
    bool kept = false;
    std::vector<SmartBan> remaining;
    for (const SmartBan &b : reg->smartbans) {
        if (!irc_mask_match(b.mask, me)) {
            remaining.push_back(b);
        } else if (b.setter_level > mine) {
            remaining.push_back(b);
            kept = true;
        } else {
            announce(net, room, fill(ANN_CLEARME, {u.nick, b.mask, b.ban_for, b.reason}));
        }
    }
    reg->smartbans = remaining;
    // Matching plain bans on the room are removed as well, with no level check.
    if (Room *r = net_find_room(net, room)) {
        auto &bans = r->bans;
        bans.erase(std::remove_if(bans.begin(), bans.end(),
                                  [&](const BanMask &b) { return irc_mask_match(b.mask, me); }),
                   bans.end());
    }
    reply(net, u, fill(kept ? SB_CLEARME_SOME : SB_CLEARME_ALL, {room}));
}

// Words: w[1] the subcommand, matched case-insensitively, and w[2] the room, which must start with
// #.
void cs_smartban(Network &net, User &u, const std::vector<std::string> &w)
{
    if (w.size() < 3 || w[2][0] != '#') {
        reply(net, u, SB_SYNTAX);
        return;
    }
    std::string sub = irc_fold(w[1]);
    const std::string &room = w[2];
    RoomRegistration *reg = registration_of(net, room);
    // Replies use the registered spelling of the room name when there is one, else the name as
    // typed.
    std::string shown = reg ? reg->name : room;
    if (sub == "add")
        sb_add(net, u, reg, shown, w);
    else if (sub == "del")
        sb_del(net, u, reg, shown, w);
    else if (sub == "clear")
        sb_clear(net, u, reg, shown);
    else if (sub == "list")
        sb_list(net, u, reg, shown);
    else if (sub == "checkme")
        sb_checkme(net, u, reg, shown);
    else if (sub == "clearme")
        sb_clearme(net, u, reg, shown);
    else
        reply(net, u, SB_SYNTAX);
}

// A level other than None keeps only entries at that level; None lists all. Rows show the
// account's current nick when net.accounts knows it, else the account key, highest level first;
// stable_sort keeps the map's order among equal levels.
void send_access_list(Network &net, User &u, RoomRegistration *reg, const std::string &room,
                      AccessLevel only)
{
    if (!reg || level_of(reg, u) < AccessLevel::VOP) {
        reply(net, u, fill(ACCESS_DENIED, {room}));
        return;
    }
    std::vector<std::pair<AccessLevel, std::string>> rows;
    for (auto &a : reg->access) {
        if (only == AccessLevel::None || a.second == only) {
            auto acc = net.accounts.find(a.first);
            rows.push_back({a.second, acc != net.accounts.end() ? acc->second.nick : a.first});
        }
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    reply(net, u, fill(ACCESS_START, {reg->name}));
    int n = 1;
    for (auto &row : rows)
        reply(net, u, fill(ACCESS_ROW, {std::to_string(n++), level_name(row.first), row.second}));
    reply(net, u, ACCESS_END);
}

// Words: w[0] the list command, w[1] the room, w[2] ADD, DEL or LIST, w[3] the nick, folded to
// form the account key.
void cs_xop(Network &net, User &u, AccessLevel level, const std::vector<std::string> &w)
{
    if (w.size() < 3) {
        reply(net, u, "Syntax: " + w[0] + " #room ADD|DEL|LIST [nick]");
        return;
    }
    RoomRegistration *reg = registration_of(net, w[1]);
    AccessLevel mine = level_of(reg, u);
    std::string sub = irc_fold(w[2]);
    std::string nick = w.size() > 3 ? w[3] : "";
    std::string account = irc_fold(nick);
    if (sub == "list") {
        send_access_list(net, u, reg, w[1], level);
        return;
    }
    if (sub == "add") {
        // Adding needs a level strictly above the list's and a target whose current level is below
        // the caller's, so nobody grants their own level or changes someone of equal or higher
        // rank. The target must be a registered account; an existing entry is overwritten, moving
        // it to this list.
        if (!reg || mine <= level || account_level(*reg, account) >= mine) {
            reply(net, u, XOP_ADD_ACCESS);
        } else if (!net.accounts.count(account)) {
            reply(net, u, fill(XOP_ADD_UNREGISTERED, {nick}));
        } else {
            reg->access[account] = level;
            reply(net, u, fill(XOP_ADD_DONE, {nick, reg->name, level_name(level)}));
            // Every online user identified to that account who is in the room gets the new mode at
            // once.
            for (auto &entry : net.users) {
                Room *room = net_find_room(net, reg->name);
                if (room && entry.second->identified_as == account)
                    give_rank(net, *room, *entry.second, level);
            }
        }
        return;
    }
    if (sub == "del") {
        bool self = account == u.identified_as;
        // Anyone on a registered room's list may remove themselves; removing someone else needs at
        // least AOP and a target below the caller. The entry must sit on this very list: DEL on
        // the HOP list leaves an AOP entry alone.
        if (!reg || (!self && (mine < AccessLevel::AOP || account_level(*reg, account) >= mine))) {
            reply(net, u, XOP_DEL_ACCESS);
        } else if (!reg->access.count(account) || reg->access[account] != level) {
            reply(net, u, fill(XOP_DEL_MISSING, {nick, reg->name, level_name(level)}));
        } else {
            reg->access.erase(account);
            reply(net, u, fill(XOP_DEL_DONE, {nick, reg->name, level_name(level)}));
        }
        return;
    }
    reply(net, u, "Syntax: " + w[0] + " #room ADD|DEL|LIST [nick]");
}

// The room must exist and the caller must be identified with a member_level of at least 3 there.
// The caller's account becomes founder, the room gains flag r and the caller gets the Founder
// mode.
void cs_register(Network &net, User &u, const std::vector<std::string> &w)
{
    Room *room = w.size() > 1 ? net_find_room(net, w[1]) : nullptr;
    if (!room || u.identified_as.empty() || member_level(*room, u) < 3) {
        reply(net, u, fill(REG_REFUSED, {w.size() > 1 ? w[1] : "#room"}));
        return;
    }
    std::string fold = irc_fold(room->name);
    if (net.registrations.count(fold)) {
        reply(net, u, fill(REG_EXISTS, {room->name}));
        return;
    }
    RoomRegistration &reg = net.registrations[fold];
    reg.name = room->name;
    reg.founder = u.identified_as;
    room->flags += "r";
    reply(net, u, fill(REG_DONE, {room->name, u.nick}));
    give_rank(net, *room, u, AccessLevel::Founder);
}

} // namespace

// Dispatches on the first word, case-insensitively. ACCESS needs LIST as its third word; anything
// else gets a syntax or unknown-command reply.
void chanserv_command(Network &net, User &u, const std::string &text)
{
    std::vector<std::string> w = split_words(text);
    std::string cmd = w.empty() ? "" : irc_fold(w[0]);
    if (cmd == "smartban")
        cs_smartban(net, u, w);
    else if (cmd == "access" && w.size() > 2 && irc_fold(w[2]) == "list")
        send_access_list(net, u, registration_of(net, w[1]), w[1], AccessLevel::None);
    else if (cmd == "access")
        reply(net, u, "Syntax: ACCESS #room LIST");
    else if (cmd == "sop")
        cs_xop(net, u, AccessLevel::SOP, w);
    else if (cmd == "aop")
        cs_xop(net, u, AccessLevel::AOP, w);
    else if (cmd == "hop")
        cs_xop(net, u, AccessLevel::HOP, w);
    else if (cmd == "vop")
        cs_xop(net, u, AccessLevel::VOP, w);
    else if (cmd == "register")
        cs_register(net, u, w);
    else if (cmd == "help")
        reply(net, u, "Commands: REGISTER SMARTBAN ACCESS SOP AOP HOP VOP");
    else
        reply(net, u,
              "Unknown command " + (w.empty() ? std::string() : w[0]) +
                  ".  \"/msg ChanServ HELP\" for help.");
}

// Sets the mode for the user's stored level on entering a registered room; unregistered rooms and
// unidentified users get nothing.
void chanserv_on_join(Network &net, User &u, Room &room)
{
    give_rank(net, room, u, level_of(registration_of(net, room.name), u));
}

// After identifying, each room the user is already in grants its mode as it would on a join.
void chanserv_on_identify(Network &net, User &u)
{
    for (const std::string &r : u.rooms) {
        if (Room *room = net_find_room(net, r))
            chanserv_on_join(net, u, *room);
    }
}

// Removes every SmartBan whose expiry has passed (0 never expires) from all registrations and
// announces each in its room. Expired bans are copied out first because the announcements still
// need their fields after the erase.
void chanserv_expire_bans(Network &net)
{
    int64_t now = now_seconds();
    for (auto &entry : net.registrations) {
        RoomRegistration &reg = entry.second;
        std::vector<SmartBan> expired;
        auto gone = [&](const SmartBan &b) { return b.expires_at != 0 && b.expires_at <= now; };
        std::copy_if(reg.smartbans.begin(), reg.smartbans.end(), std::back_inserter(expired), gone);
        if (expired.empty())
            continue;
        reg.smartbans.erase(std::remove_if(reg.smartbans.begin(), reg.smartbans.end(), gone),
                            reg.smartbans.end());
        for (const SmartBan &b : expired)
            announce(
                net, reg.name,
                fill(ANN_EXPIRED, {b.mask, b.ban_for, b.setter, format_date(b.set_at), b.reason}));
    }
}

} // namespace testnet
