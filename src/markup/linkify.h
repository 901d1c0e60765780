#pragma once

// Addresses in message text turned into anchors. Works on escaped HTML: the display
// pipeline escapes network text first, so an angle bracket or a quote there stands as
// an entity and ends an address.

#include <string>

// Wraps web, FTP and e-mail addresses of the HTML text in anchors; tags and existing
// anchors stay as they are.
std::string linkify(const std::string &html);

// Whether an address is a plausible e-mail address: RFC 822 rules for the local part,
// RFC 1035 letters, digits, "-" and "." for a domain of more than three characters.
bool email_is_valid(const char *address);
