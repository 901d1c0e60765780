/*
 * These tests check how the client reacts to live traffic from a test network. Each test starts
 * from a logged-in user, alice. Network users then join, speak, kick, quit or invite, and the test
 * pumps the GTK main loop until the conversation views, nick lists, dialogs or connection state
 * show the expected result. Traffic builds on LiveNet, and its SetUp must finish login and
 * registration before a test acts. Helpers such as join, invite and type act as the user, while
 * markup and nicks read back what the client built. Connection fields are read under ProtectLock,
 * and waits poll because events are handled asynchronously.
 */
#include "accounts/account.h"
#include "conversation/chat_cont.h"
#include "conversation/commands.h"
#include "conversation/invitations.h"
#include "conversation/nick_list.h"
#include "dialogs/dialogs.h"
#include "irc/connection.h"
#include "irc/traffic.h"
#include "live_net.h"
#include "qw_config.h"
#include "qw_test.h"
#include "qwhtml/gtkqwhtml.h"
#include "runtime/app_state.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <functional>

using namespace std::chrono_literals;
using testnet::LineMatch;

namespace
{

// A logged-in client whose events are let through, and helpers to act as its user.
class Traffic : public LiveNet
{
  protected:
    void SetUp() override
    {
        // A fatal failure in the base setup leaves no network to log into, so the fixture stops
        // here instead of piling up further failures.
        LiveNet::SetUp();
        if (HasFatalFailure())
            return;
        // The extra user is added before alice logs in, so it already exists on the network when
        // the tests start.
        ASSERT_TRUE(net_.add_user("syncbot"));
        // login returns the client's id on the test network, and 0 means it failed. The tests pass
        // id_ to every wait_line, lines and send_line call.
        id_ = login();
        ASSERT_NE(id_, 0);
        mark_registered();
    }

    // Joins a room as the user and waits until its names list has arrived.
    ChatCont *join(const std::string &room)
    {
        // Only the raw line is sent. The conversation exists only after the server answers, which
        // is why the code below polls.
        send("JOIN #" + room);
        ChatCont *cont = nullptr;
        // Waits for the conversation and for a non-empty chatter list, because the room can exist
        // before its names reply has filled it. On a timeout the failure is recorded and a
        // possibly null pointer is returned, so callers ASSERT_NE on it.
        EXPECT_TRUE(pump_until([&] {
            cont = chat_cont_find(CHAT_CONT_ROOM, room);
            return cont && !cont->chatters.empty();
        }));
        return cont;
    }

    ChatCont *room(const std::string &name) { return chat_cont_find(CHAT_CONT_ROOM, name); }

    // Joins the view's markup lines, each ending in a newline. The loop tolerates a null array,
    // and the strings are copied before g_strfreev frees them.
    std::string markup(ChatCont *cont)
    {
        char **lines = gtk_qwhtml_get_markup_lines(GTK_QWHTML(cont->output_view));
        std::string out;
        for (char **l = lines; l && *l; ++l)
            out += std::string(*l) + "\n";
        g_strfreev(lines);
        return out;
    }

    // bob opens an invite-only room and invites alice to it.
    void invite(const std::string &room)
    {
        // The order matters: bob enters first so that he owns the room, which lets him set +i and
        // then invite alice.
        net_.user_join("bob", "#" + room);
        net_.user_mode("bob", "#" + room, "+i");
        net_.user_command("bob", "INVITE alice #" + room);
    }

    // alice in #lobby, where bob's invitation to #garden has been shown; none on failure.
    ChatCont *invited_in_lobby()
    {
        // Returns null if the lobby could not be joined or the invitation line never appeared, so
        // callers must check before using the result.
        EXPECT_TRUE(net_.add_user("bob"));
        ChatCont *lobby = join("lobby");
        if (!lobby)
            return nullptr;
        invite("garden");
        return shows(lobby, "bob invites you to #garden.") ? lobby : nullptr;
    }

    // A click on a link of the conversation's display, as the view reports it.
    void click_link(ChatCont *cont, const std::string &url)
    {
        // The view's url_clicked signal is emitted directly in place of a real pointer click. The
        // loop then runs briefly so that the handler's effects, such as a sent JOIN, can happen.
        g_signal_emit_by_name(cont->output_view, "url_clicked", url.c_str());
        pump_for(50);
    }

    void type(ChatCont *cont, const std::string &line)
    {
        // The typed text goes through the same parse-and-run path as the input box, under the lock
        // that guards connection state.
        ProtectLock protect;
        run_typed_command(cont, read_typed_line(line));
    }

