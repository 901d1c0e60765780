/*
 * Reads what the user types in a conversation's input box and runs its slash commands.
 * read_typed_line decides whether a line is chat (including "//text", which goes out with one
 * slash removed) or a command with a normalized name and its argument text. run_typed_command
 * looks the name up in the COMMANDS table and checks the word count, the connection and, for
 * room-only commands, the conversation kind; only then does it call the handler with the arguments
 * split by Args. The handlers send IRC lines over the conversation's connection and answer with
 * bold system lines in the output. Room-name checking, JOIN, WHOIS and "/server" reading are
 * offered to other code as well.
 */
#include "conversation/commands.h"

#include "accounts/account.h"
#include "accounts/nickname.h"
#include "conversation/away.h"
#include "conversation/chat_cont.h"
#include "conversation/compose.h"
#include "conversation/display.h"
#include "conversation/invitations.h"
#include "conversation/nick_list.h"
#include "desktop/sound.h"
#include "irc/connection.h"
#include "irc/message_split.h"
#include "irc/numerics.h"
#include "irc/secrets.h"
#include "markup/irc_codes.h"
#include "markup/irc_html.h"
#include "markup/text_helpers.h"
#include "runtime/app_state.h"
#include "runtime/session_control.h"

#include <glib.h>

namespace
{

// The words of a command's arguments; rest(n) is the text from the n-th word on, with
// its blanks as typed.
class Args
{
  public:
    // Splits only on spaces, and runs of blanks make no empty words. E.g. "  bob  hi there" gives
    // the words bob, hi, there at starts 2, 7 and 10, so rest(1) is "hi there", with any trailing
    // blanks kept.
    explicit Args(const std::string &text) : text_(text)
    {
        std::string::size_type at = 0;
        while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
            starts_.push_back(at);
            // For the last word end is npos: substr then takes the rest of the text, and
            // find_first_not_of from npos ends the loop.
            const std::string::size_type end = text.find(' ', at);
            words_.push_back(text.substr(at, end - at));
            at = end;
        }
    }
    size_t count() const { return words_.size(); }
    // An index past the end gives an empty string rather than throwing; handlers rely on this,
    // e.g. cmd_join passes word(1) as the key and an empty one means no key.
    std::string word(size_t n) const { return n < words_.size() ? words_[n] : std::string(); }
    std::string rest(size_t n) const
    {
        return n < starts_.size() ? text_.substr(starts_[n]) : std::string();
    }

  private:
    std::string text_;
    std::vector<std::string> words_;
    std::vector<std::string::size_type> starts_;
};

enum class Needs {
    NOTHING,    // runs offline too
    CONNECTION, // the server
    ROOM,       // the server, in a chat room
};

struct Command {
    const char *name;
    const char *usage;
    const char *summary;
    size_t min_words; // fewer: the usage line, nothing sent
    Needs needs;
    void (*run)(ChatCont *cont, const Args &args);
};

// Both parts are escaped, so they show literally. E.g. ("Usage:", "/join #room [key]") gives
// "<br><b>Usage:</b> /join #room [key]"; an empty text adds no trailing blank.
void write_line(ChatCont *cont, const std::string &bold_part, const std::string &text)
{
    chat_cont_write(cont,
                    "<br><b>" + irc_markup_escape(bold_part) + "</b>" +
                        (text.empty() ? "" : " " + irc_markup_escape(text)),
                    false);
}

std::string room_target(const ChatCont *cont)
{
    // cont->name is kept without its "#", so the server's target gets it back here.
    return "#" + cont->name;
}

void cmd_join(ChatCont *cont, const Args &args)
{
    if (args.count() == 0) {
        // Alone: the room of the latest invitation.
        if (const std::optional<std::string> room = latest_invitation(cont->conn))
            join_room_by_name(cont->conn, *room, "");
        else
            write_line(cont, "Usage:", "/join #room [key]");
        return;
    }
    // join_room_by_name strips one leading "#", so "/join dev" and "/join #dev" both send "JOIN
    // #dev"; a missing second word means no key.
    if (!join_room_by_name(cont->conn, args.word(0), args.word(1)))
        write_line(cont, "Not a room name:", args.word(0));
}

void cmd_part(ChatCont *cont, const Args &args)
{
    // Needs nothing from the server, so it also closes an offline conversation; with no words
    // rest(0) is empty and the room is left without a reason.
    chat_cont_close(cont, args.rest(0));
}

