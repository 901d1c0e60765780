/*
 * Drives the buddy list's fixed menu dialogs against a live test network and checks which lines
 * the client sends. Choosing a menu item blocks in the dialog's wait, so each test first arms a
 * handler with answer or when_window. After acting, a test sends a PING marker and waits for it,
 * so every line the dialog sent has arrived before net_.lines(id_) is read. The tests cover the
 * lookup and raw-command prompts, the Edit account dialog filled from the NickServ INFO reply, its
 * refusals, connection drops while a dialog is open, and the fixed Help texts. Connection fields
 * are always touched under ProtectLock.
 */
#include "accounts/account.h"
#include "buddylist/buddy_list.h"
#include "irc/connection.h"
#include "live_net.h"
#include "menus.h"
#include "menus/fixed_dialogs.h"
#include "qw_config.h"
#include "qw_test.h"
#include "runtime/app_state.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

using namespace std::chrono_literals;
using testnet::LineMatch;

namespace
{

// alice logged in and identified with the network's NickServ, which already knows her.
class FixedDialogs : public LiveNet
{
  protected:
    // Registers the nick with a password and address, logs in, and waits until the client has seen
    // the password accepted.
    void SetUp() override
    {
        LiveNet::SetUp();
        // A fatal failure in the base set-up leaves no network to use, so nothing further is
        // tried.
        if (HasFatalFailure())
            return;
        net_.register_nick("alice", "secret", "alice@example.org");
        id_ = login_completely();
        ASSERT_NE(id_, 0);
        // Sent once NickServ accepted the password.
        ASSERT_TRUE(sent(id_, LineMatch::equals("NS SET EMAIL alice@example.org")));
        ASSERT_TRUE(pump_until([&] {
            // Connection fields are read only while holding the global lock, as every test here
            // does.
            ProtectLock protect;
            return connection()->identified != 0;
        }));
    }

    GtkWidget *bl_window() { return connection()->buddy_list->window; }

    // Chooses an item of the buddy list's menus.
    void choose(const std::string &menu, const std::string &label)
    {
        // Fails the test if the item is missing or greyed out. Activating it may block until the
        // dialog it opens is answered.
        GtkWidget *item = menu_item(bl_window(), menu, label);
        ASSERT_NE(item, nullptr) << menu << " / " << label;
        ASSERT_TRUE(gtk_widget_is_sensitive(item)) << label;
        activate(item);
    }

    // Answers the dialog titled title once it shows: types text into its entries (in
    // order) and gives the response.
    static void answer(const std::string &title, std::vector<std::string> texts, int response,
                       std::string *first_entry_was = nullptr)
    {
        // Registered before the dialog exists; the handler fires once a window with that title
        // shows.
        when_window(title, [texts, response, first_entry_was](GtkWidget *d) {
            std::vector<GtkWidget *> entries;
            find_widget(d, [&](GtkWidget *w) {
                if (GTK_IS_ENTRY(w))
                    entries.push_back(w);
                return false;
            });
            // The first entry's text is recorded before any typing, so it shows what the dialog
            // was filled with.
            if (first_entry_was && !entries.empty())
                *first_entry_was = gtk_entry_get_text(GTK_ENTRY(entries[0]));
            // Pairs texts with entries in visiting order; surplus texts are ignored and entries
            // beyond them keep their contents.
            for (size_t i = 0; i < texts.size() && i < entries.size(); ++i)
                gtk_entry_set_text(GTK_ENTRY(entries[i]), texts[i].c_str());
            gtk_dialog_response(GTK_DIALOG(d), response);
        });
    }

    // Lines sent from now on that start with prefix.
    size_t count_prefix(const std::string &prefix)
    {
        size_t n = 0;
        for (const std::string &l : net_.lines(id_))
            n += l.rfind(prefix, 0) == 0;
        return n;
    }

    void drop_while_open(const char *menu, const char *label, const char *title);

    // Zero until SetUp logs in; SetUp asserts it is non-zero afterwards.
    testnet::ClientId id_ = 0;
};

} // namespace

