/*
 * GTK tests that drive the login window through its labelled controls, buttons and dialogs. Each
 * test starts the program on a temporary directory whose conf.lnk holds the two accounts of
 * ACCOUNTS. The tests check how the fields are filled and limited, and that validation stops at
 * the first failure. They also check that an accepted login stores the entries and tries to
 * connect, and how new, renamed and deleted accounts behave. The theme reset, the TLS box's port
 * swap and the client certificate check are covered too.
 */
#include "accounts/account.h"
#include "irc/irc_state.h"
#include "irc/protect.h"
#include "qw_config.h"
#include "qw_test.h"
#include "runtime/app_state.h"

#include <gtest/gtest.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

namespace
{

// The blocks hold alice, with two servers and a scrambled password, and 9lives, whose leading
// digit the nickname rule refuses at login.
const char ACCOUNTS[] =
    "acc_block_begin/alice\r\nacc_comment/Hi there\r\nacc_email/a@example.org\r\n"
    "acc_password/frperg\r\nacc_server_add/chat\r\nacc_server_add/irc\r\n"
    "acc_block_end/alice\r\n"
    "acc_block_begin/9lives\r\nacc_comment/c\r\nacc_email/e\r\n"
    "acc_password/c\r\nacc_block_end/9lives\r\n";

class LoginWindow : public ::testing::Test
{
  protected:
    void SetUp() override { start_app_in(dir_); }

    // The control is found by the label text next to it, colon included.
    GtkWidget *control(const char *label)
    {
        return control_for_label(app_state.login_window, label);
    }
    void set_entry(const char *label, const std::string &text)
    {
        GtkWidget *entry = control(label);
        ASSERT_TRUE(GTK_IS_ENTRY(entry)) << label;
        gtk_entry_set_text(GTK_ENTRY(entry), text.c_str());
    }
    std::string entry(const char *label) { return gtk_entry_get_text(GTK_ENTRY(control(label))); }
    std::string combo_text(const char *label)
    {
        // GTK returns a new string, or null when nothing is active, so both cases become a
        // std::string and are freed.
        gchar *t = gtk_combo_box_get_active_text(GTK_COMBO_BOX(control(label)));
        std::string s = t ? t : "";
        g_free(t);
        return s;
    }
    std::vector<std::string> combo_items(const char *label)
    {
        std::vector<std::string> out;
        GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(control(label)));
        GtkTreeIter it;
        for (gboolean ok = gtk_tree_model_get_iter_first(model, &it); ok;
             ok = gtk_tree_model_iter_next(model, &it)) {
            gchar *t = nullptr;
            // Column 0 holds each item's text.
            gtk_tree_model_get(model, &it, 0, &t, -1);
            out.push_back(t ? t : "");
            g_free(t);
        }
        return out;
    }
    void select_account(const std::string &nick)
    {
        // A nick that is not listed leaves the selection unchanged. Changing the selection fills
        // the fields from that account.
        auto items = combo_items("Account:");
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i] == nick)
                gtk_combo_box_set_active(GTK_COMBO_BOX(control("Account:")), int(i));
    }
    void click(const char *label)
    {
        GtkWidget *b = find_button(app_state.login_window, label);
        ASSERT_NE(b, nullptr) << label;
        gtk_button_clicked(GTK_BUTTON(b));
    }

    // Types the name into the rename dialog once it shows, and confirms it.
    void rename_to(const std::string &name)
    {
        // The handler is set up before the click that opens the rename dialog, and it answers OK
        // with the given name.
        when_window("Rename account?", [name](GtkWidget *d) {
            gtk_entry_set_text(GTK_ENTRY(first_visible_entry(d)), name.c_str());
            gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
        });
    }

    // The tests read conf.lnk back from this directory to see what the program saved.
    TempProgramDir dir_{ACCOUNTS};
};

} // namespace