    std::vector<std::string> nicks(ChatCont *cont)
    {
        std::vector<std::string> out;
        for (const Chatter &c : cont->chatters)
            out.push_back(c.name);
        return out;
    }

    testnet::ClientId id_ = 0;
};

} // namespace

// The room gets 120 members, plus boss and alice, for 122 names. The list arrives in several names
// replies that the client must collect into one list.
TEST_F(Traffic, NamesSpreadOverSeveralRepliesFillTheListWithRanks)
{
    net_.populate_room("#big", 120, "member");
    ASSERT_TRUE(net_.add_user("boss"));
    net_.user_join("boss", "#big");
    // boss gets both +o and +v, so his entry carries the operator and citizen flags together. He
    // was not first in the room, so he is not its owner.
    net_.server_mode("#big", "+o boss");
    net_.server_mode("#big", "+v boss");
    ChatCont *cont = join("big");
    ASSERT_NE(cont, nullptr);
    // The replies really were spread: otherwise this proves nothing about pending names.
    ASSERT_TRUE(pump_until([&] { return cont->chatters.size() == 122; })) << cont->chatters.size();
    // The client is expected to send MODE #big exactly once, even though the names came in several
    // replies.
    size_t replies = 0;
    ASSERT_TRUE(net_.wait_line(id_, LineMatch::equals("MODE #big"), 10s));
    for (const std::string &l : net_.lines(id_))
        replies += l.rfind("MODE #big", 0) == 0;
    EXPECT_EQ(replies, 1u);
    Chatter *boss = get_ircr_of_nick_chat_cont(cont, "boss");
    ASSERT_NE(boss, nullptr);
    EXPECT_TRUE(boss->operator_);
    EXPECT_TRUE(boss->citizen);
    EXPECT_FALSE(boss->chat_owner);
    Chatter *me = get_ircr_of_nick_chat_cont(cont, "alice");
    ASSERT_NE(me, nullptr);
    EXPECT_FALSE(me->operator_);
    // alice has no operator rank here, so the topic entry stays read-only.
    EXPECT_FALSE(gtk_editable_get_editable(GTK_EDITABLE(cont->topic_entry)));
    {
        ProtectLock protect;
        // Once the list is complete, no partial names list may remain pending on the connection.
        EXPECT_TRUE(connection()->pending_names.empty());
    }
    // Every row shows a rank icon.
    GtkTreeModel *model = GTK_TREE_MODEL(cont->nick_store);
    GtkTreeIter it;
    size_t rows = 0;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &it); ok;
         ok = gtk_tree_model_iter_next(model, &it), ++rows) {
        GdkPixbuf *icon = nullptr;
        gtk_tree_model_get(model, &it, 0, &icon, -1);
        EXPECT_NE(icon, nullptr);
        if (icon)
            g_object_unref(icon);
    }
    EXPECT_EQ(rows, 122u);
}

TEST_F(Traffic, ARoomOfThousandsFillsInStepsThatNothingQueuedOvertakes)
{
    // The count is two full fill steps plus 500, so filling the list takes at least three steps.
    const size_t members = 2 * NICK_LIST_FILL_STEP + 500;
    net_.populate_room("#huge", members, "m");
    ASSERT_TRUE(net_.add_user("late"));
    // Held back and then sent at once, the names list and what follows it are queued
    // together: the leave and the join must land on the complete list.
    net_.stall(id_, 1000ms);
    send("JOIN #huge");
    ASSERT_TRUE(net_.wait_line(id_, LineMatch::equals("JOIN #huge"), 10s));
    net_.user_part("m" + std::to_string(members), "#huge");
    net_.user_join("late", "#huge");
    net_.server_mode("#huge", "+v m2");

    ChatCont *cont = nullptr;
    // The mode comes last: a slice of the event runner (or a read) may end before it.
    ASSERT_TRUE(pump_until([&] {
        cont = room("huge");
        const Chatter *m2 = cont ? get_ircr_of_nick_chat_cont(cont, "m2") : nullptr;
        return cont && get_ircr_of_nick_chat_cont(cont, "late") && m2 && m2->citizen;
    }));
    EXPECT_EQ(cont->chatters.size(), members + 1); // less one who left, plus alice and late
    EXPECT_EQ(get_ircr_of_nick_chat_cont(cont, "m" + std::to_string(members)), nullptr);
    Chatter *m2 = get_ircr_of_nick_chat_cont(cont, "m2");
    ASSERT_NE(m2, nullptr);
    EXPECT_TRUE(m2->citizen);
    // The view shows the sorted list again, citizens first, then A to Z.
    ASSERT_FALSE(cont->names_filling);
    GtkTreeModel *shown = gtk_tree_view_get_model(GTK_TREE_VIEW(cont->nick_view));
    ASSERT_EQ(shown, cont->nick_sorted);
    EXPECT_EQ(gtk_tree_model_iter_n_children(shown, nullptr), gint(members + 1));
    GtkTreeIter it;
    ASSERT_TRUE(gtk_tree_model_get_iter_first(shown, &it));
    gchar *first = nullptr;
    // Column 1 holds the nick. m2 comes first because it is a citizen. Among the rest, "alice"
    // sorts before "late" and before every "m…" name, so alice comes second.
    gtk_tree_model_get(shown, &it, 1, &first, -1);
    EXPECT_STREQ(first, "m2");
    g_free(first);
    ASSERT_TRUE(gtk_tree_model_iter_next(shown, &it));
    gchar *second = nullptr;
    gtk_tree_model_get(shown, &it, 1, &second, -1);
    EXPECT_STREQ(second, "alice");
    g_free(second);
}

