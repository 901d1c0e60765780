#include "conversation/display.h"

#include "accounts/account.h"
#include "app/app_state.h"
#include "conversation/chat_cont.h"
#include "conversation/input_keys.h"
#include "conversation/windows.h"
#include "desktop/sound.h"
#include "dialogs/dialogs.h"
#include "irc/connection.h"
#include "logging/log_writer.h"
#include "markup/irc_codes.h"
#include "markup/irc_html.h"
#include "markup/linkify.h"
#include "qwhtml/gtkqwhtml.h"

#include <ctime>

namespace
{

const char EIGHT_SPACES[] = "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;";
const char TOO_LONG[] = "<br><b>Your message was too long.</b> Some of it was not sent.";

// The account's display options apply only while the conversation has a connection.
const Account *account_of(const ChatCont *cont)
{
    return cont->conn ? cont->conn->account : nullptr;
}

bool body_smileys(const ChatCont *cont)
{
    const Account *acc = account_of(cont);
    return acc ? acc->opt_enable_smiles != 0 : true;
}

bool sender_in_front(const ChatCont *cont)
{
    const Account *acc = account_of(cont);
    return acc && acc->alwaysdisplaysender;
}

bool with_timestamps(const ChatCont *cont)
{
    const Account *acc = account_of(cont);
    return acc && acc->timestamps;
}

void append_to_view(ChatCont *cont, const std::string &html, bool smileys)
{
    GtkQWHtml *view = GTK_QWHTML(cont->output_view);
    const gboolean before = view->show_smileys;
    view->show_smileys = smileys;
    gtk_qwhtml_append_markup(view, html.c_str(), OPT_NO_TITLE | OPT_SMOOTH_SCROLL);
    view->show_smileys = before;
    const Account *acc = account_of(cont);
    if (!acc || acc->auto_scroll)
        gtk_qwhtml_scroll_to_end(view, TRUE);
}

void end_grouping(ChatCont *cont)
{
    cont->last_sender.reset();
    cont->sends_since_sender = 0;
}

std::int64_t event_time = 0;

std::string local_time(const char *format)
{
    char buf[64];
    const std::time_t now = event_time ? static_cast<std::time_t>(event_time) : std::time(nullptr);
    std::tm tm_now;
    localtime_r(&now, &tm_now);
    const size_t n = std::strftime(buf, sizeof buf, format, &tm_now);
    return std::string(buf, n);
}

// The bare time text of the coloured timestamp.
std::string plain_timestamp(ChatCont *cont)
{
    return irc_markup_escape(irc_to_html(irc_strip_all(html_to_irc(chat_cont_timestamp(cont)))));
}

// The sender header and the start of the message line, by the account's layout.
void write_header(ChatCont *cont, const std::string &sender, const std::string &header)
{
    if (sender_in_front(cont)) {
        end_grouping(cont);
        std::string line = "<br>";
        if (with_timestamps(cont))
            line += "<b>" + plain_timestamp(cont) + "</b> ";
        chat_cont_append(cont, line + header, false);
        return;
    }
    const std::string marker = with_timestamps(cont) ? " -- " : "";
    const Account *acc = account_of(cont);
    bool show = true;
    if (cont->last_sender && ascii_equal(*cont->last_sender, sender)) {
        ++cont->sends_since_sender;
        show = acc && acc->afterxsends != 0 && cont->sends_since_sender >= acc->afterxsends;
        if (show)
            cont->sends_since_sender = 0;
    } else {
        cont->last_sender = sender;
        cont->sends_since_sender = 0;
    }
    if (show)
        chat_cont_append(cont, "<br>" + marker + header, false);
    chat_cont_append(cont,
                     with_timestamps(cont)
                         ? "<br>" + chat_cont_timestamp(cont) + "&nbsp;&nbsp;&nbsp;&nbsp;"
                         : std::string("<br>") + EIGHT_SPACES,
                     false);
}

std::string bold(const std::string &text)
{
    return "<b>" + irc_markup_escape(text) + "</b>";
}

void show_body(const std::string &text, ChatCont *cont, bool line_variant)
{
    const Account *acc = account_of(cont);
    std::string irc = irc_markup_escape(text);
    if (acc && !acc->opt_enable_ibu)
        irc = irc_strip_ibu(irc);
    if (acc && !acc->opt_enable_fonts)
        irc = irc_strip_colors(irc);
    const std::string html = linkify(line_variant ? irc_to_html_line(irc) : irc_to_html(irc));
    chat_cont_append(cont, html, body_smileys(cont));
    chat_cont_close_open_tags(cont);
}

void action_intro(ChatCont *cont, const std::string &nick)
{
    chat_cont_append(
        cont, with_timestamps(cont) ? "<br><b>" + plain_timestamp(cont) + "</b>" : "<br>", false);
    chat_cont_write(cont, " * " + bold(nick) + " ", false);
}

void announce_highlight(ChatCont *cont, const std::string &sender, const Highlight &h)
{
    Account *acc = cont->conn->account;
    // Before the dialog below, which waits for the user.
    if (h.sound && !h.sound->empty())
        play_sound(*h.sound);
    chat_cont_flash(cont);
    const int blinkevent = acc->blinkevent;
    acc->blinkevent = 0;
    const bool room = cont->kind == CHAT_CONT_ROOM;
    const std::string where = room ? "on chatroom " : "in private";
    const std::string line =
        "<br><FONT COLOR=\"WHITE\"><FONT BACK=\"RED\"><b>Highlight: " + irc_markup_escape(sender) +
        "</b> said <b>" + irc_markup_escape(h.text) + "</b> " + where +
        (room ? cont->name_markup : "") + "</FONT></FONT>";
    for (int kind : {CHAT_CONT_ROOM, CHAT_CONT_PRIVATE})
        for (ChatCont *other : app_state.conversations)
            if (other->kind == kind) {
                chat_cont_write(other, line, false);
                chat_cont_close_open_tags(other);
            }
    acc->blinkevent = blinkevent;
    if (h.message) {
        const std::string text = *h.message + "\r\n\r\n- " + sender + " " + where +
                                 (room ? cont->name : "") + " said:\r\n\r\n" + h.text +
                                 "\r\n\r\n- At " + local_time("%b %d %I:%M:%S %p %Y %Z");
        GtkWidget *top = cont->root ? gtk_widget_get_toplevel(cont->root) : nullptr;
        GtkWindow *parent =
            top && top != cont->root && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
        const EventDialogSource source(sender);
        message_dialog(*h.message, text, parent);
    }
}

} // namespace

