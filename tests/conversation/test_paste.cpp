// Lines pasted into the input box are text: several go out only once the user agrees,
// and none of them runs as a command.
#include "conversation/chat_cont.h"
#include "conversation/compose.h"
#include "paired_connection.h"
#include "qw_test.h"
#include "qwhtml/gtkqwhtml.h"
#include "runtime/app_state.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace
{

using Lines = std::vector<std::string>;

std::string box_text(ChatCont *cont)
{
    GtkTextBuffer *buffer = GTK_QWHTML(cont->input_view)->text_buffer;
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    char *text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::string out = text;
    g_free(text);
    return out;
}

// The room "lobby", its input box on the screen.
class Paste : public PairedConnection
{
  protected:
    void SetUp() override
    {
        PairedConnection::SetUp();
        room_ = chat_cont_new("lobby", &conn_, CHAT_CONT_ROOM);
        gtk_widget_show_all(GTK_WIDGET(chat_cont_toplevel(room_)));
        sent();
    }

    // Pastes text from the clipboard into the room's box; true once it is there.
    bool paste(const std::string &text)
    {
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), -1);
        g_signal_emit_by_name(room_->input_view, "paste-clipboard");
        const std::string last = text.substr(text.rfind('\n') + 1);
        return pump_until([&] { return box_text(room_).find(last) != std::string::npos; });
    }

    // Sends the box; the paste question, if one comes, is answered with response, and
    // its labels are kept.
    std::vector<std::string> send(gint response)
    {
        asked_.clear();
        when_window(
            "Paste",
            [this, response](GtkWidget *d) {
                asked_ = label_texts(d);
                gtk_dialog_response(GTK_DIALOG(d), response);
            },
            3000);
        ProtectLock protect;
        chat_cont_send(room_);
        return sent_lines();
    }

    ChatCont *room_ = nullptr;
    std::string asked_;
};

} // namespace

TEST_F(Paste, SeveralLinesAreSentAsTextOnlyAfterSend)
{
    const std::string pasted = "/quit bye\n/raw PRIVMSG x :hi\nthird line\nfourth line";
    ASSERT_TRUE(paste(pasted));
    EXPECT_EQ(send(GTK_RESPONSE_OK),
              Lines({"PRIVMSG #lobby :/quit bye", "PRIVMSG #lobby :/raw PRIVMSG x :hi",
                     "PRIVMSG #lobby :third line", "PRIVMSG #lobby :fourth line"}));
    EXPECT_NE(asked_.find("Send 4 lines to #lobby?"), std::string::npos) << asked_;
    EXPECT_NE(asked_.find("/quit bye\n/raw PRIVMSG x :hi\nthird line\n..."), std::string::npos)
        << asked_;
    EXPECT_EQ(box_text(room_), "");
    EXPECT_TRUE(conn_.registered);
}

TEST_F(Paste, CancelSendsNothingAndKeepsTheLines)
{
    ASSERT_TRUE(paste("/quit bye\nsecond"));
    EXPECT_EQ(send(GTK_RESPONSE_CANCEL), Lines{});
    EXPECT_NE(asked_.find("Send 2 lines to #lobby?"), std::string::npos) << asked_;
    EXPECT_EQ(box_text(room_), "/quit bye\nsecond");
    // The box was not cleared: the next send asks again.
    EXPECT_EQ(send(GTK_RESPONSE_OK),
              Lines({"PRIVMSG #lobby :/quit bye", "PRIVMSG #lobby :second"}));
}

// One line, pasted or typed, is what the user would have typed: a command stays one, and
// nothing is asked.
TEST_F(Paste, OneLineIsStillACommand)
{
    ASSERT_TRUE(paste("/raw PING one-line"));
    EXPECT_EQ(send(GTK_RESPONSE_CANCEL), Lines{"PING one-line"});
    EXPECT_EQ(asked_, "");
    ASSERT_TRUE(paste("just text"));
    EXPECT_EQ(send(GTK_RESPONSE_CANCEL), Lines{"PRIVMSG #lobby :just text"});
    EXPECT_EQ(asked_, "");
}