// A message or notice in as many parts as the server relays whole, each shown as it
// went, without its password.
void send_text(ChatCont *cont, const std::string &command, const std::string &target,
               const std::string &text, const std::string &shown_as)
{
    // The limit is computed from the own nick, the command and the target, because these share the
    // line with the text. The server gets each part as typed; only the shown copy goes through
    // irc_mask_message.
    const size_t max = irc_message_text_max(cont->conn->nick, command, target);
    for (const std::string &part : irc_split_text(text, max)) {
        irc_send_line(cont->conn, command + " " + target + " :" + part);
        write_line(cont, shown_as, irc_mask_message(target, part));
    }
}

void cmd_msg(ChatCont *cont, const Args &args)
{
    const std::string nick = args.word(0);
    // min_words 2 ensures both a nick and some text; rest(1) keeps the text's inner blanks as
    // typed.
    send_text(cont, "PRIVMSG", nick, args.rest(1), "Message to " + nick + ":");
}

void cmd_query(ChatCont *cont, const Args &args)
{
    // The nick list's "Private message" does the same.
    ChatCont *talk = chat_cont_open_private(args.word(0), cont->conn);
    // The arguments are plain text (read_typed_line stripped the markup), so they are escaped
    // before taking the path that typed HTML takes; cmd_me does the same.
    if (args.count() > 1)
        compose_send_message(talk, irc_markup_escape(args.rest(1)));
}

void cmd_me(ChatCont *cont, const Args &args)
{
    compose_send_action(cont, irc_markup_escape(args.rest(0)));
}

void cmd_nick(ChatCont *cont, const Args &args)
{
    const std::string nick = args.word(0);
    // The nick is checked locally; a rejected one opens a dialog parented to the conversation's
    // window and sends nothing.
    if (!nickname_usable(nick))
        invalid_nickname_dialog(chat_cont_toplevel(cont));
    else
        irc_send_line(cont->conn, "NICK " + nick);
}

void cmd_whois(ChatCont *cont, const Args &args)
{
    look_up_nick(cont->conn, args.word(0));
}

void cmd_topic(ChatCont *cont, const Args &args)
{
    // With no words the stored topic is shown with its IRC formatting stripped instead of being
    // changed.
    if (args.count() == 0) {
        if (cont->topic.empty())
            write_line(cont, "No topic is set.", "");
        else
            write_line(cont, "Topic:", irc_strip_all(cont->topic));
        return;
    }
    chat_cont_change_topic(cont, args.rest(0));
}

void cmd_away(ChatCont *cont, const Args &args)
{
    // The status selector's "Away" gives this reason too.
    set_away(cont->conn, args.count() ? args.rest(0) : std::string("No reason"));
}

void cmd_back(ChatCont *cont, const Args &)
{
    // No reason at all clears the away state, unlike /away without words.
    set_away(cont->conn, std::nullopt);
}

void cmd_invite(ChatCont *cont, const Args &args)
{
    std::string room = args.word(1);
    // Without a second word, a room invites to itself (its name without "#"); a private
    // conversation has no room to default to.
    if (room.empty()) {
        if (cont->kind != CHAT_CONT_ROOM) {
            write_line(cont, "Usage:", "/invite nick #room");
            return;
        }
        room = cont->name;
    }
    // The menus' "Invite..." and "Invite to" go the same way.
    irc_send_invite(cont->conn, args.word(0), room);
}

void cmd_kick(ChatCont *cont, const Args &args)
{
    const std::string nick = args.word(0);
    // Only a nick listed in this room is kicked; kick_allowed then decides whether the KICK goes
    // out, with the rest of the line as its reason.
    if (!get_ircr_of_nick_chat_cont(cont, nick)) {
        write_line(cont, "Not in this room:", nick);
        return;
    }
    if (kick_allowed(cont, nick))
        send_kick(cont, nick, args.rest(1));
}

void cmd_ban(ChatCont *cont, const Args &args)
{
    ban_dialog(cont, args.word(0));
}

void cmd_mode(ChatCont *cont, const Args &args)
{
    const std::string first = args.word(0);
    // "/mode +i" sets the room's own mode, as other clients read it.
    if (first[0] == '+' || first[0] == '-') {
        if (cont->kind != CHAT_CONT_ROOM) {
            write_line(cont, "Usage:", "/mode target modes");
            return;
        }
        irc_send_line(cont->conn, "MODE " + room_target(cont) + " " + args.rest(0));
        return;
    }
    irc_send_line(cont->conn, "MODE " + args.rest(0));
}

