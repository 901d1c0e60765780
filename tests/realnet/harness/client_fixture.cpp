/*
 * Helpers that drive the chat client running in this process through its windows and its IRC
 * connection state, and helpers that make raw clients act as the other people on the network.
 * Reads of the client's connections take ProtectLock first. client_state and client_send use only
 * the first connection. Waits go through pump_until, pump_pending or a window wait, so GTK events
 * keep running while a test waits. start_client_core sets a process-wide flag that
 * client_core_started reports. client_quit ends every connection and closes every open
 * conversation so that the next test starts empty.
 */
#include "client_fixture.h"

#include "accounts/account.h"
#include "app/session.h"
#include "buddylist/buddy_list.h"
#include "configs.h"
#include "conversation/chat_cont.h"
#include "conversation/nick_list.h"
#include "irc/connection.h"
#include "irc/tls.h"
#include "qw_config.h"
#include "qwhtml/gtkqwhtml.h"
#include "runtime/app_state.h"

#include <gtk/gtk.h>
#include <regex>

namespace realnet
{

// Each field is one CRLF-terminated line, with the password passed through rot13 and extra placed
// just before the end line; e.g. nick "Quill1" and port 6667 give
// "acc_block_begin/Quill1\r\n…acc_port/6667\r\n" + extra + "acc_block_end/Quill1\r\n".
std::string account_file(const std::string &nick, int port, const std::string &extra)
{
    return "acc_block_begin/" + nick + "\r\nacc_comment/Quillwave under test\r\nacc_email/" + nick +
           "@example.org\r\nacc_password/" + rot13(CLIENT_PASSWORD) + "\r\nacc_port/" +
           std::to_string(port) + "\r\n" + extra + "acc_block_end/" + nick + "\r\n";
}

namespace
{

// This flag is set once and never cleared, so it stays true for the rest of the process.
bool core_started = false;

} // namespace

// An empty path removes the variable rather than setting it to an empty value.
void trust_test_authority(const std::string &ca_path)
{
    // Before the client core starts: no other thread reads the environment yet.
    if (ca_path.empty())
        unsetenv(TLS_CA_FILE_ENV);
    else
        setenv(TLS_CA_FILE_ENV, ca_path.c_str(), 1);
}

bool client_core_started()
{
    return core_started;
}

void start_client_core(const TempProgramDir &dir)
{
    // The flag is set before the app starts, so any later SetUp in this process sees it and skips.
    core_started = true;
    start_app_in(dir);
}

ClientState client_state()
{
    // The result is a copy taken under the lock; the connection may change as soon as this
    // returns, and buddy_list is copied only as a pointer.
    ProtectLock protect;
    ClientState s;
    // With no connection, every field keeps its default: not connected, empty nick, null buddy
    // list.
    if (irc_state.connections.empty())
        return s;
    const Connection *c = irc_state.connections.front();
    s.connected = true;
    s.registered = c->registered;
    s.identified = c->identified;
    s.services_online = c->services_online;
    s.nick = c->nick;
    s.buddy_list = c->buddy_list;
    return s;
}

void client_send(const std::string &line)
{
    ProtectLock protect;
    // Without a connection the line is silently dropped.
    if (!irc_state.connections.empty())
        irc_send_line(irc_state.connections.front(), line);
}

::testing::AssertionResult client_sync()
{
    // The counter gives each call its own marker, so an answer left over from an earlier sync
    // cannot satisfy a later one; the second call sends "PING :qwsync2".
    static int count = 0;
    const std::string marker = "qwsync" + std::to_string(++count);
    client_send("PING :" + marker);
    if (pump_until([&] {
            BuddyList *bl = client_state().buddy_list;
            return bl && buddy_list_raw_text(bl).find(marker) != std::string::npos;
        }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the answer to PING :" << marker << " never came";
}

ChatCont *wait_room(const std::string &room, int timeout_ms)
{
    ChatCont *cont = nullptr;
    pump_until(
        [&] {
            // The lookup is repeated on each pump because the conversation may only be created
            // while waiting.
            cont = chat_cont_find(CHAT_CONT_ROOM, room);
            return cont && !cont->chatters.empty();
        },
        timeout_ms);
    // pump_until's result is not used, so the condition is checked again: a room that exists but
    // has no chatters yet still gives nullptr.
    return cont && !cont->chatters.empty() ? cont : nullptr;
}

::testing::AssertionResult shows(ChatCont *cont, const std::string &text, int timeout_ms)
{
    // A null conversation fails at once instead of waiting out the timeout.
    if (!cont)
        return ::testing::AssertionFailure() << "no conversation to show " << text;
    if (pump_until([&] { return view_text(cont->output_view).find(text) != std::string::npos; },
                   timeout_ms))
        return ::testing::AssertionSuccess();
    // The failure message carries the whole current view, so the reason can be read straight from
    // the log.
    return ::testing::AssertionFailure() << "not shown: " << text << "\nthe view:\n"
                                         << view_text(cont->output_view);
}

std::string markup_of(ChatCont *cont)
{
    // The markup comes back as a NULL-terminated string array, freed with g_strfreev; the loop
    // also accepts a NULL array.
    char **lines = gtk_qwhtml_get_markup_lines(GTK_QWHTML(cont->output_view));
    std::string out;
    for (char **l = lines; l && *l; ++l)
        out += std::string(*l) + "\n";
    g_strfreev(lines);
    return out;
}

std::vector<std::string> shown_order(ChatCont *cont)
{
    std::vector<std::string> out;
    // This reads the sorted model, so the order is the one on screen; icon_of reads the unsorted
    // store instead.
    GtkTreeModel *model = cont->nick_sorted;
    GtkTreeIter it;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &it); ok;
         ok = gtk_tree_model_iter_next(model, &it)) {
        gchar *name = nullptr;
        gtk_tree_model_get(model, &it, 1, &name, -1);
        // A row without a name becomes "", so the vector always has one entry per row.
        out.push_back(name ? name : "");
        g_free(name);
    }
    return out;
}

GdkPixbuf *icon_of(ChatCont *cont, const std::string &nick)
{
    GtkTreeModel *model = GTK_TREE_MODEL(cont->nick_store);
    GtkTreeIter it;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &it); ok;
         ok = gtk_tree_model_iter_next(model, &it)) {
        gchar *name = nullptr;
        GdkPixbuf *icon = nullptr;
        // gtk_tree_model_get hands back a new reference for the pixbuf and a copy of the string,
        // and both are released below.
        gtk_tree_model_get(model, &it, 0, &icon, 1, &name, -1);
        const bool same = name && nick == name;
        g_free(name);
        if (icon)
            g_object_unref(icon); // the shared icon lives on in the rank table
        // The caller gets a pointer with no reference of its own and must not unref it.
        if (same)
            return icon;
    }
    return nullptr;
}

