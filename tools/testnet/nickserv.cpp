// NickServ: REGISTER, IDENTIFY, GHOST, INFO, SET EMAIL and SET PASSWORD.
//
// The Quillwave client recognises these replies by their exact words ("Password
// incorrect.", "please choose a different nick.", ...), so the texts are kept as one table.
#include "commands.h"

namespace testnet
{

namespace
{

// nickserv_greet sends these lines in this order, one notice per line.
const char *const GREETING[] = {
    "This nickname is registered and protected.  If it is your",
    "nick, type /msg NickServ IDENTIFY password.  Otherwise,",
    "please choose a different nick.",
};
// Sent after IDENTIFY succeeds. INCORRECT is shared by IDENTIFY and GHOST when the password is
// wrong.
constexpr const char *ACCEPTED = "Password accepted - you are now recognized.";
constexpr const char *INCORRECT = "Password incorrect.";
constexpr const char *GHOST_KILLED = "Ghost with your nick has been killed.";
// Sent for any password that password_ok rejects, from REGISTER and SET PASSWORD alike.
constexpr const char *OBSCURE =
    "Please try again with a more obscure password. Passwords should be at least five "
    "characters long, should not be something easily guessed (e.g. your real name or your "
    "nick), and cannot contain the space or tab characters.";
// SET replies with this when the user is not identified, or when the account they identified to is
// no longer in net.accounts.
constexpr const char *NEED_IDENTIFY = "Password authentication required for that command.";

// Every NickServ reply is a notice sent from the NickServ nick.
void reply(Network &net, User &u, const std::string &text)
{
    net_notice_from(net, NICKSERV, u, text);
}

// Needs at least five characters, no space or tab, and no irc_equal match with the nick. For nick
// "alice", "hunter2" passes, "abc" is too short, and "Alice" fails the nick comparison.
bool password_ok(const std::string &pw, const std::string &nick)
{
    return pw.size() >= 5 && pw.find_first_of(" \t") == std::string::npos && !irc_equal(pw, nick);
}

bool email_ok(const std::string &email)
{
    size_t at = email.find('@');
    return at != std::string::npos && at > 0 && email.find('@', at + 1) == std::string::npos &&
           email.find('.', at) != std::string::npos && email.back() != '.' &&
           email.find_first_of(" \t,;<>") == std::string::npos && email.size() <= 100;
}

// The assignment comes first so that ChanServ and the account capability see the new identity.
void identify(Network &net, User &u, const std::string &account)
{
    u.identified_as = irc_fold(account);
    chanserv_on_identify(net, u);
    cap_account_changed(net, u);
}

// Registers the sender's current nick, not a name taken from the arguments. w[1] is the password,
// w[2] the email, and extra words are ignored. The checks run in order (already registered,
// password, email), so the first failure is the one reported. On success the user is identified at
// once.
void ns_register(Network &net, User &u, const std::vector<std::string> &w)
{
    if (w.size() < 3) {
        reply(net, u, "Syntax: REGISTER password email");
        return;
    }
    std::string fold = irc_fold(u.nick);
    if (net.accounts.count(fold)) {
        reply(net, u, "Nickname " + u.nick + " is already registered!");
        return;
    }
    if (!password_ok(w[1], u.nick)) {
        reply(net, u, OBSCURE);
        return;
    }
    if (!email_ok(w[2])) {
        reply(net, u, w[2] + " is not a valid e-mail address.");
        return;
    }
    // The account keeps the nick as typed, under its folded key.
    net.accounts[fold] = NickAccount{u.nick, w[1], w[2], now_seconds()};
    identify(net, u, u.nick);
    reply(net, u, "Nickname " + u.nick + " registered.");
    reply(net, u, "Your password is " + w[1] + " - remember this for later use.");
}

void ns_identify(Network &net, User &u, const std::vector<std::string> &w)
{
    if (w.size() < 2) {
        reply(net, u, "Syntax: IDENTIFY password");
        return;
    }
    // "IDENTIFY account password" names the account; "IDENTIFY password" means this nick.
    std::string account = w.size() > 2 ? w[1] : u.nick;
    // The last word is the password in both forms. With four or more words, w[1] is still the
    // account and the words between are ignored.
    const std::string &password = w.back();
    auto it = net.accounts.find(irc_fold(account));
    if (it == net.accounts.end()) {
        reply(net, u, "Your nick isn't registered.");
        return;
    }
    if (it->second.password != password) {
        reply(net, u, INCORRECT);
        return;
    }
    identify(net, u, account);
    reply(net, u, ACCEPTED);
}

// Checks run in order: the nick has an account, it is held by a registered user, that user is not
// the caller, then the caller's ownership or password.
void ns_ghost(Network &net, User &u, const std::vector<std::string> &w)
{
    if (w.size() < 2) {
        reply(net, u, "Syntax: GHOST nickname [password]");
        return;
    }
    const std::string &nick = w[1];
    User *ghost = net_find_user(net, nick);
    auto it = net.accounts.find(irc_fold(nick));
    if (it == net.accounts.end()) {
        reply(net, u, "Nick " + nick + " isn't registered.");
        return;
    }
    if (!ghost || !ghost->registered) {
        reply(net, u, "Nick " + nick + " isn't currently in use.");
        return;
    }
    if (ghost == &u) {
        reply(net, u, "You can't ghost yourself!");
        return;
    }
    // A user already identified to that account needs no password. Anyone else must give it as the
    // third word.
    bool owner = u.identified_as == irc_fold(nick);
    if (!owner && (w.size() < 3 || w[2] != it->second.password)) {
        reply(net, u, INCORRECT);
        return;
    }
    // removal_text makes this "Killed (NickServ (GHOST command used by bob))" when the caller is
    // bob.
    net_end_user(net, *ghost, Removal::Killed, "GHOST command used by " + u.nick, NICKSERV);
    // Owning the nick now: taking it back needs no second IDENTIFY.
    identify(net, u, nick);
    reply(net, u, GHOST_KILLED);
}

void ns_info(Network &net, User &u, const std::vector<std::string> &w)
{
    // Defaults to the caller's own nick when no name is given.
    std::string nick = w.size() > 1 ? w[1] : u.nick;
    auto it = net.accounts.find(irc_fold(nick));
    if (it == net.accounts.end()) {
        reply(net, u, "Nick " + nick + " isn't registered.");
        return;
    }
    const NickAccount &acc = it->second;
    // Looks up acc.nick, so "online" means whoever holds that nick now, identified or not.
    User *online = net_find_user(net, acc.nick);
    reply(net, u, acc.nick + " is " + (online ? online->realname : std::string("offline")));
    if (online)
        reply(net, u, "   Is online from: " + online->user + "@" + online->host);
    reply(net, u, "   Time registered: " + format_date(acc.registered_at));
    // The address is private: only its owner sees it.
    if (u.identified_as == irc_fold(acc.nick))
        reply(net, u, "   E-mail address: " + acc.email);
    reply(net, u, "*** End of Info ***");
}

// SET acts on the account the user is identified to, never on their current nick.
void ns_set(Network &net, User &u, const std::vector<std::string> &w)
{
    if (w.size() < 3) {
        reply(net, u, "Syntax: SET EMAIL address | SET PASSWORD password");
        return;
    }
    auto it = net.accounts.find(u.identified_as);
    if (u.identified_as.empty() || it == net.accounts.end()) {
        reply(net, u, NEED_IDENTIFY);
        return;
    }
    // The option name is folded, so "Email" and "EMAIL" both select email.
    std::string what = irc_fold(w[1]);
    if (what == "email") {
        if (!email_ok(w[2])) {
            reply(net, u, w[2] + " is not a valid e-mail address.");
            return;
        }
        it->second.email = w[2];
        reply(net, u, "E-mail address changed to " + w[2] + ".");
    } else if (what == "password") {
        // The password is compared with the account's nick, not with the user's current nick.
        if (!password_ok(w[2], it->second.nick)) {
            reply(net, u, OBSCURE);
            return;
        }
        it->second.password = w[2];
        reply(net, u, "Password changed to " + w[2] + ".");
    } else {
        reply(net, u, "Unknown SET option " + w[1] + ".");
    }
}

} // namespace

// Runs after the welcome and after each nick change. It says nothing when services are offline, to
// unregistered connections, to service users, for nicks with no account, or to a user already
// identified to this nick.
void nickserv_greet(Network &net, User &u)
{
    if (!net.services_online || !u.registered || u.kind == UserKind::Service)
        return;
    std::string fold = irc_fold(u.nick);
    if (!net.accounts.count(fold) || u.identified_as == fold)
        return;
    for (const char *line : GREETING)
        reply(net, u, line);
}

void nickserv_command(Network &net, User &u, const std::string &text)
{
    std::vector<std::string> w = split_words(text);
    // Empty text gives an empty command, which falls through to the unknown-command reply with an
    // empty name.
    std::string cmd = w.empty() ? "" : irc_fold(w[0]);
    if (cmd == "register")
        ns_register(net, u, w);
    else if (cmd == "identify" || cmd == "id")
        ns_identify(net, u, w);
    else if (cmd == "ghost")
        ns_ghost(net, u, w);
    else if (cmd == "info")
        ns_info(net, u, w);
    else if (cmd == "set")
        ns_set(net, u, w);
    else if (cmd == "help")
        reply(net, u, "Commands: REGISTER IDENTIFY GHOST INFO SET EMAIL SET PASSWORD");
    else
        reply(net, u,
              "Unknown command " + (w.empty() ? std::string() : w[0]) +
                  ".  \"/msg NickServ HELP\" for help.");
}

} // namespace testnet
