#pragma once

// The modal pickers of the conversation toolbar: a smiley, a font size, a font face, a
// colour. Each returns a new string (g_free) or NULL when the user cancels or the
// conversation goes while the picker is open. The caller holds m_protect; a picker
// gives it up while it waits.

#include <gtk/gtk.h>

struct ChatCont;

char *pick_smiley(ChatCont *owner);
// "1" to "7".
char *pick_font_size(ChatCont *owner);
// Takes current_face (may be NULL) and frees it.
char *pick_font_face(ChatCont *owner, char *current_face);
// Six lowercase hex digits; NULL at once, without a dialog, when current is given and
// is not a colour.
char *pick_color(const char *current, ChatCont *owner, const char *title);

// A colour value as the colour picker reads it: as given, else "#" and its first six
// characters.
bool pick_color_parse(const char *value, GdkColor *color);
