// What the protocol core tells the front end: every server line becomes at most one typed
// event (besides the raw view's copy), with the data its reaction needs and nothing that
// names a window.
#include "irc/connection.h"
#include "irc/numerics.h"
#include "irc/whois.h"
#include "qw_config.h"
#include "socket_pair_connection.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace
{

// The fixture takes conn_, ref_, front_end_ and sent() from SocketPairLines. events_of returns
// pointers into front_end_'s records. Since each call begins by clearing front_end_, the tests
// read a result before the next call.
class PostedEvents : public SocketPairLines
{
  protected:
    // The events a line posts, the raw view's copy left out.
    std::vector<const ServerEvent *> events_of(const std::string &line)
    {
        // Clearing first keeps the events of earlier lines, including the lines of a collected
        // reply, out of this line's result.
        front_end_.clear();
        process_line(line, &conn_, ref_);
        std::vector<const ServerEvent *> out;
        // Every line also posts a raw copy, which another file checks. Leaving it out lets a case
        // expect exactly one typed event, or none.
        for (const ServerEvent *ev : front_end_.events())
            if (ev->kind != EventKind::RawLine)
                out.push_back(ev);
        return out;
    }
};

using Field = std::optional<std::string>;

// There is one row per server line. Each optional field is compared with the ServerEvent field of
// the same name. none means the field must be empty, while "" (as in the 332 row) means present
// but empty.
struct Expected {
    const char *line;
    EventKind kind;
    Field nick, channel, text, extra, host;
};

// This is a short name so that rows stay on one line. A nullopt_t converts to any Field.
const std::nullopt_t none = std::nullopt;

} // namespace

