/*
 * Checks the account preferences format. prefs_parse reads text into an AccountList of per-nick
 * blocks, and prefs_serialize, prefs_write_file and prefs_read_file turn lists back into text and
 * files. Each parse goes through a string stream, and the block helper adds the begin and end
 * markers, so a test supplies only the key lines between them. The fixture routes message-box
 * reports into a shared vector and clears it first, so a test can assert which error reports, if
 * any, its own calls raised. The last tests drive read_preferences and write_preferences through
 * app_state and a temporary program folder.
 */
#include "accounts/prefs_file.h"
#include "platform/message_box.h"
#include "qw_config.h"
#include "qw_test.h"
#include "runtime/app_state.h"

#include <csignal>
#include <glib.h>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Texts of every message box reported since the current test's SetUp. It lives at file scope, so
// it is only meaningful after SetUp has cleared it.
std::vector<std::string> boxes;

// Keeps only the first argument of each report; the second is ignored.
void record_box(const std::string &text, const std::string &)
{
    boxes.push_back(text);
}

// Builds a fresh list for every call, so results never mix across parses. Anything prefs_parse
// returns is discarded, so tests judge a parse only by the list contents and by boxes.
AccountList parse(const std::string &text)
{
    AccountList list;
    std::istringstream in(text);
    prefs_parse(in, list);
    return list;
}

// Both marker lines carry the nick and end in CR LF, but the body must bring its own line endings.
// For example, block("n", "acc_port/1\r\n") yields exactly three lines.
std::string block(const std::string &nick, const std::string &body)
{
    return "acc_block_begin/" + nick + "\r\n" + body + "acc_block_end/" + nick + "\r\n";
}

class PrefsFile : public ::testing::Test
{
  protected:
    // boxes outlives each test, so it is emptied before the hook starts recording into it.
    void SetUp() override
    {
        boxes.clear();
        platform_set_message_box_hook(record_box);
    }
    // A null hook after each test means nothing records into boxes once the fixture is gone.
    void TearDown() override { platform_set_message_box_hook(nullptr); }
};

} // namespace

TEST_F(PrefsFile, MinimalBlockGivesAllDefaultsAndNoListEntries)
{
    // An empty body still makes a complete account: every field takes its default and all five
    // lists stay empty.
    AccountList list = parse(block("alice", ""));
    ASSERT_EQ(list.size(), 1u);
    const Account &a = *list.front();
    EXPECT_EQ(a.nick, "alice");
    // The domain comes from the build constant, not from the file.
    EXPECT_EQ(a.domain, QW_NETWORK_DOMAIN);
    EXPECT_EQ(a.email, "YourEmailHere");
    EXPECT_EQ(a.port, 6667);
    // A file from before the option sends the codes other clients read.
    EXPECT_EQ(a.std_codes, 1);
    // The default quit message is a fixed prefix followed by the network site constant.
    EXPECT_EQ(a.quitmsg, std::string("Quillwave Beta :: ") + QW_NETWORK_SITE);
    EXPECT_TRUE(a.servers.empty());
    EXPECT_TRUE(a.friends.empty());
    EXPECT_TRUE(a.chats.empty());
    EXPECT_TRUE(a.ignores.empty());
    // An account read from a file keeps the highlights the file holds: none here, and no
    // own-nickname one added behind the user's back.
    EXPECT_TRUE(a.highlights.empty());
}