// alice is the first in a new room, so she becomes its owner and may edit the topic.
TEST_F(Traffic, FirstInARoomOwnsItAndMayEditTheTopic)
{
    ChatCont *cont = join("fresh");
    ASSERT_NE(cont, nullptr);
    EXPECT_TRUE(shows(cont, "Joined chatroom fresh"));
    Chatter *me = get_ircr_of_nick_chat_cont(cont, "alice");
    ASSERT_NE(me, nullptr);
    EXPECT_TRUE(me->chat_owner);
    EXPECT_TRUE(gtk_editable_get_editable(GTK_EDITABLE(cont->topic_entry)));
}

// The three members' names arrive with no matching conversation open, and the room must neither be
// created nor left pending.
TEST_F(Traffic, NamesOfAClosedRoomAreDiscarded)
{
    // Names of a room the user has no conversation for arrive by a NAMES query.
    net_.populate_room("#elsewhere", 3, "x");
    send("NAMES #elsewhere");
    // The client's own MODE #elsewhere line shows that the names reply has been handled.
    ASSERT_TRUE(net_.wait_line(id_, LineMatch::equals("MODE #elsewhere"), 10s));
    // sync makes sure every event up to this point has been processed before state is read.
    sync("after-names");
    ProtectLock protect;
    EXPECT_TRUE(connection()->pending_names.empty());
    EXPECT_EQ(room("elsewhere"), nullptr);
}

TEST_F(Traffic, JoinsPartsAndMessagesOfOthers)
{
    // bob's host, bob.example, appears in parentheses in the join and leave lines.
    ASSERT_TRUE(net_.add_user("bob", "bobu", "bob.example"));
    ASSERT_TRUE(net_.add_user("carol"));
    ChatCont *cont = join("lobby");
    ASSERT_NE(cont, nullptr);
    net_.user_join("bob", "#lobby");
    ASSERT_TRUE(shows(cont, "-- Joined: bob (bob.example)"));
    EXPECT_NE(get_ircr_of_nick_chat_cont(cont, "bob"), nullptr);
    net_.user_join("carol", "#lobby");
    // Control codes around words must become markup: \x02 gives <b> and \x1f gives <u>, as the
    // checks below expect.
    net_.user_say("bob", "#lobby", "plain \x02strong\x02 \x1funder\x1f \x1ditalic\x1d");
    net_.user_say("carol", "#lobby",
                  "\x03"
                  "04red\x03 and \x10"
                  "00FF00\x13green");
    // "green" ends the last message, so once it is shown both messages are in the view before the
    // markup is read.
    ASSERT_TRUE(shows(cont, "green"));
    const std::string html = markup(cont);
    EXPECT_NE(html.find("<b>strong</b>"), std::string::npos) << html;
    EXPECT_NE(html.find("<u>under</u>"), std::string::npos) << html;
    EXPECT_NE(html.find("bob"), std::string::npos);
    EXPECT_NE(html.find("carol"), std::string::npos);
    EXPECT_NE(html.find("says:"), std::string::npos);
    EXPECT_NE(html.find("color=\"00FF00\""), std::string::npos) << html;
    net_.user_part("bob", "#lobby", "later");
    ASSERT_TRUE(shows(cont, "-- Left: bob (bob.example)"));
    EXPECT_EQ(get_ircr_of_nick_chat_cont(cont, "bob"), nullptr);
}

TEST_F(Traffic, LowerCaseCommandsAreUnderstood)
{
    ChatCont *cont = join("lobby");
    ASSERT_NE(cont, nullptr);
    // The command word is sent in lower case on purpose. It must still be read as a JOIN.
    net_.send_line(id_, ":dave!d@host join :#lobby");
    ASSERT_TRUE(shows(cont, "-- Joined: dave (host)"));
}