TEST_F(PostedEvents, EachLineItsKindAndData)
{
    // The channel is expected without its '#'. A PRIVMSG to the user names the user as channel,
    // while an ACTION to the user names none. The presence numerics 600 and 601 carry "1" and "0"
    // as text.
    const Expected cases[] = {
        {":bob!b@bob.example JOIN #lobby", EventKind::Join, "bob", "lobby", none, none,
         "bob.example"},
        {":me!m@me.example JOIN :#lobby", EventKind::OwnJoin, "me", "lobby", none, none,
         "me.example"},
        // extended-join: the account, none for "*"; the real name is not needed
        {":bob!b@h JOIN #lobby bobacct :Bob Builder", EventKind::Join, "bob", "lobby", none,
         "bobacct", "h"},
        {":bob!b@h JOIN #lobby * :Bob Builder", EventKind::Join, "bob", "lobby", none, none, "h"},
        {":me!m@h JOIN #lobby meacct :Me", EventKind::OwnJoin, "me", "lobby", none, none, "h"},
        // away-notify and account-notify
        {":bob!b@h AWAY :Gone to lunch, back soon", EventKind::AwayChanged, "bob", none,
         "Gone to lunch, back soon", none, none},
        {":bob!b@h AWAY :brb", EventKind::AwayChanged, "bob", none, "brb", none, none},
        {":bob!b@h AWAY", EventKind::AwayChanged, "bob", none, none, none, none},
        {":bob!b@h ACCOUNT bobacct", EventKind::AccountChanged, "bob", none, "bobacct", none, none},
        {":bob!b@h ACCOUNT *", EventKind::AccountChanged, "bob", none, none, none, none},
        {":bob!b@h PART #lobby :bye", EventKind::Part, "bob", "lobby", none, none, "h"},
        {":me!m@h PART #lobby", EventKind::OwnPart, "me", "lobby", none, none, "h"},
        {":op!o@h KICK #lobby bob :spam", EventKind::Kick, "op", "lobby", "spam", "bob", none},
        {":op!o@h KICK #lobby me :spam", EventKind::OwnKick, "op", "lobby", "spam", "me", none},
        {":bob!b@h QUIT :Quit: gone home", EventKind::Quit, "bob", "1", "gone home", none, none},
        {":bob!b@h NICK :robert", EventKind::Nick, "bob", none, "robert", none, none},
        {":bob!b@h TOPIC #lobby :new topic", EventKind::Topic, "bob", "lobby", "new topic", none,
         none},
        {":irc 332 me #lobby :the topic", EventKind::TopicReply, "", "lobby", "the topic", none,
         none},
        {":irc 333 me #lobby bob :1700000000", EventKind::TopicInfo, "bob", "lobby", "1700000000",
         none, none},
        {":bob!b@h PRIVMSG #lobby :hello", EventKind::RoomMessage, "bob", "lobby", "hello", none,
         none},
        {":bob!b@h PRIVMSG me :hello", EventKind::PrivateMessage, "bob", "me", "hello", none, none},
        {":bob!b@h PRIVMSG #lobby :\x01"
         "ACTION waves\x01",
         EventKind::RoomAction, "bob", "lobby", "waves", none, none},
        {":bob!b@h PRIVMSG me :\x01"
         "ACTION waves\x01",
         EventKind::PrivateAction, "bob", none, "waves", none, none},
        {":bob!b@h NOTICE me :psst", EventKind::PrivateMessage, "bob", "me", "psst", none, none},
        // Whether the user reads the network's announcements is the account's business.
        {":Quillwave!q@h NOTICE me :maintenance at noon", EventKind::SystemMessage, "Quillwave",
         none, "maintenance at noon", none, none},
        {":bob!b@h MODE #lobby +o me", EventKind::Mode, "bob", "lobby", "+o me", none, none},
        {":irc 324 me #lobby :+nt", EventKind::ChannelModes, none, "lobby", "nt", none, none},
        {":irc 600 me bob u h 0 :logged online", EventKind::Presence, "bob", none, "1", none, none},
        {":irc 601 me bob u h 0 :logged offline", EventKind::Presence, "bob", none, "0", none,
         none},
        {":irc 474 me #lobby :Cannot join", EventKind::Banned, none, "lobby", none, none, none},
        {":irc 475 me #vault :Bad key", EventKind::PasswordNeeded, none, "vault", none, none, none},
        {":irc 482 me #lobby :Not op", EventKind::AccessTooLow, none, "lobby", none, none, none},
        {":irc 401 me bob :No such nick", EventKind::NoSuchNick, none, none, "bob", none, none},
        {":irc 433 * me :Nickname is already in use", EventKind::NickTaken, none, none, none, none,
         none},
        {":irc 321 me Channel :Users Name", EventKind::ListStart, none, none, none, none, none},
        {":irc 322 me #lobby 3 :a topic", EventKind::ListEntry, none, none, "#lobby 3 :a topic",
         none, none},
        {":irc 301 me bob :gone fishing", EventKind::AwayReply, "bob", none, "gone fishing", none,
         none},
        {":NickServ!n@services NOTICE me :Password incorrect.", EventKind::AuthFailed, none, none,
         none, none, none},
    };
    for (const Expected &c : cases) {
        SCOPED_TRACE(c.line);
        const std::vector<const ServerEvent *> got = events_of(c.line);
        ASSERT_EQ(got.size(), 1u);
        const ServerEvent &ev = *got[0];
        // Comparing names rather than enum values makes a failure print readable kind names.
        EXPECT_STREQ(event_kind_name(ev.kind), event_kind_name(c.kind));
        EXPECT_EQ(ev.conn, &conn_);
        // Every event carries the connection it came from, together with a non-null ref.
        EXPECT_NE(ev.ref, nullptr) << "an event holds its connection";
        EXPECT_EQ(ev.nick, c.nick);
        EXPECT_EQ(ev.channel, c.channel);
        EXPECT_EQ(ev.text, c.text);
        EXPECT_EQ(ev.extra, c.extra);
        EXPECT_EQ(ev.host, c.host);
    }
}

