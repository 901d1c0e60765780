/*
 * Builds a conversation's find bar and wires its entry, arrow buttons and close button to searches
 * in the conversation's output view. Every handler takes a ProtectLock and, apart from closing,
 * goes through find, which turns the view's find result into the status label's text. Typing
 * searches anew toward older lines, while Return and the arrow buttons repeat the search in a
 * chosen direction. find_bar_new must run first: it stores the entry, buttons, status label and
 * bar in the ChatCont, where every other function here reads them. Opening resets the view's find
 * position; closing hands the keyboard to input_view.
 */
#include "conversation/find_bar.h"

#include "conversation/chat_cont.h"
#include "qwhtml/gtkqwhtml.h"
#include "runtime/locks.h"

#include <gdk/gdkkeysyms.h>

namespace
{

GtkQWHtml *display_of(ChatCont *cont)
{
    return GTK_QWHTML(cont->output_view);
}

void set_status(ChatCont *cont, const char *text)
{
    gtk_label_set_text(GTK_LABEL(cont->find_status), text);
}

// The buttons work only with something to find.
void update_buttons(ChatCont *cont)
{
    // Only the first byte is checked: a string is empty exactly when its first byte is NUL.
    const bool any = gtk_entry_get_text(GTK_ENTRY(cont->find_entry))[0] != '\0';
    gtk_widget_set_sensitive(cont->find_older, any);
    gtk_widget_set_sensitive(cont->find_newer, any);
}

// older picks the direction; again is false only from on_changed, where the searched text itself
// changed, and true for Return and the arrow buttons.
void find(ChatCont *cont, bool older, bool again)
{
    const char *text = gtk_entry_get_text(GTK_ENTRY(cont->find_entry));
    // An emptied entry is not searched for: the view's find state is reset and the status cleared,
    // so gtk_qwhtml_find never gets an empty string.
    if (!*text) {
        gtk_qwhtml_find_reset(display_of(cont));
        set_status(cont, "");
        return;
    }
    switch (gtk_qwhtml_find(display_of(cont), text, older, again)) {
    case QWHTML_FIND_NONE:
        set_status(cont, "No matches");
        break;
    // The wrap message names the edge by direction: an older search that wraps has passed the top.
    case QWHTML_FIND_WRAPPED:
        set_status(cont, older ? "Reached the top, continued from the bottom"
                               : "Reached the bottom, continued from the top");
        break;
    case QWHTML_FIND_FOUND:
        set_status(cont, "");
        break;
    }
}

void on_changed(GtkEditable *, gpointer data)
{
    auto *cont = static_cast<ChatCont *>(data);
    ProtectLock protect;
    // Finding is reading this conversation: a private message that comes meanwhile
    // opens behind it.
    chat_cont_note_user_input(cont);
    update_buttons(cont);
    // Each change searches again toward older lines with again false, so the match follows the
    // text as it is typed.
    find(cont, true, false);
}

gboolean on_key_press(GtkWidget *, GdkEventKey *event, gpointer data)
{
    auto *cont = static_cast<ChatCont *>(data);
    ProtectLock protect;
    // Masking with the default accelerator mask keeps lock keys such as Caps Lock from counting as
    // modifiers.
    const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    switch (event->keyval) {
    case GDK_Return:
    case GDK_KP_Enter:
        // Ctrl, Alt or any modifier other than Shift leaves Return to other handlers.
        if (modifiers & ~GDK_SHIFT_MASK)
            return FALSE;
        chat_cont_note_user_input(cont);
        // Plain Return searches older, Shift+Return newer; both with again true.
        find(cont, !(modifiers & GDK_SHIFT_MASK), true);
        return TRUE;
    case GDK_Escape:
        // Escape with any modifier is passed on rather than closing the bar.
        if (modifiers)
            return FALSE;
        find_bar_close(cont);
        return TRUE;
    default:
        return FALSE;
    }
}

void on_older(GtkButton *, gpointer data)
{
    auto *cont = static_cast<ChatCont *>(data);
    ProtectLock protect;
    find(cont, true, true);
}

void on_newer(GtkButton *, gpointer data)
{
    auto *cont = static_cast<ChatCont *>(data);
    ProtectLock protect;
    find(cont, false, true);
}

void on_close(GtkButton *, gpointer data)
{
    auto *cont = static_cast<ChatCont *>(data);
    ProtectLock protect;
    find_bar_close(cont);
}

GtkWidget *arrow_button(const char *label, const char *stock, const char *tip)
{
    GtkWidget *button = gtk_button_new_with_label(label);
    gtk_button_set_image(GTK_BUTTON(button), gtk_image_new_from_stock(stock, GTK_ICON_SIZE_MENU));
    gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
    gtk_widget_set_tooltip_text(button, tip);
    // Clicking leaves the keyboard in the entry, to go on typing.
    gtk_button_set_focus_on_click(GTK_BUTTON(button), FALSE);
    return button;
}

} // namespace