TEST_F(Traffic, NetworkTextIsNeverMarkup)
{
    ChatCont *cont = join("lobby");
    ASSERT_NE(cont, nullptr);
    // The nick and host contain angle brackets. They must appear literally and never be taken as
    // tags, so the raw "<b>x" must not occur in the markup.
    net_.send_line(id_, ":<b>x!u@<i>h JOIN #lobby");
    ASSERT_TRUE(shows(cont, "-- Joined: <b>x (<i>h)"));
    EXPECT_EQ(markup(cont).find("<b>x"), std::string::npos);
}

TEST_F(Traffic, PrivateMessagesAndUserNoticesOpenAConversation)
{
    ASSERT_TRUE(net_.add_user("bob"));
    ASSERT_TRUE(net_.add_user("eve"));
    net_.user_say("bob", "alice", "hello there");
    ChatCont *bob = nullptr;
    ASSERT_TRUE(pump_until([&] { return (bob = chat_cont_find(CHAT_CONT_PRIVATE, "bob")); }));
    EXPECT_TRUE(shows(bob, "hello there"));
    // The notice opens a private conversation just as a message does. The test looks for "psst" as
    // a substring, so the surrounding spaces are not checked.
    net_.user_notice("eve", "alice", "  psst  ");
    ChatCont *eve = nullptr;
    ASSERT_TRUE(pump_until([&] { return (eve = chat_cont_find(CHAT_CONT_PRIVATE, "eve")); }));
    EXPECT_TRUE(shows(eve, "psst"));
    // The action lands in the conversation with bob that already exists, in the " * nick text"
    // form.
    net_.user_action("bob", "alice", "waves");
    EXPECT_TRUE(shows(bob, " * bob waves"));
}

TEST_F(Traffic, ServerNoticesShowNothing)
{
    // Notices from the server's name, one to alice and one to a room, must open no conversation.
    // Afterwards every open conversation must be named syncbot.
    net_.send_line(id_, ":irc.localhost NOTICE alice :*** server says");
    net_.send_line(id_, ":irc.localhost NOTICE #lobby :*** to a room");
    sync("after-notices");
    for (ChatCont *c : app_state.conversations)
        EXPECT_EQ(c->name, "syncbot") << view_text(c->output_view);
}

TEST_F(Traffic, KicksShowWhoKickedWhomAndWhy)
{
    ChatCont *cont = join("lobby");
    ASSERT_NE(cont, nullptr);
    for (const char *n : {"bob", "carol", "dave", "erin"}) {
        ASSERT_TRUE(net_.add_user(n));
        net_.user_join(n, "#lobby");
    }
    // Four users plus alice make five chatters.
    ASSERT_TRUE(pump_until([&] { return cont->chatters.size() == 5; }));
    struct Case {
        std::string line;
        std::string shown;
        std::string kicked;
    } cases[] = {
        {":alice!a@h KICK #lobby bob :\x02too\x02 loud",
         "-- Kicked: bob was kicked by alice, reason: too loud", "bob"},
        {":alice!a@h KICK #lobby carol :SMARTBAN: flooding",
         "-- Kicked: carol was Auto-Kicked by alice, reason: flooding", "carol"},
        {":ChanServ!s@services KICK #lobby dave :SMARTBAN: banned words",
         "-- Kicked: dave was Auto-Kicked by The server, reason: banned words", "dave"},
        {":irc.localhost KICK #lobby erin :netsplit",
         "-- Kicked: erin was kicked by The server, reason: netsplit", "erin"},
    };
    for (const Case &c : cases) {
        net_.send_line(id_, c.line);
        EXPECT_TRUE(shows(cont, c.shown)) << c.line;
        EXPECT_EQ(get_ircr_of_nick_chat_cont(cont, c.kicked), nullptr) << c.line;
    }
    // Without a reason the line is not a kick.
    net_.send_line(id_, ":alice!a@h KICK #lobby alice");
    sync("after-kicks");
    EXPECT_NE(get_ircr_of_nick_chat_cont(cont, "alice"), nullptr);
}