// Lines that are answered on the wire or concern nobody post nothing but the raw copy.
TEST_F(PostedEvents, LinesThatPostNothing)
{
    // Lines from this nick post nothing. Even a CTCP VERSION sent to the user gets no answer on
    // the wire.
    front_end_.ignored.insert("pest");
    const struct {
        const char *line;
        const char *wire;
    } cases[] = {
        {"PING :irc.example", "PONG :irc.example\r\n"},
        {":me!m@h MODE me :+i", ""},                   // the user's own modes
        {":pest!p@h PRIVMSG #lobby :spam", ""},        // ignored
        {":pest!p@h PRIVMSG me :\x01VERSION\x01", ""}, // ignored: not even answered
        {":irc 002 me :Your host is irc.example", ""},
        {":irc 311 me bob b h * :Bob", ""}, // a WHOIS is collected until its end
        {":irc.example NOTICE me :*** server notice", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_TRUE(events_of(c.line).empty());
        // sent() gives only what was written since its previous call, as the NickServ test shows
        // by checking two answers in turn. So each line's wire output is checked on its own here.
        EXPECT_EQ(sent(), c.wire);
    }
}

// A reply collected over several lines is handed over whole, owned by its event.
TEST_F(PostedEvents, CollectedRepliesTravelWithTheirEvent)
{
    // 311 and 319 post nothing. They are held on the connection until the 318 ends the WHOIS.
    events_of(":irc 311 me bob b bob.example * :Bob B");
    events_of(":irc 319 me bob :@#lobby");
    const std::vector<const ServerEvent *> whois = events_of(":irc 318 me bob :End of /WHOIS");
    ASSERT_EQ(whois.size(), 1u);
    EXPECT_EQ(whois[0]->kind, EventKind::WhoisEnd);
    // The collected reply travels type-erased in data and is cast back to the type the 318 handler
    // stores.
    const auto *reply = static_cast<const WhoisReply *>(whois[0]->data.get());
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->nick, "bob");
    EXPECT_EQ(reply->host, "bob.example");
    EXPECT_EQ(conn_.whois, nullptr) << "the next WHOIS starts afresh";

    // The names are gathered from 353 and handed over at 366 as a list. The '@' prefix sets
    // operator_.
    events_of(":irc 353 me = #lobby :@alice +bob carol");
    const std::vector<const ServerEvent *> names = events_of(":irc 366 me #lobby :End");
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0]->kind, EventKind::NamesEnd);
    const auto *entries = static_cast<const std::list<NamesEntry> *>(names[0]->data.get());
    ASSERT_NE(entries, nullptr);
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ(entries->front().nick, "alice");
    EXPECT_TRUE(entries->front().operator_);
    EXPECT_TRUE(conn_.pending_names.empty());
    // The end of the names list for a room asks the server for that room's modes.
    EXPECT_EQ(sent(), "MODE #lobby\r\n");
}

// The end of the greeting and a refused registration act before the connection counts
// as registered: they are forced through the gate.
TEST_F(PostedEvents, LoginEventsAreForced)
{
    // With registered set to 0, the connection is not logged in yet. That is the state in which
    // only forced events may act.
    conn_.registered = 0;
    const std::vector<const ServerEvent *> done = events_of(":irc 376 me :End of MOTD");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0]->kind, EventKind::LoginComplete);
    EXPECT_TRUE(done[0]->force);
    // A forced event passes server_event_may_act even before registration. The 464 refusal must
    // pass too, or the front end would never learn of it.
    EXPECT_TRUE(server_event_may_act(done[0]));

    const std::vector<const ServerEvent *> refused = events_of(":irc 464 me :Password required");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0]->kind, EventKind::RegistrationRefused);
    EXPECT_EQ(refused[0]->text, Field("Password required"));
    EXPECT_TRUE(server_event_may_act(refused[0]));

    const std::vector<const ServerEvent *> message = events_of(":bob!b@h PRIVMSG me :early");
    ASSERT_EQ(message.size(), 1u);
    EXPECT_FALSE(server_event_may_act(message[0])) << "ordinary lines wait for the login";
}

// NickServ's side of the login uses the account's details as the front end gives them.
TEST_F(PostedEvents, NickServAnswersWithTheLoginDetails)
{
    // These are the login details the front end supplies. The NickServ handlers read them when a
    // notice asks for them.
    front_end_.login.password = "s3cret";
    front_end_.login.email = "me@example.org";
    // Asked to choose another nick, the core identifies with the password. Once the password is
    // accepted, it sets the email and marks the connection as identified.
    EXPECT_TRUE(events_of(":NickServ!n@s NOTICE me :please choose a different nick.").empty());
    EXPECT_EQ(sent(), "NS IDENTIFY s3cret\r\n");
    EXPECT_TRUE(
        events_of(":NickServ!n@s NOTICE me :Password accepted - you are now recognized.").empty());
    EXPECT_EQ(sent(), "NS SET EMAIL me@example.org\r\n");
    EXPECT_TRUE(conn_.identified);
}

