/*
 * Holds account records and the list that owns them. It builds new records with the network's
 * defaults, keys them by nick@domain and looks them up without regard to ASCII case. Its add
 * helpers for servers, friends and chats skip a name already there under any ASCII case and put
 * new names at the front. Ignore entries go at the back, so they stay oldest first, and the ignore
 * check relies on that order when it learns new addresses for an ignored nick and drops the oldest
 * ones.
 */
#include "accounts/account.h"

#include "qw_config.h"

#include <algorithm>
#include <glib.h>
#include <string_view>

namespace
{

// Two missing values are equal, a missing and a present value are not, and two present values
// compare without ASCII case.
bool optional_ascii_equal(const std::optional<std::string> &a, const std::optional<std::string> &b)
{
    if (!a || !b)
        return !a && !b;
    return ascii_equal(*a, *b);
}

// Erases only the first element that matches and reports whether there was one, so duplicates
// after it stay.
template <typename List, typename Pred> bool remove_first(List &list, Pred pred)
{
    auto it = std::find_if(list.begin(), list.end(), pred);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

} // namespace

// Only domain and quit message are set here; every other field keeps the struct's own default.
std::unique_ptr<Account> account_new()
{
    auto acc = std::make_unique<Account>();
    acc->domain = QW_NETWORK_DOMAIN;
    acc->quitmsg = std::string("Quillwave Beta :: ") + QW_NETWORK_SITE;
    return acc;
}

// The lists are filled first, so each default goes through the duplicate check against the
// existing entries. Then the record is reset with the kept fields moved back in. Ignores and
// highlights are not kept, so highlights end with only the own-nick entry, which is built after
// nick is restored.
void account_apply_new_defaults(Account &acc)
{
    account_add_chat(acc, QW_DEFAULT_CHAT, true);
    account_add_friend(acc, QW_DEFAULT_FRIEND);
    account_add_server(acc, QW_DEFAULT_SERVER1);
    account_add_server(acc, QW_DEFAULT_SERVER2);

    // Everything but the name and the lists just filled goes back to its default.
    Account fresh;
    std::string nick = std::move(acc.nick);
    std::string domain = std::move(acc.domain);
    std::list<std::string> servers = std::move(acc.servers);
    std::list<Friend> friends = std::move(acc.friends);
    std::list<FavouriteChat> chats = std::move(acc.chats);
    std::optional<std::string> host = std::move(acc.host);
    acc = std::move(fresh);
    acc.nick = std::move(nick);
    acc.domain = std::move(domain);
    acc.servers = std::move(servers);
    acc.friends = std::move(friends);
    acc.chats = std::move(chats);
    acc.host = std::move(host);
    acc.quitmsg = std::string("Quillwave Beta :: ") + QW_NETWORK_SITE;
    Highlight own{acc.nick, std::nullopt, std::nullopt};
    own.own_nick = true;
    acc.highlights.push_back(std::move(own));
}

// Case is kept here; lookups compare keys with ascii_equal, so "Bob@net" and "bob@net" count as
// the same key.
std::string account_key(const Account &acc)
{
    return acc.nick + "@" + acc.domain;
}

// The lookup is caseless, so an account whose key differs only in case is refused.
bool account_list_add(AccountList &list, std::unique_ptr<Account> acc)
{
    if (account_list_find(list, account_key(*acc)))
        return false;
    list.push_front(std::move(acc));
    return true;
}

// Matches by key, not by address, so acc may be a copy; returns nullptr when no key matches.
std::unique_ptr<Account> account_list_remove(AccountList &list, const Account &acc)
{
    const std::string key = account_key(acc);
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (ascii_equal(account_key(**it), key)) {
            std::unique_ptr<Account> out = std::move(*it);
            list.erase(it);
            return out;
        }
    }
    return nullptr;
}

// Returns the first caseless match; the list keeps ownership of the returned record.
Account *account_list_find(const AccountList &list, const std::string &key)
{
    for (const auto &acc : list)
        if (ascii_equal(account_key(*acc), key))
            return acc.get();
    return nullptr;
}

// For example, label "irc1" on domain "net" gives host "irc1.net".
void account_set_host(Account &acc, const std::string &server_label)
{
    acc.host = server_label + "." + acc.domain;
}

