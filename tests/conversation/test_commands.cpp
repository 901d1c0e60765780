// Commands typed in a conversation's input box: what each sends, and what it refuses.
#include "accounts/account.h"
#include "conversation/chat_cont.h"
#include "conversation/commands.h"
#include "conversation/compose.h"
#include "conversation/nick_list.h"
#include "irc/connection.h"
#include "live_net.h"
#include "menus.h"
#include "paired_connection.h"
#include "qw_test.h"
#include "qwhtml/gtkqwhtml.h"
#include "runtime/app_state.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace
{

// Inserts at the cursor as a keystroke would: the -1 length reads up to the string's end, and TRUE
// lets the text go in where the buffer has no editable tag of its own.
void type(ChatCont *cont, const std::string &text)
{
    gtk_text_buffer_insert_interactive_at_cursor(GTK_QWHTML(cont->input_view)->text_buffer,
                                                 text.c_str(), -1, TRUE);
}

// Compares pointers only and never dereferences them, so it can be asked about a conversation that
// has already been closed and freed.
bool is_open(ChatCont *cont)
{
    for (ChatCont *c : app_state.conversations)
        if (c == cont)
            return true;
    return false;
}

// The room "lobby" where "me" is an operator beside "bob", and a private conversation
// with "bob"; conn_ sends into a socket pair.
class Commands : public PairedConnection
{
  protected:
    // Runs the paired connection's set-up first so that conn_ and account_ exist before the
    // conversations are built on them.
    void SetUp() override
    {
        PairedConnection::SetUp();
        // The away announcements to every room are tested with the status selector.
        account_->notify_away = 0;
        // The operator mark on "me" is what lets the /kick rows pass the rank check that
        // RefusedByTheMenusRulesWithTheirDialogs removes.
        room_ = chat_cont_new("lobby", &conn_, CHAT_CONT_ROOM);
        for (const char *nick : {"me", "bob"})
            chat_cont_add_chatter(room_, nick);
        chat_cont_set_operator(room_, "me", 1);
        priv_ = chat_cont_new("bob", &conn_, CHAT_CONT_PRIVATE);
        // Drains whatever building the two conversations wrote, so each test reads only the lines
        // its own commands send.
        sent();
    }

    // Types the line into cont's box and sends it; what went out on the wire.
    std::string run(ChatCont *cont, const std::string &line)
    {
        type(cont, line);
        // The lock is held across chat_cont_send only, and sent() reads the socket once it is
        // released.
        ProtectLock protect;
        chat_cont_send(cont);
        return sent();
    }

    ChatCont *room_ = nullptr;
    ChatCont *priv_ = nullptr;
};

} // namespace

// A leading "/" makes a command and a doubled one escapes it, leaving chat with one slash removed;
// a space before the slash leaves plain chat; names are lowercased; trailing spaces are trimmed
// from the arguments while inner ones are kept.
TEST(TypedLine, ReadsCommandsAndChat)
{
    const struct Case {
        const char *html;
        bool command;
        const char *name, *args, *chat;
    } cases[] = {
        {"hello", false, "", "", "hello"},
        {"/msg bob hi  there", true, "msg", "bob hi  there", ""},
        {"/WHOIS bob", true, "whois", "bob", ""},
        {"/back", true, "back", "", ""},
        {"/away   ", true, "away", "", ""},
        {"//etc/hosts", false, "", "", "/etc/hosts"},
        // Formatting around the slash does not hide the command, nor the doubled one.
        {"<b>/me</b> waves", true, "me", "waves", ""},
        {"<b>//x</b>", false, "", "", "<b>/x</b>"},
        {"&lt;/b&gt;", false, "", "", "&lt;/b&gt;"},
        {" /msg", false, "", "", " /msg"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.html);
        const TypedLine got = read_typed_line(c.html);
        EXPECT_EQ(got.command, c.command);
        EXPECT_EQ(got.name, c.name);
        EXPECT_EQ(got.args, c.args);
        EXPECT_EQ(got.chat_html, c.chat);
    }
}

