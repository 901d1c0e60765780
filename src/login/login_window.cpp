/*
 * Builds and drives the login window. Choosing an account fills the fields from it. Login checks
 * every field, copies them into the account under m_protect, saves the preferences, creates the
 * log folders, hides the window and starts the connection. The widgets live in the file-wide w and
 * chosen_client_cert, filled by login_window_build. The window's destroy clears
 * app_state.login_window and account_selector. The account dialogs add, rename and delete entries
 * of app_state.accounts, which are found by "nick@domain", and refill the selector. A row at the
 * bottom, hidden at first, shows how the last login's link was carried.
 */
#include "login/login_window.h"
#include "accounts/nickname.h"
#include "runtime/session_control.h"

#include "accounts/account.h"
#include "accounts/keyring.h"
#include "accounts/prefs_file.h"
#include "conversation/chat_log.h"
#include "dialogs/dialogs.h"
#include "dialogs/window_icons.h"
#include "irc/connection.h"
#include "irc/tls.h"
#include "logging/log_paths.h"
#include "logging/log_writer.h"
#include "markup/linkify.h"
#include "qw_config.h"
#include "runtime/app_state.h"

#include <cstring>

#include <memory>

namespace
{

const char RANDOM_SERVER[] = "Random server";
// The data key under which an example entry keeps its example text.
const char PLACEHOLDER_KEY[] = "qw-placeholder";
// on_login refuses any port above this.
const int MAX_PORT = 65533;
// on_tls_toggled swaps between these two. 6667 is also the port of a cleared form.
const int PLAIN_PORT = 6667;
const int TLS_PORT = 6697;
const char NO_CLIENT_CERT[] = "None";

// The choices of "Login method:", in the combo's order: the first lets the server's offer
// decide; the others are SASL mechanisms as the account stores them.
const char *const LOGIN_METHODS[] = {"Automatic", "PLAIN", "SCRAM-SHA-256", "EXTERNAL"};
// A password is kept whole up to this many bytes: longer ones are refused, never cut.
constexpr size_t PASSWORD_MAX_BYTES = 300;

// Any name not among the SASL entries, including the empty one, shows index 0, "Automatic".
void show_sasl_mechanism(GtkWidget *combo, const std::string &mechanism)
{
    int index = 0;
    for (int i = 1; i < int(G_N_ELEMENTS(LOGIN_METHODS)); ++i)
        if (ascii_equal(mechanism, LOGIN_METHODS[i]))
            index = i;
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), index);
}

std::string chosen_sasl_mechanism(GtkWidget *combo)
{
    const int index = gtk_combo_box_get_active(GTK_COMBO_BOX(combo));
    // Automatic (index 0) and no choice (-1) both give the empty string, which is how the account
    // stores "Automatic". Index 2, for instance, gives "SCRAM-SHA-256".
    return index > 0 && index < int(G_N_ELEMENTS(LOGIN_METHODS)) ? LOGIN_METHODS[index] : "";
}
// Keys under which the window object holds the security row's widgets for
// login_window_show_security.
const char SECURITY_ROW[] = "qw-security-row";
const char SECURITY_LOCK[] = "qw-security-lock";
const char SECURITY_LABEL[] = "qw-security-label";

// The one instance, w, is filled once by login_window_build; nothing clears it when the window
// goes.
struct LoginWidgets {
    GtkWidget *comment = nullptr;
    GtkWidget *email = nullptr;
    GtkWidget *password = nullptr;
    GtkWidget *port = nullptr;
    GtkWidget *tls = nullptr;
    GtkWidget *client_cert = nullptr; // the chosen file's name, NO_CLIENT_CERT without one
    GtkWidget *sasl_mechanism = nullptr; // LOGIN_METHODS, "Automatic" first
    GtkWidget *servers = nullptr;
    GtkWidget *save_password = nullptr;
    GtkWidget *keyring_note = nullptr; // shown while passwords cannot go to a keyring
    GtkWidget *advanced_box = nullptr;
} w;
// The client certificate chosen for the account on show; empty for none.
std::string chosen_client_cert;

using GCharPtr = std::unique_ptr<gchar, decltype(&g_free)>;

std::string active_text(GtkWidget *combo)
{
    // The combo returns a newly allocated copy, which GCharPtr frees. No active entry gives the
    // empty string.
    GCharPtr text(gtk_combo_box_get_active_text(GTK_COMBO_BOX(combo)), g_free);
    return text ? std::string(text.get()) : std::string();
}

bool has_active(GtkWidget *combo)
{
    return gtk_combo_box_get_active(GTK_COMBO_BOX(combo)) >= 0;
}

std::string entry_text(GtkWidget *entry)
{
    return gtk_entry_get_text(GTK_ENTRY(entry));
}

std::string key_of(const std::string &nick)
{
    // Accounts are listed under "nick@domain", with the program's single network domain.
    return nick + "@" + QW_NETWORK_DOMAIN;
}