std::string friend_status(BuddyList *bl, const std::string &nick)
{
    if (!bl)
        return "(no buddy list)";
    GtkTreeModel *m = GTK_TREE_MODEL(bl->store);
    GtkTreeIter child;
    // Only the children of friends_row are searched; column 1 holds the name and column 2 the
    // status.
    for (gboolean ok = gtk_tree_model_iter_children(m, &child, &bl->friends_row); ok;
         ok = gtk_tree_model_iter_next(m, &child)) {
        gchar *name = nullptr, *status = nullptr;
        gtk_tree_model_get(m, &child, 1, &name, 2, &status, -1);
        const bool match = name && nick == name;
        // The status is copied before it is freed, so the early return below is valid.
        const std::string out = status ? status : "";
        g_free(name);
        g_free(status);
        if (match)
            return out;
    }
    return "(no row)";
}

bool activate_menu(BuddyList *bl, const std::string &menu, const std::string &item)
{
    bool done = false;
    GList *tops = gtk_container_get_children(GTK_CONTAINER(bl->menu_bar));
    // Both loops also test done, so only the first matching item is activated, even if the same
    // labels repeat.
    for (GList *t = tops; t && !done; t = t->next) {
        if (menu != gtk_menu_item_get_label(GTK_MENU_ITEM(t->data)))
            continue;
        GtkWidget *sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(t->data));
        GList *items = gtk_container_get_children(GTK_CONTAINER(sub));
        for (GList *i = items; i && !done; i = i->next) {
            // Separators are skipped because they are not labelled menu items.
            if (GTK_IS_SEPARATOR_MENU_ITEM(i->data))
                continue;
            const char *label = gtk_menu_item_get_label(GTK_MENU_ITEM(i->data));
            if (label && item == label) {
                gtk_menu_item_activate(GTK_MENU_ITEM(i->data));
                done = true;
            }
        }
        // g_list_free frees only the list returned by get_children, not the widgets in it.
        g_list_free(items);
    }
    g_list_free(tops);
    return done;
}

