/*
 * Asks in a modal dialog over the conversation whether pasted lines should go out, above a short
 * plain-text preview of the first few. The preview converts each line from HTML to IRC codes and
 * strips them, then cuts it by characters.
 */
#include "conversation/paste_confirm.h"

#include "conversation/chat_cont.h"
#include "dialogs/dialogs.h"
#include "markup/irc_codes.h"
#include "markup/irc_html.h"

#include <gtk/gtk.h>

namespace
{

std::string target_name(const ChatCont *cont)
{
    return (cont->kind == CHAT_CONT_ROOM ? "#" : "") + cont->name;
}

// The first lines as plain text, each cut at a character, one below the other.
std::string preview(const std::vector<std::string> &html_lines)
{
    std::string out;
    for (size_t i = 0; i < html_lines.size() && i < PASTE_PREVIEW_LINES; ++i) {
        const std::string plain = irc_strip_all(html_to_irc(html_lines[i]));
        const char *text = plain.c_str();
        const char *end = g_utf8_offset_to_pointer(
            text, std::min<glong>(g_utf8_strlen(text, -1), glong(PASTE_PREVIEW_CHARS)));
        // Cut by characters, not bytes, with "..." only when text remains: a 100-character line
        // shows its first 80 and then "...".
        out += (i ? "\n" : "") + std::string(text, end) + (*end ? "..." : "");
    }
    // Five lines show three, then a line of "..." alone.
    if (html_lines.size() > PASTE_PREVIEW_LINES)
        out += "\n...";
    return out;
}

} // namespace

bool confirm_pasted_lines(ChatCont *cont, const std::vector<std::string> &html_lines)
{
    GtkWidget *dialog = gtk_dialog_new_with_buttons(
        "Paste", chat_cont_toplevel(cont),
        GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_STOCK_CANCEL,
        GTK_RESPONSE_CANCEL, "_Send", GTK_RESPONSE_OK, nullptr);
    // Cancel is the default response, so Enter alone never sends.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    GtkWidget *box = GTK_DIALOG(dialog)->vbox;
    const std::string question =
        "Send " + std::to_string(html_lines.size()) + " lines to " + target_name(cont) + "?";
    GtkWidget *ask = gtk_label_new(question.c_str());
    gtk_misc_set_alignment(GTK_MISC(ask), 0, 0.5);
    GtkWidget *lines = gtk_label_new(preview(html_lines).c_str());
    gtk_misc_set_alignment(GTK_MISC(lines), 0, 0.5);
    gtk_box_pack_start(GTK_BOX(box), ask, FALSE, FALSE, 6);
    gtk_box_pack_start(GTK_BOX(box), lines, FALSE, FALSE, 6);
    tie_dialog_to_conversation(dialog, cont->root);
    register_dialog(dialog);
    DialogHold hold(dialog);
    return run_without_protect(dialog) == GTK_RESPONSE_OK;
}
