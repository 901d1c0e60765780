#include "logging/log_paths.h"

#include "app/app_state.h"

#include <glib/gstdio.h>

std::string log_name_component(const std::string &name)
{
    std::string out = name;
    for (char &c : out)
        if (c == '/')
            c = '_';
    if (out.empty() || out == "." || out == "..")
        out.insert(0, "_");
    return out;
}

void log_folders_create(const std::string &nick)
{
    const std::string base = app_state.user_dir + "logs/" + log_name_component(nick);
    for (const char *sub : {"", "/ims", "/chats"})
        g_mkdir_with_parents((base + sub).c_str(), 0700);
}