// Each new label is pushed to the front, so after account_apply_new_defaults SERVER2 comes before
// SERVER1.
void account_add_server(Account &acc, const std::string &label)
{
    for (const auto &s : acc.servers)
        if (ascii_equal(s, label))
            return;
    acc.servers.push_front(label);
}

// A new friend starts offline and not away.
void account_add_friend(Account &acc, const std::string &name)
{
    for (const auto &f : acc.friends)
        if (ascii_equal(f.name, name))
            return;
    acc.friends.push_front(Friend{0, name});
}

bool account_remove_friend(Account &acc, const std::string &name)
{
    return remove_first(acc.friends, [&](const Friend &f) { return ascii_equal(f.name, name); });
}

void account_add_chat(Account &acc, const std::string &name, bool autojoin)
{
    for (const auto &c : acc.chats)
        if (ascii_equal(c.name, name))
            return;
    acc.chats.push_front(FavouriteChat{autojoin ? 1 : 0, name});
}

bool account_remove_chat(Account &acc, const std::string &name)
{
    return remove_first(acc.chats,
                        [&](const FavouriteChat &c) { return ascii_equal(c.name, name); });
}

// Nothing is checked for duplicates here. The entry is appended, which keeps the list oldest first
// for the trimming in account_is_ignored.
void account_add_ignore(Account &acc, const std::string &nick,
                        const std::optional<std::string> &address)
{
    acc.ignores.push_back(IgnoreEntry{nick, address});
}

// Only the nick is compared, so any entry for that nick, with or without an address, counts as
// already present.
bool account_add_ignore_if_new(Account &acc, const std::string &nick,
                               const std::optional<std::string> &address)
{
    for (const auto &e : acc.ignores)
        if (ascii_equal(e.nick, nick))
            return false;
    account_add_ignore(acc, nick, address);
    return true;
}

// The address must match too: a missing address only removes an entry that has none.
bool account_remove_ignore(Account &acc, const std::string &nick,
                           const std::optional<std::string> &address)
{
    return remove_first(acc.ignores, [&](const IgnoreEntry &e) {
        return ascii_equal(e.nick, nick) && optional_ascii_equal(e.address, address);
    });
}

// Drops every entry of the nick, whatever its address, and reports whether any went.
bool account_remove_ignores_of(Account &acc, const std::string &nick)
{
    auto before = acc.ignores.size();
    acc.ignores.remove_if([&](const IgnoreEntry &e) { return ascii_equal(e.nick, nick); });
    return acc.ignores.size() != before;
}

// A matching entry without an address does not return early. It still marks the nick as listed, so
// the lookup ends by learning the address and returning true.
bool account_is_ignored(Account &acc, const std::string &nick, const std::string &address)
{
    bool nick_listed = false;
    for (const auto &e : acc.ignores) {
        if (!ascii_equal(e.nick, nick))
            continue;
        nick_listed = true;
        if (e.address && ascii_equal(*e.address, address))
            return true;
    }
    // A nick with no entry is never ignored and leaves the list unchanged.
    if (!nick_listed)
        return false;
    // The learned count covers only entries with an address. The loop below stops once the count
    // is under the limit. For example, with 32 learned it erases the oldest one, leaving 31, and
    // the append makes 32 again.
    size_t learned = 0;
    for (const auto &e : acc.ignores)
        if (e.address && ascii_equal(e.nick, nick))
            ++learned;
    // The oldest addresses go first; an entry without address is the user's own and stays.
    for (auto it = acc.ignores.begin();
         learned >= IGNORE_ADDRESSES_KEPT && it != acc.ignores.end();) {
        if (it->address && ascii_equal(it->nick, nick)) {
            it = acc.ignores.erase(it);
            --learned;
        } else {
            ++it;
        }
    }
    // The learned entry stores the nick as given by the caller, in that case.
    account_add_ignore(acc, nick, address);
    return true;
}

// Only ASCII letters move, by 13 places within their case; everything else is copied as is. For
// example, "Ab1" becomes "No1", and applying it again gives "Ab1".
std::string rot13(const std::string &text)
{
    std::string out = text;
    for (char &c : out) {
        if ((c >= 'A' && c <= 'M') || (c >= 'a' && c <= 'm'))
            c = static_cast<char>(c + 13);
        else if ((c >= 'N' && c <= 'Z') || (c >= 'n' && c <= 'z'))
            c = static_cast<char>(c - 13);
    }
    return out;
}
