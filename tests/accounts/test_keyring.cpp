// Saved passwords in the desktop keyring: a real gnome-keyring-daemon on a private
// session bus, unlocked with a test password; and the file's side of it.
#include "accounts/account.h"
#include "accounts/keyring.h"
#include "accounts/prefs_file.h"
#include "qw_config.h"
#include "qw_test.h"
#include "runtime/app_state.h"

#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>

namespace
{

// gnome-keyring-daemon reads this from its stdin because of --unlock, and it creates and unlocks
// the login keyring with it.
const char KEYRING_UNLOCK[] = "test-keyring-password";

std::string key_of(const std::string &nick)
{
    // This nick@domain shape is the value of the "account" attribute that the program's items are
    // expected to carry.
    return nick + "@" + QW_NETWORK_DOMAIN;
}

// The items the program writes, read the way any other Secret Service client would.
const SecretSchema *schema()
{
    // With SECRET_SCHEMA_NONE, libsecret also matches the schema name. The name and both
    // attributes therefore have to be the ones the program stores under, or lookups find nothing.
    static const SecretSchema s = {"example.quillwave.Password",
                                   SECRET_SCHEMA_NONE,
                                   {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SecretSchemaAttributeType(0)}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

std::string keyring_lookup(const std::string &nick)
{
    GError *error = nullptr;
    // The query selects the item by account key and kind "account". No matching item gives a null
    // secret, which the helper returns as "".
    gchar *secret = secret_password_lookup_sync(schema(), nullptr, &error, "account",
                                                key_of(nick).c_str(), "kind", "account", nullptr);
    // An error fails the test but does not stop it, so the caller still gets "".
    EXPECT_EQ(error, nullptr) << (error ? error->message : "");
    if (error)
        g_error_free(error);
    const std::string out = secret ? secret : "";
    secret_password_free(secret);
    return out;
}

void keyring_put(const std::string &nick, const std::string &password)
{
    GError *error = nullptr;
    // The item goes into the default collection under the label "test". An ASSERT in a void helper
    // only leaves the helper, and the test carries on.
    ASSERT_TRUE(secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "test",
                                           password.c_str(), nullptr, &error, "account",
                                           key_of(nick).c_str(), "kind", "account", nullptr))
        << (error ? error->message : "");
}

std::string block(const std::string &nick, const std::string &body)
{
    // Each line of body has to end in "\r\n" itself, because the markers follow the body directly.
    return "acc_block_begin/" + nick + "\r\n" + body + "acc_block_end/" + nick + "\r\n";
}

// A program of the test's own, ended with the test.
struct Child {
    GPid pid = 0;
    // A pid of 0 means nothing was spawned. Otherwise the child is sent SIGTERM and then reaped,
    // so no zombie outlives the test.
    ~Child()
    {
        if (pid) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            g_spawn_close_pid(pid);
        }
    }
};

// A private session bus; with_keyring: and a Secret Service on it, a gnome-keyring-daemon
// whose login keyring the test password unlocks (and first creates). The test process
// talks to this bus only.
class KeyringBus : public ::testing::Test
{
  protected:
    void start(bool with_keyring)
    {
        home_ = dir_.file("home");
        const std::string runtime = dir_.file("run");
        g_mkdir_with_parents(home_.c_str(), 0700);
        g_mkdir_with_parents(runtime.c_str(), 0700);
        // --print-address=1 makes dbus-daemon write its address on stdout, the pipe read below.
        gchar *bus_argv[] = {const_cast<gchar *>("dbus-daemon"), const_cast<gchar *>("--session"),
                             const_cast<gchar *>("--nofork"),
                             const_cast<gchar *>("--print-address=1"), nullptr};
        gint out = -1;
        GError *error = nullptr;
        ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, bus_argv, nullptr, G_SPAWN_SEARCH_PATH,
                                             nullptr, nullptr, &bus_.pid, nullptr, &out, nullptr,
                                             &error))
            << (error ? error->message : "");
        std::string address;
        char c;
        // The address ends at the first newline. Reading byte by byte stops there without waiting
        // for more output.
        while (read(out, &c, 1) == 1 && c != '\n')
            address += c;
        close(out);
        ASSERT_FALSE(address.empty());
        // This is set in the test process itself, so the program under test and g_bus_get_sync
        // both connect to this bus.
        g_setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), TRUE);
        if (!with_keyring)
            return;
        // The environment is copied after the setenv above, so the keyring daemon inherits the
        // private bus address, while HOME and the XDG directories point into the temporary
        // directory.
        gchar **env = g_get_environ();
        env = g_environ_setenv(env, "HOME", home_.c_str(), TRUE);
        env = g_environ_setenv(env, "XDG_DATA_HOME", (home_ + "/data").c_str(), TRUE);
        env = g_environ_setenv(env, "XDG_RUNTIME_DIR", runtime.c_str(), TRUE);
        env = g_environ_unsetenv(env, "DISPLAY");
        gchar *keyring_argv[] = {
            const_cast<gchar *>("gnome-keyring-daemon"), const_cast<gchar *>("--foreground"),
            const_cast<gchar *>("--unlock"), const_cast<gchar *>("--components=secrets"), nullptr};
        gint in = -1;
        const bool spawned =
            g_spawn_async_with_pipes(nullptr, keyring_argv, env, G_SPAWN_SEARCH_PATH, nullptr,
                                     nullptr, &keyring_.pid, &in, nullptr, nullptr, &error);
        g_strfreev(env);
        ASSERT_TRUE(spawned) << (error ? error->message : "");
        // The password is sent without its terminating NUL. Closing the pipe ends the input the
        // daemon reads.
        ASSERT_EQ(write(in, KEYRING_UNLOCK, sizeof KEYRING_UNLOCK - 1),
                  ssize_t(sizeof KEYRING_UNLOCK - 1));
        close(in);
        GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        ASSERT_NE(bus, nullptr);
        // The Secret Service is ready only once its name has an owner on the bus, and a failed
        // call counts as not yet. If pump_until gives up, the test stops here.
        const bool owned = pump_until([bus] {
            GVariant *reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            gboolean has = FALSE;
            if (reply) {
                g_variant_get(reply, "(b)", &has);
                g_variant_unref(reply);
            }
            return has == TRUE;
        });
        g_object_unref(bus);
        ASSERT_TRUE(owned) << "gnome-keyring-daemon did not start";
    }

    // The program on a conf.lnk of this text, asking the keyring as it does at start-up.
    void start_program(const std::string &prefs)
    {
        // The program reads this file at start, so it has to be written before start_app_in.
        write_file(dir_.file("conf.lnk"), prefs);
        start_app_in(dir_);
        // keyring_start runs with the shared state locked, and its answers arrive later through
        // the main loop.
        ProtectLock protect;
        keyring_start();
    }

    bool keyring_quiet()
    {
        // Quiet means the status has left Asking and no keyring request is still pending. This is
        // false if pump_until gives up first.
        return pump_until([] {
            return keyring_status() != KeyringStatus::Asking && keyring_requests_waiting() == 0;
        });
    }

    std::string conf() { return read_file(dir_.file("conf.lnk")); }

    // dir_ is declared before the two children, so they are ended before dir_ is destroyed.
    TempProgramDir dir_;
    std::string home_;
    Child bus_, keyring_;
};