TEST_F(Traffic, BeingKickedKeepsTheRoomOpenButEmpty)
{
    // The first in a room owns it: boss may kick the user.
    ASSERT_TRUE(net_.add_user("boss"));
    // boss joins before alice and so owns the room, which lets him kick her.
    net_.user_join("boss", "#lobby");
    ChatCont *cont = join("lobby");
    ASSERT_NE(cont, nullptr);
    ASSERT_TRUE(pump_until([&] { return cont->chatters.size() == 2; }));
    net_.user_kick("boss", "#lobby", "alice", "SMARTBAN: spam");
    // When alice herself is kicked, the line names her as "You(alice)".
    ASSERT_TRUE(shows(cont, "-- Kicked: You(alice) have been Auto-Kicked by boss, reason: spam"));
    EXPECT_EQ(room("lobby"), cont);
    // The room stays open but is emptied, and its topic is cleared and made read-only.
    EXPECT_TRUE(cont->chatters.empty());
    EXPECT_FALSE(gtk_editable_get_editable(GTK_EDITABLE(cont->topic_entry)));
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(cont->topic_entry)), "");
    sync("after-kick");
    // Exactly one JOIN #lobby went out, the one sent by join, so the client did not rejoin after
    // the kick.
    EXPECT_EQ(count_lines(id_, "JOIN #lobby"), 1u) << "rejoined by itself";
}

TEST_F(Traffic, QuitsOfEveryClass)
{
    ChatCont *cont = join("lobby");
    ASSERT_NE(cont, nullptr);
    struct Case {
        std::string nick, message, shown;
    } cases[] = {
        {"q1", "Quit: bye", "-- Quit: q1 has logged off Quillwave chat, with the message: bye"},
        {"q2", "[irc.localhost] Local kill by Admin (spam)",
         "-- User removed: q2 has been removed from Quillwave chat by Administrator Admin! "
         "Reason: spam"},
        {"q3", "Killed (Admin (flood))",
         "-- User removed: q3 has been removed from Quillwave chat by Administrator Admin! "
         "Reason: flood"},
        {"q4", "User has been banned from Quillwave (abuse)",
         "-- User banned: q4 has been banned from Quillwave chat! Reason: abuse"},
        {"q5", "Z:lined (proxy)",
         "-- Z-lined: q5 has been Z-lined (fast-ban) from Quillwave chat! Reason: proxy"},
        {"q6", "bye", "-- Disconnected: q6 has lost connection to Quillwave, reason: bye "},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(net_.add_user(c.nick));
        net_.user_join(c.nick, "#lobby");
    }
    // Six quitting users plus alice make seven chatters.
    ASSERT_TRUE(pump_until([&] { return cont->chatters.size() == 7; }));
    for (const Case &c : cases) {
        net_.send_line(id_, ":" + c.nick + "!u@h QUIT :" + c.message);
        // Once anything has failed, the loop stops instead of waiting out a timeout for every
        // remaining case.
        if (HasFailure())
            break;
        EXPECT_TRUE(shows(cont, c.shown)) << c.message << "\n" << view_text(cont->output_view);
        EXPECT_EQ(get_ircr_of_nick_chat_cont(cont, c.nick), nullptr);
    }
    // A quit as the network words it.
    ASSERT_TRUE(net_.add_user("q7"));
    net_.user_join("q7", "#lobby");
    ASSERT_TRUE(pump_until([&] { return get_ircr_of_nick_chat_cont(cont, "q7") != nullptr; }));
    // Here the network itself words the quit, and it is still expected to read as a plain "Quit:"
    // line.
    net_.user_quit("q7", "later");
    EXPECT_TRUE(shows(cont, "-- Quit: q7 has logged off Quillwave chat, with the message: later"));
    // The user's own quit echoed back shows nothing.
    const std::string before = view_text(cont->output_view);
    // alice's own quit comes back to her, and the view must stay exactly as it was.
    net_.send_line(id_, ":alice!a@h QUIT :Quit: me");
    sync("after-quits");
    EXPECT_EQ(view_text(cont->output_view), before);
}

TEST_F(Traffic, NickChangesRenameInRoomsOnly)
{
    ASSERT_TRUE(net_.add_user("bob"));
    ChatCont *cont = join("lobby");
    ASSERT_NE(cont, nullptr);
    net_.user_join("bob", "#lobby");
    // This message makes sure a private conversation with bob exists before he renames himself.
    net_.user_say("bob", "alice", "hi");
    ChatCont *priv = nullptr;
    ASSERT_TRUE(pump_until([&] { return (priv = chat_cont_find(CHAT_CONT_PRIVATE, "bob")); }));
    ASSERT_TRUE(pump_until([&] { return get_ircr_of_nick_chat_cont(cont, "bob") != nullptr; }));
    // The rename is shown and applied in the room's list only. The private conversation keeps the
    // name "bob" and shows no rename line.
    net_.user_nick("bob", "robert");
    ASSERT_TRUE(shows(cont, "bob changed nickname to robert"));
    EXPECT_NE(get_ircr_of_nick_chat_cont(cont, "robert"), nullptr);
    EXPECT_EQ(get_ircr_of_nick_chat_cont(cont, "bob"), nullptr);
    EXPECT_EQ(priv->name, "bob");
    EXPECT_EQ(view_text(priv->output_view).find("changed nickname"), std::string::npos);
}

