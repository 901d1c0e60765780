#include "conversation/display.h"

#include "accounts/account.h"
#include "conversation/chat_cont.h"
#include "conversation/input_keys.h"
#include "conversation/listeners.h"
#include "conversation/windows.h"
#include "desktop/sound.h"
#include "dialogs/dialogs.h"
#include "events/reactions.h"
#include "irc/connection.h"
#include "markup/irc_codes.h"
#include "markup/irc_html.h"
#include "markup/linkify.h"
#include "qwhtml/gtkqwhtml.h"
#include "runtime/app_state.h"

#include <algorithm>
#include <cstring>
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

std::string local_time(const char *format)
{
    char buf[64];
    const std::time_t event_time = static_cast<std::time_t>(reaction_event_time());
    const std::time_t now = event_time ? event_time : std::time(nullptr);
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

void add(ShownLine &line, std::string html, bool smileys)
{
    line.fragments.push_back(ShownFragment{std::move(html), smileys});
}

// The sender header and the start of the message line, by the account's layout.
void add_header(ChatCont *cont, ShownLine &line, const std::string &sender,
                const std::string &header)
{
    if (sender_in_front(cont)) {
        end_grouping(cont);
        std::string start = "<br>";
        if (with_timestamps(cont))
            start += "<b>" + plain_timestamp(cont) + "</b> ";
        add(line, start + header, false);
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
        add(line, "<br>" + marker + header, false);
    add(line,
        with_timestamps(cont) ? "<br>" + chat_cont_timestamp(cont) + "&nbsp;&nbsp;&nbsp;&nbsp;"
                              : std::string("<br>") + EIGHT_SPACES,
        false);
}

// The nickname the user goes by in this conversation's connection: the one the server
// knows, or the account's before registration.
std::string own_nick_of(const ChatCont *cont)
{
    if (!cont->conn)
        return {};
    if (!cont->conn->nick.empty())
        return cont->conn->nick;
    return cont->conn->account ? cont->conn->account->nick : std::string();
}

// Somebody else's message: a private one is as pressing as a highlight.
void note_message(ChatCont *cont, ShownLine &line)
{
    line.activity = cont->kind == CHAT_CONT_PRIVATE ? ACTIVITY_HIGHLIGHT : ACTIVITY_MESSAGE;
    line.counted = true;
}

std::string bold(const std::string &text)
{
    return "<b>" + irc_markup_escape(text) + "</b>";
}

void add_body(ShownLine &line, const std::string &text, ChatCont *cont, bool line_variant)
{
    const Account *acc = account_of(cont);
    std::string irc = irc_markup_escape(text);
    if (acc && !acc->opt_enable_ibu)
        irc = irc_strip_ibu(irc);
    if (acc && !acc->opt_enable_fonts)
        irc = irc_strip_colors(irc);
    const std::string html = linkify(line_variant ? irc_to_html_line(irc) : irc_to_html(irc));
    add(line, html, body_smileys(cont));
}

void show_body(const std::string &text, ChatCont *cont, bool line_variant)
{
    ShownLine line;
    add_body(line, text, cont, line_variant);
    chat_cont_show_line(cont, std::move(line), true);
}

// "* nick "; what follows it makes the line system text (system_line).
void add_action_intro(ChatCont *cont, ShownLine &line, const std::string &nick)
{
    add(line, with_timestamps(cont) ? "<br><b>" + plain_timestamp(cont) + "</b>" : "<br>", false);
    add(line, " * " + bold(nick) + " ", false);
}

// A line of system text: it ends the sender grouping and is an event of the conversation.
void system_line(ChatCont *cont, ShownLine &line)
{
    end_grouping(cont);
    line.flash = line.flash || chat_cont_wants_flash(cont, true);
    line.activity = std::max(line.activity, static_cast<int>(ACTIVITY_EVENT));
}

// The highlight's word as the user knows it: the own-nickname highlight stands for the
// nickname in use now.
std::string highlight_word(const ChatCont *cont, const Highlight &h)
{
    if (h.own_nick)
        return own_nick_of(cont);
    return h.text;
}

// The alert goes only where the words were said, with the words themselves, so that it
// can be read in place instead of interrupting every other conversation.
void announce_highlight(ChatCont *cont, const std::string &sender, const Highlight &h,
                        const std::string &plain_text)
{
    // Before the dialog below, which waits for the user.
    if (h.sound && !h.sound->empty())
        play_sound(*h.sound);
    const bool room = cont->kind == CHAT_CONT_ROOM;
    const std::string where = room ? "on chatroom " : "in private";
    const std::string word = highlight_word(cont, h);
    const std::string line =
        "<br><FONT COLOR=\"WHITE\"><FONT BACK=\"RED\"><b>Highlight: " + irc_markup_escape(sender) +
        "</b> said <b>" + irc_markup_escape(word) + "</b> " + where +
        (room ? cont->name_markup : "") + ": " + irc_markup_escape(plain_text) + "</FONT></FONT>";
    // A system line that draws attention whatever the blink options say.
    ShownLine shown;
    add(shown, line, false);
    shown.flash = true;
    shown.activity = ACTIVITY_HIGHLIGHT;
    system_line(cont, shown);
    chat_cont_show_line(cont, std::move(shown), true);
    if (h.message) {
        const std::string text = *h.message + "\r\n\r\n- " + sender + " " + where +
                                 (room ? cont->name : "") + " said:\r\n\r\n" + word +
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

// The formats left open at the end of the view, closed there; the closing tags that the
// HTML needs to say the same: one for each format still open. Colours, background, face and
// size each came in a FONT tag of their own or shared one; a closing tag too many closes
// nothing.
std::string close_view_formats(ChatCont *cont)
{
    GtkQWHtml *view = GTK_QWHTML(cont->output_view);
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
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(view->text_buffer, &end);
    gtk_qwhtml_close_formats(view, &end);
    return tags;
}

void chat_cont_show_line(ChatCont *cont, ShownLine line, bool close_formats)
{
    for (const ShownFragment &f : line.fragments)
        append_to_view(cont, f.html, f.smileys);
    if (close_formats)
        line.closed_tags = close_view_formats(cont);
    chat_cont_tell_shown(cont, line);
}

void chat_cont_append(ChatCont *cont, const std::string &html, bool smileys)
{
    ShownLine line;
    add(line, html, smileys);
    chat_cont_show_line(cont, std::move(line), false);
}

void chat_cont_clear_display(ChatCont *cont)
{
    gtk_qwhtml_clear_all(GTK_QWHTML(cont->output_view));
}

void chat_cont_write(ChatCont *cont, const std::string &html, bool smileys)
{
    ShownLine line;
    add(line, html, smileys);
    system_line(cont, line);
    chat_cont_show_line(cont, std::move(line), false);
}

void chat_cont_close_open_tags(ChatCont *cont)
{
    chat_cont_show_line(cont, ShownLine(), true);
}

void chat_cont_show_text(const std::string &text, ChatCont *cont)
{
    show_body(text, cont, sender_in_front(cont));
}

void chat_cont_show_notice(const std::string &text, ChatCont *cont)
{
    show_body(text, cont, false);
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
    ShownLine line;
    add_header(cont, line, sender,
               sender_in_front(cont) ? bold(sender) + "&gt; " : bold(sender) + " says:");
    line.flash = chat_cont_wants_flash(cont, false);
    add_body(line, text, cont, sender_in_front(cont));
    note_message(cont, line);
    const Account *acc = account_of(cont);
    const std::string plain = irc_strip_all(text);
    // "Enable highlighting" off: no alert lines, no sound, no dialog.
    const Highlight *h =
        acc && acc->highlighting ? highlight_match(*acc, plain, own_nick_of(cont)) : nullptr;
    // Told with the line, before the highlight's dialog, which waits for the user.
    if (h || cont->kind == CHAT_CONT_PRIVATE) {
        line.alert_sender = sender;
        line.alert_text = plain;
    }
    chat_cont_show_line(cont, std::move(line), true);
    if (h)
        announce_highlight(cont, sender, *h, plain);
}

void chat_cont_show_own_message(const std::string &own_nick, ChatCont *cont,
                                const std::string &html)
{
    ShownLine line;
    add_header(cont, line, own_nick,
               sender_in_front(cont) ? bold(own_nick) + "&gt; "
                                     : "<b>You</b>(" + bold(own_nick) + ") said:");
    const std::string irc = html_to_irc(irc_to_html(html));
    add_body(line, irc, cont, sender_in_front(cont));
    chat_cont_show_line(cont, std::move(line), true);
    if (irc.size() > (cont->kind == CHAT_CONT_PRIVATE ? 290u : 289u))
        chat_cont_write(cont, TOO_LONG, false);
    // Writing in a conversation is attending to it.
    chat_cont_mark_seen(cont);
}

void chat_cont_show_action(const std::string &sender, ChatCont *cont, const std::string &text)
{
    input_note_activity(cont, sender);
    ShownLine line;
    add_action_intro(cont, line, sender);
    add(line, linkify(irc_strip_all(irc_markup_escape(text))), body_smileys(cont));
    system_line(cont, line);
    line.flash = line.flash || chat_cont_wants_flash(cont, false);
    note_message(cont, line);
    if (cont->kind == CHAT_CONT_PRIVATE) {
        line.alert_sender = sender;
        line.alert_text = "* " + sender + " " + irc_strip_all(text);
    }
    chat_cont_show_line(cont, std::move(line), false);
}

void chat_cont_show_own_action(const std::string &own_nick, ChatCont *cont, const std::string &html,
                               bool attending)
{
    ShownLine line;
    add_action_intro(cont, line, own_nick);
    const std::string stripped = irc_strip_all(html_to_irc(html));
    add(line, irc_markup_escape(stripped), body_smileys(cont));
    system_line(cont, line);
    chat_cont_show_line(cont, std::move(line), false);
    if (stripped.size() > (cont->kind == CHAT_CONT_PRIVATE ? 282u : 281u))
        chat_cont_write(cont, TOO_LONG, false);
    if (attending)
        chat_cont_mark_seen(cont);
}

namespace
{

std::string lower_case(const std::string &s)
{
    const bool utf8 = g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr);
    gchar *l = utf8 ? g_utf8_strdown(s.data(), static_cast<gssize>(s.size()))
                    : g_ascii_strdown(s.data(), static_cast<gssize>(s.size()));
    std::string out(l);
    g_free(l);
    return out;
}

// A character that may stand inside a nickname: next to one, a nickname is only part of
// a longer word ("alice_" or "malice" do not name alice).
bool nick_char(char c)
{
    return g_ascii_isalnum(c) || std::strchr("-[]^_`{}\\|", c) != nullptr;
}

bool contains_word(const std::string &text, const std::string &word)
{
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const size_t end = at + word.size();
        if ((at == 0 || !nick_char(text[at - 1])) && (end == text.size() || !nick_char(text[end])))
            return true;
    }
    return false;
}

} // namespace

const Highlight *highlight_match(const Account &account, const std::string &plain_text,
                                 const std::string &own_nick)
{
    const std::string text = lower_case(plain_text);
    for (const Highlight &h : account.highlights) {
        if (h.own_nick) {
            const std::string nick = lower_case(own_nick.empty() ? account.nick : own_nick);
            if (!nick.empty() && contains_word(text, nick))
                return &h;
            continue;
        }
        // An empty highlight text would match every message.
        if (!h.text.empty() && text.find(lower_case(h.text)) != std::string::npos)
            return &h;
    }
    return nullptr;
}
