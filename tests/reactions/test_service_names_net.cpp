// Services and protocol words are recognised whatever their letter case, as IRC
// compares nicknames; short removal quits show nothing false.
#include "accounts/account.h"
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

class ServiceNames : public LoggedInNet
{
};

} // namespace

TEST_F(ServiceNames, ServicesAreKnownInAnyLetterCase)
{
    DialogRecorder dialogs;
    struct Case {
        const char *sender;
        const char *text;
    } cases[] = {
        {"nickserv", "please choose a different nick."},
        {"NICKSERV", "Password accepted - you are now recognized."},
        {"chanserv", "Access list for #lobby:"},
        {"CHANSERV", "End of access list."},
        {"quillwave", "Maintenance at noon"},
    };
    for (const Case &c : cases)
        net_.send_line(id_, std::string(":") + c.sender +
                                "!services@quillwave.test NOTICE alice :" + c.text);
    sync("after the services");
    // NickServ's dialogue went on: the password was given and accepted.
    EXPECT_TRUE(sent(id_, LineMatch::equals("NS IDENTIFY secret")));
    EXPECT_TRUE(sent(id_, LineMatch::equals("NS SET EMAIL alice@example.org")));
    // The network's announcement is a system message, not somebody's private message.
    EXPECT_TRUE(dialogs.wait_for("System message"));
    for (const Case &c : cases)
        EXPECT_EQ(chat_cont_find(CHAT_CONT_PRIVATE, c.sender), nullptr) << c.sender;
}

TEST_F(ServiceNames, AShortRemovalQuitShowsNoFalseRemoval)
{
    ASSERT_TRUE(net_.add_user("bob"));
    ASSERT_TRUE(net_.add_user("carol"));
    send("JOIN #lobby");
    ChatCont *cont = nullptr;
    ASSERT_TRUE(pump_until([&] { return (cont = chat_cont_find(CHAT_CONT_ROOM, "lobby")); }));
    net_.user_join("bob", "#lobby");
    net_.user_join("carol", "#lobby");
    ASSERT_TRUE(shows(cont, "-- Joined: carol"));
    // As other servers relay a quit message, without the test network's "Quit:".
    net_.send_line(id_, ":bob!b@quillwave.test QUIT :[Leaving]");
    net_.send_line(id_, ":carol!c@quillwave.test QUIT :Killed");
    sync("after the quits");
    pump_for(200);
    const std::string shown = view_text(cont->output_view);
    EXPECT_EQ(shown.find("removed"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Administrator"), std::string::npos) << shown;
    // They are gone from the room all the same.
    EXPECT_EQ(get_ircr_of_nick_chat_cont(cont, "bob"), nullptr);
    EXPECT_EQ(get_ircr_of_nick_chat_cont(cont, "carol"), nullptr);
}
