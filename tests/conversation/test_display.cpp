/*
 * Tests how conversations show their lines, using a bare fixture in which each conversation is
 * hand-built as a toplevel window holding only a qwhtml output view. Each one is pushed onto
 * app_state.conversations and may be tied to a connection whose account the tests change before
 * showing anything. Checks read the view's plain text, where every &nbsp; comes out as NB, or test
 * a named text tag character by character. The fixture owns the ChatCont objects, and TearDown
 * empties the global list before destroying their windows. The tests cover header grouping,
 * timestamps, formatting codes, escaping, highlights, length warnings, flashing, server times and
 * the listeners told of each line.
 */
#include "accounts/account.h"
#include "conversation/chat_cont.h"
#include "conversation/display.h"
#include "conversation/listeners.h"
#include "events/reactions.h"
#include "irc/connection.h"
#include "logging/log_writer.h"
#include "qw_test.h"
#include "qwhtml/gtkqwhtml.h"
#include "runtime/app_state.h"

#include <functional>
#include <gtest/gtest.h>
#include <vector>
#include <gtk/gtk.h>

namespace
{

// What the view's text holds for each &nbsp;. The expected strings build their indents from it.
const std::string NB = " "; // what the view makes of "&nbsp;"

// n copies of NB. Message lines are indented by eight of them, or by four after a timestamp.
std::string nbsp(int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += NB;
    return out;
}

// Conversations on a bare display, with or without a connection and its account.
class Display : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Starts the app in a temporary directory before the account is made.
        start_app_in(dir_);
        account_ = account_new();
        account_->nick = "me";
        // Conversations opened as connected reach the account's options through conn_. That is why
        // changes to account_ made in a test take effect.
        conn_.account = account_.get();
    }
    void TearDown() override
    {
        // The global list is emptied first, so it holds no conversation whose widgets are gone.
        // The ChatCont objects themselves are freed later with conts_.
        app_state.conversations.clear();
        for (auto &c : conts_)
            gtk_widget_destroy(c->root);
    }

    // Builds only a window and an output view, with no input box. The conversation is registered
    // in app_state.conversations, while the fixture keeps ownership of it.
    ChatCont *open(int kind, const std::string &name, bool connected = true)
    {
        auto cont = std::make_unique<ChatCont>();
        cont->kind = kind;
        cont->name = name;
        cont->name_markup = name;
        cont->conn = connected ? &conn_ : nullptr;
        cont->root = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        cont->output_view = gtk_qwhtml_new();
        gtk_container_add(GTK_CONTAINER(cont->root), cont->output_view);
        gtk_widget_show_all(cont->root);
        app_state.conversations.push_back(cont.get());
        conts_.push_back(std::move(cont));
        return conts_.back().get();
    }

    static std::string text(ChatCont *cont) { return view_text(cont->output_view); }

    // Whether every character of the first occurrence of what carries the tag.
    static bool tagged(ChatCont *cont, const std::string &what, const char *tag_name)
    {
        GtkTextBuffer *buf = GTK_QWHTML(cont->output_view)->text_buffer;
        GtkTextTag *tag = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buf), tag_name);
        if (!tag)
            return false;
        const std::string all = text(cont);
        const auto at = all.find(what);
        if (at == std::string::npos)
            return false;
        const glong start = g_utf8_pointer_to_offset(all.c_str(), all.c_str() + at);
        const glong len = g_utf8_strlen(what.c_str(), -1);
        for (glong i = 0; i < len; ++i) {
            GtkTextIter it;
            gtk_text_buffer_get_iter_at_offset(buf, &it, gint(start + i));
            if (!gtk_text_iter_has_tag(&it, tag))
                return false;
        }
        return true;
    }

    TempProgramDir dir_;
    std::unique_ptr<Account> account_;
    Connection conn_;
    std::vector<std::unique_ptr<ChatCont>> conts_;
};

} // namespace

