// MODE: room ranks (q a o h v), room settings, ban lists and user modes.
//
// Who may change what: chat owners (q) give and take q and a; operators and up (o, a, q)
// give o and h and change the room settings; half-operators give v, set bans and are told
// 974 when they try a setting; everybody else gets 482. r, A, O and z belong to the server
// (468). Services and the scripting API act without these checks.
#include "commands.h"

#include <algorithm>

namespace testnet
{

namespace
{

// The classes decide how many parameters a letter takes and who may change it.
enum class Kind { Rank, List, Key, Limit, Param, Flag, ServerFlag, Unknown };

Kind kind_of(char c)
{
    if (strchr("qaohv", c))
        return Kind::Rank;
    if (strchr("beI", c))
        return Kind::List;
    if (c == 'k' || c == 'L')
        return Kind::Key; // a parameter both ways; removal echoes the old value
    if (c == 'l')
        return Kind::Limit;
    if (c == 'j' || c == 'f')
        return Kind::Param;
    if (strchr("rAOz", c))
        return Kind::ServerFlag;
    if (strchr("cimnpstuCGKMNQRSTVXYZ", c))
        return Kind::Flag;
    return Kind::Unknown;
}

// One change already made to the room, kept for the echo; param is empty for plain flags.
struct Change {
    bool add;
    char letter;
    std::string param;
};

// Sets or clears one letter of a set of letters; false when it was already so.
bool toggle_letter(std::string &letters, char c, bool add)
{
    // For example, with letters "nt", adding 'n' finds it already there and returns false without
    // changing anything.
    size_t at = letters.find(c);
    if (add == (at != std::string::npos))
        return false;
    if (add)
        letters += c;
    else
        letters.erase(at, 1);
    return true;
}

// "+ov-k bob carl key": letters grouped by sign, then the parameters in order.
std::string format_changes(const std::vector<Change> &changes)
{
    // sign starts at 0, so the first change always writes its '+' or '-'. For example, +o bob, +v
    // carl, -k key gives "+ov-k bob carl key".
    std::string letters, params;
    int sign = 0;
    for (const Change &ch : changes) {
        if (sign != (ch.add ? 1 : -1)) {
            sign = ch.add ? 1 : -1;
            letters += ch.add ? '+' : '-';
        }
        letters += ch.letter;
        // Flags add no parameter, so the parameter list keeps no gaps.
        if (!ch.param.empty())
            params += " " + ch.param;
    }
    return letters + params;
}

// Carries out one MODE line against one room. Each accepted change is applied to the room at once
// and recorded in changes for the single echo line. With setter null, every check passes and no
// numeric is sent.
struct ModeRun {
    Network &net;
    User *setter; // null: acting as a service or the server
    Room &room;
    std::vector<Change> changes;
    // Keyed by numeric code. Three refused +o in one line send a single 482.
    std::set<std::string> told; // each refusal once per line

    void refuse(const char *code, const std::string &text)
    {
        if (setter && told.insert(code).second)
            net_numeric(net, *setter, code, text);
    }

    // 99 is above every rank level, since q is 5.
    int level() const { return setter ? member_level(room, *setter) : 99; }

    // Level 3 is o (rank_level ranks v=1 h=2 o=3 a=4 q=5). A half-operator (2) gets 974, and
    // anyone lower gets 482.
    bool may_set_setting(char c)
    {
        if (level() >= 3)
            return true;
        if (level() == 2)
            refuse("974", std::string(1, c) + " :Your access level is too low to change mode " +
                              std::string(1, c));
        else
            refuse("482", room.name + " :You're not channel operator");
        return false;
    }

    std::vector<BanMask> &list_of(char c)
    {
        // Any letter other than b or e selects the invite list (I).
        return c == 'b' ? room.bans : c == 'e' ? room.excepts : room.invex;
    }

