#pragma once

#include "irc/ban_entry.h"
#include "irc/irc_ref.h"

#include <optional>
#include <string>
#include <vector>

struct Connection;

// ChanServ's dialect: the replies to the CS SMARTBAN and CS ACCESS commands, read by
// word position, and its ban announcements to rooms. Parsing runs on the connection
// thread under m_protect and only fills plain records; the front end's reactions act on them.

// The notice text cut at every space, words numbered from 1 by their index + 1; two
// spaces in a row make an empty word.
std::vector<std::string> chanserv_words(const std::string &text);

// A parenthesised group from word start (numbered from 1): that word without one "(",
// the following words up to the first that ends with ")" (or to the last word), without
// one final ")". last is the number of the word that closed it.
struct WordGroup {
    std::vector<std::string> words;
    size_t last = 0;
    std::string text() const;
};
std::optional<WordGroup> chanserv_group(const std::vector<std::string> &words, size_t start);

// A "SMARTBAN: MATCH:" line of a ban self-check for room; none when a word is missing.
std::optional<BanEntry> chanserv_match_entry(const std::vector<std::string> &words,
                                             const std::string &room);
// A "SMARTBAN: HAS:" line of a ban list for room; none when a word is missing.
std::optional<BanEntry> chanserv_has_entry(const std::vector<std::string> &words,
                                           const std::string &room);

// What a private reply asks the GUI thread to do.
enum class ChanservEvent {
    None,
    AccessRefused,
    RemovalRefused,
    AccessDenied,
    AccessListStart,
    AccessRow,
    BanOffline,
    BanAccess,
    AlreadyBanned,
    BanViewer,
    ListTemporary,
    ClearRefused,
    DeleteRefused,
    ClearTemporary,
    ClearLackingAccess,
    AllCleared,
    SomeCleared,
    BanListDenied,
    BanListStart,
    BanRow,
};

struct ChanservReply {
    ChanservEvent event = ChanservEvent::None;
    std::string room;        // without "#"
    std::string level, user; // an access row
    BanEntry ban;            // a ban row
};

// Applies one private reply (text already trimmed) to conn's collections and says which
// event it asks for. Network thread, m_protect held.
ChanservReply chanserv_private_reply(const std::string &text, Connection *conn);

// A self-check collects at most this many entries of each kind: a service that never
// ends its list cannot fill the memory.
constexpr size_t CHECKME_ENTRIES_MAX = 5000;

enum class Announcement { Add, BanRemoved, Expired, Cleared, BanClearme };
struct RoomAnnouncement {
    Announcement kind;
    std::string rest; // the text after the first two words
};
std::optional<RoomAnnouncement> chanserv_room_announcement(const std::string &text);

// One piece an announcement writes into its room: an HTML fragment, or a reason shown as
// the service's plain text.
struct AnnouncementPiece {
    bool reason = false;
    std::string text;
};
// The pieces in order, cut short at the first missing word. Every word from the network
// is escaped before it goes into a fragment.
std::vector<AnnouncementPiece> chanserv_announcement_pieces(const RoomAnnouncement &a);

// A ChanServ notice, routed from NOTICE: to a room an announcement, else a private reply.
// Network thread, m_protect held.
void chanserv_notice(const std::string &target, const std::string &text, Connection *conn,
                     IrcRef *ref);