// With afterxsends 2, m0 and m1 share bob's header and m2 gets a fresh one. With 0 the header is
// never repeated for the same sender. Senders are compared without case, so bob, BOB and Bob share
// the first header, while ann starts a new one.
TEST_F(Display, GroupingRepeatsTheHeaderAfterXSends)
{
    struct Case {
        int afterxsends;
        std::vector<std::string> senders;
        std::string expected;
    } cases[] = {
        {2,
         {"bob", "bob", "bob"},
         "\nbob says:\n" + nbsp(8) + "m0\n" + nbsp(8) + "m1\nbob says:\n" + nbsp(8) + "m2"},
        {0,
         {"bob", "BOB", "Bob", "ann"},
         "\nbob says:\n" + nbsp(8) + "m0\n" + nbsp(8) + "m1\n" + nbsp(8) + "m2\nann says:\n" +
             nbsp(8) + "m3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.afterxsends);
        account_->afterxsends = c.afterxsends;
        // Each case has its own room name and a fresh view.
        ChatCont *room = open(CHAT_CONT_ROOM, "lobby" + std::to_string(c.afterxsends));
        for (size_t i = 0; i < c.senders.size(); ++i)
            chat_cont_show_message(room, c.senders[i], "m" + std::to_string(i));
        EXPECT_EQ(text(room), c.expected);
    }
}

TEST_F(Display, SystemLineMakesTheNextMessageShowItsHeader)
{
    ChatCont *room = open(CHAT_CONT_ROOM, "lobby");
    chat_cont_show_message(room, "bob", "one");
    // A system line clears last_sender, so bob's next message shows its header again. The <b>
    // becomes the BOLD tag.
    chat_cont_write(room, "<br><b>Joined chatroom</b> lobby", false);
    EXPECT_FALSE(room->last_sender.has_value());
    chat_cont_show_message(room, "bob", "two");
    EXPECT_EQ(text(room), "\nbob says:\n" + nbsp(8) + "one\nJoined chatroom lobby\nbob says:\n" +
                              nbsp(8) + "two");
    EXPECT_TRUE(tagged(room, "Joined chatroom", "BOLD"));
}

TEST_F(Display, SenderInFrontPutsEveryMessageOnOneLine)
{
    // With this option every message is a single "name> text" line with no headers. The name is
    // bold and the body is not.
    account_->alwaysdisplaysender = 1;
    ChatCont *room = open(CHAT_CONT_ROOM, "lobby");
    chat_cont_show_message(room, "bob", "hello");
    chat_cont_show_message(room, "bob", "again");
    chat_cont_show_own_message("me", room, "mine");
    EXPECT_EQ(text(room), "\nbob> hello\nbob> again\nme> mine");
    EXPECT_TRUE(tagged(room, "bob", "BOLD"));
    EXPECT_FALSE(tagged(room, "hello", "BOLD"));
}

TEST_F(Display, TimestampsMarkHeadersAndStartLines)
{
    // The format gives the year alone. The header gains " -- ", and the timestamp plus four NB
    // replace the eight-NB indent.
    account_->timestamps = 1;
    account_->timestamp = "[%Y]";
    ChatCont *room = open(CHAT_CONT_ROOM, "lobby");
    chat_cont_show_message(room, "bob", "hi");
    char year[16];
    const std::time_t now = std::time(nullptr);
    std::strftime(year, sizeof year, "[%Y]", std::localtime(&now));
    EXPECT_EQ(text(room), "\n -- bob says:\n" + std::string(year) + nbsp(4) + "hi");
    // The account's colours, 000000 on FFFFFF, wrap the formatted time in markup.
    EXPECT_EQ(chat_cont_timestamp(room), "<B><FONT COLOR=\"000000\"><FONT BACK=\"FFFFFF\">" +
                                             std::string(year) + "</FONT></FONT></B>");
}

TEST_F(Display, WithoutAConnectionTheDefaultsApply)
{
    account_->timestamps = 1;
    // With no connection the account's options are not reached. No timestamp appears, the default
    // BLUE on WHITE is used, and the conversation does not flash.
    ChatCont *priv = open(CHAT_CONT_PRIVATE, "bob", false);
    chat_cont_show_message(priv, "bob", "hi");
    EXPECT_EQ(text(priv), "\nbob says:\n" + nbsp(8) + "hi");
    EXPECT_NE(chat_cont_timestamp(priv).find("<FONT COLOR=\"BLUE\"><FONT BACK=\"WHITE\">"),
              std::string::npos);
    EXPECT_FALSE(chat_cont_wants_flash(priv, false));
}

TEST_F(Display, BodiesKeepTheirFormattingUnlessTheAccountTurnsItOff)
{
    ChatCont *room = open(CHAT_CONT_ROOM, "lobby");
    // \x02 toggles bold around "loud", and \x1f opens an underline that the body never closes.
    chat_cont_show_message(room, "bob", "\x02loud\x02 quiet \x1funder");
    EXPECT_TRUE(tagged(room, "loud", "BOLD"));
    EXPECT_FALSE(tagged(room, "quiet", "BOLD"));
    EXPECT_TRUE(tagged(room, "under", "UNDERLINE"));
    // The underline the body left open is closed: the next line is plain.
    chat_cont_write(room, "<br>after", false);
    EXPECT_FALSE(tagged(room, "after", "UNDERLINE"));

    // With this option at 0, the codes are stripped and no tag is applied.
    account_->opt_enable_ibu = 0;
    chat_cont_show_message(room, "bob", "\x02stripped\x02");
    EXPECT_FALSE(tagged(room, "stripped", "BOLD"));
}

TEST_F(Display, NetworkTextNeverBecomesMarkup)
{
    ChatCont *room = open(CHAT_CONT_ROOM, "lobby");
    // Both the sender and the body come from the network. They are escaped, so the tags and &amp;
    // appear literally and no BOLD tag is applied.
    chat_cont_show_message(room, "<i>eve</i>", "<b>not bold</b> &amp;");
    const std::string t = text(room);
    EXPECT_NE(t.find("<i>eve</i> says:"), std::string::npos) << t;
    EXPECT_NE(t.find("<b>not bold</b> &amp;"), std::string::npos) << t;
    EXPECT_FALSE(tagged(room, "not bold", "BOLD"));
}

TEST_F(Display, HighlightIsAnnouncedOnlyWhereTheWordsWereSaid)
{
    // The third field, when set, is the text of a dialog. PIZZA has none, and cake has "Cake
    // time".
    account_->highlights.push_back(Highlight{"PIZZA", std::nullopt, std::nullopt});
    account_->highlights.push_back(Highlight{"cake", std::nullopt, std::string("Cake time")});
    account_->blinkevent = 1;
    ChatCont *room = open(CHAT_CONT_ROOM, "lobby");
    ChatCont *other = open(CHAT_CONT_ROOM, "kitchen");
    ChatCont *priv = open(CHAT_CONT_PRIVATE, "ann");
    DialogRecorder dialogs;
    // The \x02 codes and the \x03 colour code with its digit 4 are removed before the highlight
    // line is written.
    chat_cont_show_message(room, "bob",
                           "who wants \x02pizza\x02 <and> \x03"
                           "4cake?");
    // The words come stripped of their codes and escaped, so "<and>" is text, not a tag.
    EXPECT_NE(text(room).find("\nHighlight: bob said PIZZA on chatroom lobby: who wants pizza "
                              "<and> cake?"),
              std::string::npos)
        << text(room);
    for (ChatCont *c : {other, priv})
        EXPECT_EQ(text(c).find("Highlight:"), std::string::npos) << text(c);
    // PIZZA comes first in the list and matches, so cake is never announced for this message.
    EXPECT_EQ(text(room).find("said cake"), std::string::npos); // only the first match
    EXPECT_EQ(account_->blinkevent, 1);
    // Gives any dialog time to appear before checking that none did.
    pump_for(150);
    EXPECT_TRUE(dialogs.seen().empty()); // the first match has no message

    chat_cont_show_message(priv, "ann", "CAKE!");
    // "CAKE!" matches cake without case. Only this highlight carries a message, so a dialog opens.
    ASSERT_TRUE(dialogs.wait_for("Cake time", 3000));
    EXPECT_EQ(dialogs.seen()[0].text.rfind(
                  "Cake time\r\n\r\n- ann in private said:\r\n\r\ncake\r\n\r\n- At ", 0),
              0u)
        << dialogs.seen()[0].text;
    EXPECT_NE(text(priv).find("\nHighlight: ann said cake in private: CAKE!"), std::string::npos);
    EXPECT_EQ(text(room).find("said cake"), std::string::npos);
}

TEST_F(Display, HighlightMatching)
{
    Account acc;
    // No highlights, or an empty highlight text, match nothing.
    EXPECT_EQ(highlight_match(acc, "anything"), nullptr);
    acc.highlights.push_back(Highlight{"", std::nullopt, std::nullopt});
    EXPECT_EQ(highlight_match(acc, "anything"), nullptr);
    acc.highlights.push_back(Highlight{"Quill", std::nullopt, std::nullopt});
    acc.highlights.push_back(Highlight{"wave", std::nullopt, std::nullopt});
    // Matching ignores case and finds text inside words. The string holds both entries, and Quill
    // wins because it comes first in list order.
    const Highlight *h = highlight_match(acc, "QUILLWAVE rocks");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->text, "Quill");
    EXPECT_EQ(highlight_match(acc, "quiet"), nullptr);
}

