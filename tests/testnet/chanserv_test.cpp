// ChanServ: SMARTBAN and ACCESS replies, read back with the client's word-position rules.
#include "irc/chanserv.h"
#include "irc/connection.h"
#include "net_test.h"

namespace testnet_test
{
namespace
{

using testnet::AccessLevel;
using testnet::SmartBan;

// ---- The client's reading of ChanServ notices: words numbered from 1, groups in "( )". ----

struct Words {
    // Splits on single spaces. g_strsplit keeps empty pieces, so two spaces in a row give an empty
    // word and shift every later position.
    std::vector<std::string> w;
    explicit Words(const std::string &text)
    {
        gchar **parts = g_strsplit(text.c_str(), " ", -1);
        for (gchar **p = parts; *p; p++)
            w.push_back(*p);
        g_strfreev(parts);
    }
    // Positions count from 1, as the notices are described. Position 0 is never present.
    bool has(size_t i) const { return i >= 1 && i <= w.size(); }
    const std::string &operator[](size_t i) const { return w.at(i - 1); }
    // Joins words i to the end with single spaces. For example, Words("a b c").from(2) is "b c". A
    // start past the end gives "".
    std::string from(size_t i) const
    {
        std::string out;
        for (size_t k = i; has(k); k++)
            out += (k > i ? " " : "") + (*this)[k];
        return out;
    }
};

// A run of words in "( )". text holds them without the brackets, and end is the position of the
// last word in the run.
struct Group {
    std::string text;
    size_t end = 0;
};

// Starting at start, takes words until one ends in ')'. It strips one '(' from the first and one
// ')' from the result. For example, words "(2" at 9 and "hours)" at 10 give text "2 hours" and end
// 10. A group that never closes takes the rest of the notice.
std::optional<Group> group(const Words &w, size_t start)
{
    if (!w.has(start))
        return std::nullopt;
    Group g;
    std::string first = w[start];
    if (!first.empty() && first[0] == '(')
        first.erase(0, 1);
    g.text = first;
    g.end = start;
    // Checked before the loop, so a one-word group such as "(never)" closes at once.
    bool closed = !w[start].empty() && w[start].back() == ')';
    while (!closed && w.has(g.end + 1)) {
        g.end++;
        g.text += " " + w[g.end];
        closed = w[g.end].back() == ')';
    }
    if (!g.text.empty() && g.text.back() == ')')
        g.text.pop_back();
    return g;
}

// The fields of one SMARTBAN MATCH or HAS line, as text.
struct BanEntry {
    std::string hostmask, ban_for, expires_in, set_by, set_date, reason;
};

// "MATCH:" (expiry from word 9, set date 6 words after it) and "HAS:" (from word 8 and 7).
std::optional<BanEntry> parse_ban(const std::string &text, size_t expiry_word, size_t date_gap)
{
    Words w(text);
    // Every lookup below is guarded by has(), so a short notice gives nullopt instead of throwing.
    if (!w.has(expiry_word))
        return std::nullopt;
    BanEntry e;
    e.hostmask = w[3];
    e.ban_for = w[6];
    auto expiry = group(w, expiry_word);
    // Later positions hang off E because the expiry group has no fixed length. With "(2 hours)" at
    // 9–10 in a MATCH line, E is 10, set_by is word 14, and the date group starts at 16.
    size_t E = expiry->end;
    if (!w.has(E + 4) || !w.has(E + date_gap - 1))
        return std::nullopt;
    e.expires_in = expiry->text;
    e.set_by = w[E + 4];
    auto date = group(w, E + date_gap);
    if (!date || !w.has(date->end + 4))
        return std::nullopt;
    e.set_date = date->text;
    // The reason is everything from 4 words after the date group, so it may contain spaces.
    e.reason = w.from(date->end + 4);
    return e;
}

std::optional<BanEntry> parse_match(const std::string &text)
{
    return parse_ban(text, 9, 6);
}

std::optional<BanEntry> parse_has(const std::string &text)
{
    return parse_ban(text, 8, 7);
}

// The notice text of a ChanServ line, and the third part of a room announcement.
std::string notice_text(const std::string &line)
{
    // An IRC line's trailing parameter starts at the first " :". Everything after it is the notice
    // text.
    return line.substr(line.find(" :") + 2);
}

std::string announcement_body(const std::string &line, const std::string &kind)
{
    std::string text = notice_text(line);
    // rfind at position 0 checks that the text starts with the kind. The kind's prefix is then cut
    // off, so word 1 of the result is the first word after it.
    EXPECT_EQ(text.rfind("SMARTBAN: " + kind + " ", 0), 0u) << text;
    return text.substr(std::string("SMARTBAN: " + kind + " ").size());
}

// The source and command of every ChanServ notice. A target and " :" follow it.
const std::string CS = ":ChanServ!services@services.quillwave NOTICE ";

// ---- Fixture: a registered room #den owned by "owner". ----

class ChanServTest : public NetTest
{
  protected:
    // Every ChanServTest starts with owner and bob registered and #den registered to owner.
    void SetUp() override
    {
        NetTest::SetUp();
        net->register_nick("owner", "ownerpass", "owner@example.org");
        net->register_nick("bob", "bobspass", "bob@example.org");
        net->register_room("#den", "owner");
    }