TEST_F(LoginWindow, LayoutAndFilling)
{
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(app_state.login_window)), "Select account");
    EXPECT_TRUE(gtk_widget_get_visible(app_state.login_window));
    // The file's blocks are held in reverse; the combo lists them in that order.
    EXPECT_EQ(combo_items("Account:"), (std::vector<std::string>{"9lives", "alice"}));
    select_account("alice");
    EXPECT_EQ(entry("Comment:"), "Hi there");
    EXPECT_EQ(entry("Email:"), "a@example.org");
    // The entry shows the password unscrambled.
    EXPECT_EQ(entry("Password:"), "secret");
    EXPECT_EQ(entry("Port:"), "6667");
    // "Random server" leads and is selected. The account's servers follow in file order.
    EXPECT_EQ(combo_items("Server:"), (std::vector<std::string>{"Random server", "chat", "irc"}));
    EXPECT_EQ(combo_text("Server:"), "Random server");
    EXPECT_FALSE(gtk_entry_get_visibility(GTK_ENTRY(control("Password:"))));
    EXPECT_EQ(gtk_entry_get_max_length(GTK_ENTRY(control("Comment:"))), 45);
    // These maxima bound characters, not bytes. The password's own byte limit is checked at login.
    EXPECT_EQ(gtk_entry_get_max_length(GTK_ENTRY(control("Email:"))), 340);
    // Passwords for real networks are long; only the box's bound stops them.
    EXPECT_EQ(gtk_entry_get_max_length(GTK_ENTRY(control("Password:"))), 300);
    EXPECT_EQ(gtk_entry_get_max_length(GTK_ENTRY(control("Port:"))), 5);

    GtkWidget *advanced = find_button(app_state.login_window, "Advanced");
    ASSERT_NE(advanced, nullptr);
    // The Port box is not on screen until Advanced is toggled. pump_pending lets GTK map it.
    EXPECT_FALSE(gtk_widget_get_visible(control("Port:")) &&
                 gtk_widget_get_mapped(control("Port:")));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(advanced), TRUE);
    pump_pending();
    EXPECT_TRUE(gtk_widget_get_mapped(control("Port:")));
    EXPECT_TRUE(gtk_widget_get_mapped(control("Login method:")));
    EXPECT_EQ(combo_items("Login method:"),
              (std::vector<std::string>{"Automatic", "PLAIN", "SCRAM-SHA-256", "EXTERNAL"}));
    EXPECT_EQ(combo_text("Login method:"), "Automatic");
}

TEST_F(LoginWindow, ValidationStopsAtTheFirstFailureInOrder)
{
    // 151 two-byte characters: within the box's 300 characters, past its 300 bytes.
    std::string too_long;
    // 151 characters of 2 bytes each are 302 bytes: the box accepts them, and the check at login
    // refuses them.
    for (int i = 0; i < 151; ++i)
        too_long += "\xc3\xa9";
    struct Case {
        const char *account, *port, *comment, *email, *password;
        const char *title, *text;
    } cases[] = {
        {"alice", "", "", "e", "p", "(Error) No port specified",
         "You have not selected a port.\r\n"},
        {"alice", "66a7", "c", "e", "p", "(Error) Invalid port specified",
         "Ports are numbers only. Your port entry contains non-digits."},
        {"alice", "65534", "c", "e", "p", "(Error) Invalid port specified",
         "You have specified an invalid port.\r\nTry 6667."},
        {"alice", "0", "c", "e", "p", "(Error) Invalid port specified",
         "You have specified an invalid port.\r\nTry 6667."},
        {"alice", "6667", "", "e", "p", "(Error) No comment specified",
         "You have not input a comment.\r\nPlease type something in."},
        {"alice", "6667", "c", "", "", "(Error) Email required", "You have not input an email."},
        {"alice", "6667", "c", "e", "", "(Error) Choose a password",
         "You must choose a password, or you may not\r\nregister or login."},
        {"alice", "6667", "c", "e", too_long.c_str(), "(Error) Password too long",
         "The password is longer than 300 bytes."},
        {"9lives", "6667", "c", "e", "p", "(Error) Invalid account name",
         "Account names may not have a digit(number)\r\nas the first character."},
        {"alice", "6667", "c", "a@b\nc", "p", "(Error) Invalid email",
         "Your email contains invalid characters."},
        // What NickServ would refuse after the login began is refused before it, with the
        // dialog of NickServ's refusal.
        {"alice", "6667", "c", "YourEmailHere", "p", "(Error) Bad email",
         "You chose a bad email.\r\nSpecify another."},
        {"alice", "6667", "c", "alice.example.org", "p", "(Error) Bad email",
         "You chose a bad email.\r\nSpecify another."},
        {"alice", "6667", "c", "alice@", "p", "(Error) Bad email",
         "Please note that if you do not specify a VALID EMAIL"},
    };
    // The file is kept so the end of the test can show that no refused login wrote to it.
    const std::string saved = read_file(dir_.file("conf.lnk"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title + std::string(" / ") + c.port + "/" + c.email);
        select_account(c.account);
        set_entry("Port:", c.port);
        set_entry("Comment:", c.comment);
        set_entry("Email:", c.email);
        set_entry("Password:", c.password);
        DialogRecorder dialogs;
        click("Login");
        ASSERT_TRUE(dialogs.wait_for(c.title, 5000));
        pump_for(100);
        // Exactly one dialog means validation stopped at the first failure and no connection error
        // followed.
        ASSERT_EQ(dialogs.seen().size(), 1u);
        EXPECT_NE(dialogs.seen()[0].text.find(c.text), std::string::npos) << dialogs.seen()[0].text;
        EXPECT_TRUE(gtk_widget_get_visible(app_state.login_window));
        EXPECT_TRUE(irc_state.connections.empty());
    }
    // Nothing was stored by a refused login.
    EXPECT_EQ(read_file(dir_.file("conf.lnk")), saved);
    // The account record itself is unchanged too: alice, the last entry, keeps her comment.
    EXPECT_EQ(app_state.accounts.back()->comment, "Hi there");
}

