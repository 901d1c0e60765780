/*
 * Shows the dialog for a connection whose thread waits on a server certificate, and passes the
 * user's choice back. The reaction runs the dialog with m_protect released and then checks again
 * that the question is still asked. On "always trust" it pins the fingerprint for the host and
 * saves the preferences, and only then does it answer. certificate_text words both cases: a
 * certificate the system does not vouch for, and a pinned host showing a new one.
 */
#include "login/certificate_dialog.h"

#include "accounts/account.h"
#include "accounts/prefs_file.h"
#include "dialogs/dialogs.h"
#include "events/reactions.h"
#include "irc/certificate_question.h"
#include "irc/connection.h"
#include "login/login_window.h"

#include <gtk/gtk.h>

namespace
{

std::string details(const TlsPeer &peer)
{
    return "Issued by: " + peer.issuer + "\nValid from " + peer.valid_from + " until " +
           peer.valid_until;
}

void on_certificate_question(ServerEvent *ev)
{
    // The shared pointer keeps the question alive through the dialog's run, whatever becomes of
    // the event.
    auto question = std::static_pointer_cast<CertQuestion>(ev->data);
    // The thread stopped waiting (the program is ending): nothing to ask any more.
    if (!certificate_still_asked(*question))
        return;
    const CertificateText shown = certificate_text(*question);
    // A pinned fingerprint means the host shows a different certificate. Then there is no "Connect
    // once" button, and the trust button says the new certificate replaces the old one.
    const bool changed = !question->pinned.empty();
    GtkWidget *dialog = gtk_dialog_new_with_buttons(
        shown.title.c_str(), login_window_parent(),
        GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_STOCK_CANCEL,
        GTK_RESPONSE_CANCEL, nullptr);
    if (!changed)
        gtk_dialog_add_button(GTK_DIALOG(dialog), "Connect once", CERT_RESPONSE_ONCE);
    gtk_dialog_add_button(GTK_DIALOG(dialog),
                          changed ? "Trust the new certificate" : "Always trust",
                          CERT_RESPONSE_TRUST);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    GtkWidget *label = gtk_label_new(shown.text.c_str());
    // The label is selectable, so the fingerprint can be copied and compared.
    gtk_label_set_selectable(GTK_LABEL(label), TRUE);
    gtk_misc_set_padding(GTK_MISC(label), 12, 12);
    gtk_box_pack_start(GTK_BOX(GTK_DIALOG(dialog)->vbox), label, TRUE, TRUE, 0);
    gtk_widget_show_all(GTK_DIALOG(dialog)->vbox);
    // Cancel stays the focused button: Enter never trusts by accident.
    gtk_widget_grab_focus(
        gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL));
    DialogHold hold(dialog);
    register_dialog(dialog);
    const gint response = run_without_protect(dialog);
    // Back under m_protect. The thread may have stopped waiting meanwhile (the program's
    // end); while it waits, its connection and account are still there.
    if (!certificate_still_asked(*question))
        return;
    // Closing the dialog, or any response other than the two trust buttons, counts as Cancel.
    CertAnswer answer = CertAnswer::Cancel;
    if (response == CERT_RESPONSE_ONCE)
        answer = CertAnswer::Once;
    else if (response == CERT_RESPONSE_TRUST)
        answer = CertAnswer::Always;
    // The pin is saved before the answer wakes the thread. Without an account the answer is still
    // Always, but nothing is pinned.
    if (answer == CertAnswer::Always && ev->conn->account) {
        tls_pin(ev->conn->account->cert_pins, question->host, question->peer.fingerprint);
        write_preferences();
    }
    certificate_answer(*question, answer);
}

const ReactionRow CERTIFICATE_REACTIONS[] = {
    {EventKind::CertificateQuestion, on_certificate_question, ReactionGate::Always},
};

} // namespace

CertificateText certificate_text(const CertQuestion &q)
{
    const TlsPeer &peer = q.peer;
    // In the changed case the system's reason is added only when the system also rejects the
    // certificate; a pin mismatch alone needs no reason.
    if (!q.pinned.empty())
        return {"Certificate changed",
                "The certificate of " + q.host +
                    " is not the one you chose to trust.\n\nTrusted before:\n" + q.pinned +
                    "\n\nShown now (SHA-256):\n" + peer.fingerprint + "\n\n" +
                    (peer.trusted ? "" : peer.reason + "\n") + details(peer) +
                    "\n\nIf the server's operators did not announce a new certificate, "
                    "somebody may be listening in."};
    return {"Untrusted certificate",
            "The certificate of " + q.host + " cannot be trusted.\n\n" + peer.reason + "\n\n" +
                details(peer) + "\nSHA-256 fingerprint:\n" + peer.fingerprint +
                "\n\n\"Connect once\" trusts it for this connection only; \"Always trust\" "
                "remembers it for " +
                q.host + "."};
}

void certificate_events_register()
{
    reactions_add(CERTIFICATE_REACTIONS);
}