    // Logs in, then waits for NickServ's acceptance, so the returned client already counts as
    // identified.
    std::unique_ptr<RawClient> identified(const std::string &nick, const std::string &password)
    {
        auto c = login(port, nick);
        EXPECT_TRUE(c);
        c->line("NS IDENTIFY " + password);
        EXPECT_TRUE(c->wait_contains("Password accepted - you are now recognized."));
        return c;
    }
};

TEST_F(ChanServTest, CheckmeListsTheBansThatMatchWithTheirFields)
{
    // Ban times are in whole seconds since the epoch.
    int64_t now = g_get_real_time() / G_USEC_PER_SEC;
    // Expiry 0 is shown as "never". The timed ban ends 2 h 30 s ahead, so it still reads "2 hours"
    // a few seconds later. The third ban's host is not bob's, so it never matches him.
    SmartBan forever{"*!*@127.0.0.1",         "bob", "owner", AccessLevel::Founder, now - 60, 0,
                     "being rude to everyone"};
    SmartBan timed{"bob!*@*", "bob", "opal", AccessLevel::HOP, now, now + 7200 + 30, "spam"};
    SmartBan other{"*!*@elsewhere.example", "zed", "opal", AccessLevel::HOP, now, 0, "x y"};
    for (const SmartBan &b : {forever, timed, other})
        net->add_smartban("#den", b);
    net->set_topic("#den", "Welcome", "owner");
    // A plain channel ban, not a smartban. It comes back as a REGMATCH line with its mask at word
    // 5.
    net->server_mode("#den", "+b *!bob@*");

    auto bob = user("bob");
    bob->line("JOIN #den");
    // 474 is "cannot join, banned", caused by the bans above.
    ASSERT_TRUE(bob->wait(numeric("474")));
    bob->line("CS SMARTBAN CHECKME #den");
    auto start = bob->wait_contains("SMARTBAN: CHECKME: Start");
    ASSERT_TRUE(start);
    Words start_words(notice_text(*start));
    ASSERT_TRUE(start_words.has(7));
    EXPECT_EQ(start_words[7], "#den");

    std::vector<BanEntry> matches;
    std::vector<std::string> regmatches;
    // Word 2 tells the line kind. Reading stops at the first SMARTBAN line that is neither MATCH
    // nor REGMATCH, which must be the End line.
    for (;;) {
        auto l = bob->wait_prefix(CS + "bob :SMARTBAN: ");
        ASSERT_TRUE(l);
        Words w(notice_text(*l));
        if (w[2] == "MATCH:") {
            auto e = parse_match(notice_text(*l));
            ASSERT_TRUE(e) << *l;
            matches.push_back(*e);
        } else if (w[2] == "REGMATCH:") {
            ASSERT_TRUE(w.has(5));
            regmatches.push_back(w[5]);
        } else {
            EXPECT_EQ(w[3], "End");
            EXPECT_TRUE(w.has(7));
            break;
        }
    }
    // Only the two bans whose masks cover bob, in the order they were added.
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].hostmask, "*!*@127.0.0.1");
    EXPECT_EQ(matches[0].ban_for, "bob");
    EXPECT_EQ(matches[0].expires_in, "never");
    EXPECT_EQ(matches[0].set_by, "owner");
    EXPECT_EQ(matches[0].reason, "being rude to everyone");
    EXPECT_FALSE(matches[0].set_date.empty());
    // The date group must come back without its closing bracket.
    EXPECT_EQ(matches[0].set_date.find(')'), std::string::npos);
    EXPECT_EQ(matches[1].hostmask, "bob!*@*");
    EXPECT_EQ(matches[1].expires_in, "2 hours");
    EXPECT_EQ(matches[1].set_by, "opal");
    EXPECT_EQ(matches[1].reason, "spam");
    EXPECT_EQ(regmatches, std::vector<std::string>{"*!bob@*"});

