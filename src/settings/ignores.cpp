/*
 * Keeps a connection's ignore list and the control panel's ignore rows in step with the account's
 * entries. ignore_nick and unignore_nick change the account's list and then rebuild the
 * connection's buddy list tree. ignore_rows_from and ignores_from_rows convert between per-address
 * entries and one row per nickname, and each is the inverse of the other for the row text that
 * ignore_rows_from produces.
 */
#include "settings/ignores.h"

#include "buddylist/buddy_list.h"
#include "dialogs/dialogs.h"
#include "irc/connection.h"

#include <glib.h>

namespace
{

void rebuild_buddy_list(Connection *conn)
{
    // A connection without a buddy list is left as it is, so both callers can be used before the
    // list exists.
    if (conn->buddy_list)
        buddy_list_rebuild(conn->buddy_list);
}

} // namespace

bool ignore_nick(Connection *conn, const std::string &nick)
{
    // Without a connection or account, glib logs a critical and the call reports false.
    g_return_val_if_fail(conn && conn->account, false);
    // No address is given, so the entry ignores the nick everywhere. A nick already listed under
    // any address counts as present, and nothing is rebuilt.
    if (!account_add_ignore_if_new(*conn->account, nick, std::nullopt))
        return false;
    rebuild_buddy_list(conn);
    return true;
}

void unignore_nick(const std::string &nick, Connection *conn)
{
    g_return_if_fail(conn && conn->account);
    if (account_remove_ignores_of(*conn->account, nick)) {
        rebuild_buddy_list(conn);
        message_dialog("Removed ignore", "Removed ignore on " + nick, nullptr);
    } else {
        message_dialog("Ignore doesn't exist", nick + " isn't ignored", nullptr);
    }
}

std::vector<IgnoreRow> ignore_rows_from(const std::list<IgnoreEntry> &ignores)
{
    std::vector<IgnoreRow> rows;
    for (const IgnoreEntry &e : ignores) {
        // An entry without an address shows as "*", which ignores_from_rows reads back as no
        // address.
        const std::string address = e.address.value_or("*");
        auto it = rows.begin();
        while (it != rows.end() && !ascii_equal(it->nick, e.nick))
            ++it;
        if (it == rows.end()) {
            rows.push_back(IgnoreRow{e.nick, address});
            continue;
        }
        IgnoreRow row = std::move(*it);
        rows.erase(it);
        row.addresses += ", " + address;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::list<IgnoreEntry> ignores_from_rows(const std::vector<IgnoreRow> &rows)
{
    std::list<IgnoreEntry> out;
    for (const IgnoreRow &row : rows) {
        gchar **parts = g_strsplit(row.addresses.c_str(), " ", -1);
        for (gchar **p = parts; *p; ++p) {
            std::string part = *p;
            // "*," becomes "*" and "h1" stays "h1", so the ", " joins that ignore_rows_from writes
            // split back into single addresses.
            part = part.substr(0, part.find(','));
            if (part.empty())
                continue; // two blanks in a row, not an address
            if (ascii_equal(part, "*"))
                out.push_back(IgnoreEntry{row.nick, std::nullopt});
            else
                out.push_back(IgnoreEntry{row.nick, part});
        }
        g_strfreev(parts);
    }
    return out;
}
