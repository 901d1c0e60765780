#pragma once

#include <glib.h>
#include <string>
#include <utility>
#include <vector>

// GTK's own code is not watched by the address sanitizer: a widget used after it was
// freed shows there as a failed type check, logged as a critical message.
class GtkCriticals
{
  public:
    GtkCriticals()
    {
        for (const char *domain : {"Gtk", "GLib-GObject", "Gdk", "GLib"})
            ids_.emplace_back(domain, g_log_set_handler(domain,
                                                        GLogLevelFlags(G_LOG_LEVEL_CRITICAL |
                                                                       G_LOG_LEVEL_WARNING),
                                                        handler, this));
    }
    ~GtkCriticals()
    {
        for (const auto &id : ids_)
            g_log_remove_handler(id.first, id.second);
    }
    const std::vector<std::string> &messages() const { return messages_; }

  private:
    static void handler(const char *domain, GLogLevelFlags, const char *message, gpointer data)
    {
        static_cast<GtkCriticals *>(data)->messages_.push_back(std::string(domain) + ": " +
                                                               message);
    }
    std::vector<std::pair<const char *, guint>> ids_;
    std::vector<std::string> messages_;
};
