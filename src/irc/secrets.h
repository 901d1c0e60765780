#pragma once

#include <string>

// What the user sends that carries a password, and the same text with the password
// hidden, for everything that shows or keeps what was sent (the conversation, its log).
// The wire always gets the real text.

// What stands for a hidden password.
constexpr const char SECRET_MASK[] = "********";

// Whether the target of a message is a services nick (NickServ, ChanServ and their kind,
// the network's own services, with or without "@server").
bool irc_is_services_target(const std::string &target);
// The text of a message to target with the passwords of a services command hidden
// (IDENTIFY, REGISTER, GHOST, RECOVER, RELEASE, GROUP, DROP, SET PASSWORD, LOGIN, AUTH);
// any other text, or a text to anyone else, as it is.
std::string irc_mask_message(const std::string &target, const std::string &text);
// A raw line with its passwords hidden: PASS, AUTHENTICATE, OPER, a PRIVMSG or NOTICE to
// services, and the services' own commands (NS, NICKSERV, CS, CHANSERV, ...).
std::string irc_mask_line(const std::string &line);
