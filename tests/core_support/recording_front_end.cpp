/*
 * Records every event the protocol core posts or runs at once into the live instance's list, and
 * answers the core's login and ignore questions from its public fields. The core's callbacks take
 * no context argument, so a file-level pointer to the one live instance routes them. The
 * constructor installs the callbacks; the destructor uninstalls them before freeing the recorded
 * events with finish_server_event.
 */
#include "recording_front_end.h"

#include "irc/irc_state.h"

#include <memory>

namespace
{

// Reached by every callback below. It is null while no instance lives, so the callbacks must not
// run then.
RecordingFrontEnd *current = nullptr;

LoginDetails login_of(const Connection *)
{
    return current->login;
}

// Only the nick decides, and it must match an entry exactly as stored in the set.
bool ignored_by(Connection *, const std::string &nick, const std::string &)
{
    return current->ignored.count(nick) > 0;
}

} // namespace

RecordingFrontEnd::RecordingFrontEnd()
{
    // The core takes m_protect in its threads and timers; the program makes it at start-up.
    if (!irc_state.m_protect)
        irc_state.m_protect = std::make_unique<RecursiveLock>();
    current = this;
    IrcFrontEnd fe;
    fe.post = record;
    fe.run_now = record;
    fe.login = login_of;
    fe.is_ignored = ignored_by;
    irc_set_front_end(fe);
}

RecordingFrontEnd::~RecordingFrontEnd()
{
    // The callbacks are uninstalled first, so none can reach this instance while its events are
    // freed or after current is cleared.
    irc_set_front_end(IrcFrontEnd{});
    clear();
    current = nullptr;
}

void RecordingFrontEnd::record(ServerEvent *ev)
{
    current->events_.push_back(ev);
}

std::vector<const ServerEvent *> RecordingFrontEnd::of_kind(EventKind kind) const
{
    std::vector<const ServerEvent *> out;
    for (const ServerEvent *ev : events_)
        if (ev->kind == kind)
            out.push_back(ev);
    return out;
}

void RecordingFrontEnd::clear()
{
    for (ServerEvent *ev : events_)
        finish_server_event(ev);
    events_.clear();
}

const char *event_kind_name(EventKind kind)
{
    static const char *const names[] = {
        "ConnectFailed",
        "SocketClosed",
        "FinalCleanup",
        "ServerError",
        "RawLine",
        "CertificateQuestion",
        "StsPolicy",
        "LoginTimedOut",
        "RegistrationRefused",
        "AccountInUse",
        "BadNick",
        "AuthFailed",
        "BadPassword",
        "BadEmail",
        "EmailInfo",
        "NickRefused",
        "NickTaken",
        "CannotChangeNick",
        "LoginComplete",
        "SaslRefused",
        "Join",
        "OwnJoin",
        "Part",
        "OwnPart",
        "Kick",
        "OwnKick",
        "Quit",
        "Nick",
        "Topic",
        "TopicReply",
        "TopicInfo",
        "NamesEnd",
        "RoomMessage",
        "PrivateMessage",
        "RoomAction",
        "PrivateAction",
        "SystemMessage",
        "Mode",
        "ChannelModes",
        "Presence",
        "AwayChanged",
        "AccountChanged",
        "NoSuchNick",
        "CannotSend",
        "NickChangeRefused",
        "WatchFull",
        "RoomFull",
        "InviteOnly",
        "Banned",
        "PasswordNeeded",
        "TooManyRooms",
        "CannotKick",
        "AccessTooLow",
        "ServerOnly",
        "Inviting",
        "InviteeInRoom",
        "InviteRefused",
        "Invited",
        "WhoisEnd",
        "AwayReply",
        "ListStart",
        "ListEntry",
        "ListEnd",
        "ChanservReply",
        "RoomAnnouncement",
    };
    // A kind added to EventKind without a name here stops the build, which keeps each index and
    // its name aligned.
    static_assert(sizeof names / sizeof names[0] == static_cast<size_t>(EventKind::Count),
                  "a name for every kind");
    const auto i = static_cast<size_t>(kind);
    // Out-of-range values, EventKind::Count itself included, give "?" instead of reading past the
    // table.
    return i < static_cast<size_t>(EventKind::Count) ? names[i] : "?";
}
