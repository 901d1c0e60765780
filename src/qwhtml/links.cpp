// Links in the view. The link tags themselves are made by the formatting state
// (gtk_qwhtml_set_link); what a link does when it is used starts here.

#include "qwhtml/gtkqwhtml.h"

#include "platform/message_box.h"

#include <gio/gio.h>

namespace
{
QwhtmlUrlHook url_hook = nullptr;
}

void qwhtml_set_url_hook(QwhtmlUrlHook hook)
{
    url_hook = hook;
}

void qwhtml_open_url(const char *url)
{
    if (!url)
        return;
    if (url_hook) {
        url_hook(url);
        return;
    }
    // Always the handler for web pages, whatever the URL's scheme: the program hands
    // the browser everything it shows as a link. Never through a shell.
    GAppInfo *app = g_app_info_get_default_for_uri_scheme("http");
    gboolean opened = FALSE;
    if (app) {
        GList uris = {const_cast<char *>(url), nullptr, nullptr};
        opened = g_app_info_launch_uris(app, &uris, nullptr, nullptr);
        g_object_unref(app);
    }
    if (!opened)
        platform_message_box("Error opening URL.", "Error opening URL.");
}