// The own-nickname highlight: a whole word, any case, under the nickname in use.
TEST_F(Display, OwnNickHighlightMatchesTheNickInUseAsAWholeWord)
{
    // Letters, digits, _, brackets and - count as part of a nickname, so next to the nick they
    // prevent a match. Spaces, colons and parentheses do not. An empty nick_in_use falls back to
    // acc.nick.
    Account acc;
    acc.nick = "Alice";
    Highlight own{"Alice", std::nullopt, std::nullopt};
    own.own_nick = true;
    acc.highlights.push_back(own);
    struct Case {
        const char *text;
        const char *nick_in_use; // "" before registration: the account's nickname
        bool matches;
    } cases[] = {
        {"hi alice", "", true},
        {"ALICE: look", "", true},
        {"(alice)", "", true},
        {"alice", "", true},
        {"malice aforethought", "", false},
        {"alice_ is away", "", false},
        {"alice2 here", "", false},
        {"[alice]", "", false}, // brackets belong to nicknames
        {"alice-bot", "", false},
        {"hello al1ce and alice", "", true}, // a later whole-word occurrence counts
        {"hi alice", "Ally", false},         // after /nick Ally the old name is just a word
        {"hi ally!", "Ally", true},
        {"hey ally_", "Ally", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(highlight_match(acc, c.text, c.nick_in_use) != nullptr, c.matches)
            << c.text << " / " << c.nick_in_use;

    // Another highlight before it still wins in list order, and keeps matching inside words.
    acc.highlights.push_front(Highlight{"lic", std::nullopt, std::nullopt});
    const Highlight *h = highlight_match(acc, "malice and alice");
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(h->own_nick);
}

TEST_F(Display, OwnNickHighlightFollowsANickChange)
{
    account_->nick = "alice";
    // After this call the account highlights its own nickname, as the first message shows.
    account_apply_new_defaults(*account_);
    ChatCont *room = open(CHAT_CONT_ROOM, "lobby");
    conn_.nick = "alice";
    chat_cont_show_message(room, "bob", "hi alice");
    EXPECT_NE(text(room).find("\nHighlight: bob said alice on chatroom lobby: hi alice"),
              std::string::npos)
        << text(room);
    // The highlight follows conn_.nick, so "wonder" now matches and "alice" no longer does.
    conn_.nick = "Wonder";
    chat_cont_show_message(room, "bob", "alice left? wonder where");
    EXPECT_NE(text(room).find("said Wonder on chatroom lobby: alice left? wonder where"),
              std::string::npos)
        << text(room);
    EXPECT_EQ(text(room).find("said alice on chatroom lobby: alice left"), std::string::npos);
}

TEST_F(Display, OwnLinesWarnWhenTooLong)
{
    struct Case {
        int kind;
        size_t length;
        // A private line warns from 291 characters and a room line from 290. In both cases the
        // line still starts with the own-message header.
        bool warned;
    } cases[] = {
        {CHAT_CONT_PRIVATE, 290, false},
        {CHAT_CONT_PRIVATE, 291, true},
        {CHAT_CONT_ROOM, 289, false},
        {CHAT_CONT_ROOM, 290, true},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.length));
        ChatCont *cont = open(c.kind, "c" + std::to_string(n++));
        chat_cont_show_own_message("me", cont, std::string(c.length, 'x'));
        EXPECT_EQ(text(cont).find("Your message was too long. Some of it was not sent.") !=
                      std::string::npos,
                  c.warned);
        // rfind with position 0 returns 0 only when the text begins with the header.
        EXPECT_EQ(text(cont).rfind("\nYou(me) said:\n", 0), 0u);
    }
}

