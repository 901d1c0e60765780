#include "qwhtml/text_window.h"

#include "dialogs/window_icons.h"
#include "qwhtml/gtkqwhtml.h"
#include "qwhtml/smiley_limits.h"

namespace
{

void close_clicked(GtkButton *, gpointer window)
{
    gtk_widget_destroy(GTK_WIDGET(window));
}

} // namespace

GtkQWHtml *text_window_new(const std::string &title, bool take_focus)
{
    GtkWidget *view = gtk_qwhtml_new();
    GtkQWHtml *qwhtml = GTK_QWHTML(view);
    gtk_qwhtml_set_editable(qwhtml, FALSE);
    // A log may hold more smileys than a conversation would show in a burst; it gets
    // pictures of its own, bounded (a day of ":)" must not become a widget each), and
    // leaves the live conversations' burst alone.
    qwhtml->unlimited_smileys = TRUE;
    qwhtml_set_own_picture_budget(qwhtml, TEXT_WINDOW_PICTURES_MAX);

    GtkWidget *scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_ALWAYS);
    gtk_container_add(GTK_CONTAINER(scrolled), view);

    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title.c_str());
    gtk_window_set_focus_on_map(GTK_WINDOW(window), take_focus);
    window_set_icons(window);

    GtkWidget *box = gtk_vbox_new(FALSE, 0);
    gtk_widget_set_size_request(box, 500, 300);
    gtk_box_pack_start(GTK_BOX(box), scrolled, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new(title.c_str()), FALSE, FALSE, 0);
    GtkWidget *row = gtk_hbox_new(FALSE, 0);
    GtkWidget *okay = gtk_button_new_with_label("Okay");
    g_signal_connect(okay, "clicked", G_CALLBACK(close_clicked), window);
    gtk_box_pack_end(GTK_BOX(row), okay, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    gtk_widget_show_all(window);
    return qwhtml;
}