TEST_F(LoginWindow, NoAccountSelected)
{
    // -1 clears the selection, so no account is chosen.
    gtk_combo_box_set_active(GTK_COMBO_BOX(control("Account:")), -1);
    DialogRecorder dialogs;
    click("Login");
    ASSERT_TRUE(dialogs.wait_for("(Error) Error", 5000));
    EXPECT_NE(dialogs.seen()[0].text.find(
                  "You must select or create an account.Try the New acount button."),
              std::string::npos);
}

TEST_F(LoginWindow, AcceptedLoginStoresTheEntriesAndConnects)
{
    select_account("alice");
    // 65533 passes validation. Nothing listens on it, so the connection fails and shows a dialog.
    set_entry("Port:", "65533"); // the highest port accepted; nothing listens there
    set_entry("Comment:", "new comment");
    // The password is not to be saved, so the stored record should get opt_save_password 0.
    gtk_toggle_button_set_active(
        GTK_TOGGLE_BUTTON(find_button(app_state.login_window, "Save this password?")), FALSE);
    DialogRecorder dialogs;
    click("Login");
    // The window hides as soon as the login is accepted and is visible again after the connection
    // fails.
    EXPECT_FALSE(gtk_widget_get_visible(app_state.login_window));
    ASSERT_TRUE(dialogs.wait_for("(Error) Couldn't connect", 20000));
    Account *alice = app_state.accounts.back().get();
    EXPECT_EQ(alice->port, 65533);
    EXPECT_EQ(alice->comment, "new comment");
    EXPECT_EQ(alice->opt_save_password, 0);
    EXPECT_EQ(alice->host.value_or(""), std::string("Irc.") + QW_NETWORK_DOMAIN);
    const std::string saved = read_file(dir_.file("conf.lnk"));
    EXPECT_NE(saved.find("acc_comment/new comment\r\n"), std::string::npos);
    // The two positions match only if the first password line in the saved file is the one of
    // 9lives.
    EXPECT_EQ(saved.find("acc_password/"), saved.find("acc_password/c")); // only 9lives keeps one
    EXPECT_TRUE(gtk_widget_get_visible(app_state.login_window));
}

// A password longer than the 15 characters the box once took is kept whole, in the
// account and in conf.lnk: SASL and NickServ get what the user typed.
TEST_F(LoginWindow, ALongPasswordIsKeptWhole)
{
    const std::string password = "a-forty-character-passphrase-for-the-net";
    ASSERT_EQ(password.size(), 40u);
    select_account("alice");
    set_entry("Port:", "65533"); // nothing listens there
    set_entry("Password:", password.c_str());
    DialogRecorder dialogs;
    click("Login");
    ASSERT_TRUE(dialogs.wait_for("(Error) Couldn't connect", 20000));
    EXPECT_EQ(app_state.accounts.back()->password, password);
    // The file holds the whole password, rot13-scrambled.
    EXPECT_NE(read_file(dir_.file("conf.lnk")).find("acc_password/" + rot13(password) + "\r\n"),
              std::string::npos);
}