GtkWidget *find_bar_new(ChatCont *cont)
{
    GtkWidget *bar = gtk_hbox_new(FALSE, 4);
    gtk_container_set_border_width(GTK_CONTAINER(bar), 2);
    GtkWidget *label = gtk_label_new_with_mnemonic("_Find:");
    cont->find_entry = gtk_entry_new();
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), cont->find_entry);
    cont->find_older = arrow_button("Older", GTK_STOCK_GO_UP, "The next older match (Return)");
    cont->find_newer =
        arrow_button("Newer", GTK_STOCK_GO_DOWN, "The next newer match (Shift+Return)");
    cont->find_status = gtk_label_new("");
    gtk_misc_set_alignment(GTK_MISC(cont->find_status), 0, 0.5);
    gtk_label_set_ellipsize(GTK_LABEL(cont->find_status), PANGO_ELLIPSIZE_END);
    GtkWidget *close = gtk_button_new();
    gtk_button_set_image(GTK_BUTTON(close),
                         gtk_image_new_from_stock(GTK_STOCK_CLOSE, GTK_ICON_SIZE_MENU));
    gtk_button_set_relief(GTK_BUTTON(close), GTK_RELIEF_NONE);
    gtk_button_set_focus_on_click(GTK_BUTTON(close), FALSE);
    gtk_widget_set_tooltip_text(close, "Close the find bar (Escape)");
    atk_object_set_name(gtk_widget_get_accessible(close), "Close find bar");

    gtk_box_pack_start(GTK_BOX(bar), label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bar), cont->find_entry, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bar), cont->find_older, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bar), cont->find_newer, FALSE, FALSE, 0);
    // The status label alone takes the spare width and ellipsizes, so a long message cannot push
    // the close button away.
    gtk_box_pack_start(GTK_BOX(bar), cont->find_status, TRUE, TRUE, 0);
    gtk_box_pack_end(GTK_BOX(bar), close, FALSE, FALSE, 0);

    g_signal_connect(cont->find_entry, "changed", G_CALLBACK(on_changed), cont);
    g_signal_connect(cont->find_entry, "key-press-event", G_CALLBACK(on_key_press), cont);
    g_signal_connect(cont->find_older, "clicked", G_CALLBACK(on_older), cont);
    g_signal_connect(cont->find_newer, "clicked", G_CALLBACK(on_newer), cont);
    g_signal_connect(close, "clicked", G_CALLBACK(on_close), cont);
    update_buttons(cont);
    // show_all then hide makes every child visible while the bar itself stays hidden, so a later
    // gtk_widget_show of the bar alone shows all of it.
    gtk_widget_show_all(bar);
    gtk_widget_hide(bar);
    // Showing the conversation leaves the bar hidden until it is asked for.
    gtk_widget_set_no_show_all(bar, TRUE);
    cont->find_bar = bar;
    return bar;
}

void find_bar_open(ChatCont *cont)
{
    // Resetting here makes the next search start again from the newest line.
    gtk_qwhtml_find_reset(display_of(cont));
    set_status(cont, "");
    gtk_widget_show(cont->find_bar);
    gtk_widget_grab_focus(cont->find_entry);
    // Selecting 0 to -1 covers the whole text, so typing replaces the previous search.
    gtk_editable_select_region(GTK_EDITABLE(cont->find_entry), 0, -1);
}

void find_bar_close(ChatCont *cont)
{
    gtk_widget_hide(cont->find_bar);
    gtk_widget_grab_focus(cont->input_view);
}
