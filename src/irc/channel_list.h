#pragma once

#include "irc/irc_ref.h"

#include <optional>
#include <string>

struct Connection;

// A LIST reply (321, 322..., 323), handed to the front end's room list row by row.

// Dispatch-table handlers; connection thread, m_protect held.
void channel_list_start(const std::string &prefix, const std::string &target,
                        const std::string &rest, Connection *conn, IrcRef *ref);
void channel_list_entry(const std::string &prefix, const std::string &target,
                        const std::string &rest, Connection *conn, IrcRef *ref);
void channel_list_end(const std::string &prefix, const std::string &target, const std::string &rest,
                      Connection *conn, IrcRef *ref);

// One row of the list.
struct ChannelListEntry {
    std::string room; // without its leading "#" or "&"
    std::string people;
    std::string topic; // formatting removed
};
// A 322 reply after the nickname: room, people count, a word that is not shown and the
// topic. None when any of the four is missing.
std::optional<ChannelListEntry> channel_list_parse_entry(const std::string &text);

// The order of two people counts: as text, ASCII case ignored, so "10" comes before
// "9"; a missing count comes before any present one. Negative, 0 or positive.
int channel_list_compare_people(const char *a, const char *b);