void cmd_notice(ChatCont *cont, const Args &args)
{
    const std::string target = args.word(0);
    send_text(cont, "NOTICE", target, args.rest(1), "Notice to " + target + ":");
}

void cmd_quit(ChatCont *cont, const Args &args)
{
    Connection *conn = cont->conn;
    // Without words the account's own quit message is the reason.
    session().sign_off(conn, args.count() ? args.rest(0) : conn->account->quitmsg);
}

void cmd_list(ChatCont *cont, const Args &args)
{
    // The reply fills the room list window, as the buddy list's "List chats" does.
    irc_send_line(cont->conn, args.count() ? "LIST " + args.rest(0) : std::string("LIST"));
}

// The one listener told after an ignore was really added or removed; set by
// commands_set_ignores_changed, and none means nobody is told.
void (*ignores_changed)(Connection *conn) = nullptr;

void cmd_ignore(ChatCont *cont, const Args &args)
{
    const std::string nick = args.word(0);
    // A nick already ignored changes nothing and the hook is not called.
    if (!account_add_ignore_if_new(*cont->conn->account, nick, std::nullopt)) {
        write_line(cont, "Ignore on user " + nick + " already exists", "");
        return;
    }
    if (ignores_changed)
        ignores_changed(cont->conn);
    write_line(cont, "Added " + nick + " to ignore list.", "");
}

void cmd_unignore(ChatCont *cont, const Args &args)
{
    const std::string nick = args.word(0);
    if (!account_remove_ignores_of(*cont->conn->account, nick)) {
        write_line(cont, nick + " isn't ignored", "");
        return;
    }
    if (ignores_changed)
        ignores_changed(cont->conn);
    write_line(cont, "Removed ignore on " + nick, "");
}

// "/server host [port] [-tls]": the account goes to that server for this run, as the
// buddy list's "(Re)connect" goes to its own one.
void cmd_server(ChatCont *cont, const Args &args)
{
    // The host, an optional port and "-tls" come from the whole argument text; anything
    // read_server_target rejects shows the usage and leaves the account untouched.
    const std::optional<ServerTarget> target = read_server_target(args.rest(0));
    if (!target) {
        write_line(cont, "Usage:", "/server host [port] [-tls]");
        return;
    }
    Connection *conn = cont->conn;
    Account *acc = conn->account;
    // The host is stored in the account itself, while port and TLS go into the _once fields. All
    // three are set before start_connection so the new connection reads them.
    acc->host = target->host;
    acc->port_once = target->port;
    acc->tls_once = target->tls;
    write_line(cont,
               "Connecting to " + target->host + ", port " + std::to_string(target->port) +
                   (target->tls ? " with TLS" : " without TLS") + ".",
               "");
    // user_quit is set before the disconnect, then the same account starts over on the new target.
    conn->user_quit = 1;
    session().disconnect_with_quit(conn, acc->quitmsg);
    session().start_connection(acc);
}

void cmd_close(ChatCont *cont, const Args &)
{
    // As "Close/Leave chat": a room is left without a reason.
    chat_cont_close(cont, "");
}

void cmd_raw(ChatCont *cont, const Args &args)
{
    // Goes through send_raw_line, so a line naming a sound file also plays it.
    send_raw_line(cont->conn, args.rest(0));
    // What went out, so that the log shows it too; a password as the mask.
    write_line(cont, "Sent:", irc_mask_line(args.rest(0)));
}

void cmd_clear(ChatCont *cont, const Args &)
{
    chat_cont_clear_display(cont);
}

void cmd_help(ChatCont *cont, const Args &args);

