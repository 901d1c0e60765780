/*
 * Ties each conversation to a log-writer buffer. on_shown copies the HTML of every line a
 * conversation shows into its buffer while one is open, and on_closing ends the log when the
 * conversation goes. log_open_or_close always ends the current log before it may start a new one,
 * so a conversation holds at most one buffer, and each log is framed by an opening and a closing
 * note. The toggle and set calls change the account's flag and reapply it to every listed room and
 * private conversation; chat_log_listen has to run once for the two hooks to reach the log.
 */
#include "conversation/chat_log.h"

#include "accounts/account.h"
#include "conversation/chat_cont.h"
#include "conversation/listeners.h"
#include "irc/connection.h"
#include "logging/log_writer.h"
#include "runtime/app_state.h"

namespace
{

// Builds the bold note that frames a log, e.g. for a room whose name_markup is "dev" and what
// "opened": "<br><b>Chatroom log of dev opened.</b>". name_markup is already escaped, so it goes
// in unchanged.
std::string note(const ChatCont *cont, const char *what)
{
    return std::string("<br><b>") +
           (cont->kind == CHAT_CONT_PRIVATE ? "Private message" : "Chatroom") + " log of " +
           cont->name_markup + " " + what + ".</b>";
}

void apply_to_all(const Account &account)
{
    // Private conversations first, then rooms, each in list order.
    const std::list<ChatCont *> all = app_state.conversations;
    for (int kind : {CHAT_CONT_PRIVATE, CHAT_CONT_ROOM})
        for (ChatCont *cont : all)
            if (cont->kind == kind)
                log_open_or_close(cont, account);
}

// The log keeps the HTML exactly as shown, and the closing tags of the formats a message
// left open, since it has no view to close them in.
void on_shown(ChatCont *cont, const ShownLine &line)
{
    if (!cont->log)
        return;
    for (const ShownFragment &f : line.fragments)
        log_buffer_append(cont->log, f.html);
    if (line.closed_tags)
        log_buffer_append(cont->log, *line.closed_tags);
}

void on_closing(ChatCont *cont)
{
    log_close_conversation(cont);
}

} // namespace

void log_close_conversation(ChatCont *cont)
{
    if (!cont->log)
        return;
    log_buffer_append(cont->log, note(cont, "closed"));
    log_buffer_flush(cont->log);
    // The buffer stays with its owner; marking it closed and dropping the pointer makes on_shown
    // return at its null check, so no later line lands in a finished log.
    cont->log->closed = true;
    cont->log = nullptr;
}

void log_open_or_close(ChatCont *cont, const Account &account)
{
    // Ending the log first, even when logging stays on, means reapplying the same setting starts a
    // fresh log with new notes instead of leaving a second buffer behind.
    log_close_conversation(cont);
    if (!account.auto_logging)
        return;
    cont->log = log_buffer_new(cont->name, account.nick, cont->kind == CHAT_CONT_PRIVATE);
    log_buffer_append(cont->log, note(cont, "opened"));
}

void log_toggle_all(Connection *conn)
{
    // Without a connection or an account the flag is left alone and no conversation changes.
    g_return_if_fail(conn && conn->account);
    conn->account->auto_logging = !conn->account->auto_logging;
    apply_to_all(*conn->account);
}

void log_set_all(Connection *conn, bool on)
{
    g_return_if_fail(conn && conn->account);
    conn->account->auto_logging = on;
    apply_to_all(*conn->account);
}

void log_close_all()
{
    for (ChatCont *cont : app_state.conversations)
        log_close_conversation(cont);
    // Runs after every conversation's log has been closed, so the closing notes are written as
    // well.
    log_flush_all();
}

void chat_log_listen()
{
    ChatContListener listener;
    listener.shown = on_shown;
    listener.closing = on_closing;
    chat_cont_listen(listener);
}
