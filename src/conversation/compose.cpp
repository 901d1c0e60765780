/*
 * Builds the conversation's formatting toolbar and send wiring, keeps the composing format
 * (colours, face, size) in step across the input box, the conversation and the account, and turns
 * the box's lines into outgoing PRIVMSG lines. compose_setup connects the toolbar rows, the action
 * toggle, the send button and the box's "message_send" signal, and each handler takes ProtectLock
 * before it runs. chat_cont_send reads the box, confirms a multi-line paste, records history,
 * empties the box and reapplies the format, then runs each line as a command or hands it to
 * compose_send_message or compose_send_action. Those two split the text to fit the server's limit
 * and echo each part. After anything that can wait in a dialog, the code checks
 * app_state.conversations before touching cont again.
 */
#include "conversation/compose.h"

#include "accounts/account.h"
#include "conversation/chat_cont.h"
#include "conversation/commands.h"
#include "conversation/display.h"
#include "conversation/input_keys.h"
#include "conversation/paste_confirm.h"
#include "conversation/pickers.h"
#include "dialogs/window_icons.h"
#include "irc/connection.h"
#include "irc/message_split.h"
#include "irc/secrets.h"
#include "markup/irc_codes.h"
#include "markup/irc_html.h"
#include "markup/linkify.h"
#include "qwhtml/gtkqwhtml.h"
#include "runtime/app_state.h"
#include "runtime/locks.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{

GtkQWHtml *input_of(ChatCont *cont)
{
    return GTK_QWHTML(cont->input_view);
}

// Without a connection there is no account, so the setters below then change only the box and the
// conversation.
Account *account_of(ChatCont *cont)
{
    return cont->conn ? cont->conn->account : nullptr;
}

void apply_forecolor(ChatCont *cont, const std::string &colour)
{
    gtk_qwhtml_set_fore_color(input_of(cont), colour.c_str());
}

void apply_backcolor(ChatCont *cont, const std::string &colour)
{
    gtk_qwhtml_set_background(input_of(cont), colour.c_str());
}

void apply_fontface(ChatCont *cont, const std::string &face)
{
    gtk_qwhtml_set_font_face(input_of(cont), face.c_str());
}

// std::atoi yields 0 for text that does not start with a number, and that 0 goes to the view as
// the size.
void apply_fontsize(ChatCont *cont, const std::string &size)
{
    gtk_qwhtml_set_font_size(input_of(cont), std::atoi(size.c_str()));
}

} // namespace

void compose_set_forecolor(const std::string &colour, ChatCont *cont)
{
    apply_forecolor(cont, colour);
    cont->compose_forecolor = colour;
    if (Account *acc = account_of(cont))
        acc->forecolor = colour;
}

void compose_set_backcolor(const std::string &colour, ChatCont *cont)
{
    apply_backcolor(cont, colour);
    cont->compose_backcolor = colour;
    if (Account *acc = account_of(cont))
        acc->backcolor = colour;
}

void compose_set_fontface(const std::string &face, ChatCont *cont)
{
    apply_fontface(cont, face);
    cont->compose_fontface = face;
    if (Account *acc = account_of(cont))
        acc->fontface = face;
}

void compose_set_fontsize(const std::string &size, ChatCont *cont)
{
    apply_fontsize(cont, size);
    cont->compose_fontsize = size;
    if (Account *acc = account_of(cont))
        acc->fontsize = size;
}

void compose_reapply(ChatCont *cont)
{
    // These fallbacks are the same values reset_format stores; they apply when nothing was chosen
    // in this conversation.
    apply_forecolor(cont, cont->compose_forecolor.value_or("000000"));
    apply_backcolor(cont, cont->compose_backcolor.value_or("FFFFFF"));
    apply_fontface(cont, cont->compose_fontface.value_or("sans"));
    apply_fontsize(cont, cont->compose_fontsize.value_or("3"));
}