TEST_F(Display, ActionsAreSystemLines)
{
    ChatCont *room = open(CHAT_CONT_ROOM, "lobby");
    chat_cont_show_message(room, "bob", "hi");
    // Actions are written as " * name text" with their codes removed. Like system lines, they
    // clear last_sender.
    chat_cont_show_action("bob", room, "waves \x02hard\x02");
    EXPECT_FALSE(room->last_sender.has_value());
    chat_cont_show_own_action("me", room, "<b>bows</b>");
    EXPECT_EQ(text(room), "\nbob says:\n" + nbsp(8) + "hi\n * bob waves hard\n * me bows");
    EXPECT_FALSE(tagged(room, "hard", "BOLD"));

    ChatCont *priv = open(CHAT_CONT_PRIVATE, "ann");
    // 283 characters as an own private action already warn, while a private message needed 291.
    chat_cont_show_own_action("me", priv, std::string(283, 'y'));
    EXPECT_NE(text(priv).find("Your message was too long."), std::string::npos);
}

TEST_F(Display, FlashFollowsTheBlinkOptions)
{
    ChatCont *room = open(CHAT_CONT_ROOM, "lobby");
    ChatCont *priv = open(CHAT_CONT_PRIVATE, "ann");
    struct Case {
        int blinktype, blinkevent;
        // blinktype 0 flashes both kinds of conversation, 1 only rooms, 2 only private ones, and 3
        // neither. With blinkevent 1, system lines flash where messages would.
        bool room_msg, priv_msg, room_sys, priv_sys;
    } cases[] = {
        {0, 0, true, true, false, false},  {1, 0, true, false, false, false},
        {2, 0, false, true, false, false}, {3, 1, false, false, false, false},
        {0, 1, true, true, true, true},    {1, 1, true, false, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.blinktype) + "/" + std::to_string(c.blinkevent));
        account_->blinktype = c.blinktype;
        account_->blinkevent = c.blinkevent;
        EXPECT_EQ(chat_cont_wants_flash(room, false), c.room_msg);
        EXPECT_EQ(chat_cont_wants_flash(priv, false), c.priv_msg);
        EXPECT_EQ(chat_cont_wants_flash(room, true), c.room_sys);
        EXPECT_EQ(chat_cont_wants_flash(priv, true), c.priv_sys);
    }
}

