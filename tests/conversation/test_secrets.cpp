// Passwords typed to services, or in a raw line, reach the server but never the display
// or the log: there they read as the mask.
#include "accounts/account.h"
#include "conversation/chat_cont.h"
#include "conversation/chat_log.h"
#include "conversation/compose.h"
#include "logging/log_writer.h"
#include "paired_connection.h"
#include "qw_test.h"
#include "qwhtml/gtkqwhtml.h"
#include "runtime/app_state.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace
{

// This must be the password every case types, since the checks look for it by this value.
const char PASSWORD[] = "hunter2";

// The text of logged HTML: its tags dropped.
std::string without_tags(const std::string &html)
{
    // Drops everything from '<' to the next '>'. For example, "a<b>c</b>" becomes "ac". Entities
    // such as "&gt;" are left as they are.
    std::string out;
    bool in_tag = false;
    for (char c : html) {
        if (c == '<')
            in_tag = true;
        else if (c == '>')
            in_tag = false;
        else if (!in_tag)
            out += c;
    }
    return out;
}

// The room "lobby" and a private conversation with NickServ, both logging.
class Secrets : public PairedConnection
{
  protected:
    void SetUp() override
    {
        PairedConnection::SetUp();
        // Logging is switched on before the conversations exist, so log_open_or_close opens a log
        // for each of them.
        account_->auto_logging = 1;
        room_ = chat_cont_new("lobby", &conn_, CHAT_CONT_ROOM);
        services_ = chat_cont_new("NickServ", &conn_, CHAT_CONT_PRIVATE);
        for (ChatCont *c : {room_, services_}) {
            log_open_or_close(c, *account_);
            ASSERT_NE(c->log, nullptr);
        }
        // Reading the sent lines here discards what setup sent, so each run sees only the line it
        // sends.
        sent();
    }

    // What typing the line into cont's box and sending it showed, logged and sent.
    struct Outcome {
        std::string shown, logged, wire;
    };
    Outcome run(ChatCont *cont, const std::string &line)
    {
        // Display and log text are captured beforehand so that only what the send appended is
        // compared. This relies on both only growing.
        const std::string shown_before = view_text(cont->output_view);
        // The log's pending text is what has been logged but not yet written out. It is absent
        // when nothing is waiting.
        const std::string logged_before = cont->log->pending.value_or("");
        // The interactive insert at the cursor puts the line in the box as typing would.
        gtk_text_buffer_insert_interactive_at_cursor(GTK_QWHTML(cont->input_view)->text_buffer,
                                                     line.c_str(), -1, TRUE);
        {
            ProtectLock protect;
            chat_cont_send(cont);
        }
        Outcome out;
        out.shown = view_text(cont->output_view).substr(shown_before.size());
        out.logged = without_tags(cont->log->pending.value_or("").substr(logged_before.size()));
        const std::vector<std::string> wire = sent_lines();
        // Each send must produce exactly one line on the wire. With none, wire is empty, so the
        // test fails without reading past the vector.
        EXPECT_EQ(wire.size(), 1u);
        out.wire = wire.empty() ? "" : wire[0];
        return out;
    }

    ChatCont *room_ = nullptr;
    ChatCont *services_ = nullptr;
};

} // namespace