TEST_F(FixedDialogs, PromptsSendTheirLineOnOkOnly)
{
    struct Case {
        const char *menu, *item, *title, *typed;
        int response;
        const char *expected; // nullptr: nothing is sent
    };
    const Case cases[] = {
        {"Edit/Tools", "Lookup user", "Lookup user", "bob", GTK_RESPONSE_OK, "WHOIS bob"},
        {"Edit/Tools", "Lookup user", "Lookup user", "carol", GTK_RESPONSE_CANCEL, nullptr},
        // The raw line goes out exactly as typed.
        {"Misc", "Send RAW Command", "Raw command", "PRIVMSG bob :hi  there :)", GTK_RESPONSE_OK,
         "PRIVMSG bob :hi  there :)"},
        {"Misc", "Send RAW Command", "Raw command", "JOIN #never", GTK_RESPONSE_CANCEL, nullptr},
        {"Misc", "Send RAW Command", "Raw command", "JOIN #closed", GTK_RESPONSE_DELETE_EVENT,
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.title) + " " + c.typed);
        // Number of lines seen before the menu item is chosen; the marker and the slice below are
        // keyed to it.
        const size_t before = net_.line_count(id_);
        answer(c.title, {c.typed}, c.response);
        choose(c.menu, c.item);
        // A marker line behind the answer: everything the dialog sent is there before it.
        send("PING :marker-" + std::to_string(before));
        ASSERT_TRUE(sent(id_, LineMatch::equals("PING :marker-" + std::to_string(before))));
        const std::vector<std::string> lines = net_.lines(id_);
        std::vector<std::string> new_lines(lines.begin() + long(before), lines.end() - 1);
        if (c.expected)
            EXPECT_EQ(new_lines, std::vector<std::string>{c.expected});
        else
            EXPECT_TRUE(new_lines.empty()) << ::testing::PrintToString(new_lines);
        // Every response, including a close, must leave the dialog gone.
        EXPECT_EQ(find_window_titled(c.title), nullptr);
    }
}

// The prompt is open with a line typed in when the connection drops: it closes, and
// nothing of it is sent.
void FixedDialogs::drop_while_open(const char *menu, const char *label, const char *title)
{
    DialogRecorder others({{title, DialogRecorder::LEAVE_OPEN}}); // the loss explains itself
    bool typed = false;
    // Types a line into the open prompt, then cuts the connection from the network side before any
    // answer.
    when_window(title, [&](GtkWidget *d) {
        gtk_entry_set_text(GTK_ENTRY(first_visible_entry(d)), "JOIN #late");
        typed = true;
        net_.close_abruptly(id_);
    });
    GtkWidget *item = menu_item(bl_window(), menu, label);
    ASSERT_NE(item, nullptr);
    activate(item); // returns once the dialog's wait has ended
    EXPECT_TRUE(typed);
    EXPECT_EQ(find_window_titled(title), nullptr);
    // The connection is gone from the client's list once the drop has been handled.
    ASSERT_TRUE(pump_until([] { return irc_state.connections.empty(); }));
    // Both the lookup form and the raw form of the typed text must be absent.
    EXPECT_EQ(count_prefix("WHOIS JOIN"), 0u);
    EXPECT_EQ(count_prefix("JOIN #late"), 0u);
}

TEST_F(FixedDialogs, ALookupOpenWhenTheConnectionDropsClosesWithoutSending)
{
    drop_while_open("Edit/Tools", "Lookup user", "Lookup user");
}

TEST_F(FixedDialogs, ARawCommandOpenWhenTheConnectionDropsClosesWithoutSending)
{
    drop_while_open("Misc", "Send RAW Command", "Raw command");
}