// Each case parses one block with nick n and runs its check on the single resulting account.
// SCOPED_TRACE tags any failure with the case description.
TEST_F(PrefsFile, LineRulesTable)
{
    struct Case {
        const char *desc;
        std::string body;
        // Because the check is a lambda, a failing ASSERT inside it returns only from the lambda,
        // and the loop goes on to the next case.
        std::function<void(const Account &)> check;
    } cases[] = {
        {"domain from the file is ignored", "acc_domain/evil.example\r\n",
         [](const Account &a) { EXPECT_EQ(a.domain, QW_NETWORK_DOMAIN); }},
        {"only the first slash splits", "acc_quitmsg/bye :: http://x/y/z\r\n",
         [](const Account &a) { EXPECT_EQ(a.quitmsg, "bye :: http://x/y/z"); }},
        {"empty value is empty text", "acc_comment/\r\n",
         [](const Account &a) { EXPECT_EQ(a.comment, ""); }},
        {"reconnection is off when the key is absent", "acc_use_tabs/1\r\n",
         [](const Account &a) { EXPECT_EQ(a.reconnect, 0); }},
        {"reconnection read as a flag", "acc_reconnect/1\r\n",
         [](const Account &a) { EXPECT_EQ(a.reconnect, 1); }},
        {"desktop notifications are on when the key is absent", "acc_use_tabs/1\r\n",
         [](const Account &a) { EXPECT_EQ(a.notify, 1); }},
        {"desktop notifications turned off", "acc_notify/0\r\n",
         [](const Account &a) { EXPECT_EQ(a.notify, 0); }},
        {"flag other than 1 is 0", "acc_auto_scroll/yes\r\nacc_use_tabs/1\r\n",
         [](const Account &a) {
             // "yes" is not 1, so the flag reads 0, and the following line of the same block is
             // still applied.
             EXPECT_EQ(a.auto_scroll, 0);
             EXPECT_EQ(a.use_tabs, 1);
         }},
        {"the network's own codes chosen", "acc_std_codes/0\r\n",
         [](const Account &a) { EXPECT_EQ(a.std_codes, 0); }},
        {"keys ignore case", "ACC_PORT/7000\r\nAcc_Email/x@y\r\n",
         [](const Account &a) {
             // The key is matched without regard to case, but the value keeps its case.
             EXPECT_EQ(a.port, 7000);
             EXPECT_EQ(a.email, "x@y");
         }},
        {"integers: blanks, sign, digits; else 0",
         "acc_port/  -12abc\r\nacc_side_tabs/x1\r\nacc_afterxsends/99999999999\r\n",
         [](const Account &a) {
             // Leading blanks and a sign are accepted, and reading stops at the first non-digit,
             // so "  -12abc" gives -12. "x1" starts with a non-digit and gives 0. 99999999999 is
             // beyond int range and clamps to INT_MAX.
             EXPECT_EQ(a.port, -12);
             EXPECT_EQ(a.side_tabs, 0);
             EXPECT_EQ(a.afterxsends, INT_MAX);
         }},
        {"ignore ending in ! has no address", "acc_ignore_add/troll!\r\nacc_ignore_add/x!h\r\n",
         [](const Account &a) {
             // The value is split at !: "troll!" has nothing after it and stores no address, while
             // "x!h" stores h.
             ASSERT_EQ(a.ignores.size(), 2u);
             EXPECT_FALSE(a.ignores.front().address.has_value());
             EXPECT_EQ(*a.ignores.back().address, "h");
         }},
        {"ignore without ! skipped", "acc_ignore_add/troll\r\n",
         [](const Account &a) { EXPECT_TRUE(a.ignores.empty()); }},
        {"highlight with empty sound and message", "acc_highlight_add/word$$\r\n",
         [](const Account &a) {
             // "word$$" splits into text, sound and message; the two empty parts become no value
             // rather than empty strings.
             ASSERT_EQ(a.highlights.size(), 1u);
             EXPECT_EQ(a.highlights.front().text, "word");
             EXPECT_FALSE(a.highlights.front().sound.has_value());
             EXPECT_FALSE(a.highlights.front().message.has_value());
         }},
        {"highlight message keeps later dollars", "acc_highlight_add/w$s.wav$pay $5$\r\n",
         [](const Account &a) {
             // Only the first two $ split the value, giving w, then s.wav, then the rest, "pay
             // $5$", with its dollars kept.
             ASSERT_EQ(a.highlights.size(), 1u);
             EXPECT_EQ(*a.highlights.front().sound, "s.wav");
             EXPECT_EQ(*a.highlights.front().message, "pay $5$");
         }},
        {"own-nickname highlight takes the block's nick, in list order",
         "acc_highlight_add/a$$\r\nacc_highlight_nick/s.wav$\r\nacc_highlight_add/b$$\r\n",
         [](const Account &a) {
             // The nick line is second in the file and second in the list, so highlights keep file
             // order, unlike servers.
             ASSERT_EQ(a.highlights.size(), 3u);
             const Highlight &own = *std::next(a.highlights.begin());
             EXPECT_TRUE(own.own_nick);
             // The text is the block's nick, n, and nothing in the line sets it.
             EXPECT_EQ(own.text, a.nick);
             // "s.wav$" splits into sound s.wav and an empty message.
             EXPECT_EQ(own.sound.value_or(""), "s.wav");
             EXPECT_FALSE(own.message.has_value());
             EXPECT_FALSE(a.highlights.front().own_nick);
             EXPECT_FALSE(a.highlights.back().own_nick);
         }},
        {"own-nickname highlight without $ skipped", "acc_highlight_nick/s.wav\r\n",
         [](const Account &a) { EXPECT_TRUE(a.highlights.empty()); }},
        {"highlight with fewer than two $ skipped",
         "acc_highlight_add/word\r\nacc_highlight_add/a$b\r\n",
         [](const Account &a) { EXPECT_TRUE(a.highlights.empty()); }},
        {"chat without blank skipped; flag 1 ignoring case",
         "acc_chat_add/lobby\r\nacc_chat_add/room 1\r\nacc_chat_add/other x\r\n",
         [](const Account &a) {
             // lobby has no blank and is dropped. The other two split at the blank, and the list
             // comes out reversed, so other is first. Its x is not 1, so autojoin is 0.
             ASSERT_EQ(a.chats.size(), 2u);
             EXPECT_EQ(a.chats.front().name, "other");
             EXPECT_EQ(a.chats.front().autojoin, 0);
             EXPECT_EQ(a.chats.back().name, "room");
             EXPECT_EQ(a.chats.back().autojoin, 1);
         }},
        {"servers held in reverse file order", "acc_server_add/A\r\nacc_server_add/B\r\n",
         [](const Account &a) {
             // A then B in the file gives B first in memory.
             EXPECT_EQ(a.servers, (std::list<std::string>{"B", "A"}));
         }},
        {"password is ROT13 in the file", "acc_password/frperg\r\n",
         [](const Account &a) { EXPECT_EQ(a.password, "secret"); }},
        {"line without slash skipped, unknown key ignored",
         "garbage line\r\nacc_unknown/1\r\nacc_email/e\r\n",
         [](const Account &a) { EXPECT_EQ(a.email, "e"); }},
        {"bare LF and lone CR end lines too", "acc_email/a\nacc_comment/b\racc_port/1\r\n",
         [](const Account &a) {
             // LF, CR and CR LF each end a line, so all three values are read.
             EXPECT_EQ(a.email, "a");
             EXPECT_EQ(a.comment, "b");
             EXPECT_EQ(a.port, 1);
         }},
        {"invalid UTF-8 line skipped, later lines still read",
         "acc_email/bad\xff\xfe\r\nacc_comment/after\r\n",
         [](const Account &a) {
             // The line with invalid bytes leaves email at its default, and reading resumes with
             // the next line.
             EXPECT_EQ(a.email, "YourEmailHere");
             EXPECT_EQ(a.comment, "after");
         }},
        {"NUL inside a line makes it unusable",
         std::string("acc_email/a\0b\r\nacc_port/5\r\n",
                     sizeof "acc_email/a\0b\r\nacc_port/5\r\n" - 1),
         [](const Account &a) {
             // The body is built with an explicit length because a plain literal would stop at the
             // embedded NUL and never reach acc_port. The NUL line leaves email at its default,
             // and the next line still sets port.
             EXPECT_EQ(a.email, "YourEmailHere");
             EXPECT_EQ(a.port, 5);
         }},
    };
    // Every case gets its own fresh list through parse, so no case sees another case's account.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.desc);
        AccountList list = parse(block("n", c.body));
        ASSERT_EQ(list.size(), 1u);
        c.check(*list.front());
    }
    // No case, including the malformed ones, raises a message box: bad lines are skipped silently.
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PrefsFile, BlockStructureRules)
{
    // Lines outside blocks touch nothing; a block with a known key is dropped; an
    // unterminated block is dropped; a begin inside a block reports and discards.
    AccountList list =
        parse("acc_email/stray\r\n" + block("Bob", "acc_port/1\r\n") + "acc_port/2\r\n" +
              block("BOB", "acc_port/3\r\n") + "acc_block_begin/carol\r\nacc_port/4\r\n" +
              block("dave", "acc_port/5\r\n") + "acc_block_begin/eve\r\n");
    // Trace: the stray email and acc_port/2 lie outside any block. Bob is kept. BOB matches Bob
    // ignoring case and is dropped. carol's begin meets dave's begin, so carol is reported and
    // dropped while dave is kept. eve never ends and is dropped without a report. dave, read
    // later, ends up at the front.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.front()->nick, "dave");
    EXPECT_EQ(list.front()->port, 5);
    EXPECT_EQ(list.back()->nick, "Bob");
    EXPECT_EQ(list.back()->port, 1);
    // The default email shows the stray email line before any block set nothing.
    EXPECT_EQ(list.back()->email, "YourEmailHere");
    // Only the nested begin reports; the duplicate and unterminated blocks add no box.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Error - config file corrupt. Skipping some entries. TRY REINSTALLING.");
}