    // Lifting them needs permanent access; the founder's own ban stays for a half-operator.
    bob->line("CS SMARTBAN CLEARME #den");
    auto denied = bob->wait_contains("SMARTBAN: CLEARME: Access");
    ASSERT_TRUE(denied);
    Words dw(notice_text(*denied));
    ASSERT_TRUE(dw.has(6));
    EXPECT_EQ(dw[6], "#den");

    // With HOP access and identified, bob may clear bans. The timed one goes because a
    // half-operator set it. The founder's ban stays, hence "Some" and two bans left.
    net->set_access("#den", "bob", AccessLevel::HOP);
    bob->line("NS IDENTIFY bobspass");
    ASSERT_TRUE(bob->wait_contains("Password accepted"));
    bob->line("CS SMARTBAN CLEARME #den");
    auto some = bob->wait_contains("SMARTBAN: CLEARME: Some");
    ASSERT_TRUE(some);
    EXPECT_EQ(Words(notice_text(*some))[6], "#den");
    std::vector<SmartBan> left = net->smartbans("#den");
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].mask, "*!*@127.0.0.1");
    EXPECT_EQ(left[1].mask, "*!*@elsewhere.example");

    // #temporary is not registered. The reply names it at word 4.
    bob->line("CS SMARTBAN CHECKME #temporary");
    auto temporary = bob->wait_contains("SMARTBAN: CHECKME: Channel");
    ASSERT_TRUE(temporary);
    EXPECT_EQ(Words(notice_text(*temporary))[4], "#temporary");
}