// Each case breaks one precondition: not identified, services offline, or a different current
// nick. The menu item must show its refusal and request nothing.
TEST_F(FixedDialogs, EditAccountRefusesWhenItCannotWork)
{
    struct Case {
        const char *name;
        void (*arrange)(Connection *);
        const char *dialog;
    };
    const Case cases[] = {
        {"not identified", [](Connection *c) { c->identified = 0; }, "(Error) Cannot edit account"},
        {"services offline", [](Connection *c) { c->services_online = 0; },
         "(Error) Cannot edit account"},
        {"another nickname", [](Connection *c) { c->nick = "alice_"; }, "(Error) Wrong nickname"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The originals are saved so the next case starts from a logged-in, identified state.
        int identified = 0, services_online = 0;
        std::string nick;
        {
            ProtectLock protect;
            identified = connection()->identified;
            services_online = connection()->services_online;
            nick = connection()->nick;
            c.arrange(connection());
        }
        // Created after the change, so only dialogs raised by the choice are recorded.
        DialogRecorder dialogs;
        choose("Edit/Tools", "Edit account...");
        EXPECT_TRUE(dialogs.wait_for(c.dialog));
        {
            ProtectLock protect;
            // A refusal must not leave the connection waiting for an INFO reply.
            EXPECT_FALSE(connection()->awaiting_info);
            connection()->identified = identified;
            connection()->services_online = services_online;
            connection()->nick = nick;
        }
        EXPECT_EQ(count_prefix("NS INFO"), 0u);
    }
}

// Choosing the item sends an INFO request, and the reply's address opens the dialog. OK sends the
// new address, plus the new password when it is not empty. on_record and password carry the state
// into the next case, which must see the first case's address.
TEST_F(FixedDialogs, EditAccountShowsTheAddressOnRecordAndSendsTheChanges)
{
    struct Case {
        const char *email, *password;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // An empty password changes only the address.
        {"new@example.org", "", {"NS SET EMAIL new@example.org"}},
        {"third@example.org",
         "s3cretpw",
         {"NS SET EMAIL third@example.org", "NS SET PASSWORD s3cretpw"}},
    };
    std::string on_record = "alice@example.org";
    std::string password = "secret";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.email);
        std::string shown;
        // Armed before choosing; shown receives the address the dialog was filled with.
        answer("Edit account", {c.email, c.password}, GTK_RESPONSE_OK, &shown);
        const size_t before = net_.line_count(id_);
        choose("Edit/Tools", "Edit account...");
        ASSERT_TRUE(sent(id_, LineMatch::equals("NS INFO alice ALL")));
        // The network's NickServ answers; its address row opens the dialog.
        ASSERT_TRUE(pump_until([&] { return !shown.empty(); })) << "no Edit account dialog";
        EXPECT_EQ(shown, on_record);
        // Waiting for the last expected line ensures every change has been sent before the slice
        // is read.
        ASSERT_TRUE(sent(id_, LineMatch::equals(c.expected.back())));
        send("PING :edit-marker");
        ASSERT_TRUE(sent(id_, LineMatch::equals("PING :edit-marker")));
        std::vector<std::string> lines = net_.lines(id_);
        std::vector<std::string> changes;
        for (size_t i = before; i < lines.size(); ++i)
            if (lines[i].rfind("NS SET", 0) == 0)
                changes.push_back(lines[i]);
        EXPECT_EQ(changes, c.expected);
        // Only a non-empty password replaces the expected one; the first case keeps the login
        // password.
        if (*c.password)
            password = c.password;
        on_record = c.email;
        {
            ProtectLock protect;
            // The local account record must match what was sent.
            EXPECT_EQ(connection()->account->email, c.email);
            EXPECT_EQ(connection()->account->password, password);
            EXPECT_FALSE(connection()->awaiting_info);
        }
        // The network took them.
        std::string net_password, net_email;
        // Polls the network's own record until it holds the new address, then checks the password
        // there too.
        ASSERT_TRUE(pump_until([&] {
            return net_.nick_password("alice", &net_password, &net_email) && net_email == c.email;
        }));
        EXPECT_EQ(net_password, password);
        // Marks the end of this case so the next one starts after every reply.
        send("PING :edit-done");
        ASSERT_TRUE(sent(id_, LineMatch::equals("PING :edit-done")));
    }
}

TEST_F(FixedDialogs, EditAccountCancelledSendsNothing)
{
    std::string shown;
    answer("Edit account", {"other@example.org", "whatever1"}, GTK_RESPONSE_CANCEL, &shown);
    choose("Edit/Tools", "Edit account...");
    // A non-empty shown means the dialog opened and was filled before it was cancelled.
    ASSERT_TRUE(pump_until([&] { return !shown.empty(); }));
    send("PING :cancel-marker");
    ASSERT_TRUE(sent(id_, LineMatch::equals("PING :cancel-marker")));
    EXPECT_EQ(count_prefix("NS SET EMAIL other"), 0u);
    EXPECT_EQ(count_prefix("NS SET PASSWORD"), 0u);
    // The lock is held to the end of the test, covering both reads.
    ProtectLock protect;
    EXPECT_EQ(connection()->account->email, "alice@example.org");
    EXPECT_EQ(connection()->account->password, "secret");
}