namespace
{

void emit_toggle(ChatCont *cont, guint32 function)
{
    g_signal_emit_by_name(cont->input_view, "format_function_toggle", gint(function));
}

// Open formats are closed at the end of the box first, so the default format starts there. Unlike
// compose_reapply, the setters also store the defaults in the conversation and the account.
void reset_format(ChatCont *cont)
{
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(input_of(cont)->text_buffer, &end);
    gtk_qwhtml_close_formats(input_of(cont), &end);
    compose_set_forecolor("000000", cont);
    compose_set_backcolor("FFFFFF", cont);
    compose_set_fontface("sans", cont);
    compose_set_fontsize("3", cont);
}

// The pickers give up m_protect while they wait; the conversation may be gone when they
// return, and then they return nothing.
void pick_size(ChatCont *cont)
{
    if (char *size = pick_font_size(cont)) {
        compose_set_fontsize(size, cont);
        g_free(size);
    }
}

void pick_face(ChatCont *cont)
{
    const char *face = input_of(cont)->cursor_format.font_face;
    // The picker gets a copy of the face at the cursor as its starting choice.
    if (char *chosen = pick_font_face(cont, g_strdup(face))) {
        compose_set_fontface(chosen, cont);
        g_free(chosen);
    }
}

void pick_fore(ChatCont *cont)
{
    // The colour at the cursor is the picker's starting value.
    if (char *colour = pick_color(input_of(cont)->cursor_format.fore_color, cont,
                                  "Select a foreground color")) {
        compose_set_forecolor(colour, cont);
        g_free(colour);
    }
}

void pick_back(ChatCont *cont)
{
    if (char *colour = pick_color(input_of(cont)->cursor_format.background, cont,
                                  "Select a background color")) {
        compose_set_backcolor(colour, cont);
        g_free(colour);
    }
}

void insert_smiley(ChatCont *cont)
{
    if (char *code = pick_smiley(cont)) {
        GtkTextIter end;
        gtk_text_buffer_get_end_iter(input_of(cont)->text_buffer, &end);
        // The view takes a code as markup holds it: ">>:P" must go out as "&gt;&gt;:P".
        char *markup = g_markup_escape_text(code, -1);
        // The smiley always goes at the end of the buffer, not at the cursor.
        gtk_qwhtml_insert_smiley_at_iter(input_of(cont), markup, &end);
        g_free(markup);
        g_free(code);
    }
}

struct ToolbarRow {
    const char *image; // none: a space between groups
    const char *tooltip;
    void (*run)(ChatCont *cont);
};

// Rows appear in this order. A row without an image becomes a separator, and every row here that
// has an image also has a run function.
const ToolbarRow TOOLBAR[] = {
    {"imgs/boldbtn.ico", "Toggle bold text", [](ChatCont *c) { emit_toggle(c, QWHTML_FMT_BOLD); }},
    {"imgs/italicbtn.ico", "Toggle italic text",
     [](ChatCont *c) { emit_toggle(c, QWHTML_FMT_ITALIC); }},
    {"imgs/underlinebtn.ico", "Toggle underline text",
     [](ChatCont *c) { emit_toggle(c, QWHTML_FMT_UNDERLINE); }},
    {nullptr, nullptr, nullptr},
    {"imgs/fontsize.ico", "Change font size", pick_size},
    {"imgs/fontface.ico", "Change font", pick_face},
    {nullptr, nullptr, nullptr},
    {"imgs/fontcolorbtn.ico", "Foreground color", pick_fore},
    {"imgs/fontcolorbtn.ico", "Background color", pick_back},
    {nullptr, nullptr, nullptr},
    {"imgs/resetformat.ico", "Reset formatting", reset_format},
    {nullptr, nullptr, nullptr},
    {"imgs/smile.gif", "Insert smiley", insert_smiley},
    {nullptr, nullptr, nullptr},
};

// Object-data key that ties each button to its row, so that one handler serves every button.
const char *const ROW_KEY = "compose-toolbar-row";

// The user goes on typing after any toolbar click, so the box gets the keyboard back.
void give_focus_back(ChatCont *cont)
{
    gtk_widget_grab_focus(cont->input_view);
}

void on_toolbar_clicked(GtkToolButton *item, gpointer data)
{
    auto *cont = static_cast<ChatCont *>(data);
    // The pointer leads into the static TOOLBAR array, so it stays valid for as long as the button
    // exists.
    const auto *row = static_cast<const ToolbarRow *>(g_object_get_data(G_OBJECT(item), ROW_KEY));
    // The lock is held through the row's run and the check below.
    ProtectLock protect;
    row->run(cont);
    // A picker waits in a loop of its own, where the conversation may have been closed.
    const auto &all = app_state.conversations;
    if (std::find(all.begin(), all.end(), cont) != all.end())
        give_focus_back(cont);
}

void on_action_toggled(GtkToggleToolButton *, gpointer data)
{
    ProtectLock protect;
    give_focus_back(static_cast<ChatCont *>(data));
}

void on_send_clicked(GtkButton *, gpointer data)
{
    ProtectLock protect;
    chat_cont_send(static_cast<ChatCont *>(data));
}

void on_message_send(GtkQWHtml *, gpointer data)
{
    ProtectLock protect;
    chat_cont_send(static_cast<ChatCont *>(data));
}

GtkToolItem *image_item(GtkToolItem *item, const char *image, const char *tooltip)
{
    gtk_tool_button_set_icon_widget(GTK_TOOL_BUTTON(item), program_image(image, 16));
    gtk_tool_button_set_label(GTK_TOOL_BUTTON(item), "");
    gtk_tool_item_set_tooltip_text(item, tooltip);
    return item;
}

// Other clients show this network's font codes as stray characters, so the format every
// account starts with travels as plain text.
const FontDefaults &new_account_fonts()
{
    // Built once from a default-constructed Account, so it holds Account's initial values, not the
    // user's saved choices.
    static const FontDefaults fonts = [] {
        const Account fresh;
        return FontDefaults{fresh.fontface, fresh.fontsize, fresh.forecolor, fresh.backcolor};
    }();
    return fonts;
}

std::string target_of(ChatCont *cont)
{
    // A room's name is kept without "#": for the room "foo" the target is "#foo". A private
    // conversation's name is used as it is.
    return std::string(cont->kind == CHAT_CONT_ROOM ? "#" : "") + cont->name;
}

std::string privmsg_of(ChatCont *cont)
{
    return "PRIVMSG " + target_of(cont) + " :";
}

// The text in as many parts as the server relays whole.
std::vector<std::string> message_parts(ChatCont *cont, const std::string &text, size_t framing)
{
    // The length budget depends on the own nick, the command, the target and the extra framing
    // bytes: 0 for a plain message, CTCP_ACTION_FRAMING for an action.
    return irc_split_text(
        text, irc_message_text_max(cont->conn->nick, "PRIVMSG", target_of(cont), framing));
}

bool conversation_open(ChatCont *cont)
{
    const auto &all = app_state.conversations;
    return std::find(all.begin(), all.end(), cont) != all.end();
}

void write_not_connected(ChatCont *cont)
{
    chat_cont_write(cont, linkify("<br><b>Unable to send message(s):</b> You're not connected."),
                    false);
}

// What the echo shows of a line typed to services: the line, or, when it carries a
// password, its plain text with the password hidden.
std::string shown_html(ChatCont *cont, const std::string &html)
{
    // Only private conversations with a services target are checked for a password.
    if (cont->kind != CHAT_CONT_PRIVATE || !irc_is_services_target(cont->name))
        return html;
    const std::string plain = irc_strip_all(html_to_irc(html));
    const std::string masked = irc_mask_message(cont->name, plain);
    // When masking changed nothing, the HTML keeps its formatting; otherwise the echo is the
    // escaped masked plain text, without formatting.
    return masked == plain ? html : irc_markup_escape(masked);
}

} // namespace

