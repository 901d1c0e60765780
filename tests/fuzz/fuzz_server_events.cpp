// Fuzzes the whole path of server bytes with the windows above it: raw bytes in, cut into
// reads, decoded (connection_decode_chunk), cut into lines (assemble_lines), dispatched to
// the handlers on this thread as the connection thread would, and every event they post
// run by its reaction, widgets and dialogs included (on a virtual display). Dialogs are
// answered at once. The loop and its inputs: fuzz_driver.h.

#include "accounts/account.h"
#include "app/app_state.h"
#include "conversation/chat_cont.h"
#include "fuzz_driver.h"
#include "irc/connection.h"
#include "irc/whois.h"
#include "qw_test.h"

#include <cstdio>
#include <cstdlib>
#include <gtk/gtk.h>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

const int TIDY_EVERY = 200;

// Answers every dialog that is shown with Cancel, from inside its nested loop.
gboolean answer_dialogs(gpointer)
{
    GList *all = gtk_window_list_toplevels();
    for (GList *l = all; l; l = l->next)
        if (GTK_IS_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_CANCEL);
    g_list_free(all);
    return TRUE;
}

// The client side of one registered connection whose socket is one end of a pair; what
// it sends is read and dropped.
class Target : public FuzzTarget
{
  public:
    Target() : dir_(prefs())
    {
        start_app_in(dir_);
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds_) != 0) {
            std::perror("socketpair");
            std::exit(2);
        }
        account_ = account_new();
        account_->nick = "me";
        conn_.account = account_.get();
        conn_.socket = fds_[0];
        ref_ = irc_ref_new(&conn_);
        GSource *source = g_timeout_source_new(1);
        g_source_set_can_recurse(source, TRUE);
        g_source_set_callback(source, answer_dialogs, nullptr, nullptr);
        g_source_attach(source, nullptr);
        g_source_unref(source);
    }

    // A reply collected when the run ends belongs to the connection, which is no real
    // one and never sees the final clean-up.
    ~Target() { whois_free(conn_.whois); }
    Target(const Target &) = delete;
    Target &operator=(const Target &) = delete;

    void feed(const std::string &bytes, std::mt19937 &rng) override
    {
        prepare();
        std::uniform_int_distribution<size_t> read_size(1, 1024);
        for (size_t at = 0; at < bytes.size();) {
            const size_t n = std::min(read_size(rng), bytes.size() - at);
            deliver(bytes.substr(at, n));
            at += n;
        }
        deliver("\r\n"); // the next input starts on a line of its own
        run_events();
        drain();
        if (++fed_ % TIDY_EVERY == 0)
            tidy();
    }

  private:
    static std::string prefs()
    {
        return "acc_block_begin/me\r\nacc_comment/Fuzz\r\nacc_email/me@example.org\r\n"
               "acc_password/frperg\r\nacc_block_end/me\r\n";
    }

    void deliver(const std::string &chunk)
    {
        const std::string text = connection_decode_chunk(&conn_, chunk.data(), chunk.size());
        ProtectLock protect;
        assemble_lines(text, &conn_, ref_);
    }

    // Each input meets a registered connection with a room and a private conversation; a
    // previous input may have ended the login or taken them offline, which in the real
    // program ends the connection.
    void prepare()
    {
        ProtectLock protect;
        conn_.registered = 1;
        conn_.welcomed = 1;
        conn_.user_quit = 0;
        conn_.nick = "me";
        const std::list<ChatCont *> open = app_state.conversations;
        for (ChatCont *c : open)
            if (c->conn != &conn_)
                gtk_widget_destroy(c->root);
        if (!chat_cont_find(CHAT_CONT_ROOM, "lobby")) {
            ChatCont *room = chat_cont_new("lobby", &conn_, CHAT_CONT_ROOM);
            chat_cont_add_chatter(room, "me");
            chat_cont_add_chatter(room, "bob");
        }
        if (!chat_cont_find(CHAT_CONT_PRIVATE, "bob"))
            chat_cont_new("bob", &conn_, CHAT_CONT_PRIVATE);
    }

    void run_events()
    {
        for (int i = 0; i < 200000 && !app_state.event_queue.empty(); ++i)
            gtk_main_iteration_do(FALSE);
        while (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
    }

    void drain()
    {
        char buf[65536];
        while (recv(fds_[1], buf, sizeof buf, MSG_DONTWAIT) > 0) {
        }
        ProtectLock protect;
        connection_flush_output(&conn_);
        conn_.send_overflow = false;
    }

    // Views and windows only grow: start afresh now and then so that an hour's run
    // measures the protocol path, not a view of millions of lines.
    void tidy()
    {
        ProtectLock protect;
        // One window at a time, looked up afresh: destroying one may take others (its
        // dialogs, windows destroyed with it) along, and menus have popup windows of
        // their own that only their menu may destroy.
        for (int guard = 0; guard < 10000; ++guard) {
            GtkWidget *victim = nullptr;
            GList *all = gtk_window_list_toplevels();
            for (GList *l = all; l && !victim; l = l->next) {
                GtkWidget *w = GTK_WIDGET(l->data);
                if (w != app_state.login_window && w != app_state.tabs_window &&
                    gtk_window_get_window_type(GTK_WINDOW(w)) == GTK_WINDOW_TOPLEVEL &&
                    gtk_widget_get_visible(w))
                    victim = w;
            }
            g_list_free(all);
            if (!victim)
                break;
            gtk_widget_destroy(victim);
        }
        const std::list<ChatCont *> open = app_state.conversations;
        for (ChatCont *c : open)
            gtk_widget_destroy(c->root);
        while (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
    }

    TempProgramDir dir_;
    int fds_[2] = {-1, -1};
    std::unique_ptr<Account> account_;
    Connection conn_;
    IrcRef *ref_ = nullptr;
};

} // namespace

int main(int argc, char **argv)
{
    return fuzz_main(argc, argv, "qw_fuzz_server_events",
                     [] { return std::unique_ptr<FuzzTarget>(new Target()); });
}