TEST_F(Traffic, OwnNickChangeIsTakenAtOnce)
{
    // The client takes the new nick from the server's echo. The check polls under the lock because
    // connection state is shared.
    send("NICK alicia");
    ASSERT_TRUE(pump_until([&] {
        ProtectLock protect;
        return connection()->nick == "alicia";
    }));
}

TEST_F(Traffic, TopicsOnJoinAndWhenChanged)
{
    ASSERT_TRUE(net_.add_user("bob"));
    // bob sets the topic before alice joins, so it reaches her with the join replies.
    net_.user_join("bob", "#lobby");
    net_.user_topic("bob", "#lobby", "\x02Welcome\x02 all");
    ChatCont *cont = join("lobby");
    ASSERT_NE(cont, nullptr);
    ASSERT_TRUE(shows(cont, "Topic for chatroom lobby is:"));
    EXPECT_TRUE(shows(cont, "Topic was set by bob on "));
    // The time as real servers send it, in the trailing form.
    net_.send_line(id_, ":irc.quillwave.test 333 alice #lobby carol :1700000000");
    ASSERT_TRUE(shows(cont, "Topic was set by carol on "));
    const std::string text = view_text(cont->output_view);
    const std::string carol_line = text.substr(text.find("Topic was set by carol on "));
    EXPECT_NE(carol_line.find("2023"), std::string::npos) << carol_line;
    // The topic entry and the stored topic hold the plain text, while the view keeps the bold as
    // <b> markup.
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(cont->topic_entry)), "Welcome all");
    EXPECT_EQ(cont->topic, "Welcome all");
    EXPECT_NE(markup(cont).find("<b>Welcome</b>"), std::string::npos) << markup(cont);
    net_.user_topic("bob", "#lobby", "\x02New\x02 topic");
    ASSERT_TRUE(shows(cont, "Topic changed, by bob to: New topic"));
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(cont->topic_entry)), "New topic");
}

TEST_F(Traffic, CtcpVersionIsAnsweredOnceAndPingNotAtAll)
{
    ASSERT_TRUE(net_.add_user("bob"));
    // The PING must get no answer. The lower-case "version" must still get exactly one VERSION
    // notice.
    net_.user_say("bob", "alice", "\x01PING 12345\x01");
    net_.user_say("bob", "alice", "\x01version\x01");
    ASSERT_TRUE(net_.wait_line(id_, LineMatch::prefix("NOTICE bob :\x01VERSION "), 10s));
    net_.user_say("bob", "alice",
                  "\x01"
                  "DCC SEND file 1 2 3\x01");
    // The DCC reply is the last one expected, so waiting for it means all three requests have been
    // handled.
    ASSERT_TRUE(net_.wait_line(id_, LineMatch::prefix("NOTICE bob :This client"), 10s));
    sync("after-ctcp");
    size_t versions = 0, others = 0;
    for (const std::string &l : net_.lines(id_)) {
        // Any NOTICE that is neither the VERSION answer nor the DCC refusal counts as an
        // unexpected reply.
        if (l == "NOTICE bob :\x01VERSION " + ctcp_version_text() + "\x01")
            ++versions;
        else if (l.rfind("NOTICE", 0) == 0 &&
                 l != std::string("NOTICE bob :This client does not support DCC (yet) - "
                                  "Quillwave ") +
                          QW_VERSION)
            ++others;
    }
    EXPECT_EQ(versions, 1u);
    EXPECT_EQ(others, 0u);
    // None of these requests may open a private conversation with bob.
    EXPECT_EQ(chat_cont_find(CHAT_CONT_PRIVATE, "bob"), nullptr);
}

TEST_F(Traffic, CtcpInsideANoticeIsNeverAnswered)
{
    ASSERT_TRUE(net_.add_user("bob"));
    // A CTCP request carried in a NOTICE must get no reply, so no client line may start with
    // "NOTICE bob".
    net_.user_notice("bob", "alice", "\x01VERSION other client 1.0\x01");
    sync("after-notice-ctcp");
    for (const std::string &l : net_.lines(id_))
        EXPECT_NE(l.rfind("NOTICE bob", 0), 0u) << l;
}

