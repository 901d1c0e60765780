/*
 * Unit tests of the account records. They cover the nickname rule, rot13 scrambling, the
 * case-insensitive account list keyed by nick@domain, the fields of a fresh record, the reset that
 * keeps an account's name and lists, and the case-insensitive friend, chat and ignore lists.
 */
#include "accounts/account.h"
#include "qw_config.h"

#include <gtest/gtest.h>

TEST(NickRule, Table)
{
    // Valid names take letters, then digits, "-", "_" and "[]^`{}". A leading digit or hyphen, a
    // backslash, a pipe, a blank, a dot, a non-ASCII letter, "!", "@" or "#" makes a name invalid.
    struct Case {
        const char *nick;
        bool valid;
    } cases[] = {
        {"alice", true}, {"Alice_2", true}, {"a-b", true},   {"[x]^`{y}_", true}, {"_lead", true},
        {"", true}, // emptiness is the dialogs' concern, not the rule's
        {"1abc", false}, {"-abc", false},   {"a\\b", false}, {"a|b", false},      {"a b", false},
        {"a.b", false},  {"é", false},      {"a!", false},   {"a@b", false},      {"a#", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(nick_is_valid(c.nick), c.valid) << "nick: " << c.nick;
}

TEST(Rot13, TransformsLettersOnlyAndIsItsOwnInverse)
{
    // Only ASCII letters move by 13. Digits, blanks and punctuation stay as they are.
    EXPECT_EQ(rot13("Hello, World! 123"), "Uryyb, Jbeyq! 123");
    // The boundary letters wrap around: A goes to N, M to Z, N to A and Z to M, in both cases.
    EXPECT_EQ(rot13("AMNZamnz"), "NZAMnzam");
    // Bytes of a UTF-8 letter and control characters pass through unchanged.
    EXPECT_EQ(rot13("\xc3\xa9/\x01~"), "\xc3\xa9/\x01~");
    const std::string pw = "s3cret-Pa$$ word";
    // Applying it twice gives back any password, "$" and blanks included.
    EXPECT_EQ(rot13(rot13(pw)), pw);
}

TEST(AccountList, KeysCompareWithoutCaseAndNewOnesGoFirst)
{
    AccountList list;
    auto a = account_new();
    a->nick = "Alice";
    auto b = account_new();
    b->nick = "bob";
    auto dup = account_new();
    dup->nick = "ALICE";
    EXPECT_TRUE(account_list_add(list, std::move(a)));
    EXPECT_TRUE(account_list_add(list, std::move(b)));
    // "ALICE" collides with "Alice" because keys ignore case, and the refused record is dropped.
    EXPECT_FALSE(account_list_add(list, std::move(dup)));
    ASSERT_EQ(list.size(), 2u);
    // Each new account is put at the head, so bob, added last, comes first.
    EXPECT_EQ(list.front()->nick, "bob");

    // The key is nick@domain. Only the nick's case is ignored here, and a different domain finds
    // nothing.
    Account *found = account_list_find(list, std::string("aLiCe@") + QW_NETWORK_DOMAIN);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->nick, "Alice");
    EXPECT_EQ(account_list_find(list, "alice@elsewhere"), nullptr);

    Account probe;
    probe.nick = "BOB";
    probe.domain = QW_NETWORK_DOMAIN;
    // Removal matches the probe's nick and domain and hands back the removed record. A second call
    // finds nothing and returns null.
    auto removed = account_list_remove(list, probe);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->nick, "bob");
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(account_list_remove(list, probe), nullptr);
}

TEST(Account, DefaultsOfANewRecord)
{
    auto a = account_new();
    EXPECT_EQ(a->nick, "YourNickHere");
    EXPECT_EQ(a->domain, QW_NETWORK_DOMAIN);
    EXPECT_EQ(a->quitmsg, std::string("Quillwave Beta :: ") + QW_NETWORK_SITE);
    EXPECT_EQ(a->port, 6667);
    EXPECT_EQ(a->afterxsends, 10);
    EXPECT_EQ(a->timestamp, "%I:%M");
    EXPECT_EQ(a->opt_save_password, 1);
    EXPECT_EQ(a->use_tabs, 0);
    EXPECT_FALSE(a->host.has_value());
    // The short name gets "." and the account's domain appended.
    account_set_host(*a, "irc");
    EXPECT_EQ(*a->host, std::string("irc.") + QW_NETWORK_DOMAIN);
}

