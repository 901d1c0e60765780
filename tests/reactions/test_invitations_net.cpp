/*
 * Tests how the client handles IRC invitations over a live test network, where alice is logged in
 * and bob opens invite-only rooms and invites her. SetUp adds the other users, logs in and records
 * alice's client id, which later tests use to read what the client sent. Each test first joins a
 * room with `join` so that a conversation is in front, then calls `invite`. It then acts on the
 * client through the view's `url_clicked` signal or a typed `/join`, and checks the sent lines,
 * the view markup or the dialogs. The last test runs a recursing timer to count how many
 * invitation dialogs are open at once.
 */
#include "accounts/account.h"
#include "conversation/chat_cont.h"
#include "conversation/commands.h"
#include "conversation/invitations.h"
#include "dialogs/dialogs.h"
#include "irc/connection.h"
#include "live_net.h"
#include "qw_test.h"
#include "qwhtml/gtkqwhtml.h"
#include "runtime/app_state.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <functional>

using namespace std::chrono_literals;
using testnet::LineMatch;

namespace
{

// A logged-in client; "bob" runs invite-only rooms and invites alice to them.
class Invitations : public LiveNet
{
  protected:
    // The users are added before logging in, so bob already exists when the tests call `invite`.
    void SetUp() override
    {
        LiveNet::SetUp();
        // A fatal ASSERT inside the base SetUp only returns from that function, so this check
        // keeps the rest of setup from running on a network that never started.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(net_.add_user("syncbot"));
        ASSERT_TRUE(net_.add_user("bob"));
        // `login` yields 0 when no client connected, which the next line turns into a fatal
        // failure.
        id_ = login();
        ASSERT_NE(id_, 0);
        mark_registered();
    }

    // bob opens an invite-only room and invites alice to it.
    void invite(const std::string &room)
    {
        // The order matters: bob joins, makes the room invite-only, then invites, so alice can get
        // in only through the invitation.
        net_.user_join("bob", "#" + room);
        net_.user_mode("bob", "#" + room, "+i");
        net_.user_command("bob", "INVITE alice #" + room);
    }

    // The wait ends only once the room's chatter list is filled, meaning the server's name list
    // has arrived. On timeout the expectation fails and the last lookup is returned, which may be
    // null.
    ChatCont *join(const std::string &room)
    {
        send("JOIN #" + room);
        ChatCont *cont = nullptr;
        EXPECT_TRUE(pump_until([&] {
            cont = chat_cont_find(CHAT_CONT_ROOM, room);
            return cont && !cont->chatters.empty();
        }));
        return cont;
    }

    std::string markup(ChatCont *cont)
    {
        // The view returns a NULL-terminated string array; the loop also accepts a NULL array, and
        // `g_strfreev` releases the array together with its strings.
        char **lines = gtk_qwhtml_get_markup_lines(GTK_QWHTML(cont->output_view));
        std::string out;
        for (char **l = lines; l && *l; ++l)
            out += std::string(*l) + "\n";
        g_strfreev(lines);
        return out;
    }

    // A click on a link of the conversation's display, as the view reports it.
    void click_link(ChatCont *cont, const std::string &url)
    {
        g_signal_emit_by_name(cont->output_view, "url_clicked", url.c_str());
        // The 50 ms pump gives the signal handler's effects, such as a sent JOIN, time to reach
        // the network.
        pump_for(50);
    }

    void type(ChatCont *cont, const std::string &line)
    {
        // The line is parsed and run while ProtectLock is held, in the same way the other tests
        // guard their reads of connection state.
        ProtectLock protect;
        run_typed_command(cont, read_typed_line(line));
    }

    testnet::ClientId id_ = 0;
};

} // namespace

TEST_F(Invitations, TheConversationInFrontOffersAJoinLinkThatJoins)
{
    ChatCont *lobby = join("lobby");
    ASSERT_NE(lobby, nullptr);
    invite("garden");
    ASSERT_TRUE(shows(lobby, "bob invites you to #garden."));
    const std::string link = invitation_link("garden");
    EXPECT_NE(markup(lobby).find("<a href=\"" + link + "\">Join</a>"), std::string::npos)
        << markup(lobby);
    click_link(lobby, link);
    ASSERT_TRUE(sent(id_, LineMatch::equals("JOIN #garden")));
    // The room is invite-only: only the invitation let alice in.
    EXPECT_TRUE(pump_until([] { return chat_cont_find(CHAT_CONT_ROOM, "garden") != nullptr; }));
}

