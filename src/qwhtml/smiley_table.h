#pragma once

// The smiley table every view knows: the faces offered to the user and the
// pseudo-smileys the program writes itself (rank icons, toolbar icons).

#include <gtk/gtk.h>

typedef struct _GtkQWHtml GtkQWHtml;

struct Smiley {
    char *code;                // owned: the code as typed
    char *file;                // owned: the program directory and "imgs/..."
    GdkPixbufAnimation *image; // loaded on first display, shared by every view
    gboolean hidden;           // the smiley picker does not offer it
};

struct SmileyRow {
    const char *code;
    const char *file; // below the program directory
    bool hidden;
};

// Every row in table order; rows of one image file follow each other, the first of a
// group being the code the smiley picker inserts.
const SmileyRow *smiley_rows(std::size_t *count);

// Appends the whole table to list (a GList of Smiley), with files below program_dir.
GList *smiley_table_append(GList *list, const char *program_dir);
// Builds the table into the application state, once at start-up.
void smiley_table_build(void);
void smiley_table_free(GList *list);

// Loads a smiley's image on first use; NULL when the file cannot be read.
GdkPixbufAnimation *smiley_image(Smiley *smiley);

G_BEGIN_DECLS
// Enters a smiley's code into the view's trie.
void gtk_qwhtml_add_smiley(GtkQWHtml *qwhtml, Smiley *smiley);
// Every smiley of a list, in order.
void gtk_qwhtml_add_smileys(GtkQWHtml *qwhtml, GList *smileys);
Smiley *gtk_qwhtml_find_smiley(GtkQWHtml *qwhtml, const char *code);
G_END_DECLS