void set_default_theme()
{
    // This is the login window's own theme; on_login replaces it with the account's theme before
    // connecting.
    gtk_settings_set_string_property(gtk_settings_get_default(), "gtk-theme-name", "Vista-Gray",
                                     "GDM");
}

void clear_combo(GtkWidget *combo)
{
    // Only for the text combo boxes here, whose model is a list store.
    gtk_list_store_clear(GTK_LIST_STORE(gtk_combo_box_get_model(GTK_COMBO_BOX(combo))));
}

void login_error(const char *title, const char *text)
{
    ProtectLock protect;
    error_dialog(title, text, login_window_parent());
}

void show_client_cert(const std::string &path)
{
    // on_login reads chosen_client_cert, not the label: the label holds only the base name, with
    // the full path as its tooltip. An empty path shows "None" and drops the tooltip.
    chosen_client_cert = path;
    GCharPtr base(g_path_get_basename(path.c_str()), g_free);
    gtk_label_set_text(GTK_LABEL(w.client_cert), path.empty() ? NO_CLIENT_CERT : base.get());
    gtk_widget_set_tooltip_text(w.client_cert, path.empty() ? nullptr : path.c_str());
}

void fill_from_account()
{
    Account *acc =
        account_list_find(app_state.accounts, key_of(active_text(app_state.account_selector)));
    // When the selector's text names no account, as while nothing is selected, every field stays
    // as it was.
    if (!acc)
        return;
    gtk_entry_set_text(GTK_ENTRY(w.comment), acc->comment.c_str());
    gtk_entry_set_text(GTK_ENTRY(w.email), acc->email.c_str());
    // A password that is not saved is never shown, even though on_login stores the typed one in
    // the account regardless.
    gtk_entry_set_text(GTK_ENTRY(w.password), acc->opt_save_password ? acc->password.c_str() : "");
    gtk_entry_set_text(GTK_ENTRY(w.port), std::to_string(acc->port).c_str());
    // Set after the port: the toggle's own handler leaves a non-default port alone, and
    // the account's port is already the one it wants.
    g_signal_handlers_block_matched(w.tls, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &w);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w.tls), acc->tls);
    g_signal_handlers_unblock_matched(w.tls, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &w);
    show_client_cert(acc->client_cert);
    show_sasl_mechanism(w.sasl_mechanism, acc->sasl_mechanism);
    clear_combo(w.servers);
    // Each label is prepended, so the servers appear in reverse and "Random server" comes first
    // and is selected. For example, servers a and b show as Random server, b, a.
    for (const std::string &label : acc->servers)
        gtk_combo_box_prepend_text(GTK_COMBO_BOX(w.servers), label.c_str());
    gtk_combo_box_prepend_text(GTK_COMBO_BOX(w.servers), RANDOM_SERVER);
    gtk_combo_box_set_active(GTK_COMBO_BOX(w.servers), 0);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w.save_password), acc->opt_save_password);
}

void on_account_changed(GtkComboBox *, gpointer)
{
    fill_from_account();
}

// A password fetched from the keyring fills the box unless the user typed one; the
// note tells, once the keyring's answer is known, where saved passwords go instead.
void on_keyring_changed()
{
    // The keyring may answer after the window is gone.
    if (!app_state.login_window)
        return;
    // The note is no-show-all, so only this call makes it visible, and only while the keyring is
    // known to be unavailable.
    gtk_widget_set_visible(w.keyring_note, keyring_status() == KeyringStatus::Unavailable);
    const Account *acc =
        account_list_find(app_state.accounts, key_of(active_text(app_state.account_selector)));
    if (acc && acc->opt_save_password && entry_text(w.password).empty())
        gtk_entry_set_text(GTK_ENTRY(w.password), acc->password.c_str());
}

void on_show(GtkWidget *, gpointer)
{
    set_default_theme();
    GtkComboBox *combo = GTK_COMBO_BOX(app_state.account_selector);
    const int active = gtk_combo_box_get_active(combo);
    if (active >= 0) {
        // Passing through -1 makes the combo emit "changed" even when the same account stays
        // selected. That way the form is filled again from the account each time the window
        // reappears. At -1 no account is found and nothing changes.
        gtk_combo_box_set_active(combo, -1);
        gtk_combo_box_set_active(combo, active);
    }
}

void on_destroy(GtkWidget *, gpointer)
{
    // Cleared first, because login_window_parent, login_window_show and login_window_show_security
    // treat a null window as none.
    app_state.login_window = nullptr;
    app_state.account_selector = nullptr;
    keyring_set_listener(nullptr);
    log_close_all();
    write_preferences();
    // gtk_main_quit is called only when a main loop is running.
    if (gtk_main_level() > 0)
        gtk_main_quit();
}