TEST_F(ChanServTest, AddListAndRemoveAnnounceToTheRoom)
{
    auto owner = identified("owner", "ownerpass");
    join(*owner, "#den");
    auto bob = user("bob");
    join(*bob, "#den");

    owner->line("CS SMARTBAN ADD #den bob bob 1h flooding the room");
    auto added = owner->wait_prefix(CS + "#den :SMARTBAN: ADD: ");
    ASSERT_TRUE(added);
    Words add(announcement_body(*added, "ADD:"));
    EXPECT_EQ(add[1], "owner");
    EXPECT_EQ(add[7], "bob");
    auto expiry = group(add, 10);
    ASSERT_TRUE(expiry);
    EXPECT_EQ(expiry->text, "1 hour");
    EXPECT_EQ(add.from(expiry->end + 4), "flooding the room");
    auto kick = bob->wait_contains(" KICK #den bob ");
    ASSERT_TRUE(kick);
    EXPECT_EQ(kick->rfind(":ChanServ!", 0), 0u);
    // The kick's reason is "SMARTBAN: " followed by the ban's reason.
    EXPECT_EQ(notice_text(*kick), "SMARTBAN: flooding the room");

    owner->line("CS SMARTBAN LIST #den");
    auto start = owner->wait_contains("SMARTBAN: LIST: Start");
    ASSERT_TRUE(start);
    EXPECT_EQ(Words(notice_text(*start))[5], "#den");
    auto row = owner->wait_contains("SMARTBAN: HAS: ");
    ASSERT_TRUE(row);
    auto entry = parse_has(notice_text(*row));
    ASSERT_TRUE(entry) << *row;
    EXPECT_EQ(entry->hostmask, "*!*@127.0.0.1");
    EXPECT_EQ(entry->ban_for, "bob");
    // The remaining time may already have dropped below an hour when the list is built, depending
    // on how it rounds.
    EXPECT_TRUE(entry->expires_in == "1 hour" || entry->expires_in == "59 minutes")
        << entry->expires_in;
    EXPECT_EQ(entry->set_by, "owner");
    EXPECT_FALSE(entry->set_date.empty());
    EXPECT_EQ(entry->reason, "flooding the room");
    auto end = owner->wait_contains("SMARTBAN: LIST: END");
    ASSERT_TRUE(end);
    EXPECT_TRUE(Words(notice_text(*end)).has(7));

    owner->line("CS SMARTBAN DEL #den *!*@127.0.0.1");
    auto removed = owner->wait_prefix(CS + "#den :SMARTBAN: BAN_REMOVED: ");
    ASSERT_TRUE(removed);
    Words rm(announcement_body(*removed, "BAN_REMOVED:"));
    EXPECT_EQ(rm[1], "owner");
    EXPECT_EQ(rm[6], "bob");
    EXPECT_EQ(rm[10], "owner");
    auto date = group(rm, 12);
    ASSERT_TRUE(date);
    // The removal announcement repeats the set date exactly as the list gave it.
    EXPECT_EQ(date->text, entry->set_date);
    EXPECT_EQ(rm.from(date->end + 4), "flooding the room");

    owner->line("CS SMARTBAN CLEAR #den");
    auto cleared = owner->wait_prefix(CS + "#den :SMARTBAN: CLEARED: ");
    ASSERT_TRUE(cleared);
    Words cl(announcement_body(*cleared, "CLEARED:"));
    EXPECT_EQ(cl[1], "owner");
    EXPECT_EQ(cl[3], "ALL");
}

TEST_F(ChanServTest, ExpiredAndClearedBansAreAnnounced)
{
    auto owner = identified("owner", "ownerpass");
    join(*owner, "#den");
    int64_t now = g_get_real_time() / G_USEC_PER_SEC;
    net->add_smartban(
        "#den", {"*!*@short.example", "zed", "opal", AccessLevel::HOP, now, now + 1, "cool down"});
    auto expired = owner->wait_prefix(CS + "#den :SMARTBAN: EXPIRED: ", 4000ms);
    ASSERT_TRUE(expired);
    Words ex(announcement_body(*expired, "EXPIRED:"));
    EXPECT_EQ(ex[5], "zed");
    EXPECT_EQ(ex[11], "opal");
    auto date = group(ex, 13);
    ASSERT_TRUE(date);
    EXPECT_EQ(ex.from(date->end + 4), "cool down");
    EXPECT_TRUE(net->smartbans("#den").empty());

    net->add_smartban("#den",
                      {"*!*@127.0.0.1", "owner", "owner", AccessLevel::Founder, now, 0, "oops"});
    owner->line("CS SMARTBAN CLEARME #den");
    auto clearme = owner->wait_prefix(CS + "#den :SMARTBAN: BAN_CLEARME: ");
    ASSERT_TRUE(clearme);
    Words cm(announcement_body(*clearme, "BAN_CLEARME:"));
    EXPECT_EQ(cm[1], "owner");
    EXPECT_EQ(cm[7], "owner");
    // This announcement's reason starts at the fixed word 16.
    EXPECT_EQ(cm.from(16), "oops");
    auto all = owner->wait_contains("SMARTBAN: CLEARME: All");
    ASSERT_TRUE(all);
    EXPECT_EQ(Words(notice_text(*all))[6], "#den");
}