// The table order is the order /help lists, and find_command takes the first exact match. "quote"
// shares cmd_raw. min_words and needs are checked by run_typed_command before run is called, so
// handlers can read the words they require without checking.
const Command COMMANDS[] = {
    {"join", "#room [key]",
     "joins a chat room, creating it when nobody is in it; alone, the room you were last "
     "invited to",
     0, Needs::CONNECTION, cmd_join},
    {"part", "[reason]", "leaves this chat room and closes it", 0, Needs::NOTHING, cmd_part},
    {"msg", "nick text", "sends a private message", 2, Needs::CONNECTION, cmd_msg},
    {"query", "nick [text]", "opens a private conversation", 1, Needs::CONNECTION, cmd_query},
    {"me", "action", "says what you do, as \"* you action\"", 1, Needs::CONNECTION, cmd_me},
    {"nick", "newnick", "changes your nickname", 1, Needs::CONNECTION, cmd_nick},
    {"whois", "nick", "looks a user up", 1, Needs::CONNECTION, cmd_whois},
    {"topic", "[text]", "shows or changes the room's topic", 0, Needs::ROOM, cmd_topic},
    {"away", "[reason]", "marks you as away", 0, Needs::CONNECTION, cmd_away},
    {"back", "", "marks you as back", 0, Needs::CONNECTION, cmd_back},
    {"invite", "nick [#room]", "invites someone to a room (this one by default)", 1,
     Needs::CONNECTION, cmd_invite},
    {"kick", "nick [reason]", "removes someone from this room", 1, Needs::ROOM, cmd_kick},
    {"ban", "nick", "bans someone from this room", 1, Needs::ROOM, cmd_ban},
    {"mode", "target modes", "sets modes (\"/mode +i\": this room's)", 1, Needs::CONNECTION,
     cmd_mode},
    {"notice", "target text", "sends a notice", 2, Needs::CONNECTION, cmd_notice},
    {"quit", "[reason]", "signs off", 0, Needs::CONNECTION, cmd_quit},
    {"raw", "line", "sends a line to the server as it is", 1, Needs::CONNECTION, cmd_raw},
    {"quote", "line", "the same as /raw", 1, Needs::CONNECTION, cmd_raw},
    {"clear", "", "empties this window", 0, Needs::NOTHING, cmd_clear},
    {"close", "", "closes this conversation (leaving its room)", 0, Needs::NOTHING, cmd_close},
    {"server", "host [port] [-tls]",
     "connects this account to another server for now (TLS on port 6697 or with -tls)", 1,
     Needs::CONNECTION, cmd_server},
    {"list", "[mask]", "opens the list of chat rooms", 0, Needs::CONNECTION, cmd_list},
    {"ignore", "nick", "ignores everything from someone", 1, Needs::CONNECTION, cmd_ignore},
    {"unignore", "nick", "stops ignoring someone", 1, Needs::CONNECTION, cmd_unignore},
    {"help", "[command]", "lists the commands, or explains one", 0, Needs::NOTHING, cmd_help},
};

const Command *find_command(const std::string &name)
{
    // Compares with a name already put in chatter_key form, so the table's lower-case names are
    // matched whatever case was typed.
    for (const Command &c : COMMANDS)
        if (name == c.name)
            return &c;
    return nullptr;
}

std::string usage_of(const Command &c)
{
    // E.g. "back", with an empty usage, gives "/back" with no trailing blank; "join" gives "/join
    // #room [key]".
    return std::string("/") + c.name + (*c.usage ? " " : "") + c.usage;
}

void write_unknown(ChatCont *cont, const std::string &name)
{
    chat_cont_write(
        cont, "<br>Unknown command: /" + irc_markup_escape(name) + ". Type /help for the list.",
        false);
}

void cmd_help(ChatCont *cont, const Args &args)
{
    if (args.count()) {
        std::string name = args.word(0);
        if (name[0] == '/')
            name.erase(0, 1);
        // The same normalization read_typed_line gives typed names, so "/help /JOIN" and "/join"
        // find the same entry.
        name = chatter_key(name);
        if (const Command *c = find_command(name))
            write_line(cont, usage_of(*c), std::string("- ") + c->summary + ".");
        else
            write_unknown(cont, name);
        return;
    }
    std::string names;
    for (const Command &c : COMMANDS)
        names += std::string(names.empty() ? "/" : ", /") + c.name;
    write_line(cont, "Commands:", names);
    write_line(cont, "Type /help and a command's name for more; //text sends \"/text\".", "");
}

// The first "/" of the text outside the tags.
std::string without_first_slash(const std::string &html)
{
    // Tracks whether the scan is inside a tag, so the "/" of a closing tag such as "</b>" is never
    // taken. E.g. "<b>//hi</b>" becomes "<b>/hi</b>".
    bool in_tag = false;
    for (std::string::size_type i = 0; i < html.size(); ++i) {
        if (html[i] == '<')
            in_tag = true;
        else if (html[i] == '>')
            in_tag = false;
        else if (!in_tag && html[i] == '/')
            return html.substr(0, i) + html.substr(i + 1);
    }
    return html;
}

} // namespace

