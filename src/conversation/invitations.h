#pragma once

#include <optional>
#include <string>

struct ChatCont;
struct Connection;

// Invitations to rooms: "bob invites you to #garden." with a "Join" link in the
// conversation the user has in front, or, with none, a bounded event dialog with a
// "Join" button. The connection remembers the latest few (Connection::invitations).

// Adds the reaction to INVITE and makes the views' "Join" links act. Start-up, once.
void invitations_register();
// The room of the latest invitation on conn, without "#"; none before the first.
std::optional<std::string> latest_invitation(const Connection *conn);
// The conversation of conn that the user has in front: the one looked at, else the
// current tab of the shown tabs window, else the conversation window opened last; none
// when none of them belongs to conn.
ChatCont *conversation_in_front(Connection *conn);
// What a "Join" link under an invitation points to.
std::string invitation_link(const std::string &room);
