/*
 * Drives a live test network through room mode changes and checks how the client shows and records
 * them. The Modes fixture logs alice in and creates a dialog recorder. join_owned builds a room
 * that boss enters first, then the scripted members, then alice through a raw JOIN. Tests send
 * MODE lines either as scripted users or as raw lines straight to alice's client id. The helpers
 * read back nick list order and icons from the GTK models, the recorded settings, output line
 * counts and whether the topic entry is editable. A test that expects dialogs must set
 * expect_dialogs_, or TearDown reports each recorded dialog as a failure.
 */
#include "conversation/chat_cont.h"
#include "conversation/nick_list.h"
#include "irc/connection.h"
#include "live_net.h"
#include "qw_test.h"
#include "runtime/app_state.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <vector>

namespace
{

// Body of the dialog raised when a mode line runs out of parameters. The missing-parameter test
// looks for it as a substring of the recorded dialog text.
const char INVALID_TEXT[] = "Error, the server sent invalid chat setting information.\r\nPlease "
                            "contact an administrator and alert them of the issue. Thankyou.";

// A logged-in user "alice" whose events are let through, in rooms run by scripted users.
class Modes : public LiveNet
{
  protected:
    void SetUp() override
    {
        LiveNet::SetUp();
        // A fatal failure in the base setup leaves no network to add users to, so the rest is
        // skipped rather than piling up further failures.
        if (HasFatalFailure())
            return;
        // syncbot is the sync partner; its private conversation is one of the two conversations
        // counted in ModesOfRoomsNotOpenAndOfUsersChangeNothing.
        ASSERT_TRUE(net_.add_user("syncbot"));
        id_ = login();
        // login returns alice's client id on the test network, and 0 means the login did not
        // complete.
        ASSERT_NE(id_, 0);
        mark_registered();
        // TearDown checks whatever this recorder saw, so only dialogs raised from here on are
        // counted.
        dialogs_ = std::make_unique<DialogRecorder>();
    }

    // A dialog nobody expected would otherwise wait for an answer for ever.
    void TearDown() override
    {
        // This runs before the base teardown, while the app is still alive. dialogs_ is null if
        // SetUp stopped early, and tests that set expect_dialogs_ skip the check.
        if (dialogs_ && !expect_dialogs_)
            for (const DialogRecorder::Seen &d : dialogs_->seen())
                ADD_FAILURE() << "unexpected dialog: " << d.title << "\n" << d.text;
        LiveNet::TearDown();
    }

    // The room #name, owned by "boss" (the first in it), joined by the user after the
    // scripted members; returns once the names list is in.
    ChatCont *join_owned(const std::string &name, const std::vector<std::string> &members)
    {
        // These are EXPECT rather than ASSERT because gtest's ASSERT cannot be used in a function
        // that returns a value. After a failure the pump below times out and the result may be
        // null, which every caller asserts on.
        EXPECT_TRUE(net_.add_user("boss"));
        net_.user_join("boss", "#" + name);
        for (const std::string &m : members) {
            EXPECT_TRUE(net_.add_user(m));
            net_.user_join(m, "#" + name);
        }
        {
            // Writes to the connection go under ProtectLock here, as they do everywhere else in
            // these tests.
            ProtectLock protect;
            irc_send_line(connection(), "JOIN #" + name);
        }
        ChatCont *cont = nullptr;
        // The chatter count covers boss, the members and alice, hence members.size() + 2; for
        // {bob, carl, dave} it waits for 5. On timeout cont may be null or only partly filled, and
        // it is returned as it is.
        EXPECT_TRUE(pump_until([&] {
            cont = chat_cont_find(CHAT_CONT_ROOM, name);
            return cont && cont->chatters.size() == members.size() + 2;
        }));
        return cont;
    }

    // The nick list as shown: names top to bottom.
    std::vector<std::string> shown_order(ChatCont *cont)
    {
        std::vector<std::string> out;
        // Reads the sorted model the widget displays, so the order follows the list's rank
        // sorting.
        GtkTreeModel *model = cont->nick_sorted;
        GtkTreeIter it;
        for (gboolean ok = gtk_tree_model_get_iter_first(model, &it); ok;
             ok = gtk_tree_model_iter_next(model, &it)) {
            gchar *name = nullptr;
            // Column 1 holds the nick as a new copy, which is freed below. A null name is kept as
            // an empty string so that positions still line up.
            gtk_tree_model_get(model, &it, 1, &name, -1);
            out.push_back(name ? name : "");
            g_free(name);
        }
        return out;
    }