    // The target must be in the room now. q and a need level 5, v needs 2, and o and h need 3.
    // Taking a rank from someone also needs the setter's level to be at least theirs, unless
    // members drop their own ranks. For example, an operator (3) removing o from an admin (4) gets
    // 482.
    void rank(bool add, char c, const std::string &nick)
    {
        User *target = net_find_user(net, nick);
        auto m = target ? room.members.find(irc_fold(target->nick)) : room.members.end();
        // An unknown nick and a nick not in the room both give 441.
        if (m == room.members.end()) {
            refuse("441", nick + " " + room.name + " :They aren't on that channel");
            return;
        }
        int needed = (c == 'q' || c == 'a') ? 5 : (c == 'v') ? 2 : 3;
        bool self_removal = !add && target == setter;
        if (!self_removal &&
            (level() < needed || (!add && rank_level(m->second.ranks) > level()))) {
            if (needed == 5)
                refuse("499", room.name + " :You're not a channel owner");
            else
                refuse("482", room.name + " :You're not channel operator");
            return;
        }
        std::string &ranks = m->second.ranks;
        bool has = ranks.find(c) != std::string::npos;
        // Nothing is recorded when the rank is already so, so the echo leaves it out.
        if (add == has)
            return;
        if (add)
            ranks += c;
        else
            ranks.erase(ranks.find(c), 1);
        changes.push_back({add, c, target->nick});
    }

    void list(bool add, char c, std::string mask)
    {
        // Bans need half-operator (2); exceptions and invites need operator (3).
        if (level() < (c == 'b' ? 2 : 3)) {
            refuse("482", room.name + " :You're not channel operator");
            return;
        }
        // Masks are completed. "bob" becomes "bob!*@*", "bob@host" becomes "*!bob@host", and
        // "bob!x" becomes "bob!x@*".
        if (mask.find('!') == std::string::npos && mask.find('@') == std::string::npos)
            mask += "!*@*";
        else if (mask.find('!') == std::string::npos)
            mask = "*!" + mask;
        else if (mask.find('@') == std::string::npos)
            mask += "@*";
        std::vector<BanMask> &entries = list_of(c);
        // Duplicates are compared ignoring ASCII case, so adding the same mask in other case
        // changes nothing.
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const BanMask &b) { return irc_equal(b.mask, mask); });
        if (add == (it != entries.end()))
            return;
        if (add)
            entries.push_back({mask, setter ? setter->nick : CHANSERV, now_seconds()});
        else
            entries.erase(it);
        changes.push_back({add, c, mask});
    }

    void show_list(char c)
    {
        // Runs by services or the server get no listing. The end line carries the ban-list text
        // for all three lists.
        if (!setter)
            return;
        const char *item = c == 'b' ? "367" : c == 'e' ? "348" : "346";
        const char *end = c == 'b' ? "368" : c == 'e' ? "349" : "347";
        for (const BanMask &b : list_of(c))
            net_numeric(net, *setter, item,
                        room.name + " " + b.mask + " " + b.setter + " " + std::to_string(b.set_at));
        net_numeric(net, *setter, end, room.name + " :End of Channel Ban List");
    }

    void param(bool add, char c, const std::string &value)
    {
        if (!may_set_setting(c))
            return;
        auto it = room.params.find(c);
        if (!add) {
            if (it == room.params.end())
                return;
            // Removing k or L echoes the old value. Removing l, j or f echoes no parameter.
            changes.push_back({false, c, kind_of(c) == Kind::Key ? it->second : ""});
            room.params.erase(it);
            return;
        }
        // An empty value or one with a comma is dropped with no reply.
        if (value.empty() || value.find(',') != std::string::npos)
            return;
        // The limit must read as a positive number; "abc" reads as 0 and is dropped.
        if (c == 'l' && std::strtol(value.c_str(), nullptr, 10) <= 0)
            return;
        // The link target must be a valid room name other than this room.
        if (c == 'L' && (!room_name_is_valid(value) || irc_equal(value, room.name)))
            return;
        // At most 32 bytes are stored, and the echo carries the stored value.
        room.params[c] = value.substr(0, 32);
        changes.push_back({true, c, room.params[c]});
    }

    void flag(bool add, char c)
    {
        if (!may_set_setting(c))
            return;
        if (!toggle_letter(room.flags, c, add))
            return;
        changes.push_back({add, c, ""});
    }