// A nick alone proves nothing: on a network without services anyone may call themselves
// ChanServ. Believed from the services host, or while the services are online.
TEST_F(PostedEvents, ServicesAreBelievedOnlyFromTheServices)
{
    // From this host a services nick is believed whether or not services are online. From any
    // other host it is believed only while services_online is set.
    const std::string services = std::string("!services@") + QW_SERVICES_HOST;
    const struct Case {
        std::string line;
        bool online;
        EventKind kind;
    } cases[] = {
        {":ChanServ" + services + " NOTICE me :SMARTBAN: ADD: Cannot add ban to #den - x", false,
         EventKind::ChanservReply},
        {":ChanServ" + services + " NOTICE me :SMARTBAN: ADD: Cannot add ban to #den - x", true,
         EventKind::ChanservReply},
        {":ChanServ!x@user.example NOTICE me :SMARTBAN: ADD: Cannot add ban to #den - x", true,
         EventKind::ChanservReply},
        {":ChanServ!x@user.example NOTICE me :SMARTBAN: ADD: Cannot add ban to #den - x", false,
         EventKind::PrivateMessage},
        {":chanserv!x@user.example NOTICE me :SMARTBAN: ADD: Cannot add ban to #den - x", false,
         EventKind::PrivateMessage},
        {":NickServ" + services + " NOTICE me :Password incorrect.", false, EventKind::AuthFailed},
        {":NickServ!x@user.example NOTICE me :Password incorrect.", true, EventKind::AuthFailed},
        {":NickServ!x@user.example NOTICE me :Password incorrect.", false,
         EventKind::PrivateMessage},
        // The services host must be the whole host, not a part of it.
        {":NickServ!x@" + std::string(QW_SERVICES_HOST) +
             ".user.example NOTICE me :Password incorrect.",
         false, EventKind::PrivateMessage},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line + (c.online ? " (services online)" : " (services offline)"));
        // The flag is set before each line, because the same line gives a different kind depending
        // on it.
        conn_.services_online = c.online;
        const std::vector<const ServerEvent *> got = events_of(c.line);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_STREQ(event_kind_name(got[0]->kind), event_kind_name(c.kind));
    }
}

TEST(ServerEventRecord, StartsEmptyAndKeepsKindConnectionAndRef)
{
    // These are made-up addresses. The test only compares them back, and none of them is
    // dereferenced here.
    auto *conn = reinterpret_cast<Connection *>(0x10);
    auto *ref = reinterpret_cast<IrcRef *>(0x20);
    ServerEvent *ev = new_server_event(EventKind::Topic, conn, ref);
    EXPECT_EQ(ev->kind, EventKind::Topic);
    EXPECT_EQ(ev->conn, conn);
    EXPECT_EQ(ev->ref, ref);
    // A new record has every optional text empty, no aux value and no force.
    EXPECT_FALSE(ev->nick || ev->host || ev->channel || ev->text || ev->extra || ev->extra2);
    EXPECT_EQ(ev->aux, 0u);
    EXPECT_EQ(ev->force, 0);
    // The text is set so that freeing the record has something of its own to release.
    ev->text = "payload";
    free_server_event(ev); // ASan checks that the texts go with it
}

// With multi-prefix a names entry carries every rank the chatter holds, so that the next
// highest is known when the highest is taken away.
TEST_F(PostedEvents, NamesKeepEveryRankPrefix)
{
    // As the cases show, '~' marks the owner, '&' a great operator, '@' an operator, '%' a half
    // operator and '+' a citizen. The "reversed" row shows that the order of the prefixes does not
    // matter.
    struct Case {
        const char *name;
        const char *nick;
        bool owner, great, op, half, citizen;
    } cases[] = {
        {"~&@%+all", "all", true, true, true, true, true},
        {"@+opvoice", "opvoice", false, false, true, false, true},
        {"%+half", "half", false, false, false, true, true},
        {"~@owner", "owner", true, false, true, false, false},
        {"+@reversed", "reversed", false, false, true, false, true},
        {"plain", "plain", false, false, false, false, false},
    };
    // All names go on one 353 line, separated by spaces, with a trailing space after the last.
    std::string line = ":irc 353 me = #lobby :";
    for (const Case &c : cases)
        line += std::string(c.name) + " ";
    events_of(line);
    const std::vector<const ServerEvent *> names = events_of(":irc 366 me #lobby :End");
    ASSERT_EQ(names.size(), 1u);
    const auto *entries = static_cast<const std::list<NamesEntry> *>(names[0]->data.get());
    // The entries keep the order of the line, so they are walked side by side with the cases.
    ASSERT_EQ(entries->size(), std::size(cases));
    auto entry = entries->begin();
    for (const Case &c : cases) {
        EXPECT_EQ(entry->nick, c.nick);
        EXPECT_EQ(entry->chat_owner, c.owner) << c.name;
        EXPECT_EQ(entry->great_operator, c.great) << c.name;
        EXPECT_EQ(entry->operator_, c.op) << c.name;
        EXPECT_EQ(entry->half_operator, c.half) << c.name;
        EXPECT_EQ(entry->citizen, c.citizen) << c.name;
        ++entry;
    }
}

