/*
 * Asks the user about a server certificate from a connection thread and blocks until the front end
 * answers. certificate_ask shares one CertQuestion with the event it posts. certificate_answer
 * fills in the answer and signals the wake-up the thread polls. Under m_protect, the thread sets
 * wake_fd to -1 once it stops waiting, and both certificate_answer and certificate_still_asked
 * read that.
 */
#include "irc/certificate_question.h"

#include "irc/connection.h"
#include "irc/front_end.h"
#include "irc/irc_state.h"
#include "irc/protect.h"
#include "platform/socket.h"

#include <cerrno>
#include <memory>
#include <poll.h>

bool certificate_acceptable(const TlsPeer &peer, const std::string &pinned)
{
    // A pin overrides system trust: a trusted certificate with another fingerprint is refused, and
    // an empty fingerprint never matches.
    if (!pinned.empty())
        return !peer.fingerprint.empty() && peer.fingerprint == pinned;
    return peer.trusted;
}

CertAnswer certificate_ask(Connection *conn, const std::string &host, const TlsPeer &peer,
                           const std::string &pinned)
{
    auto question = std::make_shared<CertQuestion>();
    question->host = host;
    question->peer = peer;
    question->pinned = pinned;
    {
        ProtectLock protect;
        // No question is posted once shutdown has begun, or when the connection has no wake-up to
        // wait on.
        if (irc_state.shutting_down || conn->wake_fd < 0)
            return CertAnswer::Cancel;
        question->wake_fd = conn->wake_fd;
        ServerEvent *ev = new_server_event(EventKind::CertificateQuestion, conn, nullptr);
        ev->text = host;
        ev->data = question;
        irc_post_event(ev);
    }
    for (;;) {
        // The answer and the program's end both come as the wake-up.
        pollfd p{question->wake_fd, POLLIN, 0};
        // A signal interrupting poll retries; any other poll error ends the wait as Cancel.
        if (poll(&p, 1, -1) < 0 && errno != EINTR)
            break;
        platform_wake_clear(p.fd);
        ProtectLock protect;
        if (irc_state.shutting_down)
            break;
        if (question->answer != CertAnswer::Pending) {
            // Cleared under the lock, so a late certificate_answer signals nothing.
            question->wake_fd = -1;
            return question->answer;
        }
    }
    ProtectLock protect;
    question->wake_fd = -1;
    return CertAnswer::Cancel;
}

void certificate_answer(CertQuestion &question, CertAnswer answer)
{
    question.answer = answer;
    if (question.wake_fd >= 0)
        platform_wake_signal(question.wake_fd);
}

bool certificate_still_asked(const CertQuestion &question)
{
    return question.wake_fd >= 0;
}
