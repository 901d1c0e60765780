#pragma once

#include <string>

typedef struct _GtkQWHtml GtkQWHtml;

// A shown window that displays rich text read-only (WHOIS reports, logs), titled and
// labelled with title, with an "Okay" button that closes it. The caller appends the
// content to the returned view; the view goes with the window. Without take_focus the
// window asks not to be given the keyboard when it appears (a reply to a command typed
// in an input box, where the user goes on typing).
GtkQWHtml *text_window_new(const std::string &title, bool take_focus = true);
