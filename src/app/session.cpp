#include "app/session.h"

#include "accounts/account.h"
#include "accounts/prefs_file.h"
#include "app/reconnect.h"
#include "app/startup.h"
#include "buddylist/buddy_list.h"
#include "buddylist/channel_list_window.h"
#include "conversation/chat_cont.h"
#include "conversation/display.h"
#include "conversation/windows.h"
#include "dialogs/dialogs.h"
#include "events/events.h"
#include "events/reactions.h"
#include "irc/connection.h"
#include "irc/irc_state.h"
#include "irc/sts.h"
#include "login/login_window.h"
#include "markup/irc_codes.h"
#include "runtime/app_state.h"

#include <gtk/gtk.h>

namespace
{

// Every chat room, then every private conversation, in list order.
template <typename F> void for_each_conversation(F f)
{
    for (int kind : {CHAT_CONT_ROOM, CHAT_CONT_PRIVATE}) {
        const std::list<ChatCont *> all = app_state.conversations;
        for (ChatCont *cont : all)
            if (cont->kind == kind)
                f(cont);
    }
}

void on_connect_failed(ServerEvent *ev)
{
    const std::uint64_t serial = ev->aux;
    // The user ended the attempt (a certificate refused): nothing to tell, and no more
    // attempts behind their back.
    if (ev->extra.value_or("").empty()) {
        reconnect_attempt_refused(serial);
        login_window_show();
        return;
    }
    // A network that is still down: the next wait, without a dialog per attempt.
    if (reconnect_attempt_failed(serial))
        return;
    login_window_show();
    error_dialog(ev->extra.value_or(""), ev->text.value_or(""), login_window_parent());
}

void on_socket_closed(ServerEvent *ev)
{
    ev->conn->registered = 0;
}

// A plaintext connection told to use TLS ended without a word: the same login starts
// again on the secure port, and every later attempt this run goes there too.
void upgrade_to_tls(Connection *conn)
{
    Account *acc = conn->own_account ? nullptr : conn->account;
    if (!conn->sts_upgrade_port || !acc || !acc->host || irc_state.shutting_down)
        return;
    sts_remember(acc->sts_this_run, *acc->host, conn->sts_upgrade_port, G_MAXINT64);
    reconnect_attempt_moved(conn, start_connection(acc));
}

void on_sts_policy(ServerEvent *ev)
{
    Account *acc = ev->conn->account;
    if (!acc->host)
        return;
    const gint64 duration = g_ascii_strtoll(ev->text.value_or("0").c_str(), nullptr, 10);
    if (duration <= 0) {
        sts_forget(acc->sts_policies, *acc->host);
        sts_forget(acc->sts_this_run, *acc->host);
    } else
        sts_remember(acc->sts_policies, *acc->host, static_cast<int>(ev->aux),
                     g_get_real_time() / G_USEC_PER_SEC + duration);
    // An account the list let go of is no longer stored.
    if (!ev->conn->own_account)
        write_preferences();
}

// A secure-only policy lasts its duration from the last time the server was seen: the
// end of a connection that confirmed it pushes its expiry forward.
void renew_sts_policy(const Connection *conn)
{
    Account *acc = conn->own_account ? nullptr : conn->account;
    if (conn->sts_duration <= 0 || !acc || !acc->host || !conn->port)
        return;
    sts_remember(acc->sts_policies, *acc->host, conn->port,
                 g_get_real_time() / G_USEC_PER_SEC + conn->sts_duration);
    write_preferences();
}

void on_final_cleanup(ServerEvent *ev)
{
    Connection *conn = ev->conn;
    // Conversations a Disconnect already took offline no longer point here.
    for_each_conversation([conn](ChatCont *cont) {
        if (cont->conn == conn)
            mark_conversation_offline(cont, conn);
    });
    const bool again = reconnect_after_end(conn);
    const bool failed_attempt = reconnect_is_attempt(conn);
    const std::uint64_t serial = conn->serial;
    // Only a completed login made a buddy list.
    const bool logged_in = conn->buddy_list != nullptr;
    if (again && logged_in)
        reconnect_begin(conn);
    if (conn->buddy_list)
        gtk_widget_destroy(conn->buddy_list->window);
    channel_list_close_for(conn);
    release_connection_dialogs(conn);
    const bool explained = conn->user_quit != 0;
    const bool lost_quietly = again && (failed_attempt || logged_in);
    upgrade_to_tls(conn);
    renew_sts_policy(conn);
    connection_free(conn);
    ev->conn = nullptr;
    if (failed_attempt && again)
        reconnect_attempt_failed(serial);
    if (!explained && !lost_quietly) {
        login_window_show();
        error_dialog("Connection error",
                     "Connection error! You've been disconnected.\r\nTry another server, or try "
                     "again later.\r\n\r\nYou might be trying to reconnect too fast! Just try "
                     "again in a minute or so.",
                     login_window_parent());
    }
}

void on_server_error(ServerEvent *ev)
{
    ev->aux = 0;
    Connection *conn = ev->conn;
    DisconnectOutcome outcome =
        disconnect_outcome(ev->channel.value_or("0")[0], ev->text.value_or(""), conn->user_quit);
    for_each_conversation([&](ChatCont *cont) {
        if (outcome.kind != 0) {
            chat_cont_write(cont, outcome.html, false);
            chat_cont_show_notice(outcome.reason, cont);
        }
        chat_cont_clear_chatters(cont);
    });
    ev->aux = static_cast<std::uintptr_t>(outcome.kind);
    ev->extra = outcome.extra;
    ev->extra2 = outcome.extra2;
    auto dialog = disconnect_dialog_text(outcome.kind, outcome.extra, outcome.extra2);
    // A plain loss (a throttle too) is told in the conversations and tried again later.
    if (outcome.kind == 6 && conn->account->reconnect && !conn->user_quit) {
        conn->user_quit = 1;
        conn->lost_to_network = 1;
        return;
    }
    if (dialog) {
        login_window_show();
        error_dialog(dialog->title, dialog->text, login_window_parent());
        conn->user_quit = 1;
    }
}

void on_raw_line(ServerEvent *ev)
{
    if (ev->conn->buddy_list)
        buddy_list_append_raw(ev->conn->buddy_list, ev->text.value_or(""));
}

const ReactionRow SESSION_REACTIONS[] = {
    {EventKind::ConnectFailed, on_connect_failed, ReactionGate::Always},
    {EventKind::SocketClosed, on_socket_closed, ReactionGate::Always},
    {EventKind::FinalCleanup, on_final_cleanup, ReactionGate::Always},
    {EventKind::StsPolicy, on_sts_policy, ReactionGate::Always},
    {EventKind::ServerError, on_server_error},
    {EventKind::RawLine, on_raw_line},
};

} // namespace

