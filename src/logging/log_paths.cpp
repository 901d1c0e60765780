#include "logging/log_paths.h"

#include "runtime/app_state.h"

#include <glib.h>
#include <glib/gstdio.h>

namespace
{

const char HEX[] = "0123456789ABCDEF";
// Hex digits of the digest kept after "~" in a shortened name.
const size_t DIGEST_DIGITS = 16;

bool needs_escape(unsigned char c, bool first)
{
    return c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == '%' || (first && c == '.');
}

void escape_into(std::string &out, unsigned char c, bool first)
{
    if (needs_escape(c, first)) {
        out += '%';
        out += HEX[c >> 4];
        out += HEX[c & 15];
    } else {
        out += char(c);
    }
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1; // lower case is not what the writer makes
}

std::string digest_of(const std::string &name)
{
    gchar *sum = g_compute_checksum_for_data(
        G_CHECKSUM_SHA256, reinterpret_cast<const guchar *>(name.data()), name.size());
    std::string digest(sum, DIGEST_DIGITS);
    g_free(sum);
    return digest;
}

} // namespace

std::string log_base_dir()
{
    return app_state.user_dir;
}

std::string log_path(const std::string &relative)
{
    return log_base_dir() + relative;
}

std::string log_name_component(const std::string &name)
{
    if (name.empty())
        return "%";
    std::string out;
    for (size_t i = 0; i < name.size(); ++i)
        escape_into(out, static_cast<unsigned char>(name[i]), i == 0);
    if (out.size() <= LOG_NAME_MAX)
        return out;
    // Too long: a start of the name, cut between characters, then "~" and the digest.
    // What the viewer reads back is that shorter name, which gives the same file again.
    const size_t room = LOG_NAME_MAX - 1 - DIGEST_DIGITS;
    std::string start;
    std::string piece;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        piece.clear();
        escape_into(piece, c, i == 0);
        // Continuation bytes of a UTF-8 character go with their lead byte.
        size_t j = i + 1;
        while (j < name.size() && (static_cast<unsigned char>(name[j]) & 0xC0) == 0x80)
            escape_into(piece, static_cast<unsigned char>(name[j++]), false);
        if (start.size() + piece.size() > room)
            break;
        start += piece;
        i = j - 1;
    }
    return start + "~" + digest_of(name);
}

std::optional<std::string> log_name_from_component(const std::string &component)
{
    if (component == "%")
        return std::string();
    if (component.empty() || component.size() > LOG_NAME_MAX)
        return std::nullopt;
    std::string name;
    for (size_t i = 0; i < component.size(); ++i) {
        const char c = component[i];
        if (c != '%') {
            name += c;
            continue;
        }
        if (i + 2 >= component.size())
            return std::nullopt;
        const int high = hex_value(component[i + 1]), low = hex_value(component[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        name += char(high * 16 + low);
        i += 2;
    }
    // Only the writer's own spelling counts: anything else ("%41", an unescaped leading
    // "." or "/") would name a file other than the one it stands for.
    if (log_name_component(name) != component)
        return std::nullopt;
    return name;
}

std::string log_account_dir(const std::string &nick)
{
    return "logs/" + log_name_component(nick) + "/";
}

std::string log_kind_dir(const std::string &nick, bool private_conversation)
{
    return log_account_dir(nick) + (private_conversation ? "ims/" : "chats/");
}

void log_folders_create(const std::string &nick)
{
    for (const std::string &dir :
         {log_account_dir(nick), log_kind_dir(nick, true), log_kind_dir(nick, false)}) {
        const std::string path = log_path(dir);
        g_mkdir_with_parents(path.c_str(), 0700);
        // Folders made by an older version or by hand may be open to others.
        g_chmod(path.c_str(), 0700);
    }
}