    // The icon in the nick list row of nick.
    GdkPixbuf *icon_of(ChatCont *cont, const std::string &nick)
    {
        GtkTreeModel *model = GTK_TREE_MODEL(cont->nick_store);
        GtkTreeIter it;
        for (gboolean ok = gtk_tree_model_get_iter_first(model, &it); ok;
             ok = gtk_tree_model_iter_next(model, &it)) {
            gchar *name = nullptr;
            GdkPixbuf *icon = nullptr;
            // Column 0 is the icon and column 1 the nick. Both come back with a reference or a
            // copy that this loop must release.
            gtk_tree_model_get(model, &it, 0, &icon, 1, &name, -1);
            const bool same = name && nick == name;
            g_free(name);
            if (icon)
                g_object_unref(icon); // the shared icon lives on in the rank table
            // The icon is returned after its unref, so the caller only compares the pointer. This
            // loop walks the store in store order, not display order.
            if (same)
                return icon;
        }
        // A nick with no row gives nullptr.
        return nullptr;
    }

    // Maps each recorded setting letter to its parameter, or to nullopt for letters without one.
    // If a letter were recorded twice, the later entry would win. std::map keeps the letters in
    // char order, so uppercase letters come before lowercase ones.
    std::map<char, std::optional<std::string>> settings(ChatCont *cont)
    {
        std::map<char, std::optional<std::string>> out;
        for (const RoomSetting &s : cont->settings)
            out[s.letter] = s.param;
        return out;
    }

    // Counts occurrences, overlapping ones included, because each search restarts one past the
    // previous hit. Tests compare the count before and after a step, so an identical earlier line
    // cannot satisfy the check.
    size_t count_of(ChatCont *cont, const std::string &text)
    {
        const std::string all = view_text(cont->output_view);
        size_t n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    }

    bool topic_editable(ChatCont *cont)
    {
        // Reports the editable flag the client set on alice's topic entry.
        return gtk_editable_get_editable(GTK_EDITABLE(cont->topic_entry));
    }

    // alice's client id on the test network, used to send raw lines straight to her client.
    testnet::ClientId id_ = 0;
    std::unique_ptr<DialogRecorder> dialogs_;
    // Set by tests that expect error dialogs, so that TearDown does not fail them.
    bool expect_dialogs_ = false;
};

} // namespace

TEST_F(Modes, RanksGivenAndTakenReorderTheNickListAndChangeIcons)
{
    ChatCont *cont = join_owned("lobby", {"bob", "carl", "dave"});
    ASSERT_NE(cont, nullptr);
    // Before any rank is given, only boss leads; the rest, alice included, follow in nick order.
    ASSERT_EQ(shown_order(cont),
              (std::vector<std::string>{"boss", "alice", "bob", "carl", "dave"}));

    // Two letters in one string take their parameters in order: +o takes dave and +v takes carl.
    net_.user_mode("boss", "#lobby", "+ov dave carl");
    ASSERT_TRUE(shows(cont, "-- Setting: boss gave dave Operator status"));
    ASSERT_TRUE(shows(cont, "-- Setting: boss gave carl Citizen status"));
    EXPECT_TRUE(get_ircr_of_nick_chat_cont(cont, "dave")->operator_);
    EXPECT_TRUE(get_ircr_of_nick_chat_cont(cont, "carl")->citizen);
    // Operator sorts above Citizen, and Citizen above plain users. Plain users stay in nick order,
    // so alice remains above bob.
    EXPECT_EQ(shown_order(cont),
              (std::vector<std::string>{"boss", "dave", "carl", "alice", "bob"}));
    // Chatters with a single rank flag set let rank_icon name the icon that each rank should give.
    Chatter op, citizen;
    op.operator_ = 1;
    citizen.citizen = 1;
    EXPECT_EQ(icon_of(cont, "dave"), rank_icon(op));
    EXPECT_EQ(icon_of(cont, "carl"), rank_icon(citizen));
    EXPECT_EQ(icon_of(cont, "bob"), rank_icon(Chatter{}));
    // If every rank shared one icon, the equality checks above would pass no matter what the
    // client did.
    EXPECT_NE(rank_icon(op), rank_icon(Chatter{}));

    // Both letters take bob, who then holds both ranks and sorts above boss.
    net_.user_mode("boss", "#lobby", "+aq bob bob");
    ASSERT_TRUE(shows(cont, "-- Setting: boss gave bob Chat-owner status"));
    EXPECT_TRUE(shows(cont, "-- Setting: boss gave bob Great-operator status"));
    EXPECT_EQ(shown_order(cont),
              (std::vector<std::string>{"bob", "boss", "dave", "carl", "alice"}));

    // One string both removes dave's Operator rank and gives him Half-operator. His icon must then
    // follow the rank he still holds.
    net_.user_mode("boss", "#lobby", "-o+h dave dave");
    ASSERT_TRUE(shows(cont, "-- Setting: boss gave dave Half-operator status"));
    EXPECT_TRUE(shows(cont, "-- Setting: boss removed Operator status from dave"));
    const Chatter *dave = get_ircr_of_nick_chat_cont(cont, "dave");
    EXPECT_FALSE(dave->operator_);
    EXPECT_TRUE(dave->half_operator);
    EXPECT_EQ(icon_of(cont, "dave"), rank_icon(*dave));

    // -qav takes bob, bob and carl in that order. bob loses both high ranks and falls back into
    // nick order among the plain users.
    net_.user_mode("boss", "#lobby", "-qav bob bob carl");
    ASSERT_TRUE(shows(cont, "-- Setting: boss removed Citizen status from carl"));
    EXPECT_TRUE(shows(cont, "-- Setting: boss removed Chat-owner status from bob"));
    EXPECT_TRUE(shows(cont, "-- Setting: boss removed Great-operator status from bob"));
    EXPECT_EQ(shown_order(cont),
              (std::vector<std::string>{"boss", "dave", "alice", "bob", "carl"}));
    EXPECT_EQ(icon_of(cont, "carl"), rank_icon(Chatter{}));
}