void session_events_register()
{
    reactions_add(SESSION_REACTIONS);
}

namespace
{

void on_buddy_list_closing(void *payload)
{
    if (auto *bl = static_cast<BuddyList *>(payload))
        gtk_widget_destroy(bl->window);
}

} // namespace

void close_buddy_list_later(BuddyList *bl)
{
    post_event(on_buddy_list_closing, bl);
}

Connection *start_connection(Account *acc)
{
    auto *conn = new Connection();
    conn->account = acc;
    if (!connection_thread_start(conn)) {
        error_dialog("Connection initialization",
                     "Could not create an IRC thread. Please report this bug.\r\n  ...somehow.",
                     nullptr);
        emergency_shutdown();
        return nullptr;
    }
    if (acc->use_tabs)
        windows_to_tabs();
    else
        tabs_to_windows();
    return conn;
}

void connections_let_go_of_account(Account *acc)
{
    reconnect_forget_account(acc);
    for (const auto *list : {&irc_state.connections, &irc_state.starting_connections})
        for (Connection *conn : *list)
            if (conn->account == acc && !conn->own_account) {
                conn->own_account = std::make_shared<Account>(*acc);
                conn->account = conn->own_account.get();
            }
}

void disconnect_with_quit(Connection *conn, const std::string &quit_message)
{
    const std::string line = "QUIT :" + quit_message;
    conn->registered = 0;
    if (conn->user_quit)
        for_each_conversation([&](ChatCont *cont) {
            chat_cont_write(cont, "<br><b>You have quit Quillwave</b>, with the message: ", false);
            chat_cont_show_notice(irc_strip_all(quit_message), cont);
        });
    for_each_conversation([conn](ChatCont *cont) {
        if (cont->conn == conn)
            mark_conversation_offline(cont, conn);
    });
    // Later: the user may be inside one of the buddy list's own handlers right now.
    close_buddy_list_later(conn->buddy_list);
    conn->buddy_list = nullptr;
    channel_list_close_for(conn);
    irc_send_line(conn, line);
}

void sign_off(Connection *conn, const std::string &quit_message)
{
    conn->user_quit = 1;
    disconnect_with_quit(conn, quit_message);
    login_window_show();
}
