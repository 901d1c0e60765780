/*
 * Implements a horizontal rule as a ScaledObject whose ops table casts the ScaledObject pointer
 * back to the Rule that embeds it. qwhtml_rule_new builds the Rule and its separator. add_to
 * anchors the separator in the view's text buffer. scale keeps the separator 2 pixels narrower
 * than the width offered. free drops the Rule's reference.
 */
#include "qwhtml/scaled_object.h"

#include "qwhtml/gtkqwhtml.h"

namespace
{

struct Rule {
    // The reinterpret_casts below rely on base being the first member, so a ScaledObject pointer
    // and its Rule pointer share one address.
    ScaledObject base; // first: a Rule is handed around as its ScaledObject
    GtkWidget *separator;
};

void rule_scale(ScaledObject *object, int width, int /*height*/)
{
    // For example, an offered width of 600 gives a separator of 598 by 2; the height argument is
    // ignored.
    gtk_widget_set_size_request(reinterpret_cast<Rule *>(object)->separator, width - 2, 2);
}

void rule_add_to(ScaledObject *object, GtkQWHtml *qwhtml, GtkTextIter *iter)
{
    Rule *rule = reinterpret_cast<Rule *>(object);
    GtkTextChildAnchor *anchor = gtk_text_buffer_create_child_anchor(qwhtml->text_buffer, iter);
    // The strings are literals with static lifetime, so the anchor needs no destroy notify;
    // const_cast only satisfies the gpointer parameter.
    g_object_set_data(G_OBJECT(anchor), "gtkqwhtml_htmltext", const_cast<char *>("<hr>"));
    g_object_set_data(G_OBJECT(anchor), "gtkqwhtml_plaintext", const_cast<char *>("\n---\n"));
    gtk_text_view_add_child_at_anchor(GTK_TEXT_VIEW(qwhtml), rule->separator, anchor);
}

void rule_free(ScaledObject *object)
{
    // The separator belongs to the view once added; only our reference goes.
    Rule *rule = reinterpret_cast<Rule *>(object);
    g_object_unref(rule->separator);
    g_free(rule);
}

const ScaledObjectOps RULE_OPS = {rule_scale, rule_add_to, rule_free};

} // namespace

ScaledObject *qwhtml_rule_new(void)
{
    Rule *rule = g_new0(Rule, 1);
    rule->base.ops = &RULE_OPS;
    rule->separator = gtk_hseparator_new();
    // Sinking the floating reference gives the Rule its own reference, which rule_free's
    // g_object_unref balances.
    g_object_ref_sink(rule->separator);
    // This is a starting width until scale first sets one from the view.
    gtk_widget_set_size_request(rule->separator, 5000, 2);
    gtk_widget_show(rule->separator);
    return &rule->base;
}