TEST_F(Modes, TopicEntryFollowsTheUsersOwnRank)
{
    ChatCont *cont = join_owned("lobby", {"bob"});
    ASSERT_NE(cont, nullptr);
    // alice starts with no rank, so the entry is locked.
    ASSERT_FALSE(topic_editable(cont));
    // Each step is one mode change sent by boss, the line it must add, and the editable state that
    // must follow. +v alone leaves the entry locked, while Half-operator and above unlock it.
    struct Step {
        const char *modes;
        const char *shown;
        bool editable;
    } steps[] = {
        {"+o bob", "boss gave bob Operator status", false},
        {"+v alice", "boss gave alice Citizen status", false},
        {"+h alice", "boss gave alice Half-operator status", true},
        {"-v alice", "boss removed Citizen status from alice", true},
        {"+o alice", "boss gave alice Operator status", true},
        // Losing one rank locks the entry although another one is still held.
        {"-o alice", "boss removed Operator status from alice", false},
        {"+a alice", "boss gave alice Great-operator status", true},
        {"-a alice", "boss removed Great-operator status from alice", false},
        {"+q alice", "boss gave alice Chat-owner status", true},
        {"-q alice", "boss removed Chat-owner status from alice", false},
    };
    int n = 0;
    for (const Step &s : steps) {
        // Counting rather than searching makes each step require a new line, not one that is
        // already in the output.
        const size_t before = count_of(cont, s.shown);
        net_.user_mode("boss", "#lobby", s.modes);
        // The numbered label identifies the step if the sync fails.
        sync("step " + std::to_string(++n));
        EXPECT_EQ(count_of(cont, s.shown), before + 1) << s.modes;
        EXPECT_EQ(topic_editable(cont), s.editable) << s.modes;
    }
}

TEST_F(Modes, ServicesAndServersAreShownAsTheServer)
{
    ChatCont *cont = join_owned("lobby", {"bob"});
    ASSERT_NE(cont, nullptr);
    // The change comes from the server itself, by name, and must be credited to "The server"
    // rather than to a nick.
    net_.server_mode("#lobby", "+v bob");
    EXPECT_TRUE(shows(cont, "-- Setting: The server gave bob Citizen status"));
    // A raw line with a server-name prefix, sent straight to alice's client.
    net_.send_line(id_, ":irc.quillwave.test MODE #lobby -v bob");
    EXPECT_TRUE(shows(cont, "-- Setting: The server removed Citizen status from bob"));
    // A services nick with a user-style prefix is shown as the server too.
    net_.send_line(id_, ":chanserv!s@services MODE #lobby +m");
    EXPECT_TRUE(shows(cont, "-- Setting: The server set chatroom mute (meaning: those only "
                            "Citizen or higher may speak)"));
    // The -v from the server-prefixed line took effect, so bob's citizen flag is off again.
    EXPECT_FALSE(get_ircr_of_nick_chat_cont(cont, "bob")->citizen);
}