TEST_F(LoginWindow, NewAccountRefusesATakenNameAndKeepsTheDialogOpen)
{
    // runs stays 1: when the dialog shows again, the nested handler answers it, not this one.
    int runs = 0;
    when_window("New account", [&](GtkWidget *d) {
        ++runs;
        gtk_entry_set_text(GTK_ENTRY(first_visible_entry(d)), "ALICE");
        // The error handler is set up before OK is answered, because OK on a taken name opens the
        // error at once.
        when_window("(Error) Account already exists", [&, d](GtkWidget *err) {
            EXPECT_NE(label_texts(err).find("Account already exists!"), std::string::npos);
            gtk_dialog_response(GTK_DIALOG(err), GTK_RESPONSE_CANCEL);
            // Back in the same dialog, entries as they were.
            when_window("New account", [d](GtkWidget *again) {
                // The same dialog object comes back with the refused name still typed.
                EXPECT_EQ(again, d);
                EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(first_visible_entry(again))), "ALICE");
                gtk_entry_set_text(GTK_ENTRY(first_visible_entry(again)), "bob");
                gtk_dialog_response(GTK_DIALOG(again), GTK_RESPONSE_OK);
            });
        });
        gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
    });
    click("+ New account");
    EXPECT_EQ(runs, 1);
    // Only bob was added, at the head, and the combo lists and selects him first.
    ASSERT_EQ(app_state.accounts.size(), 3u);
    Account &bob = *app_state.accounts.front();
    EXPECT_EQ(bob.nick, "bob");
    EXPECT_EQ(bob.domain, QW_NETWORK_DOMAIN);
    EXPECT_EQ(bob.chats.front().name, QW_DEFAULT_CHAT);
    EXPECT_EQ(bob.friends.front().name, QW_DEFAULT_FRIEND);
    EXPECT_EQ(combo_items("Account:").front(), "bob");
    EXPECT_EQ(combo_text("Account:"), "bob");
    // A new account shows these example texts and the two default servers.
    EXPECT_EQ(entry("Comment:"), "Something here");
    EXPECT_EQ(entry("Email:"), "YourEmailHere");
    EXPECT_EQ(combo_items("Server:"),
              (std::vector<std::string>{"Random server", QW_DEFAULT_SERVER1, QW_DEFAULT_SERVER2}));
}

// A name the network would not take as it is never becomes an account: the server would
// call the user something else, and the rooms joined would not be the user's.
TEST_F(LoginWindow, NewAccountAppliesTheNicknameRule)
{
    // The names cover an empty one, a blank, a leading digit, a leading hyphen, a dot and a
    // non-ASCII letter.
    for (const char *name : {"", "John Smith", "1abc", "-x", "a.b", "caf\xc3\xa9"}) {
        SCOPED_TRACE(name);
        bool refused = false;
        when_window("New account", [&, name](GtkWidget *d) {
            gtk_entry_set_text(GTK_ENTRY(first_visible_entry(d)), name);
            when_window("(Error) Invalid nickname", [&, d](GtkWidget *err) {
                refused = true;
                EXPECT_NE(label_texts(err).find("That nickname has invalid characters."),
                          std::string::npos);
                gtk_dialog_response(GTK_DIALOG(err), GTK_RESPONSE_CANCEL);
                // The same dialog waits for another name.
                when_window("New account", [d](GtkWidget *again) {
                    EXPECT_EQ(again, d);
                    // Cancel closes the dialog, so each loop ends with the account count
                    // unchanged.
                    gtk_dialog_response(GTK_DIALOG(again), GTK_RESPONSE_CANCEL);
                });
            });
            gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
        });
        click("+ New account");
        EXPECT_TRUE(refused);
        EXPECT_EQ(app_state.accounts.size(), 2u);
    }
}

TEST_F(LoginWindow, ReturnInTheNewAccountDialogIsOk)
{
    when_window("New account", [](GtkWidget *d) {
        GtkWidget *name = first_visible_entry(d);
        gtk_entry_set_text(GTK_ENTRY(name), "carol");
        // Return in the name box acts as OK.
        gtk_widget_activate(name);
    });
    click("+ New account");
    ASSERT_EQ(app_state.accounts.size(), 3u);
    EXPECT_EQ(app_state.accounts.front()->nick, "carol");
}