TEST_F(Invitations, ALinkToARoomNobodyInvitedToJoinsNothing)
{
    ChatCont *lobby = join("lobby");
    ASSERT_NE(lobby, nullptr);
    invite("garden");
    ASSERT_TRUE(shows(lobby, "bob invites you to #garden."));
    // The three links name an uninvited room, a comma list that would smuggle in a second room,
    // and an empty name. None of them may produce a JOIN.
    for (const char *room : {"secret", "garden,#other", ""}) {
        SCOPED_TRACE(room);
        click_link(lobby, invitation_link(room));
    }
    // Syncing first ensures every line the clicks could have caused has reached the network before
    // the lines are read.
    sync("after the clicks");
    for (const std::string &l : net_.lines(id_))
        EXPECT_NE(l.rfind("JOIN #secret", 0) == 0 || l.rfind("JOIN #garden,", 0) == 0 ||
                      l == "JOIN #",
                  true)
            << l;
}

TEST_F(Invitations, JoinAloneJoinsTheLatestInvitation)
{
    ChatCont *lobby = join("lobby");
    ASSERT_NE(lobby, nullptr);
    // Before any invitation it only explains itself.
    type(lobby, "/join");
    ASSERT_TRUE(shows(lobby, "Usage: /join #room [key]"));
    invite("garden");
    invite("orchard");
    ASSERT_TRUE(shows(lobby, "bob invites you to #orchard."));
    type(lobby, "/join");
    ASSERT_TRUE(sent(id_, LineMatch::equals("JOIN #orchard")));
    EXPECT_EQ(count_lines(id_, "JOIN #garden"), 0u);
}

TEST_F(Invitations, AnInvitationFromAnIgnoredUserIsDropped)
{
    ChatCont *lobby = join("lobby");
    ASSERT_NE(lobby, nullptr);
    {
        ProtectLock protect;
        // `std::nullopt` is passed as the ignore's last argument, and the ProtectLock is held
        // while the account is changed.
        account_add_ignore(*connection()->account, "bob", std::nullopt);
    }
    invite("garden");
    sync("after the invitation");
    EXPECT_EQ(view_text(lobby->output_view).find("invites you"), std::string::npos);
    ProtectLock protect;
    EXPECT_FALSE(latest_invitation(connection()).has_value());
}

TEST_F(Invitations, WithNoConversationABoundedDialogAsksAndItsJoinJoins)
{
    // No conversation is open: the invitation asks in a dialog of its own.
    DialogRecorder dialogs({{"Invitation", 1}});
    invite("garden");
    ASSERT_TRUE(dialogs.wait_for("Invitation"));
    EXPECT_NE(dialogs.seen().back().text.find("bob invites you to #garden."), std::string::npos)
        << dialogs.seen().back().text;
    ASSERT_TRUE(sent(id_, LineMatch::equals("JOIN #garden")));
}

TEST_F(Invitations, AStreamOfInvitationsNeverStacksDialogs)
{
    // Left open, each dialog would wait inside the previous one's loop: a tick that runs in
    // those loops too notes how many wait once every invitation has been handled, then
    // answers them.
    size_t most_open = 0;
    bool done = false;
    // The tick records the largest number of open dialogs seen. Once the latest invitation is
    // room7, the last of the eight, and no events are queued, it closes every open dialog.
    auto tick = std::function<bool()>([&] {
        most_open = std::max(most_open, app_state.open_dialogs.size());
        bool all_handled = false;
        {
            ProtectLock protect;
            // With `value_or("")`, a missing invitation simply compares unequal instead of
            // throwing.
            all_handled = connection() && latest_invitation(connection()).value_or("") == "room7";
        }
        if (!all_handled || !app_state.event_queue.empty())
            return true;
        done = true;
        for (DialogEntry *d : app_state.open_dialogs)
            if (!d->closed)
                gtk_dialog_response(GTK_DIALOG(d->dialog), GTK_RESPONSE_CLOSE);
        // Returning true keeps the source alive until the test destroys it.
        return true;
    });
    GSource *source = g_timeout_source_new(20);
    // Recursion is allowed so the tick also runs inside the nested main loops of the waiting
    // dialogs.
    g_source_set_can_recurse(source, TRUE);
    // The lambda captures nothing, so it converts to a plain callback; it calls `tick` through the
    // pointer passed as user data.
    g_source_set_callback(
        source, [](gpointer f) -> gboolean { return (*static_cast<decltype(tick) *>(f))(); }, &tick,
        nullptr);
    g_source_attach(source, nullptr);
    for (int i = 0; i < 8; ++i)
        invite("room" + std::to_string(i));
    const bool ended = pump_until([&] { return done && app_state.open_dialogs.empty(); }, 30000);
    // The source is destroyed before `tick` goes out of scope, so the callback can never reach a
    // dead object.
    g_source_destroy(source);
    g_source_unref(source);
    EXPECT_TRUE(ended);
    // Eight invitations, and never more dialogs waiting than any server event may open.
    EXPECT_EQ(most_open, static_cast<size_t>(EVENT_DIALOGS_MAX));
    EXPECT_EQ(count_lines(id_, "JOIN #room0"), 0u) << "closing is no answer";
}