// The usual ports follow the box; a port the user chose stays.
void on_tls_toggled(GtkToggleButton *button, gpointer)
{
    const bool tls = gtk_toggle_button_get_active(button);
    const std::string port = entry_text(w.port);
    // For example, with "6667" in the box, turning TLS on gives "6697", and turning it off again
    // gives "6667". A port such as "7000" stays in either case.
    if (port == std::to_string(tls ? PLAIN_PORT : TLS_PORT))
        gtk_entry_set_text(GTK_ENTRY(w.port), std::to_string(tls ? TLS_PORT : PLAIN_PORT).c_str());
}

void on_client_cert_clicked(GtkButton *, gpointer)
{
    GtkWidget *chooser = gtk_file_chooser_dialog_new(
        "Client certificate", login_window_parent(), GTK_FILE_CHOOSER_ACTION_OPEN, "No certificate",
        GTK_RESPONSE_REJECT, GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, GTK_STOCK_OPEN,
        GTK_RESPONSE_ACCEPT, nullptr);
    // The chooser opens at the file chosen before, if there is one.
    if (!chosen_client_cert.empty())
        gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), chosen_client_cert.c_str());
    GtkFileFilter *pem = gtk_file_filter_new();
    gtk_file_filter_set_name(pem, "Certificate and key (*.pem)");
    gtk_file_filter_add_pattern(pem, "*.pem");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), pem);
    GtkFileFilter *all = gtk_file_filter_new();
    gtk_file_filter_set_name(all, "All files");
    gtk_file_filter_add_pattern(all, "*");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), all);
    DialogHold hold(chooser);
    WidgetWatch label(w.client_cert); // the login window may go while the chooser waits
    register_dialog(chooser);
    const gint response = run_without_protect(chooser);
    // Either may be gone once the chooser returns, because other events ran meanwhile; then
    // nothing is changed.
    if (!hold.alive() || !label.alive())
        return;
    // REJECT is the "No certificate" button and clears the choice. Cancel or closing the chooser
    // keeps the old choice.
    if (response == GTK_RESPONSE_REJECT) {
        show_client_cert("");
    } else if (response == GTK_RESPONSE_ACCEPT) {
        GCharPtr file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser)), g_free);
        if (file)
            show_client_cert(file.get());
    }
}

void on_advanced_toggled(GtkToggleButton *button, gpointer)
{
    // The box is no-show-all, so only this call shows it; show_all on the window never does.
    if (gtk_toggle_button_get_active(button))
        gtk_widget_show(w.advanced_box);
    else
        gtk_widget_hide(w.advanced_box);
}

void invalid_nickname_error()
{
    ProtectLock protect;
    invalid_nickname_dialog(login_window_parent());
}

bool all_digits(const std::string &text)
{
    // An empty text counts as all digits, so on_login refuses an empty port before it calls this.
    for (char c : text)
        if (!g_ascii_isdigit(c))
            return false;
    return true;
}

