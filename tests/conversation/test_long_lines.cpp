// Messages longer than the server relays whole go out in parts cut between words, each
// echoed as it went.
#include "conversation/chat_cont.h"
#include "conversation/compose.h"
#include "irc/message_split.h"
#include "paired_connection.h"
#include "qw_test.h"
#include "qwhtml/gtkqwhtml.h"
#include "runtime/app_state.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace
{

// About 1200 bytes of words, some of them two, three and four bytes a character.
std::string long_text()
{
    // The loop stops at the first word that takes the text to 1200 bytes or past it, so the length
    // is not exact. Every seventh word, starting with the first, is followed by one three-byte and
    // one four-byte character.
    std::string text;
    for (int i = 0; text.size() < 1200; ++i)
        text += std::string(text.empty() ? "" : " ") + "w\xc3\xb6rd" + std::to_string(i) +
                (i % 7 == 0 ? " \xe2\x82\xac\xf0\x9f\x8c\xbb" : "");
    return text;
}

class LongLines : public PairedConnection
{
  protected:
    void SetUp() override
    {
        PairedConnection::SetUp();
        room_ = chat_cont_new("lobby", &conn_, CHAT_CONT_ROOM);
        // Reads off what opening the room sent, so that run() returns only the lines of the
        // message.
        sent();
    }

    // Types the line into the input box as the user would, then sends it under the lock and
    // returns each line that went to the server.
    std::vector<std::string> run(const std::string &line)
    {
        gtk_text_buffer_insert_interactive_at_cursor(GTK_QWHTML(room_->input_view)->text_buffer,
                                                     line.c_str(), -1, TRUE);
        ProtectLock protect;
        chat_cont_send(room_);
        return sent_lines();
    }

    ChatCont *room_ = nullptr;
};

} // namespace

TEST_F(LongLines, EachKindGoesInPartsThatFitAndKeepTheText)
{
    const std::string text = long_text();
    const struct Case {
        const char *typed; // followed by the text
        const char *head;  // of every line on the wire
        const char *command;
        const char *target;
        const char *framing_start, *framing_end;
        // For /me the display shows "me " before each part, while the wire wraps each part in the
        // \001ACTION and \001 framing.
        const char *echo; // in front of every part in the display
    } cases[] = {
        {"", "PRIVMSG #lobby :", "PRIVMSG", "#lobby", "", "", ""},
        {"/msg bob ", "PRIVMSG bob :", "PRIVMSG", "bob", "", "", "Message to bob: "},
        {"/notice bob ", "NOTICE bob :", "NOTICE", "bob", "", "", "Notice to bob: "},
        {"/me ", "PRIVMSG #lobby :", "PRIVMSG", "#lobby", "\001ACTION ", "\001", "me "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        const std::string framing_start = c.framing_start, framing_end = c.framing_end;
        // The byte budget for the text of one line, given the nick, command, target and framing
        // length. For /me the framing takes 9 bytes of it: 8 before and 1 after.
        const size_t max = irc_message_text_max("me", c.command, c.target,
                                                framing_start.size() + framing_end.size());
        const std::string shown_before = view_text(room_->output_view);
        const std::vector<std::string> wire = run(c.typed + text);
        // Keeps only what this case added to the display, since all cases share one room.
        const std::string shown = view_text(room_->output_view).substr(shown_before.size());
        ASSERT_GT(wire.size(), 2u);
        std::string joined;
        for (const std::string &line : wire) {
            // rfind at position 0 is a prefix test.
            ASSERT_EQ(line.rfind(c.head + framing_start, 0), 0u) << line;
            // Ensures the lengths subtracted below cannot wrap around in the substr calls.
            ASSERT_GE(line.size(),
                      std::string(c.head).size() + framing_start.size() + framing_end.size());
            ASSERT_EQ(line.substr(line.size() - framing_end.size()), framing_end) << line;
            const std::string part = line.substr(std::string(c.head).size() + framing_start.size(),
                                                 line.size() - std::string(c.head).size() -
                                                     framing_start.size() - framing_end.size());
            EXPECT_LE(part.size(), max);
            EXPECT_TRUE(g_utf8_validate(part.data(), gssize(part.size()), nullptr)) << part;
            // Cut between words: no part starts or ends with a blank.
            EXPECT_NE(part.front(), ' ');
            EXPECT_NE(part.back(), ' ');
            EXPECT_NE(shown.find(c.echo + part), std::string::npos) << part;
            // Parts are cut at single blanks, so joining them with one blank must give back the
            // typed text exactly.
            joined += (joined.empty() ? "" : " ") + part;
        }
        EXPECT_EQ(joined, text);
    }
}

// A message that fits goes as one line, and the echo holds it once.
TEST_F(LongLines, AMessageThatFitsIsOneLine)
{
    const size_t max = irc_message_text_max("me", "PRIVMSG", "#lobby");
    // max - 5 letters, a blank, a three-byte character and "!" add up to exactly max bytes. One
    // more byte forces a cut at the only blank.
    const std::string text = std::string(max - 5, 'x') + " \xe2\x82\xac!";
    ASSERT_EQ(text.size(), max);
    EXPECT_EQ(run(text), std::vector<std::string>{"PRIVMSG #lobby :" + text});
    EXPECT_EQ(run(text + "y"),
              (std::vector<std::string>{"PRIVMSG #lobby :" + std::string(max - 5, 'x'),
                                        "PRIVMSG #lobby :\xe2\x82\xac!y"}));
}