TEST_F(ChanServTest, AccessListsGiveRanksAndRefuseOutsiders)
{
    auto owner = identified("owner", "ownerpass");
    owner->line("CS AOP #den ADD bob");
    // A success must not read as the refusal the client takes every "DO_XOP: ADD:" for.
    auto added = owner->wait_contains("bob added to #den AOP list.");
    ASSERT_TRUE(added);
    EXPECT_EQ(notice_text(*added), "bob added to #den AOP list.");
    owner->line("CS ACCESS #den LIST");
    auto head = owner->wait_contains("Access list for");
    ASSERT_TRUE(head);
    EXPECT_EQ(Words(notice_text(*head))[4], "#den:");
    auto row = owner->wait_contains("ACCESS_LIST:");
    ASSERT_TRUE(row);
    Words rw(notice_text(*row));
    EXPECT_EQ(rw[3], "AOP");
    EXPECT_EQ(rw[4], "bob");
    auto end = owner->wait_contains("End of access");
    ASSERT_TRUE(end);
    EXPECT_EQ(Words(notice_text(*end))[4], "list.");

    auto bob = identified("bob", "bobspass");
    bob->line("JOIN #den");
    // An identified AOP joining is given +o by ChanServ.
    EXPECT_TRUE(bob->wait_prefix(":ChanServ!services@services.quillwave MODE #den +o bob"));

    auto carol = user("carol");
    carol->line("CS ACCESS #den LIST");
    auto denied = carol->wait_contains("ACCESS: Access denied");
    ASSERT_TRUE(denied);
    EXPECT_EQ(Words(notice_text(*denied))[5], "#den");
    carol->line("CS AOP #den ADD carol");
    EXPECT_TRUE(carol->wait_contains("DO_XOP: ADD: Access denied"));
    carol->line("CS SOP #den DEL bob");
    EXPECT_TRUE(carol->wait_contains("DO_XOP: DEL: Access denied"));
    carol->line("CS SMARTBAN LIST #nowhere");
    auto temporary = carol->wait_contains("SMARTBAN: LIST: Channel");
    ASSERT_TRUE(temporary);
    EXPECT_EQ(Words(notice_text(*temporary))[4], "#nowhere");
    carol->line("CS SMARTBAN ADD #den bob bob 1h x");
    auto refused = carol->wait_contains("SMARTBAN: ADD: Access");
    ASSERT_TRUE(refused);
    EXPECT_EQ(Words(notice_text(*refused))[5], "#den");
}

} // namespace
} // namespace testnet_test

// ---- Every reply read by the client's own parser ----