void on_login(GtkButton *, gpointer)
{
    // The checks run in a fixed order, and the first failure shows its dialog and stops. Nothing
    // is stored in the account before every check passes.
    if (!has_active(app_state.account_selector)) {
        login_error("Error", "You must select or create an account.Try the New acount button.");
        return;
    }
    const std::string nick = active_text(app_state.account_selector);
    // When no server is chosen, the random one is used. That label stands for the host "Irc"; a
    // server picked from the list is used as it reads.
    std::string server = has_active(w.servers) ? active_text(w.servers) : RANDOM_SERVER;
    if (ascii_equal(server, RANDOM_SERVER))
        server = "Irc";
    Account *acc = account_list_find(app_state.accounts, key_of(nick));
    // If the selector's text names no listed account, Login does nothing and shows no message.
    if (!acc)
        return;

    const std::string port = entry_text(w.port);
    const std::string comment = entry_text(w.comment);
    const std::string email = entry_text(w.email);
    const std::string password = entry_text(w.password);
    const char *port_help = "\r\nIf you do not understand this message, click the advanced "
                            "button,\r\nand type: 6667 into the port entry box. Then click Login "
                            "again.";
    if (port.empty()) {
        login_error("No port specified",
                    (std::string("You have not selected a port.") + port_help).c_str());
        return;
    }
    if (!all_digits(port)) {
        login_error("Invalid port specified",
                    (std::string("Ports are numbers only. Your port entry contains non-digits.") +
                     port_help)
                        .c_str());
        return;
    }
    // At most five digits fit the entry, so strtol cannot overflow. "0" and "00000" give 0 and are
    // refused, as is anything above 65533.
    const long port_value = std::strtol(port.c_str(), nullptr, 10);
    if (port_value == 0 || port_value > MAX_PORT) {
        login_error("Invalid port specified", "You have specified an invalid port.\r\nTry 6667.");
        return;
    }
    if (comment.empty()) {
        login_error("No comment specified",
                    "You have not input a comment.\r\nPlease type something in.");
        return;
    }
    if (email.empty()) {
        login_error(
            "Email required",
            "You have not input an email.\r\nA VALID EMAIL is required for proper registration.");
        return;
    }
    if (password.empty()) {
        login_error("Choose a password",
                    "You must choose a password, or you may not\r\nregister or login.");
        return;
    }
    // The entry limits characters, not bytes. A password of multi-byte characters can pass 300
    // bytes while the box still accepts it, and such a password is refused rather than cut.
    if (password.size() > PASSWORD_MAX_BYTES) {
        login_error("Password too long", "The password is longer than 300 bytes.");
        return;
    }
    if (g_ascii_isdigit(nick[0])) {
        login_error("Invalid account name",
                    "Account names may not have a digit(number)\r\nas the first character. Please "
                    "change it with the Change name button.");
        return;
    }
    if (email.find_first_of("\r\n") != std::string::npos) {
        login_error("Invalid email", "Your email contains invalid characters.");
        return;
    }
    // NickServ would refuse it after the login had begun: said here, nothing is sent.
    if (email == Account().email || !email_is_valid(email.c_str())) {
        login_error(REFUSED_EMAIL_TITLE, REFUSED_EMAIL_TEXT);
        return;
    }
    // The server would call the user by another name (the part before a space, say) and
    // every room would then belong to somebody else.
    if (!nickname_usable(nick)) {
        invalid_nickname_error();
        return;
    }
    const bool tls = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w.tls));
    // The client certificate is checked only when TLS is on, yet it is stored in the account
    // either way.
    if (tls && !chosen_client_cert.empty()) {
        const std::string problem = tls_client_cert_problem(chosen_client_cert);
        if (!problem.empty()) {
            login_error("Client certificate", problem.c_str());
            return;
        }
    }

    {
        // A connection of this account may still be closing: its thread reads the account
        // under m_protect.
        ProtectLock protect;
        acc->nick = nick;
        account_set_host(*acc, server);
        // The login window's own server and port again, whatever /server chose.
        acc->port_once.reset();
        acc->tls_once.reset();
        acc->email = email;
        acc->password = password;
        acc->comment = comment;
        acc->opt_save_password = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w.save_password));
        acc->port = static_cast<int>(port_value);
        acc->tls = tls;
        acc->client_cert = chosen_client_cert;
        acc->sasl_mechanism = chosen_sasl_mechanism(w.sasl_mechanism);
    }
    // Written once the lock is released; the log folders use the nick just stored.
    write_preferences();
    log_folders_create(acc->nick);
    // The window is only hidden, not destroyed: its destroy handler would quit the main loop.
    gtk_widget_hide(app_state.login_window);
    gtk_settings_set_string_property(gtk_settings_get_default(), "gtk-theme-name",
                                     acc->theme_name.c_str(), "GDM");
    session().start_connection(acc);
}

// A dialog row: a label at the left and the control at the right.
GtkWidget *dialog_row(const char *label, GtkWidget *control)
{
    GtkWidget *row = gtk_hbox_new(FALSE, 5);
    GtkWidget *label_widget = gtk_label_new(label);
    // The mnemonic ties the label to its control, so the label's access key focuses that control.
    gtk_label_set_mnemonic_widget(GTK_LABEL(label_widget), control);
    gtk_box_pack_start(GTK_BOX(row), label_widget, FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(row), control, FALSE, FALSE, 0);
    return row;
}

// An OK/Cancel dialog over the login window, kept on top like every dialog.
GtkWidget *account_dialog(const char *title)
{
    GtkWidget *dialog = gtk_dialog_new_with_buttons(title, login_window_parent(), GTK_DIALOG_MODAL,
                                                    GTK_STOCK_OK, GTK_RESPONSE_OK, GTK_STOCK_CANCEL,
                                                    GTK_RESPONSE_CANCEL, nullptr);
    register_dialog(dialog);
    return dialog;
}

GtkBox *dialog_content(GtkWidget *dialog)
{
    return GTK_BOX(GTK_DIALOG(dialog)->vbox);
}

// The domain rows of the account dialogs are there but never shown: there is one network.
GtkWidget *hidden_domain_entry(GtkWidget *dialog, const char *label)
{
    GtkWidget *entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), QW_NETWORK_DOMAIN);
    GtkWidget *row = dialog_row(label, entry);
    // No-show-all keeps the row out of show_all, while its entry still holds the domain the dialog
    // reads back.
    gtk_widget_set_no_show_all(row, TRUE);
    gtk_box_pack_start(dialog_content(dialog), row, FALSE, FALSE, 0);
    return entry;
}

void refill_accounts_appending()
{
    // login_window_fill_accounts appends, so the combo is emptied first. It then shows the list in
    // its own order and selects the first entry.
    clear_combo(app_state.account_selector);
    login_window_fill_accounts();
}