bool chat_cont_wants_flash(const ChatCont *cont, bool system_line)
{
    const Account *acc = account_of(cont);
    if (!acc || (system_line && !acc->blinkevent))
        return false;
    const bool room = cont->kind == CHAT_CONT_ROOM;
    return acc->blinktype == 0 || (acc->blinktype == 2 && !room) || (acc->blinktype == 1 && room);
}

void chat_cont_append(ChatCont *cont, const std::string &html, bool smileys)
{
    if (cont->log)
        log_buffer_append(cont->log, html);
    append_to_view(cont, html, smileys);
}

void chat_cont_clear_display(ChatCont *cont)
{
    gtk_qwhtml_clear_all(GTK_QWHTML(cont->output_view));
}

void chat_cont_write(ChatCont *cont, const std::string &html, bool smileys)
{
    if (cont->log)
        log_buffer_append(cont->log, html);
    end_grouping(cont);
    if (chat_cont_wants_flash(cont, true))
        chat_cont_flash(cont);
    append_to_view(cont, html, smileys);
}

void chat_cont_close_open_tags(ChatCont *cont)
{
    GtkQWHtml *view = GTK_QWHTML(cont->output_view);
    if (cont->log) {
        // The log has no view to close them in: it gets the closing tags themselves, one
        // for each format still open, or its reader would carry them into the next
        // messages. Colours, background, face and size each came in a FONT tag of their
        // own or shared one; a closing tag too many closes nothing.
        const CursorFormat &f = *gtk_qwhtml_open_formats(view);
        std::string tags;
        if (f.flags & CURSOR_BOLD)
            tags += "</B>";
        if (f.flags & CURSOR_ITALIC)
            tags += "</I>";
        if (f.flags & CURSOR_UNDERLINE)
            tags += "</U>";
        if (f.flags & CURSOR_STRIKE)
            tags += "</S>";
        for (bool open : {f.fore_color != nullptr, f.back_color != nullptr, f.font_face != nullptr,
                          f.font_size != 0})
            if (open)
                tags += "</FONT>";
        if (f.link)
            tags += "</A>";
        log_buffer_append(cont->log, tags);
    }
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(view->text_buffer, &end);
    gtk_qwhtml_close_formats(view, &end);
}