TEST_F(Modes, SettingsAreShownAndRecorded)
{
    ChatCont *cont = join_owned("lobby", {"bob"});
    ASSERT_NE(cont, nullptr);
    // Builds "letter" or "letter=param" for each setting, joined by spaces in map order, so
    // uppercase letters come first. For example, after +L the string reads "L=spill i k=secret
    // l=5".
    auto recorded = [&] {
        std::string out;
        for (const auto &[letter, param] : settings(cont))
            out += std::string(out.empty() ? "" : " ") + letter + (param ? "=" + *param : "");
        return out;
    };
    // Each step holds a mode string sent by boss, the setting lines it must show (each checked
    // with the "-- Setting: " prefix) and the whole recorded string afterwards. The alternate room
    // is recorded and shown without its '#', so "+L #spill" gives L=spill.
    struct Step {
        const char *modes;
        std::vector<std::string> shown;
        const char *settings;
    } steps[] = {
        {"+ik secret",
         {"boss set chatroom to be invite only", "boss set chatroom password to be: secret"},
         "i k=secret"},
        {"+l 5", {"boss set chatroom user limit to: 5"}, "i k=secret l=5"},
        {"+L #spill", {"boss set alternate chatroom to: spill"}, "L=spill i k=secret l=5"},
        {"+mpsuGKNV",
         {"boss set chatroom mute (meaning: those only Citizen or higher may speak)",
          "boss set chatroom to private (meaning: hidden from chat list and only Operators are "
          "visible in the name list)",
          "boss set chatroom to secret (hidden from chatroom list)",
          "boss Auditorium mode (meaning: those less than Half-operator are hidden)",
          "boss enabled censoring", "boss disabled knocking",
          "boss disabled nick changing for those currently in this chat", "boss disabled inviting"},
         "G K L=spill N V i k=secret l=5 m p s u"},
        // Letters without a line record nothing.
        {"+nc", {}, "G K L=spill N V i k=secret l=5 m p s u"},
        // The limit goes without a parameter; the ban after the password takes its mask,
        // so the rank after them takes bob.
        {"-l", {"boss removed chatroom user limit"}, "G K L=spill N V i k=secret m p s u"},
        {"-k+bo secret *!*@spam.example bob",
         {"boss removed chatroom password", "boss gave bob Operator status"},
         "G K L=spill N V i m p s u"},
        {"-LmpsuGKNVi",
         {"boss removed alternate chatroom setting",
          "boss removed chatroom mute (meaning: normal-chatters may now speak again)",
          "boss removed private setting", "boss removed secret setting",
          "boss removed Auditorium mode (meaning: those less than Half-operator are now visible "
          "again)",
          "boss disabled censoring", "boss re-enabled knocking", "boss re-enabled nick changing",
          "boss re-enabled inviting", "boss removed invite only setting"},
         ""},
    };
    for (const Step &s : steps) {
        net_.user_mode("boss", "#lobby", s.modes);
        for (const std::string &line : s.shown)
            EXPECT_TRUE(shows(cont, "-- Setting: " + line)) << s.modes;
        // The check waits for sync because a step such as +nc shows no line that shows() could
        // wait on.
        sync(std::string("after ") + s.modes);
        EXPECT_EQ(recorded(), s.settings) << s.modes;
    }
    // bob keeps the Operator rank from the -k+bo step, since the last step removed no ranks.
    EXPECT_TRUE(get_ircr_of_nick_chat_cont(cont, "bob")->operator_);
    // Bans produce no setting line, so the mask never reaches the output.
    EXPECT_EQ(view_text(cont->output_view).find("spam.example"), std::string::npos);
}