TEST_F(PrefsFile, WriterEmitsTheBlockLineByLine)
{
    AccountList list;
    auto a = account_new();
    a->nick = "alice";
    a->password = "Secret";
    // The servers are added A then B, and the expected text writes them as B then A.
    account_add_server(*a, "A");
    account_add_server(*a, "B");
    account_add_friend(*a, "bob");
    account_add_chat(*a, "lobby", true);
    account_add_ignore(*a, "troll", std::nullopt);
    a->highlights.push_back(Highlight{"hi", std::string("s.wav"), std::nullopt});
    account_list_add(list, std::move(a));

    // Every field is written in a fixed key order, even at its default, and a plaintext account
    // gets no TLS keys. The password is ROT13 with case kept (Secret becomes Frperg). The ignore
    // with no address ends in a bare !, the highlight with no message ends in a trailing $, and a
    // highlight not flagged as own-nickname goes under acc_highlight_add.
    const std::string expected =
        "acc_block_begin/alice\r\nacc_comment/Something here\r\nacc_domain/" QW_NETWORK_DOMAIN
        "\r\nacc_email/YourEmailHere\r\nacc_opt_save_password/1\r\nacc_port/6667\r\n"
        "acc_opt_enable_smiles/1\r\nacc_opt_enable_fonts/1\r\nacc_forecolor/000000\r\n"
        "acc_backcolor/FFFFFF\r\nacc_fontface/sans\r\nacc_fontsize/3\r\nacc_auto_logging/1\r\n"
        "acc_theme_name/Vista-Gray\r\nacc_opt_enable_ibu/1\r\nacc_blinktype/0\r\n"
        "acc_quitmsg/Quillwave Beta :: " QW_NETWORK_SITE "\r\nacc_blinkevent/0\r\n"
        "acc_use_tabs/0\r\nacc_side_tabs/0\r\nacc_auto_scroll/1\r\nacc_sys_notify/1\r\n"
        "acc_tray_opt/0\r\nacc_notify_away/1\r\nacc_highlighting/1\r\nacc_timestamps/0\r\n"
        "acc_timestamp/%I:%M\r\nacc_alwaysdisplaysender/0\r\nacc_afterxsends/10\r\n"
        "acc_std_codes/1\r\nacc_reconnect/0\r\nacc_notify/1\r\n"
        "acc_password/Frperg\r\nacc_server_add/B\r\nacc_server_add/A\r\nacc_friend_add/bob\r\n"
        "acc_chat_add/lobby 1\r\nacc_ignore_add/troll!\r\nacc_highlight_add/hi$s.wav$\r\n"
        "acc_block_end/alice\r\n";
    EXPECT_EQ(prefs_serialize(list), expected);

    // With opt_save_password off, no acc_password line is written, so reading the text back yields
    // an empty password.
    list.front()->opt_save_password = 0;
    const std::string without = prefs_serialize(list);
    EXPECT_EQ(without.find("acc_password"), std::string::npos);
    AccountList back = parse(without);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back.front()->password, "");

    // An empty list writes nothing at all, not even a line break.
    EXPECT_EQ(prefs_serialize(AccountList()), "");
}