void on_new_account(GtkButton *, gpointer)
{
    GtkWidget *dialog = account_dialog("New account");
    GtkWidget *name = gtk_entry_new();
    gtk_entry_set_activates_default(GTK_ENTRY(name), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    gtk_box_pack_start(dialog_content(dialog), dialog_row("Account name:", name), FALSE, FALSE, 0);
    GtkWidget *domain = hidden_domain_entry(dialog, "Domain name:");
    gtk_widget_show_all(dialog);
    // The dialog stays open after a refused name or a duplicate, so the user can correct the name.
    // Only a non-OK response or a newly added account ends it.
    for (;;) {
        if (gtk_dialog_run(GTK_DIALOG(dialog)) != GTK_RESPONSE_OK)
            break;
        if (!nickname_usable(entry_text(name))) {
            invalid_nickname_error();
            continue;
        }
        auto acc = account_new();
        acc->nick = entry_text(name);
        acc->domain = entry_text(domain);
        account_apply_new_defaults(*acc);
        // The nick is copied before the move, because acc no longer holds the account once the
        // list takes it.
        const std::string nick = acc->nick;
        // This is false when an account with the same key is already listed.
        if (!account_list_add(app_state.accounts, std::move(acc))) {
            error_dialog("Account already exists", "Account already exists!", nullptr);
            continue;
        }
        // Prepending and selecting emits "changed", which fills the form with the new account's
        // values.
        gtk_combo_box_prepend_text(GTK_COMBO_BOX(app_state.account_selector), nick.c_str());
        gtk_combo_box_set_active(GTK_COMBO_BOX(app_state.account_selector), 0);
        break;
    }
    gtk_widget_destroy(dialog);
}

void on_change_name(GtkButton *, gpointer)
{
    GtkWidget *dialog = account_dialog("Rename account?");
    gtk_box_pack_start(dialog_content(dialog), gtk_label_new("Please select a new name."), FALSE,
                       FALSE, 0);
    GtkWidget *name = gtk_entry_new();
    // Thirty characters at most, a limit the New account dialog does not set.
    gtk_entry_set_max_length(GTK_ENTRY(name), 30);
    gtk_box_pack_start(dialog_content(dialog), dialog_row("Nickname:", name), FALSE, FALSE, 0);
    GtkWidget *domain = hidden_domain_entry(dialog, "Domain:");
    gtk_widget_show_all(dialog);
    gint response;
    // Only OK and Cancel end the dialog; any other response, such as closing the window, runs it
    // again.
    while ((response = gtk_dialog_run(GTK_DIALOG(dialog))) != GTK_RESPONSE_OK &&
           response != GTK_RESPONSE_CANCEL) {
    }
    if (response == GTK_RESPONSE_OK) {
        const std::string new_nick = entry_text(name);
        // acc is null when nothing is selected; a valid name then changes nothing.
        Account *acc = has_active(app_state.account_selector)
                           ? account_list_find(app_state.accounts,
                                               key_of(active_text(app_state.account_selector)))
                           : nullptr;
        if (!nickname_usable(new_nick)) {
            invalid_nickname_error();
        } else if (acc) {
            // The new key is built from the hidden domain entry, which holds the network domain.
            if (account_list_find(app_state.accounts, new_nick + "@" + entry_text(domain))) {
                login_error("Name already in list",
                            "That account name is already taken.\r\nTry another.");
            } else {
                ProtectLock protect;
                // The account is removed and added again, not renamed in place, so the list files
                // it under its new key.
                std::unique_ptr<Account> moved = account_list_remove(app_state.accounts, *acc);
                moved->nick = new_nick;
                moved->domain = entry_text(domain);
                account_list_add(app_state.accounts, std::move(moved));
                // The lock is released before the refill, whose "changed" signal fills the form
                // again.
                protect.unlock();
                refill_accounts_appending();
            }
        }
    }
    gtk_widget_destroy(dialog);
}

void on_delete(GtkButton *, gpointer)
{
    GtkWidget *dialog = account_dialog("Delete account?");
    gtk_box_pack_start(dialog_content(dialog),
                       gtk_label_new("Are you SURE you wish to delete this account?"), FALSE, FALSE,
                       0);
    gtk_widget_show_all(dialog);
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK &&
        has_active(app_state.account_selector)) {
        Account *acc =
            account_list_find(app_state.accounts, key_of(active_text(app_state.account_selector)));
        // If the selector's text names no account, nothing is deleted.
        if (acc) {
            {
                // A connection still closing goes on with a copy; its thread reads the
                // account under m_protect.
                ProtectLock protect;
                session().connections_let_go_of_account(acc);
                account_list_remove(app_state.accounts, *acc); // freed as it goes out of scope
            }
            clear_combo(app_state.account_selector);
            // Each nick is prepended, so here the combo shows the accounts in reverse list order,
            // unlike login_window_fill_accounts.
            for (const auto &a : app_state.accounts)
                gtk_combo_box_prepend_text(GTK_COMBO_BOX(app_state.account_selector),
                                           a->nick.c_str());
            if (!app_state.accounts.empty()) {
                gtk_combo_box_set_active(GTK_COMBO_BOX(app_state.account_selector), 0);
            } else {
                // With no account left, the form shows plain defaults: port 6667 without TLS, no
                // certificate, Automatic login and saving on. The port is set first, so the TLS
                // handler then leaves it alone.
                gtk_entry_set_text(GTK_ENTRY(w.comment), "");
                gtk_entry_set_text(GTK_ENTRY(w.password), "");
                gtk_entry_set_text(GTK_ENTRY(w.email), "");
                gtk_entry_set_text(GTK_ENTRY(w.port), "6667");
                gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w.tls), FALSE);
                show_client_cert("");
                show_sasl_mechanism(w.sasl_mechanism, "");
                gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w.save_password), TRUE);
            }
        }
    }
    gtk_widget_destroy(dialog);
}

