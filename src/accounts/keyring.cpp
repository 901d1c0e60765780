#include "accounts/keyring.h"

#include "accounts/account.h"
#include "accounts/prefs_file.h"
#include "runtime/app_state.h"
#include "runtime/locks.h"

#include <cstdlib>
#include <gio/gio.h>
#include <map>
#include <memory>
#include <string>

#ifdef QW_HAVE_LIBSECRET
#include <libsecret/secret.h>
#endif

namespace
{

KeyringStatus status = KeyringStatus::Off;
void (*listener)() = nullptr;
int waiting = 0;
// The passwords being stored, by account key: a save meanwhile does not store them again.
std::map<std::string, std::string> storing;

const char KIND_ACCOUNT[] = "account";
const char SECRET_SERVICE_NAME[] = "org.freedesktop.secrets";

void tell_listener()
{
    if (listener)
        listener();
}

// The answer of an asynchronous call arrives from the main loop, outside both locks.
struct Locked {
    ProtectLock protect;
    GdkLock gdk;
};

void become_unavailable()
{
    status = KeyringStatus::Unavailable;
    // Passwords the keyring was given but never confirmed are in the file already; those
    // it was to hold from the file's word alone stay referred to until the user types one.
    for (const auto &acc : app_state.accounts)
        if (acc->password_in_keyring && !keyring_holds_password(*acc))
            acc->password_in_keyring = false;
}

#ifdef QW_HAVE_LIBSECRET

const SecretSchema *schema()
{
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

// What a request remembers: the account by its key, since it may be renamed or deleted
// before the answer comes, and the password given to the keyring.
struct Request {
    std::string key;
    std::string password;
};

void wipe(std::string &text)
{
    volatile char *p = text.data();
    for (size_t i = 0; i < text.size(); ++i)
        p[i] = 0;
    text.clear();
}

void on_fetched(GObject *, GAsyncResult *result, gpointer data)
{
    std::unique_ptr<Request> request(static_cast<Request *>(data));
    GError *error = nullptr;
    gchar *secret = secret_password_lookup_finish(result, &error);
    Locked locked;
    --waiting;
    if (error)
        g_error_free(error);
    Account *acc = account_list_find(app_state.accounts, request->key);
    // A password the user typed meanwhile wins over the stored one.
    if (acc && secret && acc->password.empty()) {
        acc->password = secret;
        acc->keyring_key = request->key;
        acc->keyring_password = acc->password;
    }
    if (secret)
        secret_password_free(secret);
    tell_listener();
}

void fetch(const Account &acc)
{
    ++waiting;
    secret_password_lookup(schema(), nullptr, on_fetched, new Request{account_key(acc), ""},
                           "account", account_key(acc).c_str(), "kind", KIND_ACCOUNT, nullptr);
}

void on_stored(GObject *, GAsyncResult *result, gpointer data)
{
    std::unique_ptr<Request> request(static_cast<Request *>(data));
    GError *error = nullptr;
    const gboolean stored = secret_password_store_finish(result, &error);
    if (error)
        g_error_free(error);
    {
        Locked locked;
        --waiting;
        const auto it = storing.find(request->key);
        if (it != storing.end() && it->second == request->password) {
            wipe(it->second);
            storing.erase(it);
        }
        Account *acc = account_list_find(app_state.accounts, request->key);
        if (!stored) {
            // Refused (a locked keyring whose prompt was dismissed, a broken service): the
            // file keeps passwords, and the login window says so.
            become_unavailable();
            tell_listener();
        } else if (acc && acc->password == request->password) {
            acc->keyring_key = request->key;
            acc->keyring_password = request->password;
            acc->password_in_keyring = true;
        }
        wipe(request->password);
    }
    // Now without the password, or with it again after a refusal.
    GdkLock gdk;
    write_preferences();
}

void store(Account &acc)
{
    const std::string key = account_key(acc);
    const auto it = storing.find(key);
    if (it != storing.end() && it->second == acc.password)
        return;
    ++waiting;
    storing[key] = acc.password;
    const std::string label = "Quillwave password of " + key;
    secret_password_store(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), acc.password.c_str(),
                          nullptr, on_stored, new Request{key, acc.password}, "account",
                          key.c_str(), "kind", KIND_ACCOUNT, nullptr);
}

void on_cleared(GObject *, GAsyncResult *result, gpointer)
{
    secret_password_clear_finish(result, nullptr);
    Locked locked;
    --waiting;
}

void clear(Account &acc)
{
    ++waiting;
    acc.keyring_key.clear();
    acc.keyring_password.clear();
    acc.password_in_keyring = false;
    secret_password_clear(schema(), nullptr, on_cleared, nullptr, "account",
                          account_key(acc).c_str(), "kind", KIND_ACCOUNT, nullptr);
}

void on_service_known(GObject *bus, GAsyncResult *result, gpointer)
{
    GVariant *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
    gboolean running = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &running);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    Locked locked;
    --waiting;
    if (!running) {
        become_unavailable();
    } else {
        status = KeyringStatus::Available;
        for (const auto &acc : app_state.accounts)
            if (acc->password_in_keyring && acc->password.empty())
                fetch(*acc);
    }
    tell_listener();
}

void on_bus(GObject *, GAsyncResult *result, gpointer)
{
    GDBusConnection *bus = g_bus_get_finish(result, nullptr);
    if (!bus) {
        Locked locked;
        --waiting;
        become_unavailable();
        tell_listener();
        return;
    }
    // Only a service that runs already: starting one on demand could open a keyring's
    // first-use dialogs on a desktop that never chose one.
    g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "NameHasOwner",
                           g_variant_new("(s)", SECRET_SERVICE_NAME), G_VARIANT_TYPE("(b)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_service_known, nullptr);
}

bool session_bus_known()
{
    // Without an address GLib would launch a bus of its own for the X display.
    const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return true;
    const std::string socket = std::string(g_get_user_runtime_dir()) + "/bus";
    return g_file_test(socket.c_str(), G_FILE_TEST_EXISTS);
}

#endif

} // namespace

bool keyring_holds_password(const Account &acc)
{
    return acc.keyring_key == account_key(acc) && acc.keyring_password == acc.password;
}

bool keyring_keeps_password(const Account &acc)
{
    return acc.opt_save_password && acc.password_in_keyring &&
           (acc.password.empty() || keyring_holds_password(acc));
}

KeyringStatus keyring_status()
{
    return status;
}

void keyring_set_listener(void (*changed)())
{
    listener = changed;
}

int keyring_requests_waiting()
{
    return waiting;
}

void keyring_start()
{
    if (status != KeyringStatus::Off)
        return;
#ifdef QW_HAVE_LIBSECRET
    if (session_bus_known()) {
        status = KeyringStatus::Asking;
        ++waiting;
        g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, nullptr);
        return;
    }
#endif
    become_unavailable();
    tell_listener();
}

void keyring_move_passwords()
{
    if (status != KeyringStatus::Available)
        return;
#ifdef QW_HAVE_LIBSECRET
    for (const auto &acc : app_state.accounts) {
        if (!acc->opt_save_password) {
            if (acc->password_in_keyring || !acc->keyring_key.empty())
                clear(*acc);
        } else if (!acc->password.empty() && !keyring_holds_password(*acc)) {
            store(*acc);
        }
    }
#endif
}