TEST_F(PrefsFile, RoundTripOfSeveralAccountsWithEveryListKind)
{
    const std::string file =
        block("first", "acc_comment/c1\r\nacc_email/e1@x\r\nacc_port/6668\r\n"
                       "acc_forecolor/FF0000\r\nacc_fontface/serif\r\nacc_use_tabs/1\r\n"
                       "acc_side_tabs/2\r\nacc_timestamp/%H:%M:%S\r\nacc_timestamps/1\r\n"
                       "acc_afterxsends/0\r\nacc_password/nop\r\nacc_server_add/irc\r\n"
                       "acc_server_add/chat\r\nacc_friend_add/f1\r\nacc_friend_add/f2\r\n"
                       "acc_chat_add/r1 1\r\nacc_chat_add/r2 0\r\nacc_ignore_add/i1!h1\r\n"
                       "acc_ignore_add/i2!\r\nacc_highlight_add/t1$snd$msg\r\n"
                       "acc_highlight_add/t2$$\r\nacc_highlight_nick/$call me$\r\n") +
        block("second", "acc_quitmsg/a/b/c\r\nacc_blinktype/3\r\nacc_theme_name/Raleigh\r\n") +
        block("third\xc3\xa9", "acc_comment/\xe2\x98\x83 snow\r\n");
    // The third block's nick and comment contain non-ASCII UTF-8 bytes that must come through
    // unchanged.
    AccountList once = parse(file);
    ASSERT_EQ(once.size(), 3u);
    const std::string written = prefs_serialize(once);
    AccountList twice = parse(written);
    ASSERT_EQ(twice.size(), 3u);
    // Servers, friends and chats reverse on every read, so two trips give the same text.
    AccountList thrice = parse(prefs_serialize(twice));
    EXPECT_EQ(prefs_serialize(thrice), written);
    const std::string second_write = prefs_serialize(twice);
    // After two reads the file order, irc before chat, is back; after one read it is reversed.
    EXPECT_LT(second_write.find("acc_server_add/irc"), second_write.find("acc_server_add/chat"));
    EXPECT_LT(written.find("acc_server_add/chat"), written.find("acc_server_add/irc"));
    // Account order is kept: the file's first block stays first.
    EXPECT_EQ(written.substr(0, written.find("\r\n")), "acc_block_begin/first");
    // Reads put later blocks at the front, and writes go from back to front. So first is twice's
    // last entry, yet it is still first in the written text.
    const Account &f = *twice.back();
    EXPECT_EQ(f.nick, "first");
    EXPECT_EQ(f.email, "e1@x");
    EXPECT_EQ(f.port, 6668);
    // nop in the file decodes by ROT13 to abc.
    EXPECT_EQ(f.password, "abc");
    EXPECT_EQ(f.timestamp, "%H:%M:%S");
    // An explicit 0 survives rather than falling back to the default of 10.
    EXPECT_EQ(f.afterxsends, 0);
    EXPECT_EQ(f.ignores.size(), 2u);
    ASSERT_EQ(f.highlights.size(), 3u);
    EXPECT_EQ(f.highlights.front().message.value_or(""), "msg");
    EXPECT_TRUE(f.highlights.back().own_nick);
    EXPECT_EQ(f.highlights.back().text, "first");
    // "$call me$" splits at the first $ into an empty sound, and the message keeps its trailing
    // dollar.
    EXPECT_EQ(f.highlights.back().message.value_or(""), "call me$");
    EXPECT_NE(written.find("acc_highlight_nick/$call me$\r\n"), std::string::npos);
    // Only the own-nickname highlight is written under that key.
    EXPECT_EQ(written.find("acc_highlight_nick/"), written.rfind("acc_highlight_nick/"));
    // twice.front() is the third block, whose comment comes back byte for byte.
    EXPECT_EQ(twice.front()->comment, "\xe2\x98\x83 snow");
    // The middle entry is the second block, whose quit message kept its inner slashes.
    const Account &s = **std::next(twice.begin());
    EXPECT_EQ(s.quitmsg, "a/b/c");
    EXPECT_EQ(s.blinktype, 3);
}