void compose_and_send(ChatCont *cont, const std::string &before, const std::string &bold_text,
                      const std::string &after)
{
    GtkTextBuffer *box = GTK_QWHTML(cont->input_view)->text_buffer;
    // The bold button is taken to be the child of the toolbar's first item.
    GtkWidget *bold_button =
        gtk_bin_get_child(GTK_BIN(gtk_toolbar_get_nth_item(GTK_TOOLBAR(cont->toolbar), 0)));
    // The order of steps matters: bold is toggled on just before bold_text and off just after it,
    // so only that run is bold. Each insert goes in at the cursor as typing would.
    gtk_text_buffer_insert_interactive_at_cursor(box, before.c_str(), -1, TRUE);
    gtk_button_clicked(GTK_BUTTON(bold_button));
    gtk_text_buffer_insert_interactive_at_cursor(box, bold_text.c_str(), -1, TRUE);
    gtk_button_clicked(GTK_BUTTON(bold_button));
    gtk_text_buffer_insert_interactive_at_cursor(box, after.c_str(), -1, TRUE);
    gtk_button_clicked(GTK_BUTTON(cont->send_button));
}

namespace
{

GtkTreeView *room_list_view()
{
    if (!app_state.channel_list_window)
        return nullptr;
    // The first tree view found inside the room list window is used; with no window this gives
    // nullptr.
    return GTK_TREE_VIEW(find_widget(app_state.channel_list_window,
                                     [](GtkWidget *w) { return GTK_IS_TREE_VIEW(w); }));
}

} // namespace

std::string next_whois_report()
{
    GtkWidget *window = wait_window_titled("WhoIs");
    if (!window)
        return "(no WhoIs window)";
    GtkWidget *view = find_widget(window, [](GtkWidget *w) { return GTK_IS_QWHTML(w); });
    const std::string text = view ? view_text_with_pictures(view) : "(no view)";
    // The window is destroyed after it is read, so the next call waits for a new report rather
    // than finding this one again.
    gtk_widget_destroy(window);
    return text;
}

std::vector<std::string> room_list_rows()
{
    std::vector<std::string> out;
    // The rows are read only once the window exists and channel_list_filling is false; if that
    // never happens in time, the result is empty.
    if (!pump_until(
            [] { return app_state.channel_list_window && !app_state.channel_list_filling; }))
        return out;
    GtkTreeView *view = room_list_view();
    if (!view)
        return out;
    GtkTreeModel *m = gtk_tree_view_get_model(view);
    GtkTreeIter it;
    for (gboolean ok = gtk_tree_model_get_iter_first(m, &it); ok;
         ok = gtk_tree_model_iter_next(m, &it)) {
        gchar *room = nullptr, *people = nullptr, *topic = nullptr;
        gtk_tree_model_get(m, &it, 0, &room, 1, &people, 2, &topic, -1);
        // Missing cells become empty between the bars; e.g. a room "#a" with no people or topic
        // cell gives "#a||".
        out.push_back(std::string(room ? room : "") + "|" + (people ? people : "") + "|" +
                      (topic ? topic : ""));
        g_free(room);
        g_free(people);
        g_free(topic);
    }
    return out;
}