TEST_F(Modes, TheModeReplyAfterJoiningRecordsTheSettings)
{
    // The settings are in place before alice joins, so she learns them only from the mode reply
    // that follows her join. The +k means she must join with the key "pw".
    ASSERT_TRUE(net_.add_user("boss"));
    net_.user_join("boss", "#lobby");
    net_.user_mode("boss", "#lobby", "+msGntl 9");
    net_.user_mode("boss", "#lobby", "+kL pw #spill");
    {
        ProtectLock protect;
        irc_send_line(connection(), "JOIN #lobby pw");
    }
    ChatCont *cont = nullptr;
    ASSERT_TRUE(pump_until([&] {
        cont = chat_cont_find(CHAT_CONT_ROOM, "lobby");
        // Eight letters are set, m s G n t l k L, but n and t record nothing, which leaves 6.
        return cont && cont->settings.size() == 6;
    })) << (cont ? cont->settings.size() : 0);
    const std::map<char, std::optional<std::string>> expected = {
        {'G', std::nullopt}, {'L', "spill"},      {'k', "pw"},
        {'l', "9"},          {'m', std::nullopt}, {'s', std::nullopt},
    };
    EXPECT_EQ(settings(cont), expected);
    // The reply is recorded silently.
    EXPECT_EQ(view_text(cont->output_view).find("-- Setting:"), std::string::npos);

    // Standard servers' forms: the parameters added to what is known, the last one or the
    // whole mode string in the trailing form; ranks come with the names, not from here.
    gtk_widget_set_sensitive(cont->manage_button, FALSE);
    // In this reply k takes "other", l takes 12 and v takes the trailing "boss". The key and the
    // limit replace the earlier ones, and the v gives boss no rank.
    net_.send_line(id_, ":irc.quillwave.test 324 alice #lobby +klv other 12 :boss");
    // A trailing form with no parameters adds i and keeps everything already known.
    net_.send_line(id_, ":irc.quillwave.test 324 alice #lobby :+i");
    sync("after replies");
    const std::map<char, std::optional<std::string>> merged = {
        {'G', std::nullopt}, {'L', "spill"},      {'k', "other"},      {'l', "12"},
        {'m', std::nullopt}, {'s', std::nullopt}, {'i', std::nullopt},
    };
    EXPECT_EQ(settings(cont), merged);
    EXPECT_TRUE(gtk_widget_get_sensitive(cont->manage_button));
    EXPECT_FALSE(get_ircr_of_nick_chat_cont(cont, "boss")->citizen);
}

TEST_F(Modes, StandardServersTrailingParametersGiveRanks)
{
    ChatCont *cont = join_owned("lobby", {"bob", "carl", "dave"});
    ASSERT_NE(cont, nullptr);
    // The trailing ":alice" must be taken as +h's parameter, and never shown with its colon.
    net_.send_line(id_, ":op!u@h MODE #lobby +h :alice");
    ASSERT_TRUE(shows(cont, "-- Setting: op gave alice Half-operator status"));
    EXPECT_TRUE(get_ircr_of_nick_chat_cont(cont, "alice")->half_operator);
    EXPECT_TRUE(topic_editable(cont));
    EXPECT_EQ(view_text(cont->output_view).find(":alice"), std::string::npos);

    // In the first case +qaohv hands out bob, bob, carl, carl and the trailing dave in order.
    // last_shown is the line for the final letter, and flag points to the Chatter field that must
    // equal on afterwards.
    struct Case {
        const char *line;
        const char *last_shown;
        const char *nick;
        int Chatter::*flag;
        bool on;
    } cases[] = {
        // InspIRCd
        {":op!u@h MODE #lobby +qaohv bob bob carl carl :dave", "op gave dave Citizen status",
         "dave", &Chatter::citizen, true},
        {":ChanServ!services@services.quillwave.test MODE #lobby +o :bob",
         "The server gave bob Operator status", "bob", &Chatter::operator_, true},
        {":op!u@h MODE #lobby :-q bob", "op removed Chat-owner status from bob", "bob",
         &Chatter::chat_owner, false},
        // ngircd
        {":op!u@h MODE #lobby +vho dave dave dave", "op gave dave Operator status", "dave",
         &Chatter::operator_, true},
    };
    for (const Case &c : cases) {
        net_.send_line(id_, c.line);
        // Waits for the line of the last letter before reading the flag.
        ASSERT_TRUE(shows(cont, "-- Setting: " + std::string(c.last_shown))) << c.line;
        EXPECT_EQ(get_ircr_of_nick_chat_cont(cont, c.nick)->*c.flag, c.on) << c.line;
    }
    // These check the earlier letters of the same lines. bob kept Great-operator after losing
    // Chat-owner, carl got both Operator and Half-operator, and dave got Half-operator from the
    // first case and from the +vho line.
    EXPECT_TRUE(get_ircr_of_nick_chat_cont(cont, "bob")->great_operator);
    EXPECT_TRUE(get_ircr_of_nick_chat_cont(cont, "carl")->operator_);
    EXPECT_TRUE(get_ircr_of_nick_chat_cont(cont, "carl")->half_operator);
    EXPECT_TRUE(get_ircr_of_nick_chat_cont(cont, "dave")->half_operator);

    // Half-operator is alice's only rank, so losing it locks the topic again.
    net_.send_line(id_, ":op!u@h MODE #lobby -h :alice");
    ASSERT_TRUE(shows(cont, "-- Setting: op removed Half-operator status from alice"));
    EXPECT_FALSE(topic_editable(cont));
}