// Expects exactly two entries, address then password. The password entry must hide its text and
// allow 15 characters, and the dialog must belong to the buddy list window.
TEST_F(FixedDialogs, TheEditAccountPasswordEntryIsHiddenAndShort)
{
    GtkWidget *password = nullptr;
    bool hidden = true;
    int max = 0;
    when_window("Edit account", [&](GtkWidget *d) {
        std::vector<GtkWidget *> entries;
        find_widget(d, [&](GtkWidget *w) {
            if (GTK_IS_ENTRY(w))
                entries.push_back(w);
            return false;
        });
        if (entries.size() == 2) {
            password = entries[1];
            hidden = !gtk_entry_get_visibility(GTK_ENTRY(password));
            max = gtk_entry_get_max_length(GTK_ENTRY(password));
        }
        EXPECT_NE(label_texts(d).find("Leave password empty for no change."), std::string::npos);
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(d)), GTK_WINDOW(bl_window()));
        gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
    });
    choose("Edit/Tools", "Edit account...");
    // The handler runs later, in the dialog's wait, so the test waits for it to have found the
    // entry.
    ASSERT_TRUE(pump_until([&] { return password != nullptr; }));
    EXPECT_TRUE(hidden);
    EXPECT_EQ(max, 15);
}

// The address is typed, then the connection drops; the dialog must close and send nothing.
TEST_F(FixedDialogs, EditAccountOpenWhenTheConnectionDropsSendsNothing)
{
    bool dropped = false;
    when_window("Edit account", [&](GtkWidget *d) {
        gtk_entry_set_text(GTK_ENTRY(first_visible_entry(d)), "late@example.org");
        net_.close_abruptly(id_);
        dropped = true;
    });
    // Other dialogs, such as the one reporting the loss, are recorded; the Edit account dialog is
    // left to close by itself.
    DialogRecorder others({{"Edit account", DialogRecorder::LEAVE_OPEN}});
    choose("Edit/Tools", "Edit account...");
    ASSERT_TRUE(pump_until([&] { return dropped; }));
    ASSERT_TRUE(pump_until([] { return irc_state.connections.empty(); }));
    EXPECT_EQ(find_window_titled("Edit account"), nullptr);
    EXPECT_EQ(count_prefix("NS SET EMAIL late"), 0u);
}

// Each Help item's dialog must contain every listed phrase, belong to the buddy list window and be
// gone after it is cancelled.
TEST_F(FixedDialogs, FixedTextsNameTheProductAndAnswerTheQuestions)
{
    struct Case {
        const char *item, *title;
        std::vector<std::string> says;
    };
    const Case cases[] = {
        {"I've been banned!",
         "Banned?",
         {"operators", "administrators", "support forums", "HelpDesk", "Join help chat",
          "Thank you for using Quillwave!"}},
        {"About Quillwave Beta",
         "About Quillwave",
         {std::string("Quillwave Beta chat, version ") + QW_VERSION, "MIT license",
          "Quillwave developers"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        std::string text;
        GtkWindow *parent = nullptr;
        when_window(c.title, [&](GtkWidget *d) {
            // Only the dialog's content area is read, so button labels do not count toward the
            // phrases.
            text = label_texts(GTK_DIALOG(d)->vbox);
            parent = gtk_window_get_transient_for(GTK_WINDOW(d));
            gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
        });
        choose("Help", c.item);
        ASSERT_FALSE(text.empty());
        for (const std::string &s : c.says)
            EXPECT_NE(text.find(s), std::string::npos) << s << " in\n" << text;
        EXPECT_EQ(parent, GTK_WINDOW(bl_window()));
        EXPECT_EQ(find_window_titled(c.title), nullptr);
    }
}