// A line too long for one message goes as several, each echoed as it went: formats
// still open at a cut end with its part.
void compose_send_message(ChatCont *cont, const std::string &html)
{
    // Without an account the standard encoder is used; an account with std_codes off gets the wire
    // encoder.
    const Account *acc = cont->conn->account;
    const std::string wire = acc && !acc->std_codes
                                 ? html_to_irc_wire(html, new_account_fonts())
                                 : html_to_irc_standard(html, new_account_fonts());
    const std::vector<std::string> parts = message_parts(cont, wire, 0);
    for (const std::string &part : parts) {
        // One part echoes the user's own HTML. With several parts, each wire part is turned back
        // into HTML, so every echo shows exactly what that part sent.
        const std::string shown = parts.size() == 1 ? html : irc_to_html(irc_markup_escape(part));
        chat_cont_show_own_message(cont->conn->nick, cont, shown_html(cont, shown));
        irc_send_line(cont->conn, privmsg_of(cont) + part);
    }
}

void compose_send_action(ChatCont *cont, const std::string &html)
{
    // An action loses all formatting before it is split. The framing keeps room for the
    // "\001ACTION " prefix and the closing "\001" added below.
    const std::vector<std::string> parts =
        message_parts(cont, irc_strip_all(html_to_irc(html)), CTCP_ACTION_FRAMING);
    for (const std::string &part : parts) {
        chat_cont_show_own_action(cont->conn->nick, cont,
                                  parts.size() == 1 ? html : irc_markup_escape(part));
        // CTCP ACTION: the part goes between \001 bytes inside a PRIVMSG.
        irc_send_line(cont->conn, privmsg_of(cont) + "\001ACTION " + part + "\001");
    }
}

bool compose_connected(ChatCont *cont)
{
    // A connection that exists but has not finished registration counts as not connected.
    if (cont->conn && cont->conn->registered)
        return true;
    write_not_connected(cont);
    return false;
}

