#include "accounts/prefs_file.h"

#include "accounts/keyring.h"
#include "dialogs/dialogs.h"
#include "logging/log_writer.h"
#include "platform/message_box.h"
#include "runtime/app_state.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <glib.h>
#include <glib/gstdio.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

enum class Kind { Text, Flag, Int };

struct ScalarKey {
    const char *key;
    Kind kind;
    std::string Account::*text;
    int Account::*number;
};

// Keys that carry one scalar field; the list keys and the block keys are handled apart.
const ScalarKey SCALAR_KEYS[] = {
    {"acc_email", Kind::Text, &Account::email, nullptr},
    {"acc_comment", Kind::Text, &Account::comment, nullptr},
    {"acc_forecolor", Kind::Text, &Account::forecolor, nullptr},
    {"acc_backcolor", Kind::Text, &Account::backcolor, nullptr},
    {"acc_fontface", Kind::Text, &Account::fontface, nullptr},
    {"acc_fontsize", Kind::Text, &Account::fontsize, nullptr},
    {"acc_theme_name", Kind::Text, &Account::theme_name, nullptr},
    {"acc_quitmsg", Kind::Text, &Account::quitmsg, nullptr},
    {"acc_timestamp", Kind::Text, &Account::timestamp, nullptr},
    {"acc_client_cert", Kind::Text, &Account::client_cert, nullptr},
    {"acc_sasl_mechanism", Kind::Text, &Account::sasl_mechanism, nullptr},
    {"acc_opt_save_password", Kind::Flag, nullptr, &Account::opt_save_password},
    {"acc_opt_enable_fonts", Kind::Flag, nullptr, &Account::opt_enable_fonts},
    {"acc_opt_enable_smiles", Kind::Flag, nullptr, &Account::opt_enable_smiles},
    {"acc_opt_enable_ibu", Kind::Flag, nullptr, &Account::opt_enable_ibu},
    {"acc_std_codes", Kind::Flag, nullptr, &Account::std_codes},
    {"acc_auto_logging", Kind::Flag, nullptr, &Account::auto_logging},
    {"acc_blinkevent", Kind::Flag, nullptr, &Account::blinkevent},
    {"acc_use_tabs", Kind::Flag, nullptr, &Account::use_tabs},
    {"acc_auto_scroll", Kind::Flag, nullptr, &Account::auto_scroll},
    {"acc_sys_notify", Kind::Flag, nullptr, &Account::sys_notify},
    {"acc_tray_opt", Kind::Flag, nullptr, &Account::tray_opt},
    {"acc_notify_away", Kind::Flag, nullptr, &Account::notify_away},
    {"acc_highlighting", Kind::Flag, nullptr, &Account::highlighting},
    {"acc_timestamps", Kind::Flag, nullptr, &Account::timestamps},
    {"acc_alwaysdisplaysender", Kind::Flag, nullptr, &Account::alwaysdisplaysender},
    {"acc_reconnect", Kind::Flag, nullptr, &Account::reconnect},
    {"acc_notify", Kind::Flag, nullptr, &Account::notify},
    {"acc_port", Kind::Int, nullptr, &Account::port},
    {"acc_tls", Kind::Flag, nullptr, &Account::tls},
    {"acc_blinktype", Kind::Int, nullptr, &Account::blinktype},
    {"acc_side_tabs", Kind::Int, nullptr, &Account::side_tabs},
    {"acc_afterxsends", Kind::Int, nullptr, &Account::afterxsends},
};