bool activate_room_list_row(const std::string &room)
{
    GtkTreeView *view = room_list_view();
    if (!view)
        return false;
    GtkTreeModel *m = gtk_tree_view_get_model(view);
    GtkTreeIter it;
    for (gboolean ok = gtk_tree_model_get_iter_first(m, &it); ok;
         ok = gtk_tree_model_iter_next(m, &it)) {
        gchar *name = nullptr;
        gtk_tree_model_get(m, &it, 0, &name, -1);
        const bool match = name && room == name;
        g_free(name);
        if (!match)
            continue;
        GtkTreePath *path = gtk_tree_model_get_path(m, &it);
        // Activating the row with column 0 stands in for a double click; only the first matching
        // row is activated.
        gtk_tree_view_row_activated(view, path, gtk_tree_view_get_column(view, 0));
        gtk_tree_path_free(path);
        return true;
    }
    return false;
}

LineTest line_is(const std::string &text)
{
    // The text is captured by value, so the test stays valid after the argument is gone.
    return [text](const std::string &l) { return l == text; };
}

LineTest line_matching(const std::string &pattern)
{
    // The pattern is compiled once here; a bad pattern throws std::regex_error. regex_match needs
    // the whole line to match.
    const std::regex re(pattern);
    return [re](const std::string &l) { return std::regex_match(l, re); };
}

std::optional<std::string> raw_wait(RawClient &c, const LineTest &test, Millis timeout)
{
    // The wait runs in 20 ms slices with GUI pumping between them; a 10 s timeout is roughly 500
    // slices. After the deadline, one last check with zero wait catches a line that came in during
    // the final pump.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto line = c.wait(test, Millis(20)))
            return line;
        pump_pending();
        if (std::chrono::steady_clock::now() >= deadline)
            return c.wait(test, Millis(0));
    }
}

std::string bold(const std::string &s)
{
    // \x02 is the IRC bold toggle, placed on both sides to turn bold on and then off.
    return "\x02" + s + "\x02";
}

void register_nick(RawClient &c, const std::string &nick, const std::string &password)
{
    c.line("NS REGISTER " + password + " " + nick + "@example.com");
    // A failed ASSERT here returns only from this function, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test.
    ASSERT_TRUE(raw_wait(c, notice_from("NickServ", "Nickname " + bold(nick) + " registered.")))
        << c.transcript();
    ASSERT_TRUE(raw_wait(c, numeric("900"))) << c.transcript();
}

void raw_join(RawClient &c, const std::string &room, Millis timeout)
{
    c.line("JOIN #" + room);
    // 366 is the end of the names list, which marks the join as done.
    ASSERT_TRUE(raw_wait(c, numeric("366"), timeout)) << "no names for #" << room << "\n"
                                                      << c.transcript();
}

void become_oper(RawClient &c)
{
    c.line(std::string("OPER ") + OPER_NAME + " " + OPER_PASSWORD);
    // 381 is the server's confirmation that the client is now an operator.
    ASSERT_TRUE(raw_wait(c, numeric("381"))) << c.transcript();
}

std::optional<std::string> message_from(RawClient &c, const std::string &sender,
                                        const std::string &target)
{
    auto line = raw_wait(c, [&](const std::string &l) {
        // rfind(…, 0) == 0 is a prefix test: the line must begin with ":sender!".
        return l.rfind(":" + sender + "!", 0) == 0 &&
               l.find(" PRIVMSG " + target + " :") != std::string::npos;
    });
    if (!line)
        return std::nullopt;
    const std::string head = " PRIVMSG " + target + " :";
    // The text is everything after the first " PRIVMSG target :"; e.g. ":Bob!u@h PRIVMSG #r :hi"
    // with sender Bob and target #r gives "hi".
    return line->substr(line->find(head) + head.size());
}

std::string flags_of(ChatCont *cont, const std::string &nick)
{
    const Chatter *c = get_ircr_of_nick_chat_cont(cont, nick);
    if (!c)
        return "(absent)";
    std::string out;
    // The table fixes the order of the words, so the output always reads owner, admin, op, halfop,
    // voice, whatever order the ranks were given in.
    const std::pair<int Chatter::*, const char *> flags[] = {{&Chatter::chat_owner, "owner"},
                                                             {&Chatter::great_operator, "admin"},
                                                             {&Chatter::operator_, "op"},
                                                             {&Chatter::half_operator, "halfop"},
                                                             {&Chatter::citizen, "voice"}};
    for (const auto &[flag, word] : flags)
        if (c->*flag)
            out += std::string(out.empty() ? "" : " ") + word;
    return out;
}

