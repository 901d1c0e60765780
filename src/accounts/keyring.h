#pragma once

// Saved passwords in the desktop's keyring (the Secret Service: GNOME Keyring, KWallet,
// KeePassXC), one item per account with the attributes "account" (its key, nick@domain)
// and "kind" ("account"). conf.lnk then keeps an empty acc_password and
// "acc_password_store/keyring". Everything here is asynchronous: a locked keyring asks
// for its password in a window of its own while the program goes on.
//
// A password moves into the keyring when a save finds it not there yet (an older
// conf.lnk, a new password): the file keeps it scrambled until the keyring confirms the
// store, then is saved again without it, so a keyring that refuses or never answers loses
// nothing. Without a running Secret Service the program keeps passwords scrambled in the
// file, as it always did.

struct Account;

enum class KeyringStatus {
    Off,         // not asked: the file keeps passwords (until keyring_start)
    Asking,      // is a Secret Service running on the session bus?
    Available,   // it is: saved passwords go there
    Unavailable, // none, or it refused a password: the file keeps them
};
KeyringStatus keyring_status();

// Asks the session bus for a running Secret Service, then fetches the password of every
// account whose file says the keyring holds it. The program does this once after
// start-up; tests do it on a bus of their own. GUI thread.
void keyring_start();
// Runs after every change the windows show (the answer about the service, a password
// fetched), on the GUI thread with m_protect and the GDK lock held.
void keyring_set_listener(void (*changed)());
// Before a save: starts storing every saved password the keyring does not hold yet, and
// forgets those of accounts that no longer save theirs. GUI thread, m_protect held.
void keyring_move_passwords();
// Whether the keyring is known to hold the account's password as it is now, under its
// current key.
bool keyring_holds_password(const Account &acc);
// Whether conf.lnk leaves the account's password to the keyring: it saves one, the file
// said the keyring has it, and that is still so (or it is not fetched yet).
bool keyring_keeps_password(const Account &acc);
// How many stores, fetches and removals have not answered yet; for tests.
int keyring_requests_waiting();
