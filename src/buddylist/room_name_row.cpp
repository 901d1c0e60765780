/*
 * Builds the "Room name:" entry-and-Join row. A heap RoomNameRow holds the connection getter and
 * both widgets, goes to every signal handler, and is deleted when the box is destroyed. Typing
 * updates Join's sensitivity, and both Return and the button go through join_typed.
 */
#include "buddylist/room_name_row.h"

#include "conversation/commands.h"
#include "dialogs/dialogs.h"
#include "irc/protect.h"

#include <string>

namespace
{

struct RoomNameRow {
    // Called at each join, so the connection is the one in effect when the user asks, not when the
    // row was built.
    std::function<Connection *()> connection;
    GtkWidget *entry = nullptr;
    GtkWidget *join = nullptr;
};

std::string typed(const RoomNameRow *row)
{
    return gtk_entry_get_text(GTK_ENTRY(row->entry));
}

void on_changed(GtkEditable *, gpointer data)
{
    auto *row = static_cast<RoomNameRow *>(data);
    gtk_widget_set_sensitive(row->join, room_name_usable(typed(row)));
}

void join_typed(RoomNameRow *row)
{
    ProtectLock protect;
    const std::string name = typed(row);
    Connection *conn = row->connection();
    // Return still calls this while Join is insensitive. An empty entry does nothing; a non-empty
    // but unusable name reaches join_room_by_name, and its refusal opens the dialog.
    if (!conn || name.empty())
        return;
    // The entry is cleared only on success, so a refused name stays there for editing.
    if (join_room_by_name(conn, name, ""))
        gtk_entry_set_text(GTK_ENTRY(row->entry), "");
    else
        error_dialog("Invalid room name",
                     "A room name has no spaces, commas or control characters.",
                     GTK_WINDOW(gtk_widget_get_toplevel(row->entry)));
}

void on_join_clicked(GtkButton *, gpointer data)
{
    join_typed(static_cast<RoomNameRow *>(data));
}

void on_activate(GtkEntry *, gpointer data)
{
    join_typed(static_cast<RoomNameRow *>(data));
}

void on_destroy(GtkWidget *, gpointer data)
{
    delete static_cast<RoomNameRow *>(data);
}

} // namespace

GtkWidget *room_name_row_new(std::function<Connection *()> connection)
{
    auto *row = new RoomNameRow{std::move(connection)};
    GtkWidget *box = gtk_hbox_new(FALSE, 2);
    row->entry = gtk_entry_new();
    row->join = gtk_button_new_with_label("Join");
    // Starts insensitive because the empty entry holds no usable name and "changed" has not fired
    // yet.
    gtk_widget_set_sensitive(row->join, FALSE);
    g_signal_connect(row->entry, "changed", G_CALLBACK(on_changed), row);
    g_signal_connect(row->entry, "activate", G_CALLBACK(on_activate), row);
    g_signal_connect(row->join, "clicked", G_CALLBACK(on_join_clicked), row);
    g_signal_connect(box, "destroy", G_CALLBACK(on_destroy), row);
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new("Room name:"), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), row->entry, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), row->join, FALSE, FALSE, 0);
    return box;
}
