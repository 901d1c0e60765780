// A flood of private messages from new senders opens a bounded number of conversations.
#include "conversation/chat_cont.h"
#include "irc/connection.h"
#include "live_net.h"
#include "qw_test.h"
#include "runtime/app_state.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

using testnet::LineMatch;

namespace
{
// What the flood may open: ten new conversations in ten seconds.
constexpr size_t OPEN_LIMIT = 10;
} // namespace

namespace
{

class PrivateFlood : public LoggedInNet
{
  protected:
    size_t private_conversations()
    {
        size_t n = 0;
        for (ChatCont *c : app_state.conversations)
            n += c->kind == CHAT_CONT_PRIVATE;
        return n;
    }
};

} // namespace

TEST_F(PrivateFlood, NewSendersOpenAtMostTenConversationsAndTheRestIsReported)
{
    DialogRecorder dialogs;
    sync("before"); // syncbot's conversation is the first of the ten
    ASSERT_EQ(private_conversations(), 1u);
    std::string flood;
    for (int i = 0; i < 40; ++i)
        flood += ":spam" + std::to_string(i) + "!s@h PRIVMSG alice :buy now " + std::to_string(i) +
                 "\r\n";
    // One more asks with an action.
    flood += ":spam40!s@h PRIVMSG alice :\x01"
             "ACTION waves\x01\r\n";
    net_.send_bytes(id_, flood);
    sync("after");
    EXPECT_EQ(private_conversations(), OPEN_LIMIT);
    EXPECT_NE(chat_cont_find(CHAT_CONT_PRIVATE, "spam8"), nullptr);
    EXPECT_EQ(chat_cont_find(CHAT_CONT_PRIVATE, "spam9"), nullptr);
    EXPECT_EQ(chat_cont_find(CHAT_CONT_PRIVATE, "spam40"), nullptr);
    // A sender whose conversation is open is never held back.
    net_.send_line(id_, ":spam0!s@h PRIVMSG alice :still me");
    sync("again");
    EXPECT_TRUE(shows(chat_cont_find(CHAT_CONT_PRIVATE, "spam0"), "still me"));
    // Told once, when the flood is over.
    ASSERT_TRUE(dialogs.wait_for("Private messages held back"));
    pump_for(3000);
    size_t told = 0;
    std::string text;
    for (const auto &s : dialogs.seen())
        if (s.title == "Private messages held back") {
            ++told;
            text = s.text;
        }
    EXPECT_EQ(told, 1u);
    EXPECT_EQ(text.rfind("32 private messages from 32 senders", 0), 0u) << text;
}
