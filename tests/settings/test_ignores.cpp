/*
 * Tests for the account ignore list, the preferences writer and parser, and the chat display, all
 * run on the Settings fixture's account_ and conn_. Ignores are added and removed by nick without
 * regard to case. An ignored nick's new addresses are learned up to a per-nick cap, including
 * while another thread learns them during saves. Typed values must still write one parseable key
 * per line. Each test changes the fixture state, then checks ignores_text(), conf() after
 * write_preferences() and prefs_parse(), the output view text, or dialogs captured by
 * DialogRecorder.
 */
#include "settings_fixture.h"

#include "conversation/chat_cont.h"
#include "conversation/display.h"
#include "irc/dispatch.h"
#include "settings/ignores.h"

#include <atomic>
#include <sstream>
#include <thread>

namespace
{

// Fixture that closes every conversation a test opened before the base fixture tears down.
class Ignores : public Settings
{
  protected:
    void TearDown() override
    {
        // The loop walks a copy, so it does not depend on whether destroying a root widget changes
        // app_state.conversations.
        const std::list<ChatCont *> open = app_state.conversations;
        for (ChatCont *c : open)
            gtk_widget_destroy(c->root);
        Settings::TearDown();
    }

    // Renders each entry as nick!address followed by a space, with "-" for an entry without
    // address, so one bare entry reads "bob!- " and an empty list gives "".
    std::string ignores_text()
    {
        std::string out;
        for (const IgnoreEntry &e : account_->ignores)
            out += e.nick + "!" + e.address.value_or("-") + " ";
        return out;
    }
};

// ignore_nick returns true only when it adds an entry, and it matches nicks without regard to
// case.
TEST_F(Ignores, IgnoreNickAddsANickOnceWhateverItsAddresses)
{
    EXPECT_TRUE(ignore_nick(&conn_, "bob"));
    EXPECT_FALSE(ignore_nick(&conn_, "BOB"));
    EXPECT_EQ(ignores_text(), "bob!- ");
    // Setting the address directly shows that an existing entry with an address still stops a new
    // bare entry for the same nick.
    account_->ignores.front().address = "h.example";
    EXPECT_FALSE(ignore_nick(&conn_, "Bob")) << "an entry with an address counts too";
    EXPECT_TRUE(ignore_nick(&conn_, "carl"));
    EXPECT_EQ(ignores_text(), "bob!h.example carl!- ");
}

// Every entry for the nick is removed in any case and with any address, behind one dialog whose
// text echoes the spelling typed, "bOb".
TEST_F(Ignores, UnignoreNickRemovesEveryAddressAndTellsOnce)
{
    account_add_ignore(*account_, "bob", std::string("a"));
    account_add_ignore(*account_, "ann", std::nullopt);
    account_add_ignore(*account_, "BOB", std::string("b"));
    account_add_ignore(*account_, "Bob", std::string("c"));
    {
        // Scoping this recorder means the recorder made after it sees only the dialogs of the
        // second call.
        DialogRecorder dialogs;
        unignore_nick("bOb", &conn_);
        ASSERT_EQ(dialogs.seen().size(), 1u);
        EXPECT_EQ(dialogs.seen()[0].title, "Removed ignore");
        EXPECT_NE(dialogs.seen()[0].text.find("Removed ignore on bOb"), std::string::npos);
    }
    EXPECT_EQ(ignores_text(), "ann!- ");
    DialogRecorder dialogs;
    unignore_nick("bob", &conn_);
    ASSERT_EQ(dialogs.seen().size(), 1u);
    EXPECT_EQ(dialogs.seen()[0].title, "Ignore doesn't exist");
    EXPECT_NE(dialogs.seen()[0].text.find("bob isn't ignored"), std::string::npos);
    EXPECT_EQ(ignores_text(), "ann!- ");
}

// A nick matching an ignored one, in any case, is reported ignored, and each new address adds an
// entry spelled as seen. "SPAM"/"H1" adds nothing because address matching also ignores case.
TEST_F(Ignores, AnIgnoredNickIsLearnedUnderEachNewAddressAndSaved)
{
    account_add_ignore(*account_, "spam", std::nullopt);
    const struct {
        const char *nick, *address;
        bool ignored;
        const char *list;
    } steps[] = {
        {"other", "x", false, "spam!- "},
        {"spam", "h1", true, "spam!- spam!h1 "},
        {"SPAM", "H1", true, "spam!- spam!h1 "},
        {"Spam", "h2", true, "spam!- spam!h1 Spam!h2 "},
    };
    for (const auto &s : steps) {
        EXPECT_EQ(account_is_ignored(*account_, s.nick, s.address), s.ignored) << s.nick;
        EXPECT_EQ(ignores_text(), s.list) << s.nick << "@" << s.address;
    }
    // Each entry is saved as its own acc_ignore_add line in list order, with nothing after "!" for
    // an entry without address.
    write_preferences();
    EXPECT_NE(conf().find("acc_ignore_add/spam!\r\nacc_ignore_add/spam!h1\r\n"
                          "acc_ignore_add/Spam!h2\r\n"),
              std::string::npos);
}

TEST_F(Ignores, OnlyTheMostRecentAddressesOfANickAreKept)
{
    account_add_ignore(*account_, "spam", std::nullopt);
    account_add_ignore(*account_, "keep", std::string("k"));
    // With K as IGNORE_ADDRESSES_KEPT, the nick sees 3K+5 addresses, h0 to h(3K+4). Only the last
    // K, h(2K+5) to h(3K+4), may remain.
    const int seen = int(IGNORE_ADDRESSES_KEPT) * 3 + 5;
    for (int i = 0; i < seen; ++i)
        EXPECT_TRUE(account_is_ignored(*account_, "spam", "h" + std::to_string(i)));
    std::vector<std::string> addresses;
    int without_address = 0;
    for (const IgnoreEntry &e : account_->ignores) {
        if (e.nick == "keep")
            EXPECT_EQ(e.address.value_or(""), "k");
        else if (!e.address)
            ++without_address;
        else
            addresses.push_back(*e.address);
    }
    EXPECT_EQ(without_address, 1) << "the user's own entry stays";
    ASSERT_EQ(addresses.size(), IGNORE_ADDRESSES_KEPT);
    EXPECT_EQ(addresses.front(), "h" + std::to_string(seen - int(IGNORE_ADDRESSES_KEPT)));
    EXPECT_EQ(addresses.back(), "h" + std::to_string(seen - 1));
    // Still ignored under a forgotten address and an address kept.
    EXPECT_TRUE(account_is_ignored(*account_, "spam", "h0"));
    EXPECT_TRUE(account_is_ignored(*account_, "spam", "h" + std::to_string(seen - 1)));
    // An unlisted nick is not ignored just because its address was seen for another nick.
    EXPECT_FALSE(account_is_ignored(*account_, "someone", "h0"));
}

TEST_F(Ignores, ANickLearnedOnlyByAddressStaysIgnoredAtTheCap)
{
    // No entry without address: the cap must never drop the last one of the nick.
    account_add_ignore(*account_, "spam", std::string("first"));
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(account_is_ignored(*account_, "spam", "n" + std::to_string(i)));
    // With only spam entries present, the list holds exactly K entries once the cap is reached.
    EXPECT_EQ(account_->ignores.size(), IGNORE_ADDRESSES_KEPT);
    EXPECT_TRUE(account_is_ignored(*account_, "spam", "first"));
}

// The connection thread learns addresses under m_protect while the GUI thread saves:
// every saved file must be a whole, readable list.
TEST_F(Ignores, SavingWhileTheConnectionLearnsAddressesWritesConsistentFiles)
{
    account_add_ignore(*account_, "spam", std::nullopt);
    std::atomic<bool> done{false};
    std::thread connection([&] {
        for (int i = 0; i < 4000; ++i) {
            // The lock is held for each dispatched line, as the connection thread does.
            ProtectLock protect;
            dispatch_server_line(":spam!u@h" + std::to_string(i) + ".example PRIVMSG #lobby :hi",
                                 &conn_, nullptr);
        }
        done = true;
    });
    int saves = 0;
    // Saves continue until the thread ends and at least five saves have run, so some saves overlap
    // the learning.
    while (!done || saves < 5) {
        write_preferences();
        ++saves;
        std::istringstream in(conf());
        AccountList read;
        prefs_parse(in, read);
        ASSERT_EQ(read.size(), 1u);
        const Account &a = *read.front();
        EXPECT_GE(a.ignores.size(), 1u);
        // A whole snapshot holds the bare entry plus at most K learned addresses. A bare entry
        // that is not first, or a foreign nick, would show a mixed or torn file.
        EXPECT_LE(a.ignores.size(), IGNORE_ADDRESSES_KEPT + 1);
        EXPECT_FALSE(a.ignores.front().address);
        for (const IgnoreEntry &e : a.ignores)
            EXPECT_EQ(e.nick, "spam");
    }
    connection.join();
    write_preferences();
    std::istringstream in(conf());
    AccountList read;
    prefs_parse(in, read);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read.front()->ignores.size(), IGNORE_ADDRESSES_KEPT + 1);
    // The learned address is the host part after "@", and the last line dispatched ends the list.
    EXPECT_EQ(read.front()->ignores.back().address.value_or(""), "h3999.example");
}

