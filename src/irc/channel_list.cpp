/*
 * Turns the three parts of a LIST reply into front-end events, with each 322 row carrying its
 * reply text unparsed. It also gives the front end the parser for that text and the comparison for
 * the people column.
 */
#include "irc/channel_list.h"

#include "irc/connection.h"
#include "irc/dispatch.h"
#include "markup/irc_codes.h"
#include "markup/text_helpers.h"

#include <glib.h>

// --- network-thread handlers ---------------------------------------------------------

void channel_list_start(const std::string &, const std::string &, const std::string &,
                        Connection *conn, IrcRef *ref)
{
    post_server_event(EventKind::ListStart, conn, ref, std::nullopt);
}

void channel_list_entry(const std::string &, const std::string &, const std::string &rest,
                        Connection *conn, IrcRef *ref)
{
    post_server_event(EventKind::ListEntry, conn, ref, std::nullopt, std::nullopt, rest);
}

void channel_list_end(const std::string &, const std::string &, const std::string &,
                      Connection *conn, IrcRef *ref)
{
    post_server_event(EventKind::ListEnd, conn, ref, std::nullopt);
}

std::optional<ChannelListEntry> channel_list_parse_entry(const std::string &text)
{
    const std::vector<std::string> parts = split_max(text, ' ', 4);
    // A row with fewer than four parts is skipped rather than shown with blanks.
    if (parts.size() < 4)
        return std::nullopt;
    ChannelListEntry entry;
    entry.room = parts[0];
    // Only one leading sign goes: "#chat" becomes "chat", and "##x" becomes "#x".
    if (!entry.room.empty() && (entry.room[0] == '#' || entry.room[0] == '&'))
        entry.room.erase(0, 1);
    entry.people = parts[1];
    entry.topic = irc_strip_all(parts[3]);
    return entry;
}

int channel_list_compare_people(const char *a, const char *b)
{
    // With one null, the null side sorts first: a null and b set gives -1. Both null give 0.
    if (!a || !b)
        return (a != nullptr) - (b != nullptr);
    const int order = g_ascii_strcasecmp(a, b);
    // Clamped to -1, 0 or 1.
    return (order > 0) - (order < 0);
}