TypedLine read_typed_line(const std::string &html)
{
    TypedLine out;
    // The check is made on plain text with all formatting removed, so a bold "/join" is still a
    // command, while chat keeps the HTML exactly as typed.
    const std::string plain = irc_strip_all(html_to_irc(html));
    if (plain.empty() || plain[0] != '/') {
        out.chat_html = html;
        return out;
    }
    if (plain.size() > 1 && plain[1] == '/') {
        out.chat_html = without_first_slash(html);
        return out;
    }
    out.command = true;
    const std::string::size_type end = plain.find(' ');
    // The name runs from after the "/" to the first blank, or to the end without one. E.g. "/JOIN
    // #dev key": end is 5, substr(1, 4) gives "JOIN", and the arguments start at the first
    // non-blank after it, "#dev key"; blanks alone after the name leave args empty.
    out.name = chatter_key(plain.substr(1, end == std::string::npos ? end : end - 1));
    if (end != std::string::npos) {
        const std::string::size_type args = plain.find_first_not_of(' ', end);
        if (args != std::string::npos)
            out.args = plain.substr(args);
    }
    return out;
}

void run_typed_command(ChatCont *cont, const TypedLine &line)
{
    const Command *c = find_command(line.name);
    // The checks run in a set order: unknown name, too few words, no connection, then wrong
    // conversation kind, so a usage error shows even when offline.
    if (!c) {
        write_unknown(cont, line.name);
        return;
    }
    const Args args(line.args);
    if (args.count() < c->min_words) {
        write_line(cont, "Usage:", usage_of(*c));
        return;
    }
    // A command that needs the server stops here, with nothing of its own written, when
    // compose_connected says no.
    if (c->needs != Needs::NOTHING && !compose_connected(cont))
        return;
    if (c->needs == Needs::ROOM && cont->kind != CHAT_CONT_ROOM) {
        write_line(cont, usage_of(*c), "works in chat rooms only.");
        return;
    }
    c->run(cont, args);
}

std::optional<ServerTarget> read_server_target(const std::string &text)
{
    const Args args(text);
    ServerTarget out;
    bool have_port = false;
    // Words may come in any order, except that the port must follow the host. "-tls" matches in
    // any ASCII case. A second number or any other extra word rejects the whole text.
    for (size_t i = 0; i < args.count(); ++i) {
        const std::string w = args.word(i);
        if (ascii_equal(w, "-tls")) {
            out.tls = true;
        } else if (out.host.empty()) {
            out.host = w;
        } else if (!have_port && !w.empty() && w.size() <= 5 &&
                   w.find_first_not_of("0123456789") == std::string::npos) {
            out.port = std::stoi(w);
            have_port = true;
            if (out.port < 1 || out.port > 65535)
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    // A host starting with "-" is an unknown option, not a server, e.g. "/server -ssl".
    if (out.host.empty() || out.host[0] == '-')
        return std::nullopt;
    // Port 6697 turns TLS on even without "-tls"; e.g. "host 6697" gives TLS.
    out.tls = out.tls || out.port == 6697;
    return out;
}

void commands_set_ignores_changed(void (*hook)(Connection *conn))
{
    // Replaces any earlier hook; only one is kept.
    ignores_changed = hook;
}

std::vector<CommandHelp> command_list()
{
    std::vector<CommandHelp> out;
    for (const Command &c : COMMANDS)
        out.push_back({c.name, c.usage, c.summary});
    return out;
}

namespace
{

std::string without_hash(const std::string &name)
{
    // Only one leading "#" goes: "##dev" becomes "#dev".
    return !name.empty() && name[0] == '#' ? name.substr(1) : name;
}

} // namespace

bool room_name_usable(const std::string &name)
{
    const std::string room = without_hash(name);
    if (room.empty())
        return false;
    for (char c : room)
        if (c == ' ' || c == ',' || static_cast<unsigned char>(c) < 0x20)
            return false;
    return true;
}

bool join_room_by_name(Connection *conn, const std::string &name, const std::string &key)
{
    if (!room_name_usable(name))
        return false;
    const std::string room = without_hash(name);
    // Every JOIN carries exactly one "#" before the name, and the key follows after a blank only
    // when it is non-empty.
    irc_send_line(conn, "JOIN #" + room + (key.empty() ? "" : " " + key));
    return true;
}

void look_up_nick(Connection *conn, const std::string &nick)
{
    irc_send_line(conn, "WHOIS " + nick);
}

void send_raw_line(Connection *conn, const std::string &line)
{
    irc_send_line(conn, line);
    // A line that names a sound file plays it too: a quick way to try a highlight's sound.
    play_sound(line);
}