GtkWidget *left_label(const char *text)
{
    GtkWidget *label = gtk_label_new(text);
    gtk_misc_set_alignment(GTK_MISC(label), 0.0, 0.5);
    return label;
}

void table_row(GtkWidget *table, guint row, const char *label, GtkWidget *control)
{
    GtkWidget *label_widget = left_label(label);
    // Screen readers and accessibility tools name the control after its label.
    gtk_label_set_mnemonic_widget(GTK_LABEL(label_widget), control);
    // The label column keeps its width; the control's column takes the extra space.
    gtk_table_attach(GTK_TABLE(table), label_widget, 0, 1, row, row + 1, GTK_FILL, GTK_FILL, 0, 0);
    gtk_table_attach(GTK_TABLE(table), control, 1, 2, row, row + 1,
                     GtkAttachOptions(GTK_EXPAND | GTK_FILL), GTK_FILL, 0, 0);
}

GtkWidget *limited_entry(int max_length)
{
    GtkWidget *entry = gtk_entry_new();
    gtk_entry_set_max_length(GTK_ENTRY(entry), max_length);
    return entry;
}

gboolean select_placeholder(gpointer data)
{
    GtkEntry *entry = GTK_ENTRY(data);
    const char *placeholder =
        static_cast<const char *>(g_object_get_data(G_OBJECT(entry), PLACEHOLDER_KEY));
    // Everything is selected only while the entry still has the focus and still holds its example
    // text unchanged, so text the user typed is never selected this way.
    if (gtk_widget_is_focus(GTK_WIDGET(entry)) && placeholder &&
        std::strcmp(gtk_entry_get_text(entry), placeholder) == 0)
        gtk_editable_select_region(GTK_EDITABLE(entry), 0, -1);
    // This drops the reference taken in on_placeholder_focus, which kept the entry alive until
    // this idle call ran once.
    g_object_unref(entry);
    return FALSE;
}

gboolean on_placeholder_focus(GtkWidget *entry, GdkEvent *, gpointer)
{
    // After the click that gave the focus has placed the cursor.
    g_idle_add(select_placeholder, g_object_ref(entry));
    // Returning FALSE lets the entry's own handling of the focus go on.
    return FALSE;
}

// An entry that a new account fills with an example text: the text is selected when the
// entry gets the focus, so that typing replaces it instead of adding to it.
GtkWidget *example_entry(int max_length, const char *placeholder)
{
    GtkWidget *entry = limited_entry(max_length);
    // Only the pointer is kept, so the text must outlive the entry.
    g_object_set_data(G_OBJECT(entry), PLACEHOLDER_KEY, const_cast<char *>(placeholder));
    g_signal_connect_after(entry, "focus-in-event", G_CALLBACK(on_placeholder_focus), nullptr);
    return entry;
}

} // namespace