TEST_F(Secrets, PasswordsAreMaskedInDisplayAndLogButSent)
{
    const struct Case {
        bool to_services; // typed in the conversation with NickServ, else in the room
        const char *typed;
        const char *shown; // a part of the line the display and the log get
        const char *wire;
    } cases[] = {
        {false, "/msg NickServ IDENTIFY hunter2", "Message to NickServ: IDENTIFY ********",
         "PRIVMSG NickServ :IDENTIFY hunter2"},
        {false, "/msg nickserv identify alice hunter2", "identify alice ********",
         "PRIVMSG nickserv :identify alice hunter2"},
        {false, "/msg NickServ REGISTER hunter2 alice@example.org", "REGISTER ********",
         "PRIVMSG NickServ :REGISTER hunter2 alice@example.org"},
        {false, "/msg NickServ GHOST alice hunter2", "GHOST alice ********",
         "PRIVMSG NickServ :GHOST alice hunter2"},
        {false, "/msg NickServ RECOVER alice hunter2", "RECOVER alice ********",
         "PRIVMSG NickServ :RECOVER alice hunter2"},
        {false, "/msg NickServ RELEASE alice hunter2", "RELEASE alice ********",
         "PRIVMSG NickServ :RELEASE alice hunter2"},
        {false, "/msg NickServ SET PASSWORD hunter2", "SET PASSWORD ********",
         "PRIVMSG NickServ :SET PASSWORD hunter2"},
        {false, "/msg NickServ GROUP alice hunter2", "GROUP alice ********",
         "PRIVMSG NickServ :GROUP alice hunter2"},
        {false, "/msg ChanServ IDENTIFY #garden hunter2", "IDENTIFY #garden ********",
         "PRIVMSG ChanServ :IDENTIFY #garden hunter2"},
        {false, "/msg ChanServ SET #garden PASSWORD hunter2", "SET #garden PASSWORD ********",
         "PRIVMSG ChanServ :SET #garden PASSWORD hunter2"},
        {false, "/msg Ra^Ruzodi IDENTIFY hunter2", "IDENTIFY ********",
         "PRIVMSG Ra^Ruzodi :IDENTIFY hunter2"},
        {false, "/msg NickServ@services.example IDENTIFY hunter2", "IDENTIFY ********",
         "PRIVMSG NickServ@services.example :IDENTIFY hunter2"},
        {false, "/notice NickServ IDENTIFY hunter2", "Notice to NickServ: IDENTIFY ********",
         "NOTICE NickServ :IDENTIFY hunter2"},
        {false, "/quote PASS hunter2", "Sent: PASS ********", "PASS hunter2"},
        {false, "/quote AUTHENTICATE hunter2", "Sent: AUTHENTICATE ********",
         "AUTHENTICATE hunter2"},
        {false, "/raw NS IDENTIFY hunter2", "Sent: NS IDENTIFY ********", "NS IDENTIFY hunter2"},
        {false, "/quote NICKSERV GHOST alice hunter2", "Sent: NICKSERV GHOST alice ********",
         "NICKSERV GHOST alice hunter2"},
        {false, "/quote PRIVMSG NickServ :IDENTIFY hunter2",
         "Sent: PRIVMSG NickServ :IDENTIFY ********", "PRIVMSG NickServ :IDENTIFY hunter2"},
        {false, "/quote OPER alice hunter2", "Sent: OPER alice ********", "OPER alice hunter2"},
        {true, "IDENTIFY hunter2", "IDENTIFY ********", "PRIVMSG NickServ :IDENTIFY hunter2"},
        {true, "register hunter2 alice@example.org", "register ********",
         "PRIVMSG NickServ :register hunter2 alice@example.org"},
        {true, "/msg NickServ ID hunter2", "ID ********", "PRIVMSG NickServ :ID hunter2"},
    };
    // For each case, the display and the log must hold the masked form and never the password,
    // while the server gets the line unchanged. Plain text typed in the NickServ conversation goes
    // out as a PRIVMSG to NickServ.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        const Outcome got = run(c.to_services ? services_ : room_, c.typed);
        EXPECT_NE(got.shown.find(c.shown), std::string::npos) << got.shown;
        EXPECT_EQ(got.shown.find(PASSWORD), std::string::npos) << got.shown;
        EXPECT_NE(got.logged.find(c.shown), std::string::npos) << got.logged;
        EXPECT_EQ(got.logged.find(PASSWORD), std::string::npos) << got.logged;
        EXPECT_EQ(got.wire, c.wire);
    }
}

// Only a password goes: the same words to someone else, and services commands without
// a password, are shown as typed.
TEST_F(Secrets, OtherTextIsShownAsTyped)
{
    // "GHOST hunter2" has no nick before the word, so it is not read as GHOST with a password and
    // stays unmasked. "GHOST alice hunter2" in the test above is masked.
    const struct Case {
        bool to_services;
        const char *typed;
        const char *shown;
    } cases[] = {
        {false, "/msg bob IDENTIFY hunter2", "Message to bob: IDENTIFY hunter2"},
        {false, "/msg NickServ INFO hunter2", "Message to NickServ: INFO hunter2"},
        {false, "/msg NickServ GHOST hunter2", "Message to NickServ: GHOST hunter2"},
        {false, "/msg NickServ SET EMAIL hunter2@example.org", "SET EMAIL hunter2@example.org"},
        {false, "/quote PRIVMSG bob :IDENTIFY hunter2", "Sent: PRIVMSG bob :IDENTIFY hunter2"},
        {false, "/quote WHOIS hunter2", "Sent: WHOIS hunter2"},
        {true, "HELP IDENTIFY", "HELP IDENTIFY"},
    };
    // Only the display and the log are checked here, but run still requires that exactly one line
    // went to the server.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        const Outcome got = run(c.to_services ? services_ : room_, c.typed);
        EXPECT_NE(got.shown.find(c.shown), std::string::npos) << got.shown;
        EXPECT_NE(got.logged.find(c.shown), std::string::npos) << got.logged;
    }
}
