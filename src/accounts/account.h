#pragma once

#include "markup/text_helpers.h"

#include <list>
#include <memory>
#include <optional>
#include <string>

struct Friend {
    int online = 0;
    std::string name;
    int away = 0; // while online: the server said the friend is away (away-notify)
};

struct FavouriteChat {
    int autojoin = 0;
    std::string name; // without the leading "#"
};

struct IgnoreEntry {
    std::string nick;
    std::optional<std::string> address; // none matches any address
};

struct Highlight {
    std::string text; // never contains "$": it separates the fields in conf.lnk
    std::optional<std::string> sound;
    std::optional<std::string> message;
    // The user's own nickname: matched as a whole word under the nickname in use, so it
    // follows a change of nick; text holds the account's nickname for showing.
    bool own_nick = false;
};

// One account of conf.lnk. Field names are the file keys without "acc_".
struct Account {
    std::string nick = "YourNickHere";
    std::string domain;
    std::string email = "YourEmailHere";
    std::string password;
    std::string comment = "Something here";
    std::string backcolor = "FFFFFF";
    std::string forecolor = "000000";
    std::string fontface = "sans";
    std::string fontsize = "3";
    std::string theme_name = "Vista-Gray";
    int opt_save_password = 1;
    int opt_enable_fonts = 1;
    int opt_enable_smiles = 1;
    int opt_enable_ibu = 1;
    // What the composer sends: the codes every IRC client reads (1), or this network's
    // own font codes (0).
    int std_codes = 1;
    int auto_logging = 1;
    int blinkevent = 0;
    int use_tabs = 0;
    int auto_scroll = 1;
    int sys_notify = 1;
    int tray_opt = 0;
    int notify_away = 1;
    int highlighting = 1;
    // Desktop notifications for highlights and private messages the user is not looking at.
    int notify = 1;
    std::list<std::string> servers;
    std::list<Friend> friends;
    std::list<FavouriteChat> chats;
    std::list<IgnoreEntry> ignores;
    std::list<Highlight> highlights;
    std::optional<std::string> host; // chosen at login, never stored
    int port = 6667;
    int tls = 0;                         // connect with TLS
    // A server the user went to with /server: its port and TLS, for this run only (never
    // written), until the login window logs in again.
    std::optional<int> port_once;
    std::optional<bool> tls_once;
    std::list<std::string> cert_pins;    // "host fingerprint": certificates the user trusts
    std::string client_cert;             // PEM certificate and key shown to the server, or empty
    // The SASL mechanism to log in with ("PLAIN", "SCRAM-SHA-256", "EXTERNAL"); empty: the
    // best the server offers.
    std::string sasl_mechanism;
    std::list<std::string> sts_policies; // "host port expiry": servers that asked for TLS only
    // The same, heard over plaintext this run: kept until the program ends, never stored,
    // since only a TLS connection can confirm how long a policy lasts.
    std::list<std::string> sts_this_run;
    // The saved password is in the desktop keyring (accounts/keyring.h): the file keeps
    // "acc_password_store/keyring" instead of it.
    bool password_in_keyring = false;
    // What the keyring is known to hold (fetched, or stored and confirmed) and under which
    // account key; never written. Empty while unknown.
    std::string keyring_key;
    std::string keyring_password;
    int blinktype = 0;
    std::string quitmsg;
    int side_tabs = 0;
    std::string timestamp = "%I:%M";
    int timestamps = 0;
    int afterxsends = 10;
    int alwaysdisplaysender = 0;
    // A lost connection is tried again in the background instead of ending the session.
    int reconnect = 0;
};

using AccountList = std::list<std::unique_ptr<Account>>;

// A record with every default, on the network's domain.
std::unique_ptr<Account> account_new();
// For the New account dialog: the deployment's default chat, friend and servers, a
// highlight for the account's own nickname, and every option back to its default;
// nick, domain and existing list entries stay. Accounts read from conf.lnk never get
// that highlight added: they keep the highlights their file holds.
void account_apply_new_defaults(Account &acc);

// "%s@%s" of nick and domain.
std::string account_key(const Account &acc);

// Refuses an account whose key is already in the list; otherwise puts it at the head.
bool account_list_add(AccountList &list, std::unique_ptr<Account> acc);
// Unlinks the first account with acc's key and hands it back; the caller owns it.
std::unique_ptr<Account> account_list_remove(AccountList &list, const Account &acc);
Account *account_list_find(const AccountList &list, const std::string &key);

void account_set_host(Account &acc, const std::string &server_label);
void account_add_server(Account &acc, const std::string &label);
void account_add_friend(Account &acc, const std::string &name);
bool account_remove_friend(Account &acc, const std::string &name);
void account_add_chat(Account &acc, const std::string &name, bool autojoin);
bool account_remove_chat(Account &acc, const std::string &name);
void account_add_ignore(Account &acc, const std::string &nick,
                        const std::optional<std::string> &address);
bool account_add_ignore_if_new(Account &acc, const std::string &nick,
                               const std::optional<std::string> &address);
bool account_remove_ignore(Account &acc, const std::string &nick,
                           const std::optional<std::string> &address);
bool account_remove_ignores_of(Account &acc, const std::string &nick);
// An ignored nick that comes back under a new address every time would otherwise grow
// the list, and conf.lnk with it, without end: only its most recent addresses are kept.
constexpr size_t IGNORE_ADDRESSES_KEPT = 32;
// Whether a message from nick at address is to be dropped. An ignored nick seen at
// a new address is ignored there too, and the list learns that address (keeping the
// IGNORE_ADDRESSES_KEPT most recent ones of that nick). Under m_protect.
bool account_is_ignored(Account &acc, const std::string &nick, const std::string &address);

// The password transform of conf.lnk; its own inverse.
std::string rot13(const std::string &text);