void chat_cont_show_text(const std::string &text, ChatCont *cont)
{
    show_body(text, cont, sender_in_front(cont));
}

void chat_cont_show_notice(const std::string &text, ChatCont *cont)
{
    show_body(text, cont, false);
}

void chat_set_event_time(std::int64_t seconds)
{
    event_time = seconds;
}

std::int64_t chat_event_time()
{
    return event_time;
}

std::string chat_cont_timestamp(ChatCont *cont)
{
    const Account *acc = account_of(cont);
    const std::string time_text =
        irc_markup_escape(local_time(acc ? acc->timestamp.c_str() : "%I:%M"));
    return "<B><FONT COLOR=\"" + (acc ? irc_markup_escape(acc->forecolor) : std::string("BLUE")) +
           "\"><FONT BACK=\"" + (acc ? irc_markup_escape(acc->backcolor) : std::string("WHITE")) +
           "\">" + time_text + "</FONT></FONT></B>";
}

void chat_cont_show_message(ChatCont *cont, const std::string &sender, const std::string &text)
{
    input_note_activity(cont, sender);
    write_header(cont, sender,
                 sender_in_front(cont) ? bold(sender) + "&gt; " : bold(sender) + " says:");
    if (chat_cont_wants_flash(cont, false))
        chat_cont_flash(cont);
    chat_cont_show_text(text, cont);
    const Account *acc = account_of(cont);
    // "Enable highlighting" off: no alert lines, no sound, no dialog.
    if (!acc || !acc->highlighting)
        return;
    if (const Highlight *h = highlight_match(*acc, irc_strip_all(text)))
        announce_highlight(cont, sender, *h);
}

void chat_cont_show_own_message(const std::string &own_nick, ChatCont *cont,
                                const std::string &html)
{
    write_header(cont, own_nick,
                 sender_in_front(cont) ? bold(own_nick) + "&gt; "
                                       : "<b>You</b>(" + bold(own_nick) + ") said:");
    const std::string irc = html_to_irc(irc_to_html(html));
    chat_cont_show_text(irc, cont);
    if (irc.size() > (cont->kind == CHAT_CONT_PRIVATE ? 290u : 289u))
        chat_cont_write(cont, TOO_LONG, false);
}

void chat_cont_show_action(const std::string &sender, ChatCont *cont, const std::string &text)
{
    input_note_activity(cont, sender);
    action_intro(cont, sender);
    if (chat_cont_wants_flash(cont, false))
        chat_cont_flash(cont);
    chat_cont_write(cont, linkify(irc_strip_all(irc_markup_escape(text))), body_smileys(cont));
}

void chat_cont_show_own_action(const std::string &own_nick, ChatCont *cont, const std::string &html)
{
    action_intro(cont, own_nick);
    const std::string stripped = irc_strip_all(html_to_irc(html));
    chat_cont_write(cont, irc_markup_escape(stripped), body_smileys(cont));
    if (stripped.size() > (cont->kind == CHAT_CONT_PRIVATE ? 282u : 281u))
        chat_cont_write(cont, TOO_LONG, false);
}

const Highlight *highlight_match(const Account &account, const std::string &plain_text)
{
    auto lower = [](const std::string &s) {
        const bool utf8 = g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr);
        gchar *l = utf8 ? g_utf8_strdown(s.data(), static_cast<gssize>(s.size()))
                        : g_ascii_strdown(s.data(), static_cast<gssize>(s.size()));
        std::string out(l);
        g_free(l);
        return out;
    };
    const std::string text = lower(plain_text);
    // An empty highlight text would match every message.
    for (const Highlight &h : account.highlights)
        if (!h.text.empty() && text.find(lower(h.text)) != std::string::npos)
            return &h;
    return nullptr;
}