// Rows run against the room or the private conversation; "/JOIN garden" gains the "#", a bare
// /away sends "No reason", /kick without a reason keeps an empty trailing part, and /ignore, /help
// and a bare /topic put nothing on the wire.
TEST_F(Commands, EachCommandSendsItsLines)
{
    // The "/topic Seeds today" row below expects its TOPIC line with this entry editable.
    gtk_editable_set_editable(GTK_EDITABLE(room_->topic_entry), TRUE);
    const struct Case {
        bool in_room;
        const char *typed;
        const char *wire;
    } cases[] = {
        {true, "/join #garden", "JOIN #garden\r\n"},
        {true, "/JOIN garden secret", "JOIN #garden secret\r\n"},
        {true, "/msg bob hello  there", "PRIVMSG bob :hello  there\r\n"},
        {true, "/msg NickServ IDENTIFY pw", "PRIVMSG NickServ :IDENTIFY pw\r\n"},
        {true, "/me waves", "PRIVMSG #lobby :\001ACTION waves\001\r\n"},
        {false, "/me nods", "PRIVMSG bob :\001ACTION nods\001\r\n"},
        {true, "/nick newme", "NICK newme\r\n"},
        {true, "/WhOiS bob", "WHOIS bob\r\n"},
        {true, "/topic Seeds today", "TOPIC #lobby :Seeds today\r\n"},
        {true, "/away at lunch", "AWAY :at lunch\r\n"},
        {true, "/away", "AWAY :No reason\r\n"},
        {false, "/back", "AWAY\r\n"},
        {true, "/invite carol", "INVITE carol #lobby\r\n"},
        {false, "/invite carol garden", "INVITE carol #garden\r\n"},
        {true, "/kick bob calm down", "KICK #lobby bob :calm down\r\n"},
        {true, "/kick bob", "KICK #lobby bob :\r\n"},
        {true, "/mode +i", "MODE #lobby +i\r\n"},
        {true, "/mode #garden +k key", "MODE #garden +k key\r\n"},
        {true, "/notice bob psst", "NOTICE bob :psst\r\n"},
        {true, "/raw PING :x y", "PING :x y\r\n"},
        {false, "/quote VERSION", "VERSION\r\n"},
        {true, "/list", "LIST\r\n"},
        {false, "/LIST *garden*", "LIST *garden*\r\n"},
        {true, "/ignore carol", ""},
        {true, "/unignore carol", ""},
        {true, "//slash at the start", "PRIVMSG #lobby :/slash at the start\r\n"},
        {false, "/help", ""},
        {true, "/help msg", ""},
        {true, "/topic", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        // Rows share the fixture's conversations, and run() drains the wire after each one, so
        // every row compares only its own lines.
        EXPECT_EQ(run(c.in_room ? room_ : priv_, c.typed), c.wire);
    }
}

TEST_F(Commands, QueryOpensTheConversationAndSendsTheText)
{
    // Text after the nick is sent at once and echoed into the newly opened private conversation.
    EXPECT_EQ(run(room_, "/query carol hi carol"), "PRIVMSG carol :hi carol\r\n");
    ChatCont *carol = chat_cont_find(CHAT_CONT_PRIVATE, "carol");
    ASSERT_NE(carol, nullptr);
    EXPECT_NE(view_text(carol->output_view).find("hi carol"), std::string::npos);
    // With no text the conversation still opens, but nothing is sent.
    EXPECT_EQ(run(room_, "/query dave"), "");
    EXPECT_NE(chat_cont_find(CHAT_CONT_PRIVATE, "dave"), nullptr);
}

// Without what it needs a command sends nothing and says how it is used; a command the
// program does not know says so; each in one line of the display.
TEST_F(Commands, RefusalsSendNothingAndWriteOneLine)
{
    // Each row must add exactly "\n" plus its message to the display and send nothing; unknown
    // names are reported lowercased, so "/FOO bar" reads as /foo, and "/help zap" counts as an
    // unknown command.
    const struct Case {
        bool in_room;
        const char *typed;
        const char *shown;
    } cases[] = {
        {true, "/msg", "Usage: /msg nick text"},
        {true, "/msg bob", "Usage: /msg nick text"},
        {true, "/join", "Usage: /join #room [key]"},
        {true, "/join #a,#b", "Not a room name: #a,#b"},
        {true, "/whois", "Usage: /whois nick"},
        {true, "/nick", "Usage: /nick newnick"},
        {true, "/query", "Usage: /query nick [text]"},
        {true, "/me", "Usage: /me action"},
        {true, "/kick", "Usage: /kick nick [reason]"},
        {true, "/kick zed", "Not in this room: zed"},
        {true, "/ban", "Usage: /ban nick"},
        {true, "/mode", "Usage: /mode target modes"},
        {true, "/notice bob", "Usage: /notice target text"},
        {true, "/raw", "Usage: /raw line"},
        {true, "/invite", "Usage: /invite nick [#room]"},
        {false, "/invite carol", "Usage: /invite nick #room"},
        {false, "/kick bob", "/kick nick [reason] works in chat rooms only."},
        {false, "/topic hi", "/topic [text] works in chat rooms only."},
        {false, "/mode +i", "Usage: /mode target modes"},
        {true, "/foo", "Unknown command: /foo. Type /help for the list."},
        {true, "/FOO bar", "Unknown command: /foo. Type /help for the list."},
        {true, "/help zap", "Unknown command: /zap. Type /help for the list."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        ChatCont *cont = c.in_room ? room_ : priv_;
        // Only the text appended by this row is compared, since earlier rows have already written
        // to the same display.
        const std::string before = view_text(cont->output_view);
        EXPECT_EQ(run(cont, c.typed), "");
        const std::string after = view_text(cont->output_view);
        // Stops the row before substr could be handed a start past the end, which would throw
        // std::out_of_range.
        ASSERT_GE(after.size(), before.size());
        EXPECT_EQ(after.substr(before.size()), std::string("\n") + c.shown);
    }
}

TEST_F(Commands, HelpListsEveryCommandAndExplainsOne)
{
    // Every name in command_list() must appear with its slash in the /help output.
    run(room_, "/help");
    const std::string shown = view_text(room_->output_view);
    for (const CommandHelp &c : command_list())
        EXPECT_NE(shown.find(std::string("/") + c.name), std::string::npos) << c.name;
    // The topic may be given with its own slash and in any case: "/HELP /msg" explains /msg.
    run(room_, "/HELP /msg");
    EXPECT_NE(view_text(room_->output_view).find("\n/msg nick text - sends a private message."),
              std::string::npos)
        << view_text(room_->output_view);
}

// Part and close both leave the room: the conversation goes, and the PART carries the
// reason when one was given.
TEST_F(Commands, PartLeavesAndClosesTheRoom)
{
    // Each row closes its room, so a fresh "lobby2" is made every time, and sent() then clears the
    // lines its creation produced.
    const struct Case {
        const char *typed;
        const char *wire;
    } cases[] = {
        {"/part", "PART #lobby2\r\n"},
        {"/PART gone fishing", "PART #lobby2 :gone fishing\r\n"},
        {"/close", "PART #lobby2\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        ChatCont *room = chat_cont_new("lobby2", &conn_, CHAT_CONT_ROOM);
        sent();
        // The second typed line must never reach the wire, because the first one has already
        // closed the conversation it belongs to.
        type(room, std::string(c.typed) + "\nnot sent after the room is gone");
        {
            ProtectLock protect;
            chat_cont_send(room);
        }
        EXPECT_FALSE(is_open(room));
        EXPECT_EQ(sent(), c.wire);
    }
}

// Names match without regard to case: "Carol" is a duplicate of "carol" and "CAROL" removes it,
// while each message repeats the name as it was typed; ignores_after tracks the list size through
// the rows (1, 1, 2, 1, 1).
TEST_F(Commands, IgnoreAndUnignoreKeepTheListAndSaySo)
{
    // In order: each row starts from the list the one before left.
    const struct Case {
        const char *typed;
        const char *shown;
        size_t ignores_after;
    } cases[] = {
        {"/ignore carol", "Added carol to ignore list.", 1},
        {"/ignore Carol", "Ignore on user Carol already exists", 1},
        {"/ignore dave", "Added dave to ignore list.", 2},
        {"/unignore CAROL", "Removed ignore on CAROL", 1},
        {"/unignore carol", "carol isn't ignored", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        const std::string before = view_text(room_->output_view);
        EXPECT_EQ(run(room_, c.typed), "");
        EXPECT_EQ(view_text(room_->output_view).substr(before.size()), std::string("\n") + c.shown);
        EXPECT_EQ(account_->ignores.size(), c.ignores_after);
    }
    // The check goes by nick, whatever host is passed.
    EXPECT_TRUE(account_is_ignored(*account_, "dave", "d@example.org"));
    EXPECT_FALSE(account_is_ignored(*account_, "carol", "c@example.org"));
}

TEST_F(Commands, CloseWorksOfflineAndInAPrivateConversation)
{
    // With no connection, /close still shuts the room and sends no PART.
    room_->conn = nullptr;
    run(room_, "/close");
    EXPECT_FALSE(is_open(room_));
    // The pointers are cleared once each conversation is closed, so the fixture no longer refers
    // to them.
    room_ = nullptr;
    run(priv_, "/close");
    EXPECT_FALSE(is_open(priv_));
    priv_ = nullptr;
    EXPECT_EQ(sent(), "");
}

TEST_F(Commands, OfflineOnlyClearAndHelpRun)
{
    // The connection is saved so it can be put back at the end of the test.
    Connection *conn = room_->conn;
    room_->conn = nullptr;
    // Each of these needs the network and writes the not-connected line instead of sending.
    for (const char *typed : {"/whois bob", "/join #garden", "/me waves"}) {
        SCOPED_TRACE(typed);
        const std::string before = view_text(room_->output_view);
        EXPECT_EQ(run(room_, typed), "");
        EXPECT_EQ(view_text(room_->output_view).substr(before.size()),
                  "\nUnable to send message(s): You're not connected.");
    }
    // /clear empties the whole display, including the lines written by the loop above.
    run(room_, "/clear");
    EXPECT_EQ(view_text(room_->output_view), "");
    run(room_, "/help");
    EXPECT_NE(view_text(room_->output_view).find("Commands:"), std::string::npos);
    room_->conn = conn;
}

// The command and the menu item of the same action send the same lines.
TEST_F(Commands, CommandsSendWhatTheirMenuItemsSend)
{
    // Lookup of the other party of a private conversation.
    activate(menu_item(GTK_WIDGET(chat_cont_toplevel(priv_)), "Tools", "Lookup user"));
    // The line the menu item sent becomes the reference that the typed command must reproduce.
    const std::string by_menu = sent();
    EXPECT_EQ(run(priv_, "/whois bob"), by_menu);
    EXPECT_EQ(by_menu, "WHOIS bob\r\n");

    // "Send RAW" with the line typed into its dialog.
    when_window("Raw command", [](GtkWidget *d) {
        gtk_entry_set_text(GTK_ENTRY(first_visible_entry(d)), "PRIVMSG bob :raw hi");
        gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
    });
    activate(menu_item(GTK_WIDGET(chat_cont_toplevel(room_)), "Tools", "Send RAW"));
    const std::string raw_by_menu = sent();
    EXPECT_EQ(raw_by_menu, "PRIVMSG bob :raw hi\r\n");
    EXPECT_EQ(run(room_, "/raw PRIVMSG bob :raw hi"), raw_by_menu);

    // "Clear chat text" empties the display as /clear does.
    run(room_, "/help");
    activate(menu_item(GTK_WIDGET(chat_cont_toplevel(room_)), "Conversation", "Clear chat text"));
    EXPECT_EQ(view_text(room_->output_view), "");
}

// The kick and the nick rule come with the menus' dialogs: the rank refusal and the
// nickname rule, and nothing is sent.
TEST_F(Commands, RefusedByTheMenusRulesWithTheirDialogs)
{
    // With the operator mark gone, both /kick and /topic meet the rank refusal.
    chat_cont_set_operator(room_, "me", 0);
    const struct Case {
        const char *typed;
        const char *title;
    } cases[] = {
        {"/kick bob", "(Error) Acess level not high enough"},
        {"/nick 9lives", "(Error) Invalid nickname"},
        {"/topic locked", "(Error) Your access level is too low."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        // A new recorder for each row, so the title awaited below can only come from this row's
        // command.
        DialogRecorder dialogs;
        EXPECT_EQ(run(room_, c.typed), "");
        ASSERT_TRUE(dialogs.wait_for(c.title, 3000));
    }
}

namespace
{

// alice logged in on the test network, in the room "lobby".
class CommandsNet : public LoggedInNet
{
  protected:
    ChatCont *lobby()
    {
        // The server's reply to the JOIN is what opens the conversation, so the event loop is
        // pumped until it can be found.
        send("JOIN #lobby");
        ChatCont *room = nullptr;
        // The assignment inside the condition keeps the conversation found, and that is returned.
        EXPECT_TRUE(pump_until([&] { return (room = chat_cont_find(CHAT_CONT_ROOM, "lobby")); }));
        return room;
    }
    // Unlike Commands::run, nothing is read back here; the checks go through the test network
    // instead.
    void run(ChatCont *cont, const std::string &line)
    {
        type(cont, line);
        ProtectLock protect;
        chat_cont_send(cont);
    }
};

} // namespace

// A room joined by name opens; it does not become a favourite.
TEST_F(CommandsNet, JoinOpensTheRoomWithoutMakingItAFavourite)
{
    ChatCont *room = lobby();
    ASSERT_NE(room, nullptr);
    // The account's saved rooms are counted before the /join, and their number must be the same
    // afterwards.
    const size_t favourites = connection()->account->chats.size();
    run(room, "/join #garden");
    EXPECT_TRUE(pump_until([] { return chat_cont_find(CHAT_CONT_ROOM, "garden") != nullptr; }));
    EXPECT_EQ(connection()->account->chats.size(), favourites);
}

// /quit signs off as the status selector's "Sign off" does, with the reason typed.
TEST_F(CommandsNet, QuitSignsOffWithTheReason)
{
    ChatCont *room = lobby();
    ASSERT_NE(room, nullptr);
    run(room, "/quit off to bed");
    // The reason typed after /quit becomes the QUIT's trailing text.
    EXPECT_TRUE(sent(id_, testnet::LineMatch::equals("QUIT :off to bed")));
    // Once the only connection is gone, the login window is expected to show again.
    EXPECT_TRUE(pump_until([] { return irc_state.connections.empty(); }));
    EXPECT_TRUE(gtk_widget_get_visible(app_state.login_window));
}

// A bare host gets port 6667; port 6697 alone turns TLS on; "-tls" may stand anywhere and in any
// case; there must be a host; the port must be a number from 1 to 65535; and a second number is
// refused.
TEST(ServerCommand, ReadsHostPortAndTls)
{
    const struct Case {
        const char *typed;
        bool valid;
        const char *host;
        int port;
        bool tls;
    } cases[] = {
        {"irc.example.net", true, "irc.example.net", 6667, false},
        {"irc.example.net 7000", true, "irc.example.net", 7000, false},
        {"irc.example.net 6697", true, "irc.example.net", 6697, true},
        {"irc.example.net 7000 -tls", true, "irc.example.net", 7000, true},
        {"irc.example.net -TLS", true, "irc.example.net", 6667, true},
        {"-tls irc.example.net 6697", true, "irc.example.net", 6697, true},
        {"", false, "", 0, false},
        {"-tls", false, "", 0, false},
        {"irc.example.net port", false, "", 0, false},
        {"irc.example.net 0", false, "", 0, false},
        {"irc.example.net 70000", false, "", 0, false},
        {"irc.example.net 7000 7001", false, "", 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        const std::optional<ServerTarget> got = read_server_target(c.typed);
        ASSERT_EQ(got.has_value(), c.valid);
        if (!got)
            continue;
        EXPECT_EQ(got->host, c.host);
        EXPECT_EQ(got->port, c.port);
        EXPECT_EQ(got->tls, c.tls);
    }
}

TEST_F(CommandsNet, ServerMovesTheAccountToAnotherNetworkForNow)
{
    // A second test network gives the /server command somewhere else to connect to.
    testnet::Testnet other;
    std::string error;
    ASSERT_TRUE(other.start(&error)) << error;
    ChatCont *room = lobby();
    ASSERT_NE(room, nullptr);
    // The account's saved port, which the move must leave as it was.
    const int stored_port = connection()->account->port;
    run(room, "/server irc.localhost " + std::to_string(other.port()));
    // The old network is left with a QUIT before the new one is joined.
    EXPECT_TRUE(sent(id_, testnet::LineMatch::prefix("QUIT :")));
    auto moved = other.wait_client(std::chrono::seconds(10));
    ASSERT_TRUE(moved);
    EXPECT_TRUE(other.wait_registered(*moved, std::chrono::seconds(10)));
    // The rooms left open are joined there; the account's own port is kept for later.
    EXPECT_TRUE(pump_until([&] {
        return other
            .wait_line(*moved, testnet::LineMatch::equals("JOIN #lobby,"),
                       std::chrono::milliseconds(0))
            .has_value();
    }));
    EXPECT_EQ(connection()->account->port, stored_port);
    // The configuration file must not pick up the new port, so the move lasts only for this
    // session.
    EXPECT_FALSE(read_file(dir_.file("conf.lnk")).find(std::to_string(other.port())) !=
                 std::string::npos);
    // Ends every connection so that none outlives the test.
    ASSERT_TRUE(quit_every_connection());
}
