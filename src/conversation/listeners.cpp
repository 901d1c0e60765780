/*
 * Keeps one file-scope list of listener records. Each chat_cont_tell_* function walks it in
 * registration order and calls the matching hook of every record that set one. Registering copies
 * the record, and registering the same one twice makes it hear everything twice.
 */
#include "conversation/listeners.h"

namespace
{

std::vector<ChatContListener> listeners;

// The member pointer picks which hook to call; records that left it null are skipped.
template <typename Hook, typename... Args> void tell(Hook ChatContListener::*hook, Args &&...args)
{
    for (const ChatContListener &l : listeners)
        if (l.*hook)
            (l.*hook)(args...);
}

} // namespace

void chat_cont_listen(const ChatContListener &listener)
{
    listeners.push_back(listener);
}

void chat_cont_listeners_clear()
{
    listeners.clear();
}

void chat_cont_tell_shown(ChatCont *cont, const ShownLine &line)
{
    tell(&ChatContListener::shown, cont, line);
}

void chat_cont_tell_opened(ChatCont *cont)
{
    tell(&ChatContListener::opened, cont);
}

void chat_cont_tell_setting(ChatCont *cont, char letter, bool on,
                            const std::optional<std::string> &param)
{
    tell(&ChatContListener::setting, cont, letter, on, param);
}

void chat_cont_tell_left(ChatCont *cont)
{
    tell(&ChatContListener::left, cont);
}

void chat_cont_tell_closing(ChatCont *cont)
{
    tell(&ChatContListener::closing, cont);
}
