// The kinds of lines that broke other IRC clients (their published faults), each a row:
// a malformed 324, colour codes out of range, every handled command with its
// parameters missing, and an over-long nickname in every text the client builds. Each
// runs through the whole path from the received line to the GUI events; afterwards the
// client must still show what arrives next, and what it sent must stay well-formed.
#include "buddylist/channel_list_window.h"
#include "conversation/chat_cont.h"
#include "dialogs/dialogs.h"
#include "irc/channel_list.h"
#include "irc/connection.h"
#include "irc/dispatch.h"
#include "irc/whois.h"
#include "markup/irc_html.h"
#include "paired_connection.h"
#include "qw_test.h"
#include "runtime/app_state.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace
{

class HostileLines : public PairedConnection
{
  protected:
    void SetUp() override
    {
        PairedConnection::SetUp();
        ref_ = irc_ref_new(&conn_);
    }
    void TearDown() override
    {
        run_events();
        channel_list_close_for(&conn_);
        release_connection_dialogs(&conn_);
        run_events();
        whois_free(conn_.whois);
        conn_.whois = nullptr;
        g_object_unref(ref_);
        PairedConnection::TearDown();
    }

    // One received line, as the connection thread hands it on, then its events.
    void feed(const std::string &line)
    {
        {
            ProtectLock protect;
            process_line(line, &conn_, ref_);
        }
        run_events();
    }
    void run_events()
    {
        pump_until([] { return app_state.event_queue.empty(); }, 5000);
        pump_pending();
    }
    // The client still shows what arrives next.
    void still_shows_messages(const std::string &marker)
    {
        feed(":bob!b@quillwave.test PRIVMSG me :" + marker);
        ChatCont *bob = chat_cont_find(CHAT_CONT_PRIVATE, "bob");
        ASSERT_NE(bob, nullptr) << marker;
        EXPECT_NE(view_text(bob->output_view).find(marker), std::string::npos) << marker;
    }
    // Every line sent since the last call: each ends in "\r\n", none longer than allowed.
    void sent_lines_are_well_formed()
    {
        const std::string out = sent();
        size_t start = 0;
        while (start < out.size()) {
            const size_t end = out.find("\r\n", start);
            ASSERT_NE(end, std::string::npos) << "unterminated: " << out.substr(start, 80);
            EXPECT_LE(end - start, IRC_LINE_MAX) << out.substr(start, 80);
            EXPECT_EQ(out.substr(start, end - start).find_first_of(std::string("\r\n\0", 3)),
                      std::string::npos);
            start = end + 2;
        }
    }

    IrcRef *ref_ = nullptr;
};

} // namespace

TEST_F(HostileLines, AChannelModeReplyWithoutParameters)
{
    DialogRecorder dialogs;
    ChatCont *room = chat_cont_open_room("lobby", &conn_);
    ASSERT_NE(room, nullptr);
    for (const char *line : {":srv 324", ":srv 324 me", ":srv 324 me #lobby",
                             ":srv 324 me #lobby :", ":srv 324 me #lobby +",
                             ":srv 324 me #lobby +l", ":srv 324 me #lobby +k",
                             ":srv 324 me #lobby +L", ":srv 324 me #lobby +lk 5", ":srv 324 me :"})
        feed(line);
    EXPECT_EQ(chat_cont_find(CHAT_CONT_ROOM, "lobby"), room);
    // A mode that needs a parameter and has none is explained, not guessed.
    EXPECT_TRUE(dialogs.saw("(Error) Invalid protocol"));
    still_shows_messages("after 324");
    sent_lines_are_well_formed();
}

TEST_F(HostileLines, ColourCodesOutOfRange)
{
    const char *const bodies[] = {
        "\x03"
        "99out",
        "\x03"
        "16,99out",
        "\x03"
        "100out",
        "\x03"
        ",5out",
        "\x03"
        "-1out",
        "\x03"
        "1,out",
        "\x03"
        "15,16out",
        "\x03"
        "00,00out",
        "\x03",
        "\x03"
        "9999999999out",
        "\x03"
        "4\x03"
        "99\x03"
        "out",
    };
    for (const char *body : bodies) {
        SCOPED_TRACE(::testing::PrintToString(std::string(body)));
        const std::string html = irc_to_html(body);
        // Only palette names are written; an index outside it makes no colour.
        for (size_t at = html.find("COLOR=\""); at != std::string::npos;
             at = html.find("COLOR=\"", at + 1))
            EXPECT_NE(html[at + 7], '"') << html;
        EXPECT_EQ(html.find("BACK=\"\""), std::string::npos) << html;
    }
    ChatCont *room = chat_cont_open_room("lobby", &conn_);
    for (const char *body : bodies)
        feed(std::string(":bob!b@quillwave.test PRIVMSG #lobby :") + body);
    feed(":bob!b@quillwave.test PRIVMSG #lobby :\x03"
         "99,99the end");
    EXPECT_NE(view_text(room->output_view).find("the end"), std::string::npos);
    still_shows_messages("after colours");
}