size_t client_click_login(WireTap &tap)
{
    // The count taken before the click is the index the new session will get; with no sessions yet
    // it returns 0.
    const size_t session = tap.sessions();
    GtkWidget *login = find_button(app_state.login_window, "Login");
    EXPECT_NE(login, nullptr);
    // Without the button, the current count is returned without clicking, and the EXPECT above has
    // already recorded the failure.
    if (!login)
        return session;
    gtk_button_clicked(GTK_BUTTON(login));
    EXPECT_TRUE(pump_until([&] { return tap.sessions() > session; }))
        << "the client did not connect";
    return session;
}

void client_log_out()
{
    BuddyList *bl = client_state().buddy_list;
    ASSERT_NE(bl, nullptr) << "no buddy list to log out from";
    gtk_combo_box_set_active(GTK_COMBO_BOX(bl->status_selector), 6); // Offline/log out
    EXPECT_TRUE(pump_until([] { return irc_state.connections.empty(); }))
        << "the connection did not end";
    EXPECT_TRUE(gtk_widget_get_visible(app_state.login_window));
}

void client_quit()
{
    {
        ProtectLock protect;
        for (Connection *conn : irc_state.connections) {
            // user_quit marks connections that are already quitting, so a QUIT is never sent
            // twice.
            if (conn->user_quit)
                continue;
            conn->user_quit = 1;
            disconnect_with_quit(conn, "bye");
        }
    }
    // The wait lasts at most 5 s, and its result is not checked.
    pump_until([] { return irc_state.connections.empty(); }, 5000);
    // A later test of a direct run starts on an empty desk.
    const std::list<ChatCont *> open = app_state.conversations;
    // The loop walks a copy, so changes to app_state.conversations made while windows are
    // destroyed do not disturb it.
    for (ChatCont *c : open)
        gtk_widget_destroy(c->root);
    pump_pending();
}

::testing::AssertionResult client_lines_match(WireTap &tap, bool from_client, const LineTest &test,
                                              size_t session, Millis timeout)
{
    // The lambda reads the tap again on each call, so lines that arrive during the wait are
    // counted.
    auto lines = [&] {
        return from_client ? tap.client_lines(session) : tap.server_lines(session);
    };
    const bool found = pump_until(
        [&] {
            for (const std::string &l : lines())
                if (test(l))
                    return true;
            return false;
        },
        static_cast<int>(timeout.count()));
    if (found)
        return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    // The failure lists every line of that session in that direction.
    failure << (from_client ? "the client never sent it; it sent:\n"
                            : "the client never received it; it received:\n");
    for (const std::string &l : lines())
        failure << "  " << l << "\n";
    return failure;
}

void client_expect_password_refused(WireTap &tap, DialogRecorder &dialogs, size_t session)
{
    // The steps run in the order of the refusal: IDENTIFY sent, refusal received, error dialog
    // shown, QUIT sent, connection gone, login window back.
    ASSERT_TRUE(client_lines_match(
        tap, true, line_is(std::string("NS IDENTIFY ") + CLIENT_PASSWORD), session, 15s));
    ASSERT_TRUE(client_lines_match(tap, false, notice_from("NickServ", "Password incorrect."),
                                   session, 10s));
    ASSERT_TRUE(dialogs.wait_for("(Error) Error authorizing"));
    // Only the most recent dialog is checked for the reason text.
    EXPECT_NE(dialogs.seen().back().text.find("Invalid password, or account already taken."),
              std::string::npos)
        << dialogs.seen().back().text;
    EXPECT_TRUE(client_lines_match(
        tap, true, line_is(std::string("QUIT :Quillwave Beta :: ") + QW_NETWORK_SITE), session,
        10s));
    EXPECT_TRUE(pump_until([] { return irc_state.connections.empty(); }));
    EXPECT_TRUE(gtk_widget_get_visible(app_state.login_window));
    // Exactly one dialog must have been shown.
    EXPECT_EQ(dialogs.seen().size(), 1u);
}

ChatCont *client_join(const std::string &room)
{
    // The room is given without "#", which is added here.
    client_send("JOIN #" + room);
    return wait_room(room);
}

} // namespace realnet