GtkWidget *login_window_build()
{
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    app_state.login_window = window;
    gtk_window_set_title(GTK_WINDOW(window), "Select account");
    gtk_container_set_border_width(GTK_CONTAINER(window), 5);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    window_set_icons(window);

    GtkWidget *outer = gtk_vbox_new(FALSE, 5);
    gtk_container_add(GTK_CONTAINER(window), outer);

    GtkWidget *frame = gtk_frame_new("Accounts");
    gtk_frame_set_label_align(GTK_FRAME(frame), 1.0, 0.5);
    GtkWidget *hint = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(hint),
                         "<b>Please select or create an account, then click Login.</b>");
    gtk_misc_set_padding(GTK_MISC(hint), 5, 5);
    gtk_container_add(GTK_CONTAINER(frame), hint);
    gtk_box_pack_start(GTK_BOX(outer), frame, FALSE, FALSE, 0);

    GtkWidget *columns = gtk_hbox_new(FALSE, 10);
    gtk_box_pack_start(GTK_BOX(outer), columns, TRUE, TRUE, 0);

    GtkWidget *rows = gtk_vbox_new(FALSE, 3);
    gtk_box_pack_start(GTK_BOX(columns), rows, TRUE, TRUE, 0);
    // Seven rows: the five fields, the save box, then Delete beside Advanced.
    GtkWidget *table = gtk_table_new(7, 2, FALSE);
    gtk_table_set_row_spacings(GTK_TABLE(table), 3);
    gtk_table_set_col_spacings(GTK_TABLE(table), 8);
    gtk_box_pack_start(GTK_BOX(rows), table, FALSE, FALSE, 0);

    // Left empty here; login_window_fill_accounts adds the accounts.
    app_state.account_selector = gtk_combo_box_new_text();
    // Static, so the example texts the entries point at stay valid while the program runs.
    static const Account fresh;
    w.comment = example_entry(45, fresh.comment.c_str());
    w.email = example_entry(340, fresh.email.c_str());
    // The box is limited to PASSWORD_MAX_BYTES characters and hides what is typed.
    w.password = limited_entry(static_cast<int>(PASSWORD_MAX_BYTES));
    gtk_entry_set_visibility(GTK_ENTRY(w.password), FALSE);
    w.servers = gtk_combo_box_new_text();
    gtk_combo_box_append_text(GTK_COMBO_BOX(w.servers), RANDOM_SERVER);
    gtk_combo_box_set_active(GTK_COMBO_BOX(w.servers), 0);
    table_row(table, 0, "Account:", app_state.account_selector);
    table_row(table, 1, "Comment:", w.comment);
    table_row(table, 2, "Email:", w.email);
    table_row(table, 3, "Password:", w.password);
    table_row(table, 4, "Server:", w.servers);
    w.save_password = gtk_check_button_new_with_label("Save this password?");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w.save_password), TRUE);
    gtk_table_attach(GTK_TABLE(table), w.save_password, 0, 2, 5, 6, GTK_FILL, GTK_FILL, 0, 0);
    GtkWidget *delete_row = gtk_hbox_new(FALSE, 0);
    GtkWidget *delete_button = gtk_button_new_with_label("Delete?");
    GtkWidget *advanced = gtk_toggle_button_new_with_label("Advanced");
    gtk_box_pack_start(GTK_BOX(delete_row), delete_button, FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(delete_row), advanced, FALSE, FALSE, 0);
    gtk_table_attach(GTK_TABLE(table), delete_row, 0, 2, 6, 7, GTK_FILL, GTK_FILL, 0, 0);
    w.keyring_note = gtk_label_new("No desktop keyring is running: saved passwords are kept "
                                   "scrambled in conf.lnk.");
    gtk_label_set_line_wrap(GTK_LABEL(w.keyring_note), TRUE);
    gtk_misc_set_alignment(GTK_MISC(w.keyring_note), 0, 0.5);
    // No-show-all: show_all on the window leaves the note hidden until on_keyring_changed decides.
    gtk_widget_set_no_show_all(w.keyring_note, TRUE);
    gtk_box_pack_start(GTK_BOX(rows), w.keyring_note, FALSE, FALSE, 0);

    // Rows: port with TLS, client certificate, login method, a picture, then an empty spacer.
    w.advanced_box = gtk_table_new(5, 3, FALSE);
    gtk_table_set_col_spacings(GTK_TABLE(w.advanced_box), 8);
    w.port = limited_entry(5);
    gtk_entry_set_text(GTK_ENTRY(w.port), "6667");
    table_row(w.advanced_box, 0, "Port:", w.port);
    w.tls = gtk_check_button_new_with_label("Secure connection (TLS)");
    gtk_table_attach(GTK_TABLE(w.advanced_box), w.tls, 2, 3, 0, 1, GTK_FILL, GTK_FILL, 0, 0);
    GtkWidget *cert_row = gtk_hbox_new(FALSE, 8);
    GtkWidget *cert_button = gtk_button_new_with_label("Client certificate...");
    w.client_cert = gtk_label_new(NO_CLIENT_CERT);
    gtk_label_set_ellipsize(GTK_LABEL(w.client_cert), PANGO_ELLIPSIZE_START);
    gtk_box_pack_start(GTK_BOX(cert_row), cert_button, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(cert_row), w.client_cert, TRUE, TRUE, 0);
    gtk_table_attach(GTK_TABLE(w.advanced_box), cert_row, 0, 3, 1, 2, GTK_FILL, GTK_FILL, 0, 3);
    w.sasl_mechanism = gtk_combo_box_new_text();
    for (const char *method : LOGIN_METHODS)
        gtk_combo_box_append_text(GTK_COMBO_BOX(w.sasl_mechanism), method);
    // Automatic is preselected, as for an account without a stored method.
    gtk_combo_box_set_active(GTK_COMBO_BOX(w.sasl_mechanism), 0);
    gtk_widget_set_tooltip_text(w.sasl_mechanism,
                                "How the server checks your password when it offers SASL. "
                                "Automatic picks the safest method the server offers.");
    table_row(w.advanced_box, 2, "Login method:", w.sasl_mechanism);
    gtk_table_attach(GTK_TABLE(w.advanced_box), program_image("imgs/prefs.ico"), 0, 3, 3, 4,
                     GTK_FILL, GTK_FILL, 0, 3);
    gtk_table_attach(GTK_TABLE(w.advanced_box), gtk_label_new(""), 0, 3, 4, 5, GTK_FILL, GTK_FILL,
                     0, 0);
    // Its rows are ready to appear; the box itself waits for "Advanced".
    gtk_widget_show_all(w.advanced_box);
    gtk_widget_hide(w.advanced_box);
    // No-show-all from now on, so the window's show_all cannot reveal the box before "Advanced" is
    // pressed.
    gtk_widget_set_no_show_all(w.advanced_box, TRUE);
    gtk_box_pack_start(GTK_BOX(rows), w.advanced_box, FALSE, FALSE, 0);

    GtkWidget *buttons = gtk_vbox_new(FALSE, 5);
    gtk_box_pack_start(GTK_BOX(columns), buttons, FALSE, FALSE, 0);
    GtkWidget *new_button = gtk_button_new_with_label("+ New account");
    GtkWidget *rename_button = gtk_button_new_with_label("~ Change name");
    GtkWidget *login_button = gtk_button_new_with_label("Login");
    gtk_button_set_image(GTK_BUTTON(login_button), program_image("imgs/connect.ico", 16));
    gtk_box_pack_start(GTK_BOX(buttons), new_button, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(buttons), program_image("imgs/account.ico"), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(buttons), rename_button, FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(buttons), login_button, FALSE, FALSE, 0);
    // How the last login's link was carried, once there was one.
    GtkWidget *security = gtk_hbox_new(FALSE, 4);
    GtkWidget *lock = gtk_image_new_from_stock(GTK_STOCK_DIALOG_AUTHENTICATION, GTK_ICON_SIZE_MENU);
    GtkWidget *security_label = gtk_label_new("");
    gtk_box_pack_start(GTK_BOX(security), lock, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(security), security_label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(outer), security, FALSE, FALSE, 0);
    g_object_set_data(G_OBJECT(window), SECURITY_ROW, security);
    g_object_set_data(G_OBJECT(window), SECURITY_LOCK, lock);
    g_object_set_data(G_OBJECT(window), SECURITY_LABEL, security_label);
    gtk_widget_show_all(outer);
    // The security row stays hidden until login_window_show_security gets a non-empty text.
    gtk_widget_hide(security);

    // Each time the window shows, the form is refilled from the selected account (see on_show).
    g_signal_connect(window, "show", G_CALLBACK(on_show), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);
    g_signal_connect(app_state.account_selector, "changed", G_CALLBACK(on_account_changed),
                     nullptr);
    g_signal_connect(advanced, "toggled", G_CALLBACK(on_advanced_toggled), nullptr);
    g_signal_connect(w.tls, "toggled", G_CALLBACK(on_tls_toggled), &w);
    g_signal_connect(cert_button, "clicked", G_CALLBACK(on_client_cert_clicked), nullptr);
    g_signal_connect(delete_button, "clicked", G_CALLBACK(on_delete), nullptr);
    g_signal_connect(new_button, "clicked", G_CALLBACK(on_new_account), nullptr);
    g_signal_connect(rename_button, "clicked", G_CALLBACK(on_change_name), nullptr);
    g_signal_connect(login_button, "clicked", G_CALLBACK(on_login), nullptr);
    // Registered last, when every widget the listener touches exists.
    keyring_set_listener(on_keyring_changed);
    return window;
}