TEST_F(Modes, AMissingParameterIsReportedOnceAndEarlierChangesStay)
{
    // This test expects dialogs, so TearDown's check for unexpected dialogs is turned off.
    expect_dialogs_ = true;
    ChatCont *cont = join_owned("lobby", {"bob", "carl"});
    ASSERT_NE(cont, nullptr);
    // +ovh needs three parameters but gets one. +o takes bob, then +v finds nothing, so no Citizen
    // line appears.
    net_.send_line(id_, ":boss!u@h MODE #lobby +ovh bob");
    ASSERT_TRUE(dialogs_->wait_for("(Error) Invalid protocol"));
    EXPECT_TRUE(get_ircr_of_nick_chat_cont(cont, "bob")->operator_);
    EXPECT_TRUE(shows(cont, "-- Setting: boss gave bob Operator status"));
    EXPECT_EQ(view_text(cont->output_view).find("Citizen status"), std::string::npos);
    EXPECT_NE(dialogs_->seen().back().text.find(INVALID_TEXT), std::string::npos)
        << dialogs_->seen().back().text;

    // In a 324 reply, +imk has no key for k. i and m are recorded before the error, and a second
    // dialog follows.
    net_.send_line(id_, ":irc.quillwave.test 324 alice #lobby +imk");
    ASSERT_TRUE(pump_until([&] { return dialogs_->seen().size() == 2; }));
    EXPECT_EQ(dialogs_->seen().back().title, "(Error) Invalid protocol");
    EXPECT_EQ(settings(cont).count('i'), 1u);
    EXPECT_EQ(settings(cont).count('m'), 1u);
    EXPECT_EQ(settings(cont).count('k'), 0u);
    sync("after the dialogs");
    // After the sync no third dialog has appeared, so each bad line raised exactly one.
    EXPECT_EQ(dialogs_->seen().size(), 2u);
}

TEST_F(Modes, ModesOfRoomsNotOpenAndOfUsersChangeNothing)
{
    ChatCont *cont = join_owned("lobby", {"bob"});
    ASSERT_NE(cont, nullptr);
    sync("before");
    const std::string before = view_text(cont->output_view);
    const size_t settings_before = cont->settings.size();
    // The lines cover a room alice is not in (one without its parameter), a user mode on alice,
    // and mode replies for the unknown room, one with k lacking its key. None may change the open
    // room, raise a dialog or open a conversation.
    for (const char *line :
         {":boss!u@h MODE #elsewhere +o bob", ":boss!u@h MODE #elsewhere +o",
          ":alice MODE alice :+i", ":irc.quillwave.test 324 alice #elsewhere +ik",
          ":irc.quillwave.test 324 alice #elsewhere +i"})
        net_.send_line(id_, line);
    sync("after");
    EXPECT_EQ(view_text(cont->output_view), before);
    EXPECT_EQ(cont->settings.size(), settings_before);
    EXPECT_TRUE(dialogs_->seen().empty());
    EXPECT_EQ(app_state.conversations.size(), 2u); // the room and the sync partner
    EXPECT_FALSE(get_ircr_of_nick_chat_cont(cont, "bob")->operator_);
}

TEST_F(Modes, TheUsersOwnModesStayOutOfARoomOfTheSameName)
{
    // The room is named after alice's own nick, so a user mode line aimed at "alice" could be
    // mistaken for this room's.
    ChatCont *cont = join_owned("alice", {});
    ASSERT_NE(cont, nullptr);
    sync("before");
    const std::string before = view_text(cont->output_view);
    net_.send_line(id_, ":alice MODE alice :+i");
    // The second form uses no trailing colon. Its -Z is not a room letter and must not raise a
    // dialog either.
    net_.send_line(id_, ":alice MODE alice -Z");
    sync("after");
    EXPECT_EQ(view_text(cont->output_view), before);
    EXPECT_TRUE(cont->settings.empty());
    EXPECT_TRUE(dialogs_->seen().empty());
}