// --- typed values that would break conf.lnk or the display ------------------------------

TEST_F(Ignores, LineBreaksNulsAndLongValuesKeepOneLinePerKey)
{
    // Checks that the long value survives without being cut.
    const std::string long_text(10000, 'q');
    const struct {
        const char *what;
        std::string typed;
        std::string read_back;
    } cases[] = {
        {"CR LF", "bye\r\nacc_block_end/me\r\nacc_block_begin/evil",
         "bye  acc_block_end/me  acc_block_begin/evil"},
        {"lone LF", "a\nacc_port/1", "a acc_port/1"},
        {"lone CR", "a\racc_port/1", "a acc_port/1"},
        {"NUL", std::string("a\0acc_port/1", 12), "aacc_port/1"},
        {"10,000 characters", long_text, long_text},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        account_->quitmsg = c.typed;
        account_->timestamp = c.typed;
        account_->highlights = {Highlight{c.typed, c.typed, c.typed}};
        // If injected text became its own key, the parsed port would read 1 instead of 7000.
        account_->port = 7000;
        write_preferences();
        const std::string text = conf();
        // Every line is one key of the writer.
        std::istringstream lines(text);
        std::string line;
        int count = 0;
        // Each line must end in its only CR and start with a key prefix, so no value has split a
        // line.
        while (std::getline(lines, line, '\n')) {
            ASSERT_FALSE(line.empty());
            EXPECT_EQ(line.back(), '\r');
            EXPECT_EQ(line.find('\r'), line.size() - 1);
            EXPECT_EQ(line.rfind("acc_", 0), 0u) << line.substr(0, 40);
            ++count;
        }
        EXPECT_EQ(text.find('\0'), std::string::npos);
        std::istringstream in(text);
        AccountList read;
        prefs_parse(in, read);
        ASSERT_EQ(read.size(), 1u);
        const Account &a = *read.front();
        EXPECT_EQ(a.nick, "me");
        EXPECT_EQ(a.port, 7000);
        EXPECT_EQ(a.quitmsg, c.read_back);
        EXPECT_EQ(a.timestamp, c.read_back);
        ASSERT_EQ(a.highlights.size(), 1u);
        EXPECT_EQ(a.highlights.front().text, c.read_back);
        EXPECT_EQ(a.highlights.front().message.value_or(""), c.read_back);
        // The count confirms the whole account was written, not only the values under test.
        EXPECT_GT(count, 30);
    }
}