// A line's time from the server (a bouncer replaying what was said hours ago) is the time
// shown and logged with it; without one, the time is now.
TEST_F(Display, TheServersTimeIsShownAndLogged)
{
    account_->timestamps = 1;
    account_->timestamp = "[%Y-%m-%d %H:%M:%S]";
    // Builds the string from the length strftime returns, so only the written characters are kept.
    const auto local_text = [](std::time_t when) {
        char buf[64];
        std::tm tm_local;
        localtime_r(&when, &tm_local);
        return std::string(buf, std::strftime(buf, sizeof buf, "[%Y-%m-%d %H:%M:%S]", &tm_local));
    };
    struct Case {
        std::int64_t server_time;
        std::time_t shown;
    } cases[] = {
        {1797210123, 1797210123},
        {951912000, 951912000},
    };
    for (const Case &c : cases) {
        ChatCont *room = open(CHAT_CONT_ROOM, "lobby");
        LogBuffer log;
        room->log = &log;
        // The server's time is in force only for this one message. Resetting it to 0 lets later
        // lines use the current time, as the final check confirms.
        reaction_set_event_time(c.server_time);
        chat_cont_show_message(room, "bob", "then");
        reaction_set_event_time(0);
        // Detached before the local LogBuffer goes out of scope.
        room->log = nullptr;
        const std::string expected = local_text(c.shown);
        EXPECT_NE(text(room).find(expected + nbsp(4) + "then"), std::string::npos) << text(room);
        ASSERT_TRUE(log.pending);
        // The logged line carries the same server time as the view.
        EXPECT_NE(log.pending->find(expected), std::string::npos) << *log.pending;
    }
    // Without the server's time: now (the year is enough to tell it from the cases above).
    account_->timestamp = "[%Y]";
    ChatCont *room = open(CHAT_CONT_ROOM, "lobby");
    chat_cont_show_message(room, "bob", "now");
    char year[16];
    const std::time_t now = std::time(nullptr);
    std::strftime(year, sizeof year, "[%Y]", std::localtime(&now));
    EXPECT_NE(text(room).find(std::string(year) + nbsp(4) + "now"), std::string::npos);
    EXPECT_EQ(reaction_event_time(), 0);
}

// Every kind of line reaches each listener exactly once, in the order they registered,
// with what the view got: the log (registered at start-up) holds the same HTML as the
// fragments the listeners were told, and the line says what it means to the windows and
// to notifications.
namespace
{

struct Heard {
    // 'A' or 'B', naming which listener recorded the line.
    char who;
    ShownLine line;
};
// Global because the listeners are plain functions with no state of their own.
std::vector<Heard> heard;

void first_listener(ChatCont *, const ShownLine &line)
{
    heard.push_back({'A', line});
}

void second_listener(ChatCont *, const ShownLine &line)
{
    heard.push_back({'B', line});
}

// The fragments, followed by any closing tags, make up what the log holds, as the check on
// log.pending shows.
std::string joined(const ShownLine &line)
{
    std::string html;
    for (const ShownFragment &f : line.fragments)
        html += f.html;
    return html + line.closed_tags.value_or("");
}

} // namespace