// Every command of the dispatch table, with every shorter form of its parameters.
TEST_F(HostileLines, EveryHandledCommandWithParametersMissing)
{
    DialogRecorder dialogs;
    chat_cont_open_room("lobby", &conn_);
    size_t rows = 0;
    for (const ServerCommand *row = server_commands; row->name; ++row, ++rows) {
        SCOPED_TRACE(row->name);
        const std::string cmd = row->name;
        for (const std::string &line :
             {":srv " + cmd, ":srv " + cmd + " ", ":srv " + cmd + " me", ":srv " + cmd + " me ",
              ":srv " + cmd + " me :", ":srv " + cmd + " me #", ":srv " + cmd + " me #lobby",
              ":srv " + cmd + " me #lobby :", ":x!y@z " + cmd, ":x!y@z " + cmd + " :",
              ":x!y@z " + cmd + " #", ":x!y@z " + cmd + " #lobby", ":!@ " + cmd + " #lobby :",
              ": " + cmd + " : : :", ":srv " + cmd + " me \x01", ":srv " + cmd + " me :\x01\x01"}) {
            feed(line);
            // A row may end the login; the next row starts from a registered connection.
            ProtectLock protect;
            conn_.registered = 1;
            conn_.user_quit = 0;
            conn_.awaiting_info = 0;
        }
    }
    EXPECT_GT(rows, 50u);
    // The room may have been closed by a PART line; the client goes on all the same.
    still_shows_messages("after the table");
    sent_lines_are_well_formed();
}

TEST_F(HostileLines, AnOverLongNicknameInEveryTextTheClientBuilds)
{
    DialogRecorder dialogs;
    // Long, but short enough to pass the line transport's cut whole.
    const std::string nick(1500, 'n');
    ChatCont *room = chat_cont_open_room("lobby", &conn_);
    const std::string who = ":" + nick + "!u@quillwave.test ";
    const std::string lines[] = {
        who + "JOIN #lobby",
        ":srv 353 me = #lobby :@" + nick + " +" + nick + "x",
        ":srv 366 me #lobby :End of /NAMES list.",
        who + "PRIVMSG #lobby :hello from far away",
        who + "PRIVMSG #lobby :\x01"
              "ACTION waves\x01",
        who + "PRIVMSG me :\x01VERSION\x01",
        who + "PRIVMSG me :\x01"
              "DCC SEND x\x01",
        who + "NOTICE #lobby :a notice",
        who + "TOPIC #lobby :a topic by " + nick,
        ":srv 332 me #lobby :" + nick,
        ":srv 333 me #lobby " + nick + " 1700000000",
        who + "MODE #lobby +o " + nick,
        ":srv 324 me #lobby +lk 10 " + nick,
        who + "KICK #lobby " + nick + "x :" + nick,
        who + "NICK :" + nick + "y",
        ":" + nick + "y!u@h QUIT :Quit: " + nick,
        ":srv 311 me " + nick + " u host * :" + nick,
        ":srv 319 me " + nick + " :@#" + nick + " +#lobby",
        ":srv 312 me " + nick + " " + nick + ".net :" + nick,
        ":srv 317 me " + nick + " 10 1700000000 :seconds idle",
        ":srv 318 me " + nick + " :End of /WHOIS list.",
        ":srv 401 me " + nick + " :No such nick",
        ":srv 600 me " + nick + " u h 0 :logged on",
        ":srv 604 me " + nick + " u h 0 :is online",
        ":srv 512 me " + nick + " :Maximum size for WATCH-list",
        ":srv 404 me #" + nick + " :Cannot send",
        ":srv 322 me #" + nick + " 5 :[+nt] " + nick,
        who + "PRIVMSG me :a private word",
    };
    for (const std::string &line : lines) {
        SCOPED_TRACE(line.substr(0, 60));
        feed(line);
        ProtectLock protect;
        conn_.registered = 1;
    }
    const std::string shown = view_text(room->output_view);
    EXPECT_NE(shown.find("-- Joined: " + nick), std::string::npos);
    EXPECT_NE(shown.find("hello from far away"), std::string::npos);
    ChatCont *priv = chat_cont_find(CHAT_CONT_PRIVATE, nick + "y");
    EXPECT_TRUE(priv == nullptr || view_text(priv->output_view).find(nick) != std::string::npos);
    // Answers to a long nickname (CTCP VERSION, DCC) are cut, never overlong or broken.
    sent_lines_are_well_formed();
    still_shows_messages("after the long nickname");
}

// On a network without services anyone may call themselves ChanServ: their self-check
// opens no ban viewer and their notice is shown as anyone's.
TEST_F(HostileLines, AFakeChanServCannotOpenTheBanViewer)
{
    DialogRecorder dialogs;
    conn_.services_online = 0;
    for (const char *text :
         {"SMARTBAN: CHECKME: Start a b c #r", "SMARTBAN: CHECKME: End a b c #r"})
        feed(std::string(":ChanServ!x@user.example NOTICE me :") + text);
    EXPECT_TRUE(dialogs.seen().empty()) << dialogs.seen().front().title;
    ChatCont *fake = chat_cont_find(CHAT_CONT_PRIVATE, "ChanServ");
    ASSERT_NE(fake, nullptr);
    EXPECT_NE(view_text(fake->output_view).find("CHECKME: End"), std::string::npos);
    still_shows_messages("after a fake ChanServ");
}