TEST_F(PrefsFile, SecureConnectionKeysRoundTripAndOlderFilesKeepPlaintext)
{
    struct Case {
        const char *name;
        std::string body;
        int tls;
        std::string client_cert;
        std::list<std::string> pins;
        // Defaults to empty so the cases without an acc_sts line can leave it out.
        std::list<std::string> sts = {};
    };
    // The third case's pin value has no blank between host and fingerprint, so it is dropped.
    const Case cases[] = {
        {"an older file", "acc_port/6667\r\n", 0, "", {}},
        {"TLS with a client certificate and two pins",
         "acc_port/6697\r\nacc_tls/1\r\nacc_client_cert/ /home/a/my cert.pem\r\n"
         "acc_cert_pin/irc.example.org AA:BB\r\nacc_cert_pin/chat.example.org CC:DD\r\n"
         "acc_sts/irc.example.org 6697 1900000000\r\n",
         1,
         " /home/a/my cert.pem",
         {"irc.example.org AA:BB", "chat.example.org CC:DD"},
         {"irc.example.org 6697 1900000000"}},
        {"a pin without a fingerprint is dropped",
         "acc_tls/0\r\nacc_cert_pin/lonely\r\n",
         0,
         "",
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AccountList once = parse(block("alice", c.body));
        ASSERT_EQ(once.size(), 1u);
        const std::string written = prefs_serialize(once);
        AccountList twice = parse(written);
        ASSERT_EQ(twice.size(), 1u);
        // Each expectation is checked after the first read and again after reading the written
        // text, so the writer must carry every one of these fields.
        for (const Account *a : {once.front().get(), twice.front().get()}) {
            EXPECT_EQ(a->tls, c.tls);
            // The value keeps its leading blank and inner space: only the first slash splits, and
            // nothing is trimmed.
            EXPECT_EQ(a->client_cert, c.client_cert);
            // Pins keep file order through both reads, unlike servers.
            EXPECT_EQ(a->cert_pins, c.pins);
            EXPECT_EQ(a->sts_policies, c.sts);
        }
        // A plaintext account is written exactly as before these keys existed.
        if (!c.tls && c.client_cert.empty() && c.pins.empty()) {
            EXPECT_EQ(written.find("acc_tls"), std::string::npos);
            EXPECT_EQ(written.find("acc_cert_pin"), std::string::npos);
            EXPECT_EQ(written.find("acc_client_cert"), std::string::npos);
            EXPECT_EQ(written.find("acc_sts"), std::string::npos);
        }
    }
}

TEST_F(PrefsFile, MalformedFilesNeverCrashAndWellFormedBlocksSurvive)
{
    // A fixed seed makes every run try the same 200 inputs, so a reported round number can be
    // reproduced.
    std::mt19937 rng(1234);
    const std::string good = block("keeper", "acc_port/7001\r\nacc_friend_add/pal\r\n");
    const std::string pieces[] = {"acc_block_begin/",
                                  "acc_block_end/",
                                  "/",
                                  "!",
                                  "$",
                                  " ",
                                  "\r",
                                  "\n",
                                  "acc_chat_add/",
                                  "acc_highlight_add/",
                                  "acc_ignore_add/",
                                  "acc_port/",
                                  "\xff",
                                  "\xc3",
                                  std::string(1, '\0'),
                                  "x"};
    for (int round = 0; round < 200; ++round) {
        std::string noise;
        // Each round adds up to 63 items. About a third are random bytes; the rest are pieces that
        // hit separators, markers, invalid bytes and NUL.
        const int n = rng() % 64;
        for (int i = 0; i < n; ++i) {
            if (rng() % 3 == 0)
                noise += static_cast<char>(rng() % 256);
            else
                noise += pieces[rng() % (sizeof pieces / sizeof *pieces)];
        }
        // Noise before a well-formed block may leave a block open: that block is then
        // reported and discarded, so only noise that ends in a line break is put first.
        AccountList list = parse(noise + "\r\nacc_block_end/x\r\n" + good + noise);
        // An account is looked up by nick, then @, then the domain. keeper must survive with its
        // port intact whatever noise surrounds it.
        Account *keeper = account_list_find(list, std::string("keeper@") + QW_NETWORK_DOMAIN);
        ASSERT_NE(keeper, nullptr) << "round " << round;
        EXPECT_EQ(keeper->port, 7001);
        // Writing whatever was parsed and reading it back must give the same number of accounts.
        AccountList again = parse(prefs_serialize(list));
        EXPECT_EQ(again.size(), list.size());
    }
}

TEST_F(PrefsFile, ReadsAHugeFile)
{
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += block("user" + std::to_string(i), "acc_comment/" + std::string(500, 'c') + "\r\n");
    text += std::string(4 << 20, 'z'); // one long line without a break at the end
    AccountList list = parse(text);
    // 2000 blocks with 500-byte values are followed by a 4 MiB line that never ends. All blocks
    // are read, and the trailing line adds no account.
    EXPECT_EQ(list.size(), 2000u);
}

TEST_F(PrefsFile, FileIsReplacedWholeWithOwnerOnlyPermissions)
{
    TempProgramDir dir;
    const std::string path = dir.file("conf.lnk");
    // Whatever mode the path had, the write must leave owner-only 0600.
    chmod(path.c_str(), 0644);
    AccountList list = parse(block("alice", "acc_password/nop\r\n"));
    ASSERT_TRUE(prefs_write_file(path, list));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The file holds exactly the serialized text, with nothing added.
    EXPECT_EQ(read_file(path), prefs_serialize(list));

    AccountList back;
    ASSERT_TRUE(prefs_read_file(path, back));
    ASSERT_EQ(back.size(), 1u);
    // Reading back goes through ROT13 again, so nop becomes abc.
    EXPECT_EQ(back.front()->password, "abc");

    // Nothing but the file itself is left in the folder.
    GDir *d = g_dir_open(dir.path().c_str(), 0, nullptr);
    ASSERT_NE(d, nullptr);
    std::vector<std::string> names;
    while (const char *name = g_dir_read_name(d))
        names.push_back(name);
    g_dir_close(d);
    std::sort(names.begin(), names.end());
    // imgs and logs belong to the temporary program folder. The names are sorted so the order
    // g_dir_read_name returns does not matter.
    EXPECT_EQ(names, (std::vector<std::string>{"conf.lnk", "imgs", "logs"}));
}

TEST_F(PrefsFile, FailingWriteLeavesTheOldFileIntact)
{
    TempProgramDir dir;
    const std::string path = dir.file("conf.lnk");
    AccountList old_list = parse(block("old", "acc_email/old@x\r\n"));
    ASSERT_TRUE(prefs_write_file(path, old_list));
    const std::string before = read_file(path);

    AccountList big;
    for (int i = 0; i < 50; ++i) {
        auto a = account_new();
        a->nick = "n" + std::to_string(i);
        account_list_add(big, std::move(a));
    }
    // A full disk, simulated by a file size limit in a child process.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Ignoring SIGXFSZ makes an oversize write fail with an error instead of killing the
        // child, so prefs_write_file gets to return false.
        signal(SIGXFSZ, SIG_IGN);
        // 50 full default blocks are far longer than the 256-byte limit, so the write must run
        // past it.
        struct rlimit lim = {256, 256};
        setrlimit(RLIMIT_FSIZE, &lim);
        // _exit leaves the forked copy without running exit handlers. Code 3 means the write
        // reported failure, and 0 means it claimed success.
        _exit(prefs_write_file(path, big) ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    // The file still holds the old text, so the failed write never truncated it in place.
    EXPECT_EQ(read_file(path), before);
    GDir *d = g_dir_open(dir.path().c_str(), 0, nullptr);
    int entries = 0;
    while (g_dir_read_name(d))
        ++entries;
    g_dir_close(d);
    EXPECT_EQ(entries, 3); // no temporary file left behind
}

TEST_F(PrefsFile, ProgramPreferencesFailuresEndTheProcess)
{
    // A folder that does not exist makes both the read and the write fail.
    app_state.user_dir = "/nonexistent-qw-dir/";
    // Each statement runs in a death-test child, which must exit with status 1 and print stderr
    // matching the given text.
    EXPECT_EXIT(
        {
            platform_set_message_box_hook(record_box);
            read_preferences();
        },
        ::testing::ExitedWithCode(1), "Error reading prefs file! TRY REINSTALLING");
    EXPECT_EXIT(
        {
            platform_set_message_box_hook(record_box);
            write_preferences();
        },
        ::testing::ExitedWithCode(1), "Could not write to prefs file. Try reinstalling.");
}

TEST_F(PrefsFile, ProgramPreferencesReadReplacesTheAccountList)
{
    // The folder's prefs file holds block a followed by block b.
    TempProgramDir dir(block("a", "") + block("b", ""));
    app_state.user_dir = dir.path();
    // This extra default account must not survive: the read replaces the list instead of appending
    // to it.
    account_list_add(app_state.accounts, account_new());
    read_preferences();
    ASSERT_EQ(app_state.accounts.size(), 2u);
    // b, the later block, sits at the front of the list.
    EXPECT_EQ(app_state.accounts.front()->nick, "b");
    auto c = account_new();
    c->nick = "c";
    account_list_add(app_state.accounts, std::move(c));
    write_preferences();
    const std::string text = read_file(dir.file("conf.lnk"));
    // An account added since start-up is written last.
    EXPECT_LT(text.find("acc_block_begin/a"), text.find("acc_block_begin/b"));
    // c was added at the front after the read, and it still comes out after both file accounts.
    EXPECT_LT(text.find("acc_block_begin/b"), text.find("acc_block_begin/c"));
    // app_state is global, so clearing its list keeps these accounts out of later tests.
    app_state.accounts.clear();
}
