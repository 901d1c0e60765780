#include "app/wiring.h"

#include "accounts/account.h"
#include "app/login_events.h"
#include "app/reconnect.h"
#include "app/session.h"
#include "buddylist/buddy_list.h"
#include "buddylist/channel_list_window.h"
#include "buddylist/presence_events.h"
#include "conversation/chat_log.h"
#include "conversation/commands.h"
#include "conversation/invitations.h"
#include "conversation/listeners.h"
#include "conversation/mode_events.h"
#include "conversation/notify.h"
#include "conversation/numeric_events.h"
#include "conversation/traffic_events.h"
#include "conversation/whois_events.h"
#include "conversation/windows.h"
#include "dialogs/dialogs.h"
#include "events/events.h"
#include "events/reactions.h"
#include "irc/capabilities.h"
#include "irc/connection.h"
#include "irc/front_end.h"
#include "irc/sts.h"
#include "login/certificate_dialog.h"
#include "management/chanserv_events.h"
#include "management/panel.h"
#include "menus/buddy_menu.h"
#include "menus/conversation_menu.h"
#include "menus/nick_menu.h"
#include "runtime/locks.h"
#include "runtime/session_control.h"

#include <gdk/gdk.h>

namespace
{

void run_queued(void *payload)
{
    reaction_run(static_cast<ServerEvent *>(payload));
}

void post_to_queue(ServerEvent *ev)
{
    post_event(run_queued, ev);
}

void run_now(ServerEvent *ev)
{
    GdkLock gdk;
    reaction_run(ev);
    gdk_flush();
}

LoginDetails login_of(const Connection *conn)
{
    const Account &acc = *conn->account;
    LoginDetails login{acc.nick,
                       acc.password,
                       acc.email,
                       acc.comment,
                       acc.host.value_or(""),
                       acc.port_once.value_or(acc.port),
                       acc.tls_once.value_or(acc.tls != 0),
                       acc.cert_pins,
                       acc.client_cert,
                       acc.sts_policies};
    login.reconnect = acc.reconnect != 0;
    login.sasl_mechanism = acc.sasl_mechanism;
    login.sts_policies.insert(login.sts_policies.end(), acc.sts_this_run.begin(),
                              acc.sts_this_run.end());
    return login;
}

bool ignored_by(Connection *conn, const std::string &nick, const std::string &host)
{
    return account_is_ignored(*conn->account, nick, host);
}

// The session runs here in app; windows and commands below reach it through the table.
void install_session()
{
    SessionControl session;
    session.start_connection = start_connection;
    session.disconnect_with_quit = disconnect_with_quit;
    session.sign_off = sign_off;
    session.connections_let_go_of_account = connections_let_go_of_account;
    session.reconnect_now = reconnect_now;
    session.reconnect_stop = reconnect_stop;
    session.reconnect_cancel = reconnect_cancel;
    session.reconnect_forget_buddy_list = reconnect_forget_buddy_list;
    session_control_install(session);
}

// What conversations show reaches, in this order: the log, the tab label and title (with
// flashing), desktop notifications, and the management panel.
void install_listeners()
{
    chat_cont_listeners_clear();
    chat_log_listen();
    conversation_windows_listen();
    notify_listen();
    panel_listen();
}

// What lower floors show but only higher ones can build: menus, and the window that
// dialogs about a connection are parented to.
void install_hooks()
{
    conversation_windows_set_menu_bar(conversation_menu_bar_new);
    nick_menu_install();
    buddy_list_set_menu_bar(buddy_menu_bar_new);
    dialogs_set_buddy_window(buddy_list_window_of);
}

// Every window's reactions to the core's events, and the front end the core talks to.
void install_reactions()
{
    reactions_clear();
    session_events_register();
    certificate_events_register();
    login_events_register();
    traffic_events_register();
    traffic_events_set_own_nick_hook(login_own_nick_changed);
    commands_set_ignores_changed([](Connection *conn) {
        if (conn->buddy_list)
            buddy_list_rebuild(conn->buddy_list);
    });
    invitations_register();
    mode_events_register();
    numeric_events_register();
    whois_events_register();
    channel_list_events_register();
    presence_events_register();
    chanserv_events_register();

    IrcFrontEnd front_end;
    front_end.post = post_to_queue;
    front_end.run_now = run_now;
    front_end.has_room = event_queue_has_room;
    front_end.set_room_notifier = event_queue_set_room_notifier;
    front_end.login = login_of;
    front_end.is_ignored = ignored_by;
    irc_set_front_end(front_end);
    // Servers that ask to be reached by TLS only are, as they ask.
    cap_set_sts_handler(sts_offered);
}

} // namespace

void wiring_install()
{
    install_session();
    install_listeners();
    install_hooks();
    install_reactions();
}