// An invitation goes out as one line and is remembered; the server's answers to it are
// read as its own, and a 482 for another room keeps meaning a too-low rank.
TEST_F(PostedEvents, InvitationAnswers)
{
    struct Invite {
        const char *nick, *room;
    };
    const struct Case {
        const char *what;
        std::vector<Invite> invites;
        std::vector<const char *> lines; // the last one's event is checked
        std::optional<EventKind> kind;   // none: nothing posted
        Field nick, channel;
        size_t still_pending;
    } cases[] = {
        {"the reply as servers send it now",
         {{"bob", "garden"}},
         {":irc 341 me bob #garden"},
         EventKind::Inviting,
         "bob",
         "garden",
         0},
        {"the room as the trailing word",
         {{"bob", "garden"}},
         {":irc 341 me bob :#garden"},
         EventKind::Inviting,
         "bob",
         "garden",
         0},
        {"the older order",
         {{"bob", "#garden"}},
         {":irc 341 me #garden bob"},
         EventKind::Inviting,
         "bob",
         "garden",
         0},
        {"a reply too short", {{"bob", "garden"}}, {":irc 341 me bob"}, none, none, none, 1},
        {"already there",
         {{"bob", "garden"}},
         {":irc 443 me bob #garden :is already on channel"},
         EventKind::InviteeInRoom,
         "bob",
         "garden",
         0},
        {"already there, but not invited by the user",
         {},
         {":irc 443 me bob #garden :is already on channel"},
         none,
         none,
         none,
         0},
        {"not an operator of the room invited to",
         {{"bob", "garden"}, {"carol", "shed"}},
         {":irc 482 me #Garden :You're not channel operator"},
         EventKind::InviteRefused,
         none,
         "Garden",
         1},
        {"a 482 of another room",
         {{"bob", "garden"}},
         {":irc 482 me #lobby :Not op"},
         EventKind::AccessTooLow,
         none,
         "lobby",
         1},
        {"after an invitation to nobody",
         {{"bob", "garden"}},
         {":irc 401 me bob :No such nick", ":irc 482 me #garden :Not op"},
         EventKind::AccessTooLow,
         none,
         "garden",
         0},
        {"the second 482 of one invitation",
         {{"bob", "garden"}},
         {":irc 482 me #garden :Not op", ":irc 482 me #garden :Not op"},
         EventKind::AccessTooLow,
         none,
         "garden",
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Pending invitations are cleared so that each case starts with only its own.
        conn_.pending_invites.clear();
        std::string wire;
        for (const Invite &i : c.invites) {
            // Each invitation goes out as "INVITE nick #room", with at most one '#' in front. For
            // example, "#garden" and "garden" both give "#garden", and the invitation is
            // remembered.
            irc_send_invite(&conn_, i.nick, i.room);
            wire += std::string("INVITE ") + i.nick + " #" +
                    (i.room[0] == '#' ? i.room + 1 : i.room) + "\r\n";
        }
        EXPECT_EQ(sent(), wire);
        std::vector<const ServerEvent *> got;
        for (const char *line : c.lines)
            got = events_of(line);
        if (!c.kind) {
            EXPECT_TRUE(got.empty());
        } else {
            ASSERT_EQ(got.size(), 1u);
            // A 482 matches a pending room without regard to case and keeps the room as the server
            // wrote it, as in "Garden". A 482 for a room with no pending invitation stays
            // AccessTooLow.
            EXPECT_STREQ(event_kind_name(got[0]->kind), event_kind_name(*c.kind));
            EXPECT_EQ(got[0]->nick, c.nick);
            EXPECT_EQ(got[0]->channel, c.channel);
        }
        // An answered invitation leaves the list. A 401 for the invitee also removes it, so a
        // later 482 for that room means a too-low rank.
        EXPECT_EQ(conn_.pending_invites.size(), c.still_pending);
    }
}

// A server that never answers cannot grow the list of invitations without end.
TEST_F(PostedEvents, UnansweredInvitationsAreBounded)
{
    // Five more invitations are sent than the list may hold.
    for (size_t i = 0; i < PENDING_INVITES_MAX + 5; ++i)
        irc_send_invite(&conn_, "bob" + std::to_string(i), "garden");
    ASSERT_EQ(conn_.pending_invites.size(), PENDING_INVITES_MAX);
    // The oldest five are dropped: the list then starts at bob5 and ends at the last one sent,
    // bob(PENDING_INVITES_MAX + 4).
    EXPECT_EQ(conn_.pending_invites.front().nick, "bob5");
    EXPECT_EQ(conn_.pending_invites.back().nick, "bob" + std::to_string(PENDING_INVITES_MAX + 4));
}