void compose_setup(ChatCont *cont)
{
    // If any of the three widgets is missing, nothing is built or connected.
    g_return_if_fail(cont->toolbar && cont->input_view && cont->send_button);
    GtkToolbar *toolbar = GTK_TOOLBAR(cont->toolbar);
    gtk_orientable_set_orientation(GTK_ORIENTABLE(toolbar), GTK_ORIENTATION_HORIZONTAL);
    gtk_toolbar_set_style(toolbar, GTK_TOOLBAR_ICONS);
    gtk_container_set_border_width(GTK_CONTAINER(toolbar), 5);
    for (const ToolbarRow &row : TOOLBAR) {
        GtkToolItem *item;
        if (!row.image) {
            item = gtk_separator_tool_item_new();
        } else {
            item = image_item(gtk_tool_button_new(nullptr, nullptr), row.image, row.tooltip);
            if (row.run) {
                // The const_cast only fits the pointer into the gpointer slot; on_toolbar_clicked
                // reads it back as const.
                g_object_set_data(G_OBJECT(item), ROW_KEY, const_cast<ToolbarRow *>(&row));
                g_signal_connect(item, "clicked", G_CALLBACK(on_toolbar_clicked), cont);
            }
        }
        gtk_toolbar_insert(toolbar, item, -1);
    }
    // Toggling has no effect of its own: sending reads the state.
    GtkToolItem *action = image_item(gtk_toggle_tool_button_new(), "imgs/actionme.ico", "* Action");
    g_signal_connect(action, "toggled", G_CALLBACK(on_action_toggled), cont);
    gtk_toolbar_insert(toolbar, action, -1);
    // Kept so that chat_cont_send can read the toggle's state and switch it off.
    cont->action_toggle = GTK_WIDGET(action);

    input_keys_setup(cont);
    g_signal_connect(cont->send_button, "clicked", G_CALLBACK(on_send_clicked), cont);
    g_signal_connect(cont->input_view, "message_send", G_CALLBACK(on_message_send), cont);
}

void chat_cont_send(ChatCont *cont)
{
    // g_strfreev frees the line array on every return path, including the early returns after the
    // paste dialog.
    std::unique_ptr<char *, decltype(&g_strfreev)> taken(
        gtk_qwhtml_get_markup_lines(input_of(cont)), g_strfreev);
    std::vector<std::string> lines;
    // A null array yields no lines, and empty lines are dropped.
    for (char **line = taken.get(); line && *line; ++line)
        if (**line)
            lines.emplace_back(*line);
    // Lines pasted from a log or a terminal would otherwise run as commands one after
    // another: they are text, and go only when the user says so. Cancel keeps them in
    // the box.
    const bool pasted = input_of(cont)->holds_pasted_lines && lines.size() > 1;
    // The confirmation dialog waits, so the conversation is checked again before anything else
    // touches it.
    if (pasted && (!confirm_pasted_lines(cont, lines) || !conversation_open(cont)))
        return;
    // Every kept line goes into the history, pasted and command lines included, before the box is
    // cleared.
    for (const std::string &line : lines)
        input_history_add(cont, line);
    // Read here because the toggle is switched off below, before the lines are sent.
    const bool action =
        gtk_toggle_tool_button_get_active(GTK_TOGGLE_TOOL_BUTTON(cont->action_toggle));

    // The box is emptied first: a command may close the conversation, or wait in a dialog
    // while the user types on in another.
    GtkQWHtml *box = input_of(cont);
    gtk_qwhtml_clear_all(box);
    g_signal_emit_by_name(box, "format_function_clear");
    gtk_widget_grab_focus(cont->input_view);
    compose_reapply(cont);
    gtk_toggle_tool_button_set_active(GTK_TOGGLE_TOOL_BUTTON(cont->action_toggle), FALSE);
    gtk_widget_grab_focus(cont->input_view);

    bool told_offline = false;
    for (const std::string &line : lines) {
        TypedLine typed;
        // Confirmed pasted lines skip read_typed_line, so a pasted "/join" goes out as chat text.
        if (pasted)
            typed.chat_html = line;
        else
            typed = read_typed_line(line);
        if (typed.command) {
            run_typed_command(cont, typed);
            // Once a command has closed the conversation, the lines after it are dropped.
            if (!conversation_open(cont))
                return;
            continue;
        }
        // Chat lines are not sent while offline, and only the first of them writes the
        // explanation.
        if (!cont->conn || !cont->conn->registered) {
            // One explanation for the whole box.
            if (!told_offline)
                write_not_connected(cont);
            told_offline = true;
        } else if (action) {
            compose_send_action(cont, typed.chat_html);
        } else {
            compose_send_message(cont, typed.chat_html);
        }
    }
}
