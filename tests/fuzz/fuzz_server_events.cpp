// Fuzzes the whole path of server bytes with the windows above it: raw bytes in, cut into
// reads, decoded (connection_decode_chunk), cut into lines (assemble_lines), dispatched to
// the handlers on this thread as the connection thread would, and every event they post
// run by its reaction, widgets and dialogs included (on a virtual display). Dialogs are
// answered at once. The loop and its inputs: fuzz_driver.h.

#include "accounts/account.h"
#include "conversation/chat_cont.h"
#include "fuzz_driver.h"
#include "irc/connection.h"
#include "irc/whois.h"
#include "qw_test.h"
#include "runtime/app_state.h"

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

// The connection's events run by every reaction of the windows, as the program runs
// them; dialogs are answered at once.
class Target : public ConnectionFuzzTarget
{
  public:
    Target() : dir_(prefs())
    {
        start_app_in(dir_);
        account_ = account_new();
        account_->nick = "me";
        // The run has no session bus (tests/desktop gives the notifications one of their
        // own): the one warning that says so would end the run as a fault.
        account_->notify = 0;
        conn_.account = account_.get();
        GSource *source = g_timeout_source_new(1);
        g_source_set_can_recurse(source, TRUE);
        g_source_set_callback(source, answer_dialogs, nullptr, nullptr);
        g_source_attach(source, nullptr);
        g_source_unref(source);
    }

  private:
    static std::string prefs()
    {
        return "acc_block_begin/me\r\nacc_comment/Fuzz\r\nacc_email/me@example.org\r\n"
               "acc_password/frperg\r\nacc_block_end/me\r\n";
    }

    // A room and a private conversation besides the registered connection; a previous
    // input may have taken them offline.
    void prepare() override
    {
        ConnectionFuzzTarget::prepare();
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

    void handle_events() override
    {
        for (int i = 0; i < 200000 && !app_state.event_queue.empty(); ++i)
            gtk_main_iteration_do(FALSE);
        while (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
    }

    void after_input() override
    {
        if (fed_ % TIDY_EVERY == 0)
            tidy();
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
    std::unique_ptr<Account> account_;
};

} // namespace

int main(int argc, char **argv)
{
    return fuzz_main(argc, argv, "qw_fuzz_server_events",
                     [] { return std::unique_ptr<FuzzTarget>(new Target()); });
}
