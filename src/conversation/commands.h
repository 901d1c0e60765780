#pragma once

#include <optional>
#include <string>
#include <vector>

struct ChatCont;
struct Connection;

// A line of a conversation's input box as the user meant it: a command when it starts
// with "/", chat otherwise. "//text" is the chat line "/text".
struct TypedLine {
    bool command = false;
    std::string name;      // the command, lower case, without its "/"
    std::string args;      // the text after the name and the blanks that follow it
    std::string chat_html; // a chat line: the composer's HTML to send
};
// html: one line of the composer's HTML.
TypedLine read_typed_line(const std::string &html);

// Runs a typed command in the conversation: what the matching menu item does, with the
// same lines on the wire and the same dialogs. A command it does not know, or one
// without the arguments it needs, writes one line in the display and sends nothing.
// m_protect held; a command may close the conversation or wait in a dialog, so cont
// may be gone on return.
void run_typed_command(ChatCont *cont, const TypedLine &line);

// One command of the input box, for the list /help writes.
struct CommandHelp {
    const char *name;
    const char *usage; // the arguments, e.g. "nick text"; empty when it takes none
    const char *summary;
};
std::vector<CommandHelp> command_list();
// What "/server" names: "host [port] [-tls]" (the words in any order after the host);
// the port is 6667 unless given, TLS with -tls or on port 6697. None for anything else.
struct ServerTarget {
    std::string host;
    int port = 6667;
    bool tls = false;
};
std::optional<ServerTarget> read_server_target(const std::string &text);
// Told when /ignore or /unignore changed the account's ignore list (the buddy list shows
// it); start-up.
void commands_set_ignores_changed(void (*hook)(Connection *conn));

// Whether a room can have this name ("#" in front or not): not empty, and no blank, comma
// or control character, which would name other rooms or none.
bool room_name_usable(const std::string &name);

// Joins the room by its name ("#" in front or not) with an optional key; the room does
// not become a favourite. False, with nothing sent, for a name no room can have.
bool join_room_by_name(Connection *conn, const std::string &name, const std::string &key);

// What the raw command dialog does with the line typed: sends it as it is (a line naming
// a sound file plays it too).
void send_raw_line(Connection *conn, const std::string &line);
// Asks the server who nick is; the answer shows as the WHOIS dialog.
void look_up_nick(Connection *conn, const std::string &nick);
