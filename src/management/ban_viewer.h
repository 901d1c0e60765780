#pragma once

#include <array>
#include <string>
#include <vector>

struct ChatCont;
struct Connection;

// The ban viewer's columns: ban for, expires in, set by, reason, set date, hostmask, room.
using BanViewerRow = std::array<std::string, 7>;

// The rows of a self-check for room (ASCII case ignored): ChanServ's bans first, then the
// room bans known only by mask. Both of conn's lists are emptied. m_protect held.
std::vector<BanViewerRow> ban_viewer_take_rows(const std::string &room, Connection *conn);

// Shows the bans that keep the user out of room and offers to ask ChanServ to lift them.
// GUI thread, m_protect held (given up while the dialog waits).
void show_ban_viewer(const std::string &room, Connection *conn);