void login_window_fill_accounts()
{
    // Appends without clearing, so callers start from an empty selector. Selecting the first
    // account fills the form.
    for (const auto &acc : app_state.accounts)
        gtk_combo_box_append_text(GTK_COMBO_BOX(app_state.account_selector), acc->nick.c_str());
    if (!app_state.accounts.empty())
        gtk_combo_box_set_active(GTK_COMBO_BOX(app_state.account_selector), 0);
}

void login_window_show_security(const std::string &text)
{
    // Nothing is shown once the window is destroyed.
    if (!app_state.login_window)
        return;
    GObject *window = G_OBJECT(app_state.login_window);
    auto *row = static_cast<GtkWidget *>(g_object_get_data(window, SECURITY_ROW));
    auto *lock = static_cast<GtkWidget *>(g_object_get_data(window, SECURITY_LOCK));
    auto *label = static_cast<GtkWidget *>(g_object_get_data(window, SECURITY_LABEL));
    if (!row || !lock || !label)
        return;
    gtk_label_set_text(GTK_LABEL(label), text.c_str());
    // An empty text hides the row. The lock shows only for a text starting with "Encrypted":
    // "Encrypted (TLS)" shows it, "Not encrypted" does not.
    gtk_widget_set_visible(row, !text.empty());
    gtk_widget_set_visible(lock, text.compare(0, 9, "Encrypted") == 0);
}

void login_window_show()
{
    if (app_state.login_window)
        gtk_widget_show(app_state.login_window);
}

GtkWindow *login_window_parent()
{
    // Null while no window exists, so dialogs then open without a parent.
    return app_state.login_window ? GTK_WINDOW(app_state.login_window) : nullptr;
}