GtkWidget *password_entry()
{
    // The login window's only entry that hides what it holds.
    std::vector<GtkWidget *> found;
    std::function<void(GtkWidget *)> walk = [&](GtkWidget *w) {
        if (GTK_IS_ENTRY(w) && !gtk_entry_get_visibility(GTK_ENTRY(w)))
            found.push_back(w);
        if (GTK_IS_CONTAINER(w)) {
            GList *children = gtk_container_get_children(GTK_CONTAINER(w));
            for (GList *l = children; l; l = l->next)
                walk(GTK_WIDGET(l->data));
            g_list_free(children);
        }
    };
    walk(app_state.login_window);
    // Zero or several hidden entries give null, so a layout change fails the test instead of
    // typing into the wrong box.
    return found.size() == 1 ? found[0] : nullptr;
}

GtkWidget *note_label()
{
    // The text has to match the window's label exactly.
    return find_widget(app_state.login_window, [](GtkWidget *w) {
        return GTK_IS_LABEL(w) &&
               std::string(gtk_label_get_text(GTK_LABEL(w))) ==
                   "No desktop keyring is running: saved passwords are kept scrambled in "
                   "conf.lnk.";
    });
}

} // namespace

// A conf.lnk from an older copy keeps its password in the file until the next save; then
// the password moves to the keyring and the file keeps none. A new password follows it.
TEST_F(KeyringBus, AnOlderFileMovesItsPasswordOnTheNextSave)
{
    start(true);
    start_program(block("alice", "acc_email/a@example.org\r\nacc_password/frperg\r\n"));
    // The program asks the keyring at start. Waiting first means the status checked next is the
    // final one.
    ASSERT_TRUE(keyring_quiet());
    ASSERT_EQ(keyring_status(), KeyringStatus::Available);
    // Reading alone moves nothing: the file still holds the scrambled password.
    EXPECT_NE(conf().find("acc_password/frperg\r\n"), std::string::npos) << "not saved yet";
    ASSERT_NE(note_label(), nullptr);
    // A working keyring keeps the note about scrambled passwords hidden.
    EXPECT_FALSE(gtk_widget_get_visible(note_label()));

    // Saving with the keyring available stores the unscrambled password there. The file gets an
    // empty acc_password line and a store line at the end of the block.
    write_preferences();
    ASSERT_TRUE(keyring_quiet());
    EXPECT_EQ(keyring_lookup("alice"), "secret");
    std::string text = conf();
    EXPECT_NE(text.find("acc_password/\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("acc_password_store/keyring\r\nacc_block_end/alice"), std::string::npos)
        << text;
    // Neither the scrambled nor the plain form of the old password remains in the file.
    EXPECT_EQ(text.find("frperg"), std::string::npos) << text;
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;

    {
        ProtectLock protect;
        // The shared account list is changed only under the lock.
        app_state.accounts.front()->password = "tulip42";
    }
    write_preferences();
    ASSERT_TRUE(keyring_quiet());
    EXPECT_EQ(keyring_lookup("alice"), "tulip42");
    text = conf();
    // The new password reaches the keyring and is not written to the file, not even scrambled.
    EXPECT_EQ(text.find(rot13("tulip42")), std::string::npos) << text;
    EXPECT_NE(text.find("acc_password_store/keyring"), std::string::npos) << text;

    // An account that stops saving its password takes it out of the keyring too.
    {
        ProtectLock protect;
        // With saving turned off, the next save deletes the keyring item and writes no password
        // line at all.
        app_state.accounts.front()->opt_save_password = 0;
    }
    write_preferences();
    ASSERT_TRUE(keyring_quiet());
    EXPECT_EQ(keyring_lookup("alice"), "");
    EXPECT_EQ(conf().find("acc_password"), std::string::npos) << conf();
}

// The password the keyring holds arrives after start-up, into the account and the login
// window's password box.
TEST_F(KeyringBus, APasswordInTheKeyringFillsTheLoginWindow)
{
    start(true);
    // The item is stored before the program starts, so the lookup at start-up finds it.
    keyring_put("alice", "sunflower");
    // The file holds an empty password and only says that the keyring holds it.
    start_program(block("alice", "acc_password/\r\nacc_password_store/keyring\r\n"));
    GtkWidget *entry = password_entry();
    ASSERT_NE(entry, nullptr);
    // The keyring's answer arrives asynchronously, so the entry is polled until it shows the
    // password.
    ASSERT_TRUE(pump_until(
        [entry] { return std::string(gtk_entry_get_text(GTK_ENTRY(entry))) == "sunflower"; }));
    // The same answer has filled the account record, not only the entry.
    EXPECT_EQ(app_state.accounts.front()->password, "sunflower");
    // Saving again leaves the file as it was: nothing to move.
    write_preferences();
    ASSERT_TRUE(keyring_quiet());
    EXPECT_EQ(conf().find("sunflower"), std::string::npos);
    EXPECT_EQ(conf().find(rot13("sunflower")), std::string::npos);
    EXPECT_NE(conf().find("acc_password_store/keyring"), std::string::npos);
}

// Without a Secret Service the password stays scrambled in the file, as before, and the
// login window says so.
void expect_the_file_keeps_the_password(const std::string &conf)
{
    // Without a Secret Service the status ends at Unavailable, and the scrambled line stays as it
    // was read.
    EXPECT_EQ(keyring_status(), KeyringStatus::Unavailable);
    EXPECT_NE(conf.find("acc_password/frperg\r\n"), std::string::npos) << conf;
    EXPECT_EQ(conf.find("acc_password_store"), std::string::npos) << conf;
    GtkWidget *note = note_label();
    ASSERT_NE(note, nullptr);
    // The login window shows the note when no keyring is running.
    EXPECT_TRUE(gtk_widget_get_visible(note));
}

TEST_F(KeyringBus, ABusWithoutASecretServiceLeavesThePasswordInTheFile)
{
    // Only the bus is started, so nothing owns the Secret Service name.
    start(false);
    start_program(block("alice", "acc_password/frperg\r\n"));
    ASSERT_TRUE(keyring_quiet());
    write_preferences();
    expect_the_file_keeps_the_password(conf());
}

TEST_F(KeyringBus, NoSessionBusLeavesThePasswordInTheFile)
{
    // Nothing is spawned: the bus address names a path that does not exist, so no session bus can
    // be reached.
    g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qw-bus", TRUE);
    start_program(block("alice", "acc_password/frperg\r\n"));
    ASSERT_TRUE(keyring_quiet());
    write_preferences();
    expect_the_file_keeps_the_password(conf());
}

// What conf.lnk says of a password, by where it is.
TEST(KeyringFile, WhereThePasswordIsWritten)
{
    const struct Case {
        const char *name;
        // This is the block body. It may set opt_save_password and the store mode as well as the
        // password.
        std::string body;     // read from the file
        std::string password; // then set, when not empty
        bool keyring_holds;   // the keyring confirmed the password as it is then
        // A null password_line means the text may not hold "acc_password/" at all.
        const char *password_line;
        // The "older file" case keeps its scrambled line with no store line. A keyring password
        // not yet fetched keeps the empty line and the store line, and the store mode is read in
        // any case but written in lower case. A new password the keyring has not confirmed goes
        // back to the file scrambled, without a store line. An account that does not save its
        // password writes neither line.
        bool store_line;
    } cases[] = {
        {"older file", "acc_password/frperg\r\n", "", false, "acc_password/frperg", false},
        {"in the keyring, not fetched", "acc_password/\r\nacc_password_store/keyring\r\n", "",
         false, "acc_password/\r\n", true},
        {"in the keyring, fetched", "acc_password/\r\nacc_password_store/KEYRING\r\n", "secret",
         true, "acc_password/\r\n", true},
        {"a new password not stored yet", "acc_password/\r\nacc_password_store/keyring\r\n",
         "tulip", false, "acc_password/ghyvc", false},
        {"not saved", "acc_opt_save_password/0\r\nacc_password_store/keyring\r\n", "secret", true,
         nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AccountList list;
        std::istringstream in(block("alice", c.body));
        prefs_parse(in, list);
        ASSERT_EQ(list.size(), 1u);
        Account &acc = *list.front();
        if (!c.password.empty())
            acc.password = c.password;
        if (c.keyring_holds) {
            // Setting keyring_key and keyring_password to the account's current key and password
            // is how the test marks the keyring as having confirmed that password.
            acc.keyring_key = account_key(acc);
            acc.keyring_password = acc.password;
        }
        const std::string text = prefs_serialize(list);
        if (c.password_line)
            EXPECT_NE(text.find(c.password_line), std::string::npos) << text;
        else
            EXPECT_EQ(text.find("acc_password/"), std::string::npos) << text;
        EXPECT_EQ(text.find("acc_password_store/keyring\r\n") != std::string::npos, c.store_line)
            << text;
    }
}
