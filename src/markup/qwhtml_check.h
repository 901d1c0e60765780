#pragma once

// Argument checks of the view's public operations. The message names the view's source
// as the rest of the program and its logs have always known it.

#include <glib.h>

#define QWHTML_SOURCE_NAME ".\\gtkqwhtml.c"

#define QWHTML_CHECK_FAILED(expr)                                                                  \
    g_critical("file %s: line %d: assertion `%s' failed", QWHTML_SOURCE_NAME, __LINE__, expr)

// The condition's text is given as the message shows it (formatting tools would change
// the spacing of a stringized expression).
#define QWHTML_RETURN_IF_FAIL(cond, text)                                                          \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            QWHTML_CHECK_FAILED(text);                                                             \
            return;                                                                                \
        }                                                                                          \
    } while (0)

#define QWHTML_RETURN_VAL_IF_FAIL(cond, text, val)                                                 \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            QWHTML_CHECK_FAILED(text);                                                             \
            return (val);                                                                          \
        }                                                                                          \
    } while (0)