// An older file may hold a name the rule refuses; it is not sent to the network.
TEST_F(LoginWindow, LoginRefusesAStoredNameThatBreaksTheRule)
{
    // The record is put in directly, skipping the dialog's check, and the combo gets its item by
    // hand to match.
    auto old = account_new();
    old->nick = "John Smith";
    old->domain = QW_NETWORK_DOMAIN;
    account_apply_new_defaults(*old);
    ASSERT_TRUE(account_list_add(app_state.accounts, std::move(old)));
    gtk_combo_box_prepend_text(GTK_COMBO_BOX(control("Account:")), "John Smith");
    select_account("John Smith");
    set_entry("Port:", "6667");
    set_entry("Comment:", "c");
    set_entry("Email:", "e@example.org");
    set_entry("Password:", "p");
    DialogRecorder dialogs;
    click("Login");
    // Only the nickname error shows, and no connection is started.
    ASSERT_TRUE(dialogs.wait_for("(Error) Invalid nickname", 5000));
    pump_for(200);
    EXPECT_EQ(dialogs.seen().size(), 1u);
    EXPECT_TRUE(gtk_widget_get_visible(app_state.login_window));
    EXPECT_TRUE(irc_state.connections.empty());
}

// The example texts of a new account are selected when their entry gets the focus, so
// that typing replaces them.
TEST_F(LoginWindow, ExampleTextsAreSelectedOnFocus)
{
    when_window("New account", [](GtkWidget *d) {
        gtk_entry_set_text(GTK_ENTRY(first_visible_entry(d)), "dave");
        gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
    });
    click("+ New account");
    // The window is shown again so the entries have the GdkWindow that the focus event below
    // needs.
    gtk_widget_show(app_state.login_window);
    for (const char *label : {"Comment:", "Email:"}) {
        SCOPED_TRACE(label);
        GtkWidget *e = control(label);
        // The selection is cleared first, so any selection seen afterwards comes from the focus
        // handler.
        gtk_editable_select_region(GTK_EDITABLE(e), 0, 0);
        gtk_widget_grab_focus(e);
        GdkEvent *focus = gdk_event_new(GDK_FOCUS_CHANGE);
        // gdk_event_free drops a reference on the event's window, so one is taken here.
        focus->focus_change.window = GDK_WINDOW(g_object_ref(e->window));
        focus->focus_change.in = TRUE;
        gtk_widget_send_focus_change(e, focus);
        gdk_event_free(focus);
        int start = 0, end = 0;
        // The selection may appear only after the event is handled, so it is polled.
        ASSERT_TRUE(pump_until(
            [&] { return gtk_editable_get_selection_bounds(GTK_EDITABLE(e), &start, &end); }));
        EXPECT_EQ(start, 0);
        // The whole example text is selected, counted in characters as the editable counts them.
        EXPECT_EQ(end, int(g_utf8_strlen(gtk_entry_get_text(GTK_ENTRY(e)), -1)));
    }
    // A text of the user's own is left alone.
    GtkWidget *comment = control("Comment:");
    gtk_entry_set_text(GTK_ENTRY(comment), "my own words");
    gtk_editable_select_region(GTK_EDITABLE(comment), 0, 0);
    GdkEvent *focus = gdk_event_new(GDK_FOCUS_CHANGE);
    focus->focus_change.window = GDK_WINDOW(g_object_ref(comment->window));
    focus->focus_change.in = TRUE;
    gtk_widget_send_focus_change(comment, focus);
    gdk_event_free(focus);
    pump_for(100);
    EXPECT_FALSE(gtk_editable_get_selection_bounds(GTK_EDITABLE(comment), nullptr, nullptr));
}