TEST_F(Traffic, IgnoredSendersAreDropped)
{
    ASSERT_TRUE(net_.add_user("troll", "t", "troll.example"));
    {
        ProtectLock protect;
        // troll is ignored under the lock before any of its traffic arrives. Its messages to the
        // room and to alice must both be dropped.
        account_add_ignore(*connection()->account, "troll", std::nullopt);
    }
    ChatCont *cont = join("lobby");
    ASSERT_NE(cont, nullptr);
    net_.user_join("troll", "#lobby");
    net_.user_say("troll", "#lobby", "room spam");
    net_.user_say("troll", "alice", "private spam");
    sync("after-troll");
    EXPECT_EQ(view_text(cont->output_view).find("spam"), std::string::npos);
    EXPECT_EQ(chat_cont_find(CHAT_CONT_PRIVATE, "troll"), nullptr);
}

TEST_F(Traffic, LeavingARoomClosesItUnlessRejoining)
{
    ChatCont *cont = join("lobby");
    ASSERT_NE(cont, nullptr);
    // Setting rejoin_pending makes the next PART keep the conversation open. The handler resets
    // the flag to 0.
    cont->rejoin_pending = 1;
    send("PART #lobby");
    ASSERT_TRUE(shows(cont, "Left chatroom lobby"));
    EXPECT_TRUE(cont->chatters.empty());
    EXPECT_EQ(cont->rejoin_pending, 0);
    // Rejoining reuses the same conversation object. The second PART comes with no pending rejoin,
    // so it closes the room.
    ChatCont *again = join("lobby");
    EXPECT_EQ(again, cont);
    send("PART #lobby");
    ASSERT_TRUE(pump_until([&] { return room("lobby") == nullptr; }));
}