namespace testnet_test
{
namespace
{

// Cases run in order against one network, and later ones depend on earlier ones. The second
// dup.host add is "already banned" only because the first added it. bob's AOP add makes the later
// AOP DEL succeed, while the VOP DEL finds nothing. The expected room is given without '#'.
TEST_F(ChanServTest, EveryReplyReadsAsTheClientExpects)
{
    auto carol = user("carol");
    auto owner = identified("owner", "ownerpass");
    struct Case {
        RawClient *who;
        const char *command;
        const char *reply; // a part of the reply to wait for
        ChanservEvent event;
        const char *room;
    } cases[] = {
        {carol.get(), "CS ACCESS #den LIST", "ACCESS: Access denied", ChanservEvent::AccessDenied,
         "den"},
        {carol.get(), "CS AOP #den ADD carol", "DO_XOP: ADD:", ChanservEvent::AccessRefused, ""},
        {carol.get(), "CS SOP #den DEL bob", "DO_XOP: DEL:", ChanservEvent::RemovalRefused, ""},
        {carol.get(), "CS SMARTBAN LIST #nowhere", "SMARTBAN: LIST: Channel",
         ChanservEvent::BanListDenied, "nowhere"},
        {carol.get(), "CS SMARTBAN LIST #den", "SMARTBAN: LIST: Access",
         ChanservEvent::BanListDenied, "den"},
        {carol.get(), "CS SMARTBAN ADD #den bob bob 1h x", "SMARTBAN: ADD: Access",
         ChanservEvent::BanAccess, "den"},
        {carol.get(), "CS SMARTBAN DEL #den *!*@x", "SMARTBAN: DEL: Access",
         ChanservEvent::DeleteRefused, ""},
        {carol.get(), "CS SMARTBAN CLEAR #den", "SMARTBAN: CLEAR: Access",
         ChanservEvent::ClearRefused, ""},
        {carol.get(), "CS SMARTBAN CHECKME #nowhere", "SMARTBAN: CHECKME: Channel",
         ChanservEvent::ListTemporary, "nowhere"},
        {carol.get(), "CS SMARTBAN CLEARME #nowhere", "SMARTBAN: CLEARME: Channel",
         ChanservEvent::ClearTemporary, "nowhere"},
        {carol.get(), "CS SMARTBAN CLEARME #den", "SMARTBAN: CLEARME: Access",
         ChanservEvent::ClearLackingAccess, "den"},
        {owner.get(), "CS SMARTBAN ADD #den ghost ghost 1h x", "SMARTBAN: ADD: Cannot",
         ChanservEvent::BanOffline, "den"},
        {owner.get(), "CS SMARTBAN ADD #den *!*@dup.host dup 1h x", "dup.host added",
         ChanservEvent::None, ""},
        {owner.get(), "CS SMARTBAN ADD #den *!*@dup.host dup 1h x", "SMARTBAN: Mask",
         ChanservEvent::AlreadyBanned, "den"},
        {owner.get(), "CS SMARTBAN CLEARME #den", "SMARTBAN: CLEARME: All",
         ChanservEvent::AllCleared, "den"},
        {owner.get(), "CS AOP #den ADD bob", "bob added to", ChanservEvent::None, ""},
        {owner.get(), "CS AOP #den ADD nobody", "isn't registered", ChanservEvent::None, ""},
        {owner.get(), "CS VOP #den DEL bob", "not found", ChanservEvent::None, ""},
        {owner.get(), "CS AOP #den DEL bob", "deleted from", ChanservEvent::None, ""},
    };
    // An unconnected Connection is enough for the parser's second argument here.
    Connection conn;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        c.who->line(c.command);
        auto line = c.who->wait_contains(c.reply);
        ASSERT_TRUE(line);
        const ChanservReply r = chanserv_private_reply(notice_text(*line), &conn);
        EXPECT_EQ(r.event, c.event);
        EXPECT_EQ(r.room, c.room);
    }
}

TEST_F(ChanServTest, EveryAnnouncementReadsWhole)
{
    auto owner = identified("owner", "ownerpass");
    owner->line("JOIN #den");
    int64_t now = g_get_real_time() / G_USEC_PER_SEC;
    // Set 5 s in the past and expiring a second from now, so its EXPIRED announcement comes first,
    // without any command.
    net->add_smartban("#den", {"*!*@soon.example", "zed", "owner", AccessLevel::Founder, now - 5,
                               now + 1, "short one"});
    // The owner's own ban, so the CLEARME case produces a BAN_CLEARME announcement.
    net->add_smartban(
        "#den", {"*!*@127.0.0.1", "owner", "owner", AccessLevel::Founder, now, 0, "oops, me"});
    struct Case {
        const char *command; // nullptr: the announcement comes by itself
        const char *kind;
        Announcement expected;
        size_t pieces; // all of them: nothing cut short
    } cases[] = {
        {nullptr, "EXPIRED:", Announcement::Expired, 4},
        {"CS SMARTBAN ADD #den *!*@a.example ann 1d two words", "ADD:", Announcement::Add, 4},
        {"CS SMARTBAN DEL #den *!*@a.example", "BAN_REMOVED:", Announcement::BanRemoved, 5},
        {"CS SMARTBAN CLEARME #den", "BAN_CLEARME:", Announcement::BanClearme, 3},
        {"CS SMARTBAN CLEAR #den", "CLEARED:", Announcement::Cleared, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        if (c.command)
            owner->line(c.command);
        // 5 s covers the wait for the expiry in the first case.
        auto line = owner->wait_prefix(CS + "#den :SMARTBAN: " + c.kind + " ", 5000ms);
        ASSERT_TRUE(line);
        const auto a = chanserv_room_announcement(notice_text(*line));
        ASSERT_TRUE(a);
        EXPECT_EQ(a->kind, c.expected);
        const auto pieces = chanserv_announcement_pieces(*a);
        // The piece count checks that the parser kept every part up to the reason. For example,
        // ADD gives 4 while CLEARED gives 1.
        EXPECT_EQ(pieces.size(), c.pieces) << *line;
    }
}

} // namespace
} // namespace testnet_test