TEST(Account, NewAccountDefaultsKeepNameAndListsButResetOptions)
{
    auto a = account_new();
    a->nick = "carol";
    a->port = 7000;
    a->email = "c@example.org";
    a->password = "pw";
    a->use_tabs = 1;
    a->timestamp = "%H";
    // After the reset the server list keeps this "IRC" spelling, next to QW_DEFAULT_SERVER2.
    account_add_server(*a, "IRC"); // already there in another case: not added twice
    account_add_friend(*a, "dave");
    account_add_ignore(*a, "troll", std::nullopt);
    a->highlights.push_back(Highlight{"x", std::nullopt, std::nullopt});

    // The name and the server, friend and chat lists survive. Port, email, password, tabs and
    // timestamp go back to their defaults, and the ignores are cleared.
    account_apply_new_defaults(*a);
    EXPECT_EQ(a->nick, "carol");
    EXPECT_EQ(a->port, 6667);
    EXPECT_EQ(a->email, "YourEmailHere");
    EXPECT_EQ(a->password, "");
    EXPECT_EQ(a->use_tabs, 0);
    EXPECT_EQ(a->timestamp, "%I:%M");
    EXPECT_TRUE(a->ignores.empty());
    // The old highlight goes; the one left is the account's own nickname.
    ASSERT_EQ(a->highlights.size(), 1u);
    EXPECT_TRUE(a->highlights.front().own_nick);
    EXPECT_EQ(a->highlights.front().text, "carol");
    EXPECT_FALSE(a->highlights.front().sound);
    EXPECT_FALSE(a->highlights.front().message);
    std::list<std::string> servers(a->servers.begin(), a->servers.end());
    EXPECT_EQ(servers, (std::list<std::string>{QW_DEFAULT_SERVER2, "IRC"}));
    // The default friend is at the front, ahead of "dave".
    ASSERT_EQ(a->friends.size(), 2u);
    EXPECT_EQ(a->friends.front().name, QW_DEFAULT_FRIEND);
    ASSERT_EQ(a->chats.size(), 1u);
    EXPECT_EQ(a->chats.front().name, QW_DEFAULT_CHAT);
    // The default chat is joined automatically.
    EXPECT_EQ(a->chats.front().autojoin, 1);
}

TEST(Account, ListOperationsIgnoreCaseAndAddAtTheHead)
{
    Account a;
    account_add_friend(a, "Zed");
    account_add_friend(a, "amy");
    // "ZED" is a duplicate of "Zed" and is not added. "amy", added later, leads the list.
    account_add_friend(a, "ZED");
    ASSERT_EQ(a.friends.size(), 2u);
    EXPECT_EQ(a.friends.front().name, "amy");
    EXPECT_TRUE(account_remove_friend(a, "zed"));
    // Removal ignores case and reports false once nothing matches.
    EXPECT_FALSE(account_remove_friend(a, "zed"));

    account_add_chat(a, "Lobby", true);
    account_add_chat(a, "lobby", false);
    ASSERT_EQ(a.chats.size(), 1u);
    // The second add is a duplicate, so the first record's autojoin of 1 stays.
    EXPECT_EQ(a.chats.front().autojoin, 1);
    EXPECT_TRUE(account_remove_chat(a, "LOBBY"));
    EXPECT_TRUE(a.chats.empty());
}

TEST(Account, IgnoreListLearnsNewAddressesOfAnIgnoredNick)
{
    Account a;
    EXPECT_FALSE(account_is_ignored(a, "troll", "h1"));
    EXPECT_TRUE(account_add_ignore_if_new(a, "Troll", std::string("h1")));
    // A nick that is already ignored under any address is not added again, even without an
    // address.
    EXPECT_FALSE(account_add_ignore_if_new(a, "TROLL", std::nullopt));

    // The check ignores case in the address too, and a known address adds nothing.
    EXPECT_TRUE(account_is_ignored(a, "troll", "H1"));
    EXPECT_EQ(a.ignores.size(), 1u);
    // A known nick seen under a new address counts as ignored and appends that address as a new
    // entry at the back.
    EXPECT_TRUE(account_is_ignored(a, "troll", "h2"));
    ASSERT_EQ(a.ignores.size(), 2u);
    EXPECT_EQ(*a.ignores.back().address, "h2");
    EXPECT_FALSE(account_is_ignored(a, "friendly", "h1"));

    EXPECT_FALSE(account_remove_ignore(a, "troll", std::nullopt)); // absent matches absent only
    EXPECT_TRUE(account_remove_ignore(a, "TROLL", std::string("h2")));
    account_add_ignore(a, "troll", std::nullopt);
    account_add_ignore(a, "other", std::nullopt);
    // Every entry of the nick goes, in any case, and "other" stays.
    EXPECT_TRUE(account_remove_ignores_of(a, "Troll"));
    ASSERT_EQ(a.ignores.size(), 1u);
    EXPECT_EQ(a.ignores.front().nick, "other");
    EXPECT_FALSE(account_remove_ignores_of(a, "troll"));
}
