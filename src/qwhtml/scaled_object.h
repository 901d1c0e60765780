#pragma once

// Embedded children whose size follows the view. The view keeps them in
// scaled_children and asks them to scale whenever its visible area changes.

#include <gtk/gtk.h>

typedef struct _GtkQWHtml GtkQWHtml;

struct ScaledObject;

struct ScaledObjectOps {
    void (*scale)(ScaledObject *object, int width, int height);
    void (*add_to)(ScaledObject *object, GtkQWHtml *qwhtml, GtkTextIter *iter);
    void (*free)(ScaledObject *object);
};

struct ScaledObject {
    const ScaledObjectOps *ops;
};

// A horizontal rule: a separator 2 pixels high, 2 pixels narrower than it is offered.
ScaledObject *qwhtml_rule_new(void);
