#pragma once

#include <string>

typedef struct _GtkQWHtml GtkQWHtml;

// A shown window that displays rich text read-only (WHOIS reports, logs), titled and
// labelled with title, with an "Okay" button that closes it. The caller appends the
// content to the returned view; the view goes with the window.
GtkQWHtml *text_window_new(const std::string &title);