TEST_F(Display, EveryLineReachesEachListenerOnceInTheirOrder)
{
    ChatContListener a, b;
    a.shown = first_listener;
    b.shown = second_listener;
    chat_cont_listen(a);
    chat_cont_listen(b);
    account_->highlights.push_back(Highlight{"pizza", std::nullopt, std::nullopt});

    struct Case {
        const char *what;
        int kind;
        std::function<void(ChatCont *)> show;
        int activity;
        bool counted;
        bool closes;
        const char *alert_sender; // nullptr: no alert
        size_t lines;             // a highlight adds its own line
    } cases[] = {
        {"room message", CHAT_CONT_ROOM,
         [](ChatCont *c) { chat_cont_show_message(c, "bob", "\x02hi"); }, ACTIVITY_MESSAGE, true,
         true, nullptr, 1},
        {"private message", CHAT_CONT_PRIVATE,
         [](ChatCont *c) { chat_cont_show_message(c, "bob", "hi"); }, ACTIVITY_HIGHLIGHT, true,
         true, "bob", 1},
        {"room action", CHAT_CONT_ROOM,
         [](ChatCont *c) { chat_cont_show_action("bob", c, "waves"); }, ACTIVITY_MESSAGE, true,
         false, nullptr, 1},
        {"private action", CHAT_CONT_PRIVATE,
         [](ChatCont *c) { chat_cont_show_action("bob", c, "waves"); }, ACTIVITY_HIGHLIGHT, true,
         false, "bob", 1},
        {"system line", CHAT_CONT_ROOM,
         [](ChatCont *c) { chat_cont_write(c, "<br><b>Joined</b>", false); }, ACTIVITY_EVENT, false,
         false, nullptr, 1},
        {"fragment", CHAT_CONT_ROOM, [](ChatCont *c) { chat_cont_append(c, "<br>bare", false); },
         ACTIVITY_NONE, false, false, nullptr, 1},
        {"own message", CHAT_CONT_ROOM,
         [](ChatCont *c) { chat_cont_show_own_message("me", c, "<b>mine</b>"); }, ACTIVITY_NONE,
         false, true, nullptr, 1},
        {"highlight", CHAT_CONT_ROOM,
         [](ChatCont *c) { chat_cont_show_message(c, "bob", "pizza now"); }, ACTIVITY_MESSAGE, true,
         true, "bob", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case uses a fresh conversation and log, so only that case's lines are heard.
        ChatCont *cont = open(c.kind, "bob");
        LogBuffer log;
        cont->log = &log;
        heard.clear();
        c.show(cont);
        cont->log = nullptr;

        // Two listeners give two entries per line, so the entries run A, B for each line in turn.
        ASSERT_EQ(heard.size(), 2 * c.lines);
        std::string told;
        for (size_t i = 0; i < heard.size(); i += 2) {
            EXPECT_EQ(heard[i].who, 'A');
            EXPECT_EQ(heard[i + 1].who, 'B');
            EXPECT_EQ(joined(heard[i].line), joined(heard[i + 1].line));
            told += joined(heard[i].line);
        }
        const ShownLine &line = heard[0].line;
        EXPECT_EQ(line.activity, c.activity);
        EXPECT_EQ(line.counted, c.counted);
        EXPECT_EQ(line.closed_tags.has_value(), c.closes);
        EXPECT_EQ(line.alert_sender.value_or(""), c.alert_sender ? c.alert_sender : "");
        ASSERT_TRUE(log.pending);
        EXPECT_EQ(*log.pending, told);
        // A highlight adds a second line after the message.
        if (c.lines == 2) {
            // The highlight's own line: an alert of the highest level, flashing, not counted.
            const ShownLine &alert = heard[2].line;
            EXPECT_EQ(alert.activity, ACTIVITY_HIGHLIGHT);
            EXPECT_FALSE(alert.counted);
            EXPECT_TRUE(alert.flash);
            EXPECT_NE(joined(alert).find("Highlight:"), std::string::npos);
        }
    }
    // The bold the room message left open was closed in the log too.
    heard.clear();
    ChatCont *room = open(CHAT_CONT_ROOM, "lobby");
    // The \x02 opens bold, so the line's closing tags hold "</B>".
    chat_cont_show_message(room, "bob", "\x02open");
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].line.closed_tags.value_or(""), "</B>");
}
