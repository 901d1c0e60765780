#include "irc/secrets.h"

#include "irc/registration.h"
#include "markup/text_helpers.h"

#include <vector>

namespace
{

// The nicks services answer to. Networks name them alike (Anope, Atheme), QuakeNet and
// Undernet have their own, and ours watches under its own nick.
const char *const SERVICES_NICKS[] = {
    "NickServ", "ChanServ", "MemoServ", "OperServ", "HostServ",          "BotServ",
    "AuthServ", "SaslServ", "Q",        "X",        SERVICES_WATCH_NICK,
};

// Raw commands that some servers take as a short way to talk to services.
const char *const SERVICES_COMMANDS[] = {
    "NS", "NICKSERV", "CS", "CHANSERV", "MS", "MEMOSERV", "OS", "OPERSERV", "HS", "HOSTSERV",
};

// Where the password of a services command is, in the words after the command (a channel
// in front not counted): from word `from` (1 the first) to the end; a command whose
// password may also stand alone (IDENTIFY password) hides its only word.
struct SecretCommand {
    const char *name;
    size_t from;
    bool alone_too;
};

const SecretCommand SECRET_COMMANDS[] = {
    {"IDENTIFY", 2, true},  {"ID", 2, true},     {"LOGIN", 2, true},    {"AUTH", 2, true},
    {"REGISTER", 1, false}, {"GHOST", 2, false}, {"RECOVER", 2, false}, {"RELEASE", 2, false},
    {"REGAIN", 2, false},   {"GROUP", 2, false}, {"DROP", 2, false},
};

// "SET PASSWORD x", "SET #room PASSWORD x", "SASET PASSWORD nick x": the words after it.
const char *const SET_COMMANDS[] = {"SET", "SASET"};
const char *const PASSWORD_WORDS[] = {"PASSWORD", "PASS"};

struct Words {
    std::vector<std::string> words;
    std::vector<size_t> starts;
};

Words split_words(const std::string &text)
{
    Words out;
    size_t at = 0;
    while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
        const size_t end = text.find(' ', at);
        out.starts.push_back(at);
        out.words.push_back(text.substr(at, end == std::string::npos ? end : end - at));
        at = end;
    }
    return out;
}

template <size_t N> bool one_of(const std::string &word, const char *const (&names)[N])
{
    for (const char *name : names)
        if (ascii_equal(word, name))
            return true;
    return false;
}

// The text up to word n, then the mask.
std::string hidden_from(const std::string &text, const Words &w, size_t n)
{
    if (n >= w.words.size())
        return text;
    return text.substr(0, w.starts[n]) + SECRET_MASK;
}

// The text of a services command (its first word the command) with its password hidden.
std::string mask_services_command(const std::string &text)
{
    const Words w = split_words(text);
    if (w.words.empty())
        return text;
    const std::string &command = w.words[0];
    // A channel after the command names what it applies to; the words count after it.
    const size_t skip = w.words.size() > 1 && !w.words[1].empty() && w.words[1][0] == '#';
    if (one_of(command, SET_COMMANDS)) {
        for (size_t n = 1 + skip; n < w.words.size(); ++n)
            if (one_of(w.words[n], PASSWORD_WORDS))
                return hidden_from(text, w, n + 1);
        return text;
    }
    for (const SecretCommand &c : SECRET_COMMANDS) {
        if (!ascii_equal(command, c.name))
            continue;
        const size_t args = w.words.size() - 1 - skip;
        if (args >= c.from)
            return hidden_from(text, w, c.from + skip);
        if (c.alone_too && args >= 1)
            return hidden_from(text, w, w.words.size() - 1);
        return text;
    }
    return text;
}

} // namespace

bool irc_is_services_target(const std::string &target)
{
    const std::string nick = target.substr(0, target.find('@'));
    return one_of(nick, SERVICES_NICKS);
}

std::string irc_mask_message(const std::string &target, const std::string &text)
{
    return irc_is_services_target(target) ? mask_services_command(text) : text;
}

std::string irc_mask_line(const std::string &line)
{
    const Words w = split_words(line);
    if (w.words.empty())
        return line;
    const std::string &command = w.words[0];
    if (ascii_equal(command, "PASS") || ascii_equal(command, "AUTHENTICATE"))
        return hidden_from(line, w, 1);
    if (ascii_equal(command, "OPER"))
        return hidden_from(line, w, 2);
    if (one_of(command, SERVICES_COMMANDS) && w.words.size() > 1)
        return line.substr(0, w.starts[1]) + mask_services_command(line.substr(w.starts[1]));
    if ((ascii_equal(command, "PRIVMSG") || ascii_equal(command, "NOTICE")) && w.words.size() > 2) {
        // The text starts after " :", or is the third word.
        const size_t colon = line.find(" :", w.starts[1]);
        const size_t text_at = colon != std::string::npos ? colon + 2 : w.starts[2];
        return line.substr(0, text_at) + irc_mask_message(w.words[1], line.substr(text_at));
    }
    return line;
}
