/*
 * Runs the app core with a connection whose socket is one end of a UNIX socket pair and needs no
 * network or login: the test reads the other end to see exactly the bytes the client wrote. SetUp
 * builds the account and connection by hand, and TearDown closes open conversations and both
 * sockets.
 */
#include "paired_connection.h"

#include "conversation/chat_cont.h"
#include "runtime/app_state.h"

#include <gtk/gtk.h>
#include <sys/socket.h>
#include <unistd.h>

void PairedConnection::SetUp()
{
    start_app_in(dir_);
    // The pair must exist before the connection is given its end.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    account_ = account_new();
    account_->nick = "me";
    conn_.account = account_.get();
    // The client writes to fds_[0]; sent() reads what arrives on fds_[1].
    conn_.socket = fds_[0];
    conn_.nick = "me";
    // Marked registered from the start, with no login exchange.
    conn_.registered = 1;
}

void PairedConnection::TearDown()
{
    // Iterating a copy means that destroying a conversation cannot disturb the loop if
    // app_state.conversations changes.
    const std::list<ChatCont *> open = app_state.conversations;
    for (ChatCont *c : open)
        gtk_widget_destroy(c->root);
    close(fds_[0]);
    close(fds_[1]);
}

std::string PairedConnection::sent()
{
    std::string out;
    char buf[4096];
    ssize_t n;
    // MSG_DONTWAIT makes recv return -1 once nothing is buffered, ending the loop instead of
    // blocking.
    while ((n = recv(fds_[1], buf, sizeof buf, MSG_DONTWAIT)) > 0)
        out.append(buf, size_t(n));
    return out;
}

std::vector<std::string> PairedConnection::sent_lines()
{
    std::vector<std::string> lines;
    const std::string bytes = sent();
    std::string::size_type at = 0;
    // Splits on CR or LF alone. For "a\r\nb": "a" is taken, the empty stretch between \r and \n is
    // skipped at the next check, and "b" is kept even without a line end.
    while (at < bytes.size()) {
        const std::string::size_type end = bytes.find_first_of("\r\n", at);
        if (end != at)
            lines.push_back(bytes.substr(at, end == std::string::npos ? end : end - at));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return lines;
}