// Leading blanks, an optional sign and the digits after it; anything else reads as 0.
// Values beyond the int range are clamped rather than wrapped.
int parse_int(const std::string &value)
{
    errno = 0;
    long v = std::strtol(value.c_str(), nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

int parse_flag(const std::string &value)
{
    return ascii_equal(value, "1") ? 1 : 0;
}

std::optional<std::string> none_if_empty(std::string s)
{
    if (s.empty())
        return std::nullopt;
    return s;
}

class Reader
{
  public:
    explicit Reader(AccountList &list) : list_(list) {}

    void line(std::string text)
    {
        // Not UTF-8: this one line is unusable, but the accounts after it are not.
        if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
            return;
        std::string::size_type slash = text.find('/');
        if (slash == std::string::npos)
            return;
        std::string key = text.substr(0, slash);
        std::string value = text.substr(slash + 1);

        if (ascii_equal(key, "acc_block_begin")) {
            if (open_)
                platform_message_box("Error - config file corrupt. Skipping some entries. TRY "
                                     "REINSTALLING.",
                                     "Error - config file corrupt.");
            open_ = account_new();
            open_->nick = value;
            return;
        }
        if (!open_)
            return; // nothing outside a block belongs to any account
        if (ascii_equal(key, "acc_block_end")) {
            account_list_add(list_, std::move(open_));
            open_.reset();
            return;
        }
        apply(*open_, key, value);
    }

  private:
    static void apply(Account &acc, const std::string &key, const std::string &value)
    {
        for (const ScalarKey &k : SCALAR_KEYS) {
            if (!ascii_equal(key, k.key))
                continue;
            switch (k.kind) {
            case Kind::Text:
                acc.*(k.text) = value;
                break;
            case Kind::Flag:
                acc.*(k.number) = parse_flag(value);
                break;
            case Kind::Int:
                acc.*(k.number) = parse_int(value);
                break;
            }
            return;
        }
        if (ascii_equal(key, "acc_password")) {
            acc.password = rot13(value);
        } else if (ascii_equal(key, "acc_password_store")) {
            acc.password_in_keyring = ascii_equal(value, "keyring");
        } else if (ascii_equal(key, "acc_server_add")) {
            account_add_server(acc, value);
        } else if (ascii_equal(key, "acc_friend_add")) {
            account_add_friend(acc, value);
        } else if (ascii_equal(key, "acc_chat_add")) {
            auto blank = value.find(' ');
            if (blank != std::string::npos)
                account_add_chat(acc, value.substr(0, blank),
                                 parse_flag(value.substr(blank + 1)) == 1);
        } else if (ascii_equal(key, "acc_ignore_add")) {
            auto bang = value.find('!');
            if (bang != std::string::npos)
                account_add_ignore(acc, value.substr(0, bang),
                                   none_if_empty(value.substr(bang + 1)));
        } else if (ascii_equal(key, "acc_sts")) {
            if (value.find(' ') != std::string::npos)
                acc.sts_policies.push_back(value);
        } else if (ascii_equal(key, "acc_cert_pin")) {
            if (value.find(' ') != std::string::npos)
                acc.cert_pins.push_back(value);
        } else if (ascii_equal(key, "acc_highlight_add")) {
            auto d1 = value.find('$');
            auto d2 = d1 == std::string::npos ? d1 : value.find('$', d1 + 1);
            if (d2 != std::string::npos)
                acc.highlights.push_back(Highlight{value.substr(0, d1),
                                                   none_if_empty(value.substr(d1 + 1, d2 - d1 - 1)),
                                                   none_if_empty(value.substr(d2 + 1))});
        } else if (ascii_equal(key, "acc_highlight_nick")) {
            // The own-nickname highlight carries no text of its own: "sound$message".
            auto d = value.find('$');
            if (d != std::string::npos) {
                Highlight own{acc.nick, none_if_empty(value.substr(0, d)),
                              none_if_empty(value.substr(d + 1))};
                own.own_nick = true;
                acc.highlights.push_back(std::move(own));
            }
        }
        // acc_domain and unknown keys: the domain is always the network's own.
    }

    AccountList &list_;
    std::unique_ptr<Account> open_; // dropped if the file ends inside its block
};

// Every key is one line: a line break or NUL typed into a value would end it early and
// turn the rest into a key of its own, so breaks become blanks and NULs go.
void put(std::string &out, const char *key, const std::string &value)
{
    out += key;
    out += '/';
    for (char c : value) {
        if (c == '\r' || c == '\n')
            out += ' ';
        else if (c != '\0')
            out += c;
    }
    out += "\r\n";
}

void put(std::string &out, const char *key, int value)
{
    put(out, key, std::to_string(value));
}

void serialize_account(std::string &out, const Account &a)
{
    put(out, "acc_block_begin", a.nick);
    put(out, "acc_comment", a.comment);
    put(out, "acc_domain", a.domain);
    put(out, "acc_email", a.email);
    put(out, "acc_opt_save_password", a.opt_save_password);
    put(out, "acc_port", a.port);
    put(out, "acc_opt_enable_smiles", a.opt_enable_smiles);
    put(out, "acc_opt_enable_fonts", a.opt_enable_fonts);
    put(out, "acc_forecolor", a.forecolor);
    put(out, "acc_backcolor", a.backcolor);
    put(out, "acc_fontface", a.fontface);
    put(out, "acc_fontsize", a.fontsize);
    put(out, "acc_auto_logging", a.auto_logging);
    put(out, "acc_theme_name", a.theme_name);
    put(out, "acc_opt_enable_ibu", a.opt_enable_ibu);
    put(out, "acc_blinktype", a.blinktype);
    put(out, "acc_quitmsg", a.quitmsg);
    put(out, "acc_blinkevent", a.blinkevent);
    put(out, "acc_use_tabs", a.use_tabs);
    put(out, "acc_side_tabs", a.side_tabs);
    put(out, "acc_auto_scroll", a.auto_scroll);
    put(out, "acc_sys_notify", a.sys_notify);
    put(out, "acc_tray_opt", a.tray_opt);
    put(out, "acc_notify_away", a.notify_away);
    put(out, "acc_highlighting", a.highlighting);
    put(out, "acc_timestamps", a.timestamps);
    put(out, "acc_timestamp", a.timestamp);
    put(out, "acc_alwaysdisplaysender", a.alwaysdisplaysender);
    put(out, "acc_afterxsends", a.afterxsends);
    // Added later than the rest: older files lack them and read as the defaults.
    put(out, "acc_std_codes", a.std_codes);
    put(out, "acc_reconnect", a.reconnect);
    put(out, "acc_notify", a.notify);
    if (a.opt_save_password)
        put(out, "acc_password", keyring_keeps_password(a) ? std::string() : rot13(a.password));
    for (const auto &s : a.servers)
        put(out, "acc_server_add", s);
    for (const auto &f : a.friends)
        put(out, "acc_friend_add", f.name);
    for (const auto &c : a.chats)
        put(out, "acc_chat_add", c.name + (c.autojoin ? " 1" : " 0"));
    for (const auto &i : a.ignores)
        put(out, "acc_ignore_add", i.nick + "!" + i.address.value_or(""));
    // A key of its own for the own-nickname highlight, so that a file from before it
    // existed (which has no such line) reads as an account without one.
    for (const auto &h : a.highlights)
        if (h.own_nick)
            put(out, "acc_highlight_nick", h.sound.value_or("") + "$" + h.message.value_or(""));
        else
            put(out, "acc_highlight_add",
                h.text + "$" + h.sound.value_or("") + "$" + h.message.value_or(""));
    // The secure-connection keys come last and only when set: a plaintext account's block
    // stays as it always was.
    if (a.tls)
        put(out, "acc_tls", a.tls);
    if (!a.client_cert.empty())
        put(out, "acc_client_cert", a.client_cert);
    for (const auto &p : a.cert_pins)
        put(out, "acc_cert_pin", p);
    for (const auto &p : a.sts_policies)
        put(out, "acc_sts", p);
    if (!a.sasl_mechanism.empty())
        put(out, "acc_sasl_mechanism", a.sasl_mechanism);
    // Where the password is when not above; an older program reads an empty password.
    if (keyring_keeps_password(a))
        put(out, "acc_password_store", "keyring");
    put(out, "acc_block_end", a.nick);
}

bool write_all(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string prefs_path()
{
    return app_state.user_dir + "conf.lnk";
}

// Set by a failed save that was reported, cleared by the next one that succeeds: a full
// disk tells the user once, not every two minutes.
bool save_failure_reported = false;

// Whether the file itself is out of reach for writing (a folder in its place, no folder
// for it, no permission), as opposed to a save that failed on the way (a full disk, a
// folder that takes no new file) and may succeed next time.
bool prefs_never_writable(const std::string &path)
{
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        close(fd);
        return false;
    }
    if (errno == ENOENT) {
        std::string::size_type slash = path.rfind('/');
        const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        return access(dir.c_str(), W_OK) != 0;
    }
    return errno == EACCES || errno == EPERM || errno == EROFS || errno == EISDIR ||
           errno == ENOTDIR || errno == ELOOP;
}

} // namespace

void prefs_parse(std::istream &in, AccountList &list)
{
    Reader reader(list);
    std::string chunk;
    // Any of "\r\n", "\n" and a lone "\r" ends a line; the empty pieces between them
    // have no "/" and fall away.
    while (std::getline(in, chunk)) {
        std::string::size_type start = 0;
        for (;;) {
            std::string::size_type cr = chunk.find('\r', start);
            reader.line(chunk.substr(start, cr == std::string::npos ? cr : cr - start));
            if (cr == std::string::npos)
                break;
            start = cr + 1;
        }
    }
}

std::string prefs_serialize(const AccountList &list)
{
    std::string out;
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        serialize_account(out, **it);
    return out;
}

bool prefs_read_file(const std::string &path, AccountList &list)
{
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return false;
    prefs_parse(in, list);
    return true;
}

bool prefs_write_file(const std::string &path, const AccountList &list)
{
    return prefs_write_text(path, prefs_serialize(list));
}

bool prefs_write_text(const std::string &path, const std::string &text)
{
    std::string tmp = path + ".XXXXXX";
    int fd = g_mkstemp_full(&tmp[0], O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = fchmod(fd, 0600) == 0 && write_all(fd, text) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && rename(tmp.c_str(), path.c_str()) != 0)
        ok = false;
    if (!ok) {
        g_unlink(tmp.c_str());
        return false;
    }
    // The rename is durable only once the folder entry is on disk too.
    std::string::size_type slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

void read_preferences()
{
    app_state.accounts.clear();
    if (!prefs_read_file(prefs_path(), app_state.accounts)) {
        platform_message_box("Error reading prefs file! TRY REINSTALLING",
                             "Error reading prefs file.");
        std::exit(1);
    }
}

void write_preferences(PrefsFailureReport report)
{
    // Connection threads change the lists meanwhile (the ignore list learns addresses
    // there): the text is taken under m_protect, the slow write to disk is not.
    // Before start-up has made the lock there is no other thread to guard against.
    std::string text;
    {
        std::optional<ProtectLock> protect;
        if (irc_state.m_protect)
            protect.emplace();
        keyring_move_passwords();
        text = prefs_serialize(app_state.accounts);
    }
    const std::string path = prefs_path();
    if (prefs_write_text(path, text)) {
        save_failure_reported = false;
        return;
    }
    if (prefs_never_writable(path)) {
        // Nothing can be saved in this run: leave, but with what the logs hold on disk.
        log_flush_all();
        platform_message_box("Could not write to prefs file. Try reinstalling.",
                             "Could not write to prefs file. Try reinstalling.");
        std::exit(1);
    }
    // The old file is intact (the write goes to a temporary file first) and the next save
    // tries again: keep running.
    if (save_failure_reported)
        return;
    save_failure_reported = true;
    const std::string message =
        "Could not write to prefs file. Your settings will be saved again later.";
    g_printerr("%s\n", message.c_str());
    if (report == PrefsFailureReport::dialog && irc_state.m_protect)
        error_dialog("Preferences not saved", message, nullptr);
}
