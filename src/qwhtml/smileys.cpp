// Smileys in the view: the codes a view knows live in its trie (smiley_trie.cpp); the
// parser finds them and hands each one here.

#include "qwhtml/gtkqwhtml.h"

#include "qwhtml/markup_scan.h"
#include "qwhtml/qwhtml_check.h"

void gtk_qwhtml_insert_smiley_at_iter(GtkQWHtml *qwhtml, const char *code, GtkTextIter *iter)
{
    QWHTML_RETURN_IF_FAIL(qwhtml != nullptr, "qwhtml != NULL");
    QWHTML_RETURN_IF_FAIL(GTK_IS_QWHTML(qwhtml), "GTK_IS_QWHTML (qwhtml)");
    QWHTML_RETURN_IF_FAIL(code != nullptr, "text != NULL");
    // Until the views load smiley images, a code stands as the text it was written as.
    char *plain = qwhtml_unescape(code);
    gtk_text_buffer_insert(qwhtml->text_buffer, iter, plain, -1);
    g_free(plain);
}