    void run(const std::vector<std::string> &args)
    {
        bool add = true;
        // Parameters are taken left to right from args[1], and each sign holds until the next
        // sign.
        size_t next = 1, taken = 0;
        auto take = [&]() -> std::string { return next < args.size() ? args[next++] : ""; };
        for (char c : args[0]) {
            if (c == '+' || c == '-') {
                add = c == '+';
                continue;
            }
            // At most 12 letters count per line; signs are not counted, and later letters are
            // ignored.
            if (taken++ >= 12)
                break;
            switch (kind_of(c)) {
            case Kind::Rank: {
                std::string nick = take();
                // A rank letter with no nick left is skipped.
                if (!nick.empty())
                    rank(add, c, nick);
                break;
            }
            case Kind::List: {
                std::string mask = take();
                if (mask.empty())
                    show_list(c);
                else
                    list(add, c, mask);
                break;
            }
            case Kind::Key:
                param(add, c, take());
                break;
            case Kind::Limit:
            case Kind::Param:
                // l, j and f take a parameter only when set, so "-l" leaves the next parameter for
                // the following letter. k and L take one both ways.
                param(add, c, add ? take() : "");
                break;
            case Kind::Flag:
                flag(add, c);
                break;
            case Kind::ServerFlag:
                if (setter)
                    refuse("468", room.name + " :Only servers can change that mode");
                else
                    flag(add, c);
                break;
            case Kind::Unknown:
                // Unlike refusals, each unknown letter gets its own 472.
                if (setter)
                    net_numeric(net, *setter, "472",
                                std::string(1, c) + " :is unknown mode char to me");
                break;
            }
        }
    }

    std::string echo() const { return format_changes(changes); }
};

std::string mode_summary(const Room &room, bool show_key)
{
    // Flags first, then each parameter letter in the order room.params iterates. The key shows as
    // "*" unless show_key is set. For example, flags "nt" with k=secret and l=10 gives "+ntkl *
    // 10" to a non-member.
    std::string letters = "+" + room.flags, params;
    for (auto &p : room.params) {
        letters += p.first;
        params += " " + ((p.first == 'k' && !show_key) ? std::string("*") : p.second);
    }
    return letters + params;
}

void user_modes(Network &net, User &u, const Message &m)
{
    // Only your own modes. With no mode string the reply is 221 with the current modes.
    if (!irc_equal(m.arg(0), u.nick)) {
        net_numeric(net, u, "502", ":Cant change mode for other users");
        return;
    }
    if (m.params.size() < 2) {
        net_numeric(net, u, "221", "+" + u.umodes);
        return;
    }
    bool add = true;
    std::vector<Change> changes;
    for (char c : m.arg(1)) {
        if (c == '+' || c == '-')
            add = c == '+';
        else if (g_ascii_isalpha(c) && c != 'o' && c != 'r' && toggle_letter(u.umodes, c, add))
            changes.push_back({add, c, ""}); // operator and registered are the server's to give
    }
    std::string echo = format_changes(changes);
    if (!echo.empty())
        net_send(net, u, ":" + u.nick + " MODE " + u.nick + " :" + echo);
}

} // namespace

// Changes with no permission checks and no numerics, announced under the given prefix. Nothing is
// sent when nothing changed.
void apply_room_modes_as(Network &net, const std::string &setter_prefix, Room &room,
                         const std::vector<std::string> &args)
{
    if (args.empty())
        return;
    ModeRun run{net, nullptr, room, {}, {}};
    run.run(args);
    if (!run.changes.empty())
        net_room_broadcast(net, room, ":" + setter_prefix + " MODE " + room.name + " " + run.echo(),
                           nullptr);
}

void cmd_mode(Network &net, User &u, const Message &m)
{
    // An empty target reads as '\0' here and goes to user modes.
    if (m.arg(0)[0] != '#') {
        user_modes(net, u, m);
        return;
    }
    Room *room = net_find_room(net, m.arg(0));
    if (!room) {
        net_numeric(net, u, "403", m.arg(0) + " :No such channel");
        return;
    }
    if (m.params.size() < 2) {
        // The key is shown only to members of the room.
        bool member = room->members.count(irc_fold(u.nick)) > 0;
        net_numeric(net, u, "324", room->name + " " + mode_summary(*room, member));
        net_numeric(net, u, "329", room->name + " " + std::to_string(room->created));
        return;
    }
    std::vector<std::string> args(m.params.begin() + 1, m.params.end());
    // A service runs as setter null, so its changes skip every check.
    ModeRun run{net, u.kind == UserKind::Service ? nullptr : &u, *room, {}, {}};
    run.run(args);
    // Broadcast with no exception, so the setter sees its own echo.
    if (!run.changes.empty())
        net_room_broadcast(
            net, *room, ":" + user_prefix(u) + " MODE " + room->name + " " + run.echo(), nullptr);
}

} // namespace testnet
