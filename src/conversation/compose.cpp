#include "conversation/compose.h"

#include "accounts/account.h"
#include "conversation/chat_cont.h"
#include "irc/connection.h"
#include "qwhtml/gtkqwhtml.h"

#include <cstdlib>

namespace
{

GtkQWHtml *input_of(ChatCont *cont)
{
    return GTK_QWHTML(cont->input_view);
}

Account *account_of(ChatCont *cont)
{
    return cont->conn ? cont->conn->account : nullptr;
}

void apply_forecolor(ChatCont *cont, const std::string &colour)
{
    gtk_qwhtml_set_fore_color(input_of(cont), colour.c_str());
}

void apply_backcolor(ChatCont *cont, const std::string &colour)
{
    gtk_qwhtml_set_background(input_of(cont), colour.c_str());
}

void apply_fontface(ChatCont *cont, const std::string &face)
{
    gtk_qwhtml_set_font_face(input_of(cont), face.c_str());
}

void apply_fontsize(ChatCont *cont, const std::string &size)
{
    gtk_qwhtml_set_font_size(input_of(cont), std::atoi(size.c_str()));
}

} // namespace

void compose_set_forecolor(const std::string &colour, ChatCont *cont)
{
    apply_forecolor(cont, colour);
    cont->compose_forecolor = colour;
    if (Account *acc = account_of(cont))
        acc->forecolor = colour;
}

void compose_set_backcolor(const std::string &colour, ChatCont *cont)
{
    apply_backcolor(cont, colour);
    cont->compose_backcolor = colour;
    if (Account *acc = account_of(cont))
        acc->backcolor = colour;
}

void compose_set_fontface(const std::string &face, ChatCont *cont)
{
    apply_fontface(cont, face);
    cont->compose_fontface = face;
    if (Account *acc = account_of(cont))
        acc->fontface = face;
}

void compose_set_fontsize(const std::string &size, ChatCont *cont)
{
    apply_fontsize(cont, size);
    cont->compose_fontsize = size;
    if (Account *acc = account_of(cont))
        acc->fontsize = size;
}

void compose_reapply(ChatCont *cont)
{
    apply_forecolor(cont, cont->compose_forecolor.value_or("000000"));
    apply_backcolor(cont, cont->compose_backcolor.value_or("FFFFFF"));
    apply_fontface(cont, cont->compose_fontface.value_or("sans"));
    apply_fontsize(cont, cont->compose_fontsize.value_or("3"));
}