// Timestamps are switched on, and each odd or huge format must still let the message body reach
// the view.
TEST_F(Ignores, OddTimestampFormatsStillShowTheMessage)
{
    account_->timestamps = 1;
    ChatCont *room = chat_cont_new("lobby", &conn_, CHAT_CONT_ROOM);
    const std::string formats[] = {"%n",
                                   "%s",
                                   "%",
                                   "%%%",
                                   "%E",
                                   "%Oq %",
                                   std::string(10000, '%'),
                                   std::string(10000, 'x'),
                                   "%I:%M\r\n%"};
    int i = 0;
    for (const std::string &f : formats) {
        account_->timestamp = f;
        const std::string body = "message" + std::to_string(i++);
        chat_cont_show_message(room, "bob", body);
        // A distinct body per format proves this message appeared, not an earlier one.
        EXPECT_NE(view_text(room->output_view).find(body), std::string::npos) << f.substr(0, 20);
    }
}

// --- the highlighting switch ------------------------------------------------------------

TEST_F(Ignores, HighlightingOffMeansNoAlertLineAndNoDialog)
{
    // The highlight has no message of its own, and "Alarm" is what the recorder must see as the
    // dialog.
    account_->highlights.push_back(Highlight{"wake", std::nullopt, std::string("Alarm")});
    ChatCont *room = chat_cont_new("lobby", &conn_, CHAT_CONT_ROOM);
    // The same text is shown with highlighting off and then on. "WAKE" must match "wake" in either
    // case.
    for (int on : {0, 1}) {
        SCOPED_TRACE(on);
        account_->highlighting = on;
        DialogRecorder dialogs;
        const std::string before = view_text(room->output_view);
        chat_cont_show_message(room, "bob", "please WAKE up " + std::to_string(on));
        // Pending events get time to run, so a dialog that would appear has a chance to.
        pump_for(150);
        // Only the text this iteration added is compared, so the first pass's output does not leak
        // into the second.
        const std::string added = view_text(room->output_view).substr(before.size());
        EXPECT_NE(added.find("please WAKE up"), std::string::npos);
        EXPECT_EQ(added.find("Highlight: bob") != std::string::npos, on == 1);
        EXPECT_EQ(dialogs.saw("Alarm"), on == 1);
    }
}

} // namespace
