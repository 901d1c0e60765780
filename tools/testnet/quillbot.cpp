// "QuillBot": the friend every new account starts with. It sits in #lobby, greets each
// newcomer there once, answers "help" in private and "ping" with "pong".
#include "commands.h"

namespace testnet
{

namespace
{

const char *const HELP_LINES[] = {
    "Hello! I am QuillBot, the test network's robot.",
    "Type in the box at the bottom of a window and press Return to talk.",
    "Commands start with \"/\": /join #room joins or creates a room, /msg nick text talks "
    "to one person, /help lists the rest.",
    "Tab completes a nickname; Up brings back what you sent before.",
    "Say \"ping\" and I answer \"pong\".",
};

// Returns null unless the option is on and a scripted user holds the QuillBot nick. A socket
// client on that nick therefore silences all greetings and replies.
User *bot(Network &net)
{
    if (!net.opts.quillbot)
        return nullptr;
    User *u = net_find_user(net, QUILLBOT);
    return u && u->kind == UserKind::Scripted ? u : nullptr;
}

// The line goes through dispatch_line, as if the bot had sent it, so normal PRIVMSG delivery
// applies.
void say(Network &net, User &from, const std::string &target, const std::string &text)
{
    dispatch_line(net, from, "PRIVMSG " + target + " :" + text);
}

// Trailing spaces and !?. are trimmed, so "Ping!!" and "help? " match, while "ping me" does not.
bool is_word(const std::string &text, const char *word)
{
    std::string trimmed = text;
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '!' ||
                                trimmed.back() == '?' || trimmed.back() == '.'))
        trimmed.pop_back();
    return irc_equal(trimmed, word);
}

} // namespace

void quillbot_start(Network &net)
{
    // Does nothing when the nick is already taken. The JOIN goes through the normal command path,
    // so #lobby is created if needed.
    if (!net.opts.quillbot || net_find_user(net, QUILLBOT))
        return;
    auto u = net_add_user(net, QUILLBOT, UserKind::Scripted);
    u->user = "bot";
    u->host = "quillwave.test";
    u->realname = "The test network's robot: message me \"help\"";
    u->inbox_limit = net.opts.scripted_inbox;
    dispatch_line(net, *u, std::string("JOIN ") + QUILLBOT_ROOM);
}

void quillbot_on_join(Network &net, User &u, Room &room)
{
    User *me = bot(net);
    if (!me || &u == me || u.kind != UserKind::Socket || !irc_equal(room.name, QUILLBOT_ROOM))
        return;
    // insert returns false for a nick already greeted, so rejoining or reconnecting under the same
    // nick gets no second welcome.
    if (!net.quillbot_greeted.insert(irc_fold(u.nick)).second)
        return;
    say(net, *me, room.name,
        "Welcome to " + room.name + ", " + u.nick +
            "! Message me \"help\" for a few tips, or type /help.");
}

void quillbot_on_message(Network &net, User &from, const std::string &target,
                         const std::string &text)
{
    User *me = bot(net);
    if (!me || &from == me || from.kind == UserKind::Service)
        return;
    // Only #lobby or a private message to the bot counts. "ping" is answered in both, "help" only
    // in private.
    const bool in_room = target[0] == '#';
    if (in_room ? !irc_equal(target, QUILLBOT_ROOM) : !irc_equal(target, QUILLBOT))
        return;
    const std::string reply_to = in_room ? target : from.nick;
    if (is_word(text, "ping")) {
        say(net, *me, reply_to, "pong");
    } else if (!in_room && is_word(text, "help")) {
        for (const char *line : HELP_LINES)
            say(net, *me, reply_to, line);
    }
}

} // namespace testnet