TEST_F(Traffic, NetworkAnnouncementsFollowTheSystemNotificationOption)
{
    DialogRecorder dialogs;
    // The dialog text starts with the title, then the message with its bold codes removed, then a
    // separator. It ends with its two buttons, one per line.
    net_.system_notice("alice", "Maintenance at \x02noon\x02");
    ASSERT_TRUE(dialogs.wait_for("System message"));
    ASSERT_FALSE(dialogs.seen().empty());
    const std::string text = dialogs.seen().back().text;
    EXPECT_EQ(text.rfind("System message\r\n\r\nMaintenance at noon\r\n\r\n-- \r\n\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("\nVisit website"), std::string::npos);
    EXPECT_NE(text.find("\nClose"), std::string::npos);
    {
        ProtectLock protect;
        // With system notices turned off, the routine note shows nothing, while the one starting
        // with "UrgentMsg:" still opens a dialog.
        connection()->account->sys_notify = 0;
    }
    net_.system_notice("alice", "routine note");
    net_.system_notice("alice", "UrgentMsg: restart");
    ASSERT_TRUE(pump_until([&] { return dialogs.seen().size() == 2; }));
    EXPECT_NE(dialogs.seen().back().text.find("UrgentMsg: restart"), std::string::npos);
    sync("after-announcements");
    // After sync, the count must still be 2, so the routine note did not open a late dialog.
    EXPECT_EQ(dialogs.seen().size(), 2u);
}

TEST_F(Traffic, AnInvitationShowsInFrontWithAJoinLinkThatJoins)
{
    // With a conversation in front, no dialog asks.
    DialogRecorder dialogs;
    ChatCont *lobby = invited_in_lobby();
    ASSERT_NE(lobby, nullptr);
    const std::string link = invitation_link("garden");
    // The invitation line carries a Join link to the address from invitation_link.
    EXPECT_NE(markup(lobby).find("<a href=\"" + link + "\">Join</a>"), std::string::npos)
        << markup(lobby);
    click_link(lobby, link);
    ASSERT_TRUE(sent(id_, LineMatch::equals("JOIN #garden")));
    // The room is invite-only: only the invitation let alice in.
    EXPECT_TRUE(pump_until([] { return chat_cont_find(CHAT_CONT_ROOM, "garden") != nullptr; }));
    EXPECT_FALSE(dialogs.saw("Invitation"));
}

TEST_F(Traffic, AJoinLinkToARoomNobodyInvitedToJoinsNothing)
{
    // With a conversation in front, no dialog asks.
    DialogRecorder dialogs;
    ChatCont *lobby = invited_in_lobby();
    ASSERT_NE(lobby, nullptr);
    // Three links no invitation covers: a room nobody invited to, two rooms joined by a comma, and
    // an empty name. None may send a JOIN.
    for (const char *room : {"secret", "garden,#other", ""}) {
        SCOPED_TRACE(room);
        click_link(lobby, invitation_link(room));
    }
    sync("after the clicks");
    // Each line sent is checked against all three forms of JOIN that must not occur.
    for (const std::string &l : net_.lines(id_))
        EXPECT_NE(l.rfind("JOIN #secret", 0) == 0 || l.rfind("JOIN #garden,", 0) == 0 ||
                      l == "JOIN #",
                  true)
            << l;
}

TEST_F(Traffic, JoinAloneJoinsTheLatestInvitation)
{
    ASSERT_TRUE(net_.add_user("bob"));
    // With a conversation in front, no dialog asks.
    DialogRecorder dialogs;
    ChatCont *lobby = join("lobby");
    ASSERT_NE(lobby, nullptr);
    // Before any invitation it only explains itself.
    type(lobby, "/join");
    ASSERT_TRUE(shows(lobby, "Usage: /join #room [key]"));
    invite("garden");
    invite("orchard");
    // Waiting for the second invitation line means both have been handled, so the latest one is
    // orchard.
    ASSERT_TRUE(shows(lobby, "bob invites you to #orchard."));
    type(lobby, "/join");
    ASSERT_TRUE(sent(id_, LineMatch::equals("JOIN #orchard")));
    EXPECT_EQ(count_lines(id_, "JOIN #garden"), 0u);
}

TEST_F(Traffic, AnInvitationFromAnIgnoredUserIsDropped)
{
    ASSERT_TRUE(net_.add_user("bob"));
    // With a conversation in front, no dialog asks.
    DialogRecorder dialogs;
    ChatCont *lobby = join("lobby");
    ASSERT_NE(lobby, nullptr);
    {
        ProtectLock protect;
        // bob is ignored before he invites. His invitation must be neither shown nor stored as the
        // latest one.
        account_add_ignore(*connection()->account, "bob", std::nullopt);
    }
    invite("garden");
    sync("after the invitation");
    EXPECT_EQ(view_text(lobby->output_view).find("invites you"), std::string::npos);
    ProtectLock protect;
    EXPECT_FALSE(latest_invitation(connection()).has_value());
}

TEST_F(Traffic, WithNoConversationAnInvitationAsksInABoundedDialog)
{
    ASSERT_TRUE(net_.add_user("bob"));
    // No conversation is open: the invitation asks in a dialog of its own.
    DialogRecorder dialogs({{"Invitation", 1}});
    invite("garden");
    ASSERT_TRUE(dialogs.wait_for("Invitation"));
    EXPECT_NE(dialogs.seen().back().text.find("bob invites you to #garden."), std::string::npos)
        << dialogs.seen().back().text;
    ASSERT_TRUE(sent(id_, LineMatch::equals("JOIN #garden")));
}

TEST_F(Traffic, AStreamOfInvitationsNeverStacksDialogs)
{
    ASSERT_TRUE(net_.add_user("bob"));
    // Left open, each dialog would wait inside the previous one's loop: a tick that runs in
    // those loops too notes how many wait once every invitation has been handled, then
    // answers them.
    size_t most_open = 0;
    bool done = false;
    // The tick counts the most dialogs open at once. Once the latest invitation is room7, the last
    // of the eight, and the event queue is empty, it closes every open dialog. It returns true so
    // that it keeps running.
    auto tick = std::function<bool()>([&] {
        most_open = std::max(most_open, app_state.open_dialogs.size());
        bool all_handled = false;
        {
            ProtectLock protect;
            all_handled = connection() && latest_invitation(connection()).value_or("") == "room7";
        }
        if (!all_handled || !app_state.event_queue.empty())
            return true;
        done = true;
        for (DialogEntry *d : app_state.open_dialogs)
            if (!d->closed)
                gtk_dialog_response(GTK_DIALOG(d->dialog), GTK_RESPONSE_CLOSE);
        return true;
    });
    GSource *source = g_timeout_source_new(20);
    // The source may recurse, so the tick also runs inside the nested loops of open dialogs, where
    // the outer loop is blocked.
    g_source_set_can_recurse(source, TRUE);
    // A capture-less lambda turns the pointer back into the std::function. tick must outlive the
    // source, so the source is destroyed before the test returns.
    g_source_set_callback(
        source, [](gpointer f) -> gboolean { return (*static_cast<decltype(tick) *>(f))(); }, &tick,
        nullptr);
    g_source_attach(source, nullptr);
    for (int i = 0; i < 8; ++i)
        invite("room" + std::to_string(i));
    const bool ended = pump_until([&] { return done && app_state.open_dialogs.empty(); }, 30000);
    g_source_destroy(source);
    g_source_unref(source);
    EXPECT_TRUE(ended);
    // Eight invitations, and never more dialogs waiting than any server event may open.
    EXPECT_EQ(most_open, static_cast<size_t>(EVENT_DIALOGS_MAX));
    EXPECT_EQ(count_lines(id_, "JOIN #room0"), 0u) << "closing is no answer";
}