TEST_F(LoginWindow, ChangeNameAppliesTheNicknameRuleAndRefusesTakenNames)
{
    select_account("alice");
    struct Case {
        const char *name;
        const char *error;
    } cases[] = {
        {"-bad", "(Error) Invalid nickname"},
        {"a|b", "(Error) Invalid nickname"},
        {"ALICE", "(Error) Name already in list"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // LEAVE_OPEN leaves the rename dialog to rename_to's handler instead of answering it.
        DialogRecorder dialogs({{"Rename account?", DialogRecorder::LEAVE_OPEN}});
        rename_to(c.name);
        // "ALICE" is refused because names compare without case, even against the account being
        // renamed.
        click("~ Change name");
        ASSERT_TRUE(dialogs.saw(c.error));
        EXPECT_EQ(app_state.accounts.back()->nick, "alice");
    }

    DialogRecorder dialogs({{"Rename account?", DialogRecorder::LEAVE_OPEN}});
    rename_to("Alyssa");
    click("~ Change name");
    // A renamed account moves to the head of the list and of the combo, and keeps its other
    // fields.
    ASSERT_EQ(app_state.accounts.front()->nick, "Alyssa"); // moved to the head
    EXPECT_EQ(combo_items("Account:"), (std::vector<std::string>{"Alyssa", "9lives"}));
    EXPECT_EQ(combo_text("Account:"), "Alyssa");
    EXPECT_EQ(entry("Comment:"), "Hi there");
}

TEST_F(LoginWindow, DeletingTheLastAccountResetsTheFields)
{
    for (const char *nick : {"alice", "9lives"}) {
        select_account(nick);
        // The recorder answers OK to each delete confirmation.
        DialogRecorder dialogs({{"Delete account?", GTK_RESPONSE_OK}});
        click("Delete?");
        EXPECT_TRUE(dialogs.saw("Delete account?"));
    }
    EXPECT_TRUE(app_state.accounts.empty());
    EXPECT_TRUE(combo_items("Account:").empty());
    // With no account left, the fields fall back to port 6667, an empty comment and a ticked save
    // box.
    EXPECT_EQ(entry("Port:"), "6667");
    EXPECT_EQ(entry("Comment:"), "");
    EXPECT_TRUE(gtk_toggle_button_get_active(
        GTK_TOGGLE_BUTTON(find_button(app_state.login_window, "Save this password?"))));
}

TEST_F(LoginWindow, DeleteCancelledKeepsTheAccount)
{
    select_account("alice");
    // A recorder without answers cancels each dialog, so the account stays.
    DialogRecorder dialogs; // answers Cancel
    click("Delete?");
    EXPECT_TRUE(dialogs.saw("Delete account?"));
    EXPECT_EQ(app_state.accounts.size(), 2u);
}

TEST_F(LoginWindow, ShowingTheWindowAgainResetsTheTheme)
{
    GtkSettings *settings = gtk_settings_get_default();
    // Another theme is set first, so that showing the window again has something to reset.
    gtk_settings_set_string_property(settings, "gtk-theme-name", "Raleigh", "test");
    gtk_widget_hide(app_state.login_window);
    gtk_widget_show(app_state.login_window);
    gchar *theme = nullptr;
    g_object_get(settings, "gtk-theme-name", &theme, nullptr);
    EXPECT_STREQ(theme, "Vista-Gray");
    g_free(theme);
}

TEST_F(LoginWindow, TlsBoxMovesOnlyTheUsualPorts)
{
    select_account("alice");
    GtkWidget *tls = find_button(app_state.login_window, "Secure connection (TLS)");
    ASSERT_NE(tls, nullptr);
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(tls)));
    struct Case {
        const char *before;
        bool tick;
        const char *after;
    };
    // Only 6667 and 6697 swap with the box. Other ports, and ports already matching the box, stay
    // as they are.
    const Case cases[] = {
        {"6667", true, "6697"},  {"6697", false, "6667"}, {"7000", true, "7000"},
        {"7000", false, "7000"}, {"6697", true, "6697"},  {"6667", false, "6667"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.before) + (c.tick ? " ticked" : " unticked"));
        // The box is first set to the opposite state, so setting it after the port is entered is a
        // real toggle.
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(tls), !c.tick);
        set_entry("Port:", c.before);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(tls), c.tick);
        EXPECT_EQ(entry("Port:"), c.after);
    }
}

TEST_F(LoginWindow, UnusableClientCertificateStopsTheLoginNamingTheFile)
{
    const std::string path = dir_.file("cert.pem");
    write_file(path, "not a certificate\n");
    // Mode 0644 lets other users read the file, which the refusal names along with the path.
    g_chmod(path.c_str(), 0644);
    app_state.accounts.back()->client_cert = path;
    app_state.accounts.back()->tls = 1;
    select_account("9lives");
    // Selecting another account and then alice again reloads her fields, so the TLS box picks up
    // tls = 1.
    select_account("alice");
    EXPECT_TRUE(gtk_toggle_button_get_active(
        GTK_TOGGLE_BUTTON(find_button(app_state.login_window, "Secure connection (TLS)"))));
    DialogRecorder dialogs;
    click("Login");
    ASSERT_TRUE(dialogs.wait_for("(Error) Client certificate"));
    bool named = false;
    for (const auto &seen : dialogs.seen())
        named = named || (seen.text.find(path) != std::string::npos &&
                          seen.text.find("can be read by other users") != std::string::npos);
    EXPECT_TRUE(named);
    // Nothing was attempted: the login window stays and no connection started.
    EXPECT_TRUE(gtk_widget_get_visible(app_state.login_window));
    // The connection lists are shared state and are read under the lock.
    ProtectLock protect;
    EXPECT_TRUE(irc_state.starting_connections.empty());
    EXPECT_TRUE(irc_state.connections.empty());
}
