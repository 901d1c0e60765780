// The composing toolbar of a conversation and sending what the user wrote.
#include "accounts/account.h"
#include "app/session.h"
#include "conversation/chat_cont.h"
#include "conversation/compose.h"
#include "irc/connection.h"
#include "live_net.h"
#include "markup/irc_codes.h"
#include "paired_connection.h"
#include "qw_test.h"
#include "qwhtml/gtkqwhtml.h"
#include "runtime/app_state.h"
#include "testnet.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace
{

// The eight "&nbsp;" before an own line, as the view shows them.
const std::string INDENT(8, ' ');
// The line a conversation shows when a send is refused for want of a registered connection.
const char *const NOT_CONNECTED = "Unable to send message(s): You're not connected.";

// Positions count separators too: 0 to 2 are bold, italic and underline, 10 is reset, and 14 is
// the action toggle.
GtkToolItem *toolbar_item(ChatCont *cont, int n)
{
    return gtk_toolbar_get_nth_item(GTK_TOOLBAR(cont->toolbar), n);
}

// A click as the pointer makes it: on the button inside the tool item.
void click(GtkToolItem *item)
{
    // Clicking the child button runs the same handlers a pointer click would, rather than emitting
    // on the tool item itself.
    gtk_button_clicked(GTK_BUTTON(gtk_bin_get_child(GTK_BIN(item))));
}

GtkQWHtml *box(ChatCont *cont)
{
    return GTK_QWHTML(cont->input_view);
}

void type(ChatCont *cont, const char *text)
{
    gtk_text_buffer_insert_interactive_at_cursor(box(cont)->text_buffer, text, -1, TRUE);
}

// One string per line of the box, in its markup form.
std::vector<std::string> box_lines(ChatCont *cont)
{
    // The array ends with NULL and is freed with g_strfreev once its strings have been copied.
    char **lines = gtk_qwhtml_get_markup_lines(box(cont));
    std::vector<std::string> out;
    for (char **l = lines; *l; ++l)
        out.push_back(*l);
    g_strfreev(lines);
    return out;
}

// Return in the input box, through the view's key bindings.
void press_return(ChatCont *cont)
{
    // gtk_bindings_activate returns FALSE when no binding handles the key, which fails the test
    // instead of sending nothing unnoticed.
    ASSERT_TRUE(
        gtk_bindings_activate(GTK_OBJECT(cont->input_view), GDK_Return, GdkModifierType(0)));
}

bool action_on(ChatCont *cont)
{
    return gtk_toggle_tool_button_get_active(GTK_TOGGLE_TOOL_BUTTON(cont->action_toggle));
}

// Turns null into "(none)" so that null tooltips and formats can be compared and printed.
std::string str(const char *s)
{
    return s ? s : "(none)";
}

// The box's composing format as text, for before-and-after comparisons.
std::string composing_format(ChatCont *cont)
{
    // Flags, colours, face and size of what the box will compose next; null members print as
    // "(none)".
    const CursorFormat &f = box(cont)->cursor_format;
    return "flags " + std::to_string(f.flags) + ", colour " + str(f.fore_color) + ", band " +
           str(f.background) + ", face " + str(f.font_face) + ", size " +
           std::to_string(f.font_size);
}

// What a reader of the IRC text sees: runs of text, each introduced by its formats in
// braces (b, i, u and the text colour), e.g. "{b 000000}bold{000000} plain".
std::string runs(const std::string &irc)
{
    // Bold, italic and underline flip on each of their codes; fonts is a stack of open parameter
    // codes with their values.
    bool bold = false, italic = false, underline = false;
    struct Font {
        char code;
        std::string value;
    };
    std::vector<Font> fonts;
    std::string out, last_state;
    for (size_t i = 0; i < irc.size(); ++i) {
        const char c = irc[i];
        if (c == irc_code::BOLD) {
            bold = !bold;
        } else if (c == irc_code::ITALIC) {
            italic = !italic;
        } else if (c == irc_code::UNDERLINE) {
            underline = !underline;
        } else if (c == irc_code::TEXT_COLOR || c == irc_code::FONT_FACE ||
                   c == irc_code::FONT_SIZE || c == irc_code::BACKGROUND) {
            // A background value ends at its own terminator, and every other value at the common
            // one.
            const char end =
                c == irc_code::BACKGROUND ? irc_code::BACKGROUND_END : irc_code::PARAM_END;
            const size_t stop = irc.find(end, i + 1);
            fonts.push_back({c, irc.substr(i + 1, stop - i - 1)});
            // Jumps to the terminator; if there is none, the rest of the text is taken as the
            // value and the walk ends.
            i = stop == std::string::npos ? irc.size() : stop;
        } else if (c == irc_code::CODE_15 || c == irc_code::CODE_17) {
            // Each end closes the innermost open font or background, as the tags nest.
            const char opener = c == irc_code::CODE_17 ? irc_code::BACKGROUND : 0;
            for (auto f = fonts.rbegin(); f != fonts.rend(); ++f)
                if ((f->code == irc_code::BACKGROUND) == (opener != 0)) {
                    // std::next(f).base() is the forward iterator to the same element as the
                    // reverse iterator f, which is what erase needs.
                    fonts.erase(std::next(f).base());
                    break;
                }
        } else {
            std::string colour;
            // The last TEXT_COLOR still open, meaning the innermost one, is the colour the
            // character shows in.
            for (const Font &f : fonts)
                if (f.code == irc_code::TEXT_COLOR)
                    colour = f.value;
            std::string state = "{";
            state += bold ? "b" : "";
            state += italic ? "i" : "";
            state += underline ? "u" : "";
            // Bold with no colour gives "{b }"; a colour alone gives "{FF0000}"; plain text gives
            // "{}".
            state += (state.size() > 1 ? " " : "") + colour + "}";
            // A state is written only when it changes, so "bold" comes out as "{b }bold" and not
            // with a brace before each letter.
            if (state != last_state)
                out += state;
            last_state = state;
            out += c;
        }
    }
    return out;
}

// Whether every character of the first occurrence of what in the view carries the tag.
bool tagged(GtkWidget *view, const std::string &what, const char *tag_name)
{
    // Returns false when the tag does not exist or the text is not in the view.
    GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    GtkTextTag *tag = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buf), tag_name);
    const std::string all = view_text(view);
    const auto at = all.find(what);
    if (!tag || at == std::string::npos)
        return false;
    // Text iterators count characters, not bytes, so the byte position found in the UTF-8 string
    // is converted to a character offset first.
    const glong start = g_utf8_pointer_to_offset(all.c_str(), all.c_str() + at);
    // Each character of the match is checked, so a tag that covers only part of the text does not
    // count.
    for (glong i = 0; i < g_utf8_strlen(what.c_str(), -1); ++i) {
        GtkTextIter it;
        gtk_text_buffer_get_iter_at_offset(buf, &it, gint(start + i));
        if (!gtk_text_iter_has_tag(&it, tag))
            return false;
    }
    return true;
}

// Conversations of a connection whose socket is one end of a socket pair, so every byte
// sent can be read back.
class Compose : public PairedConnection
{
  protected:
};

} // namespace

// Fifteen items in all, with separators between the groups; every button shows only its image, at
// 16 by 16, and carries a tooltip.
TEST_F(Compose, ToolbarHasItsItemsInOrderWithImagesAndTooltips)
{
    enum Kind { BUTTON, SPACE, TOGGLE };
    const struct Item {
        Kind kind;
        const char *image;
        const char *tooltip;
    } expected[] = {
        {BUTTON, "imgs/boldbtn.ico", "Toggle bold text"},
        {BUTTON, "imgs/italicbtn.ico", "Toggle italic text"},
        {BUTTON, "imgs/underlinebtn.ico", "Toggle underline text"},
        {SPACE, nullptr, nullptr},
        {BUTTON, "imgs/fontsize.ico", "Change font size"},
        {BUTTON, "imgs/fontface.ico", "Change font"},
        {SPACE, nullptr, nullptr},
        {BUTTON, "imgs/fontcolorbtn.ico", "Foreground color"},
        {BUTTON, "imgs/fontcolorbtn.ico", "Background color"},
        {SPACE, nullptr, nullptr},
        {BUTTON, "imgs/resetformat.ico", "Reset formatting"},
        {SPACE, nullptr, nullptr},
        {BUTTON, "imgs/smile.gif", "Insert smiley"},
        {SPACE, nullptr, nullptr},
        {TOGGLE, "imgs/actionme.ico", "* Action"},
    };
    ChatCont *room = chat_cont_new("lobby", &conn_, CHAT_CONT_ROOM);
    GtkToolbar *toolbar = GTK_TOOLBAR(room->toolbar);
    EXPECT_EQ(gtk_toolbar_get_style(toolbar), GTK_TOOLBAR_ICONS);
    EXPECT_EQ(gtk_toolbar_get_orientation(toolbar), GTK_ORIENTATION_HORIZONTAL);
    EXPECT_EQ(gtk_container_get_border_width(GTK_CONTAINER(toolbar)), 5u);
    // Stops here if the count is wrong, because the loop indexes both lists by the same position.
    ASSERT_EQ(gtk_toolbar_get_n_items(toolbar), int(G_N_ELEMENTS(expected)));

    for (int n = 0; n < int(G_N_ELEMENTS(expected)); ++n) {
        const Item &want = expected[n];
        SCOPED_TRACE(std::to_string(n) + " " + str(want.tooltip));
        GtkToolItem *item = toolbar_item(room, n);
        if (want.kind == SPACE) {
            EXPECT_TRUE(GTK_IS_SEPARATOR_TOOL_ITEM(item));
            continue;
        }
        ASSERT_TRUE(GTK_IS_TOOL_BUTTON(item));
        EXPECT_EQ(bool(GTK_IS_TOGGLE_TOOL_BUTTON(item)), want.kind == TOGGLE);
        // The tooltip sits on the button inside the tool item, and the returned string is freed
        // after use.
        gchar *tip = gtk_widget_get_tooltip_text(gtk_bin_get_child(GTK_BIN(item)));
        EXPECT_EQ(str(tip), want.tooltip);
        g_free(tip);
        EXPECT_STREQ(gtk_tool_button_get_label(GTK_TOOL_BUTTON(item)), "");

        // The picture is the file's own, pixel for pixel.
        GtkWidget *icon = gtk_tool_button_get_icon_widget(GTK_TOOL_BUTTON(item));
        ASSERT_TRUE(GTK_IS_IMAGE(icon));
        ASSERT_EQ(gtk_image_get_storage_type(GTK_IMAGE(icon)), GTK_IMAGE_PIXBUF);
        GdkPixbuf *shown = gtk_image_get_pixbuf(GTK_IMAGE(icon));
        GdkPixbuf *file =
            gdk_pixbuf_new_from_file_at_size(dir_.file(want.image).c_str(), 16, 16, nullptr);
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(gdk_pixbuf_get_width(shown), gdk_pixbuf_get_width(file));
        ASSERT_EQ(gdk_pixbuf_get_height(shown), gdk_pixbuf_get_height(file));
        ASSERT_EQ(gdk_pixbuf_get_rowstride(shown), gdk_pixbuf_get_rowstride(file));
        // Bytes up to the end of the last row's pixels only: a pixbuf's last row may lack the
        // rowstride padding, so for 16 by 16 with 4 channels and rowstride 64 this is 15 × 64 + 16
        // × 4 = 1024.
        const size_t bytes =
            size_t(gdk_pixbuf_get_height(file) - 1) * size_t(gdk_pixbuf_get_rowstride(file)) +
            size_t(gdk_pixbuf_get_width(file)) * size_t(gdk_pixbuf_get_n_channels(file));
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(gdk_pixbuf_get_pixels(shown)), bytes),
                  std::string(reinterpret_cast<const char *>(gdk_pixbuf_get_pixels(file)), bytes));
        g_object_unref(file);
    }
    // The conversation's action_toggle field must be the same widget as item 14.
    EXPECT_EQ(room->action_toggle, GTK_WIDGET(toolbar_item(room, 14)));
}

// Each working button changes what the box composes next and leaves the keyboard in it.
TEST_F(Compose, ToolbarButtonsFormatTheBoxAndGiveTheFocusBack)
{
    // Bold, italic and underline wrap only the text typed after the click; the reset row checks
    // the composing format afterwards instead of the lines.
    const struct Case {
        int item;
        const char *before; // typed before the click
        const char *after;  // typed after it
        std::string line;
    } cases[] = {
        {0, "a", "b", "a<b>b</b>"},
        {1, "a", "b", "a<i>b</i>"},
        {2, "a", "b", "a<u>b</u>"},
        // Reset ends the bold typed before it and restores the default format.
        {10, "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        // A distinct name for each row, so every row opens a new private conversation.
        ChatCont *priv = chat_cont_new("ann" + std::to_string(c.item), &conn_, CHAT_CONT_PRIVATE);
        // Plain text to start from: no colour, face or size tags in the lines.
        g_signal_emit_by_name(priv->input_view, "format_function_clear");
        // Red, serif and bold are set beforehand so the reset has something to undo.
        if (c.item == 10) {
            compose_set_forecolor("FF0000", priv);
            compose_set_fontface("serif", priv);
            g_signal_emit_by_name(priv->input_view, "format_function_toggle",
                                  gint(QWHTML_FMT_BOLD));
        }
        type(priv, c.before);
        // Focus is moved away first, so the check after the click proves the button gives it back.
        gtk_widget_grab_focus(priv->send_button);
        ASSERT_FALSE(gtk_widget_is_focus(priv->input_view));
        click(toolbar_item(priv, c.item));
        EXPECT_TRUE(gtk_widget_is_focus(priv->input_view));
        type(priv, c.after);
        if (c.item != 10) {
            EXPECT_EQ(box_lines(priv), std::vector<std::string>{c.line});
            continue;
        }
        // The reset restores the defaults in the box, in the conversation's own choices and in the
        // account alike.
        EXPECT_EQ(composing_format(priv), "flags 0, colour 000000, band FFFFFF, face sans, size 3");
        EXPECT_EQ(priv->compose_forecolor.value_or(""), "000000");
        EXPECT_EQ(priv->compose_fontface.value_or(""), "sans");
        EXPECT_EQ(account_->forecolor, "000000");
        EXPECT_EQ(account_->fontface, "sans");
    }
}

TEST_F(Compose, NotConnectedShowsTheLineSendsNothingAndClearsTheBox)
{
    // A connection that has a nick and the socket but was not marked registered, set against a
    // conversation with no connection at all.
    Connection unregistered;
    unregistered.account = account_.get();
    unregistered.socket = fds_[0];
    unregistered.nick = "me";
    const struct Case {
        const char *name;
        Connection *conn;
    } cases[] = {{"no connection", nullptr}, {"not registered", &unregistered}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChatCont *room = chat_cont_new(c.name, c.conn, CHAT_CONT_ROOM);
        // The action toggle is switched on, so the test can check that the refused send turns it
        // off.
        click(toolbar_item(room, 14));
        type(room, "hello");
        gtk_button_clicked(GTK_BUTTON(room->send_button));
        EXPECT_NE(view_text(room->output_view).find(std::string("\n") + NOT_CONNECTED),
                  std::string::npos)
            << view_text(room->output_view);
        // The start of the refusal line is shown in bold.
        EXPECT_TRUE(tagged(room->output_view, "Unable to send message(s):", "BOLD"));
        // The refused text is neither echoed nor sent, and the box is still emptied.
        EXPECT_EQ(view_text(room->output_view).find("hello"), std::string::npos);
        EXPECT_EQ(view_text(room->input_view), "");
        EXPECT_FALSE(action_on(room));
        EXPECT_EQ(sent(), "");
        // Closing the room may write to the socket, and sent() clears that before the next row.
        gtk_widget_destroy(room->root);
        sent();
    }
}

// Each toolbar state with the account's option on (the codes every client reads) and
// off (the network's own).
TEST_F(Compose, CodesSentForEachToolbarState)
{
    // In this table face and size have no standard code, so with the option on their text goes out
    // bare, while own codes wrap each value between an opening code and an end.
    const struct Case {
        const char *what;
        void (*set)(ChatCont *);
        std::string standard, own;
    } cases[] = {
        {"default", nullptr, "x", "x"},
        {"bold", [](ChatCont *c) { click(toolbar_item(c, 0)); }, "\x02x\x02", "\x02x\x02"},
        {"italic", [](ChatCont *c) { click(toolbar_item(c, 1)); }, "\x1Dx\x1D", "\x08x\x08"},
        {"underline", [](ChatCont *c) { click(toolbar_item(c, 2)); }, "\x1Fx\x1F", "\x1Fx\x1F"},
        {"text colour", [](ChatCont *c) { compose_set_forecolor("FF0000", c); },
         "\x03"
         "04x\x0F",
         "\x10"
         "FF0000\x13x\x15"},
        {"orange text", [](ChatCont *c) { compose_set_forecolor("FFA500", c); },
         "\x03"
         "53x\x0F",
         "\x10"
         "FFA500\x13x\x15"},
        {"background", [](ChatCont *c) { compose_set_backcolor("FFFF00", c); },
         "\x03"
         "01,08x\x0F",
         "\x12"
         "FFFF00\x14x\x17"},
        {"face", [](ChatCont *c) { compose_set_fontface("Serif", c); }, "x",
         "\x0E"
         "Serif\x13x\x15"},
        {"size", [](ChatCont *c) { compose_set_fontsize("5", c); }, "x",
         "\x11"
         "5\x13x\x15"},
    };
    for (const bool standard : {true, false}) {
        // Every case runs twice, first with standard codes and then with the network's own.
        account_->std_codes = standard ? 1 : 0;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (standard ? ", standard codes" : ", own codes"));
            // The setters keep their choice in the account: each case starts afresh.
            const Account fresh;
            account_->forecolor = fresh.forecolor;
            account_->backcolor = fresh.backcolor;
            account_->fontface = fresh.fontface;
            account_->fontsize = fresh.fontsize;
            ChatCont *priv = chat_cont_new("ann", &conn_, CHAT_CONT_PRIVATE);
            // The box is cleared and then compose_reapply loads the account's now-default format
            // into it.
            g_signal_emit_by_name(priv->input_view, "format_function_clear");
            compose_reapply(priv);
            if (c.set)
                c.set(priv);
            type(priv, "x");
            press_return(priv);
            const std::string wire = sent();
            EXPECT_EQ(wire, "PRIVMSG ann :" + (standard ? c.standard : c.own) + "\r\n")
                << testing::PrintToString(wire);
            gtk_widget_destroy(priv->root);
            sent();
        }
    }
}

TEST_F(Compose, EmptyBoxSendsNothing)
{
    // An empty box and one holding only line breaks both count as empty.
    for (const char *typed : {"", "\n\n"}) {
        SCOPED_TRACE(testing::PrintToString(typed));
        ChatCont *room = chat_cont_new("lobby", &conn_, CHAT_CONT_ROOM);
        const std::string shown = view_text(room->output_view);
        type(room, typed);
        press_return(room);
        EXPECT_EQ(sent(), "");
        // The display is left as it was: an empty send is not echoed.
        EXPECT_EQ(view_text(room->output_view), shown);
        EXPECT_EQ(view_text(room->input_view), "");
        gtk_widget_destroy(room->root);
        sent(); // the PART of the closed room
    }
}

// Sending clears the box's formatting and then puts the conversation's own format back,
// whether it came from the account or from a setter.
TEST_F(Compose, ComposingFormatIsTheSameAfterSending)
{
    ChatCont *room = chat_cont_new("lobby", &conn_, CHAT_CONT_ROOM);
    // The four setters are the conversation's own format, and each of them differs from the
    // defaults.
    compose_set_forecolor("00FF00", room);
    compose_set_backcolor("EEEEEE", room);
    compose_set_fontface("serif", room);
    compose_set_fontsize("5", room);
    const std::string before = composing_format(room);
    ASSERT_EQ(before, "flags 0, colour 00FF00, band EEEEEE, face serif, size 5");

    click(toolbar_item(room, 0));
    type(room, "bold ");
    click(toolbar_item(room, 2));
    type(room, "and underlined");
    // Bold and underline change the composing format, and sending is expected to undo that.
    ASSERT_NE(composing_format(room), before);
    press_return(room);
    ASSERT_NE(sent(), "");

    // After the send only the four setter choices remain, and the toolbar toggles are gone.
    EXPECT_EQ(composing_format(room), before);
    type(room, "next");
    EXPECT_EQ(box_lines(room),
              std::vector<std::string>{
                  "<font color=\"00FF00\"><body bgcolor=\"EEEEEE\"><font "
                  "face=\"serif\"><font size=\"5\">next</font></font></body></font>"});
}

namespace
{

// The configuration lines for an account "alice" whose port is the test network's.
std::string account_block(int port)
{
    return "acc_block_begin/alice\r\nacc_comment/Tester\r\nacc_email/alice@example.org\r\n"
           "acc_password/frperg\r\nacc_port/" +
           std::to_string(port) + "\r\nacc_block_end/alice\r\n";
}

// One PRIVMSG as a user of the network received it.
struct Received {
    // Target and text are parsed out of bob's inbox by received().
    std::string target;
    std::string text;
};

// The client logged in to a test network where bob, a scripted user, reads what it sends.
class ComposeNet : public ::testing::Test
{
  protected:
    // Order matters: the network must be listening before the app reads the file that points to
    // it, and bob must be on it before the login.
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(net_.start(&error)) << error;
        write_file(dir_.file("conf.lnk"), account_block(net_.port()));
        start_app_in(dir_);
        ASSERT_TRUE(net_.add_user("bob"));
        GtkWidget *login = find_button(app_state.login_window, "Login");
        ASSERT_NE(login, nullptr);
        gtk_button_clicked(GTK_BUTTON(login));
        auto id = net_.wait_client(10s);
        ASSERT_TRUE(id.has_value());
        ASSERT_TRUE(net_.wait_registered(*id, 10s));
        ASSERT_TRUE(pump_until([] { return !irc_state.connections.empty(); }));
        ProtectLock protect;
        conn_ = irc_state.connections.front();
        // The first connection is taken under the lock and marked registered directly.
        conn_->registered = 1;
    }

    void TearDown() override
    {
        quit_every_connection();
        // The list is copied first, so the loop does not walk a list that destroying conversations
        // may change.
        const std::list<ChatCont *> open = app_state.conversations;
        for (ChatCont *c : open)
            gtk_widget_destroy(c->root);
    }

    // The room's conversation after the client has joined the room where bob is.
    ChatCont *join_room(const std::string &room)
    {
        // Bob joins first, so he is in the room to receive what alice sends there.
        net_.user_join("bob", "#" + room);
        {
            ProtectLock protect;
            irc_send_line(conn_, "JOIN #" + room);
        }
        // The room is opened only after bob has seen alice's JOIN, so both sides are in it.
        EXPECT_TRUE(pump_until([&] { return inbox_has(":alice!", " JOIN :#" + room); }));
        ProtectLock protect;
        return chat_cont_open_room(room, conn_);
    }

    ChatCont *talk_to_bob()
    {
        ProtectLock protect;
        return chat_cont_open_private("bob", conn_);
    }

    bool inbox_has(const std::string &prefix, const std::string &part)
    {
        // rfind with position 0 only matches at the start, making this a prefix test.
        for (const std::string &line : net_.user_inbox("bob"))
            if (line.rfind(prefix, 0) == 0 && line.find(part) != std::string::npos)
                return true;
        return false;
    }

    // Alice's messages in bob's inbox, in order.
    std::vector<Received> received()
    {
        // A line like ":alice!u@h PRIVMSG #lobby :hi" gives the target "#lobby" and the text "hi";
        // lines from anyone else, or of other verbs, are skipped.
        std::vector<Received> out;
        for (const std::string &line : net_.user_inbox("bob")) {
            const std::string verb = " PRIVMSG ";
            const auto at = line.find(verb);
            if (line.rfind(":alice!", 0) != 0 || at == std::string::npos)
                continue;
            const auto colon = line.find(" :", at + verb.size());
            out.push_back(
                {line.substr(at + verb.size(), colon - at - verb.size()), line.substr(colon + 2)});
        }
        return out;
    }

    // Waits until bob has n of alice's messages.
    std::vector<Received> wait_received(size_t n)
    {
        // The result of pump_until is not checked here; callers compare the size they receive.
        pump_until([&] { return received().size() >= n; });
        return received();
    }

    TempProgramDir dir_;
    testnet::Testnet net_;
    Connection *conn_ = nullptr;
};

} // namespace

// Three lines separated by newlines arrive as three PRIVMSGs, each opening and closing its own
// format.
TEST_F(ComposeNet, ThreeFormattedLinesReachAnotherClientAndAreEchoed)
{
    // The network's own codes, by the account's choice.
    conn_->account->std_codes = 0;
    ChatCont *room = join_room("lobby");
    ASSERT_NE(room, nullptr);
    click(toolbar_item(room, 0));
    type(room, "bold");
    // The second click ends bold, so the newline and the next line start out plain.
    click(toolbar_item(room, 0));
    type(room, "\n");
    g_signal_emit_by_name(room->input_view, "format_function_toggle", gint(QWHTML_FMT_ITALIC));
    type(room, "slanted");
    g_signal_emit_by_name(room->input_view, "format_function_toggle", gint(QWHTML_FMT_ITALIC));
    type(room, "\n");
    click(toolbar_item(room, 2));
    type(room, "under");
    click(toolbar_item(room, 2));
    // Red is set after underline has been turned off, so " red" is coloured but not underlined.
    compose_set_forecolor("FF0000", room);
    type(room, " red");
    gtk_button_clicked(GTK_BUTTON(room->send_button));

    const std::vector<Received> got = wait_received(3);
    ASSERT_EQ(got.size(), 3u);
    // The default colour does not travel; the chosen red does.
    const std::string expected[] = {"{b }bold", "{i }slanted", "{u }under{FF0000} red"};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].target, "#lobby");
        EXPECT_EQ(runs(got[i].text), expected[i]) << testing::PrintToString(got[i].text);
    }
    // Each format is opened and closed by its own code.
    EXPECT_EQ(std::count(got[0].text.begin(), got[0].text.end(), '\x02'), 2);
    EXPECT_EQ(std::count(got[1].text.begin(), got[1].text.end(), '\x08'), 2);
    EXPECT_EQ(std::count(got[2].text.begin(), got[2].text.end(), '\x1f'), 2);
    EXPECT_NE(got[2].text.find("\x10"
                               "FF0000\x13"),
              std::string::npos);

    const std::string shown = view_text(room->output_view);
    // The echo puts alice's lines under a single heading, each one indented.
    EXPECT_NE(shown.find("\nYou(alice) said:\n" + INDENT + "bold\n" + INDENT + "slanted\n" +
                         INDENT + "under red"),
              std::string::npos)
        << shown;
    EXPECT_TRUE(tagged(room->output_view, "bold", "BOLD"));
    EXPECT_TRUE(tagged(room->output_view, "slanted", "ITALICS"));
    EXPECT_TRUE(tagged(room->output_view, "under", "UNDERLINE"));
    // Bold stops at its line: the next line carries no BOLD tag.
    EXPECT_FALSE(tagged(room->output_view, "slanted", "BOLD"));
    EXPECT_EQ(view_text(room->input_view), "");
}

// Other clients see this network's font codes as clutter: the format a new account
// starts with goes out as plain text, and each value that differs travels as its code.
TEST_F(ComposeNet, OnlyFontsThatDifferFromTheDefaultsTravel)
{
    // Each step keeps the choices of the steps before it, so the expected codes build up until the
    // last step puts back the defaults and the text goes out plain.
    conn_->account->std_codes = 0;
    ChatCont *priv = talk_to_bob();
    const std::string size5 = "\x11"
                              "5\x13",
                      serif = "\x0E"
                              "Serif\x13",
                      blue = "\x10"
                             "0000FF\x13",
                      yellow = "\x12"
                               "FFFF00\x14";
    struct Step {
        const char *what;
        void (*set)(ChatCont *);
        const char *typed;
        std::vector<std::string> codes; // each must be in the text
    } steps[] = {
        {"default", nullptr, "plain words", {}},
        {"bigger", [](ChatCont *c) { compose_set_fontsize("5", c); }, "big", {size5}},
        {"another face",
         [](ChatCont *c) { compose_set_fontface("Serif", c); },
         "serif",
         {size5, serif}},
        {"another colour",
         [](ChatCont *c) { compose_set_forecolor("0000FF", c); },
         "blue",
         {size5, serif, blue}},
        {"a background",
         [](ChatCont *c) { compose_set_backcolor("FFFF00", c); },
         "marked",
         {size5, serif, blue, yellow}},
        {"back to the defaults",
         [](ChatCont *c) {
             compose_set_fontsize("3", c);
             compose_set_fontface("sans", c);
             compose_set_forecolor("000000", c);
             compose_set_backcolor("FFFFFF", c);
         },
         "plain again",
         {}},
    };
    size_t count = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        if (step.set)
            step.set(priv);
        type(priv, step.typed);
        press_return(priv);
        // Each step waits for one more message, and only the newest is checked.
        const std::vector<Received> got = wait_received(++count);
        ASSERT_EQ(got.size(), count);
        const std::string &text = got.back().text;
        if (step.codes.empty()) {
            EXPECT_EQ(text, step.typed);
            continue;
        }
        // Once the codes are removed, the text must be exactly what was typed.
        EXPECT_EQ(irc_strip_all(text), step.typed);
        for (const std::string &code : step.codes)
            EXPECT_NE(text.find(code), std::string::npos) << testing::PrintToString(text);
        // Every end closes something that was sent.
        const auto opened = std::count(text.begin(), text.end(), '\x10') +
                            std::count(text.begin(), text.end(), '\x11') +
                            std::count(text.begin(), text.end(), '\x0E');
        EXPECT_EQ(std::count(text.begin(), text.end(), '\x15'), opened);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\x17'),
                  std::count(text.begin(), text.end(), '\x12'));
    }
}

// The target names a room with "#" and a person without; the action toggle turns the
// line into a CTCP ACTION without codes, and sending turns the toggle off.
TEST_F(ComposeNet, TargetsAndTheActionForm)
{
    // The action rows also turn bold on; even so, the text bob reads must equal the bare CTCP
    // form, codes and all compared.
    const struct Case {
        bool room;
        bool action;
        const char *typed;
        const char *target;
        const char *plain_text; // what bob reads, codes stripped
        const char *shown;      // the echo's end in the display
    } cases[] = {
        {true, false, "hello room", "#lobby", "hello room", "hello room"},
        {false, false, "hello bob", "bob", "hello bob", "hello bob"},
        {true, true, "waves", "#lobby", "\001ACTION waves\001", "\n * alice waves"},
        {false, true, "nods", "bob", "\001ACTION nods\001", "\n * alice nods"},
    };
    ChatCont *room = join_room("lobby");
    ChatCont *priv = talk_to_bob();
    size_t count = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        ChatCont *cont = c.room ? room : priv;
        if (c.action) {
            // Clicking the toggle turns the action form on and leaves the keyboard in the box.
            click(toolbar_item(cont, 14));
            ASSERT_TRUE(action_on(cont));
            EXPECT_TRUE(gtk_widget_is_focus(cont->input_view));
            // Bold typed in an action does not reach the wire.
            click(toolbar_item(cont, 0));
        }
        type(cont, c.typed);
        press_return(cont);
        const std::vector<Received> got = wait_received(++count);
        ASSERT_EQ(got.size(), count);
        EXPECT_EQ(got.back().target, c.target);
        EXPECT_EQ(irc_strip_all(got.back().text), c.plain_text);
        if (c.action) {
            EXPECT_EQ(got.back().text, c.plain_text);
        }
        // Every send turns the action toggle off, including in rows that never turned it on.
        EXPECT_FALSE(action_on(cont));
        const std::string shown = view_text(cont->output_view);
        EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
        EXPECT_EQ(view_text(cont->input_view), "");
    }
}

// The box holds what the user typed; its entities are that text's own, and only they are
// decoded on the way out.
TEST_F(ComposeNet, LiteralEntitiesGoOutAsTyped)
{
    // Strings that look like entities or tags are sent as literal text.
    const char *typed[] = {"&lt;", "&amp;lt; & <b>", "a<b & c>d &quot;"};
    ChatCont *priv = talk_to_bob();
    size_t count = 0;
    for (const char *text : typed) {
        SCOPED_TRACE(text);
        type(priv, text);
        press_return(priv);
        const std::vector<Received> got = wait_received(++count);
        ASSERT_EQ(got.size(), count);
        // After the codes are stripped, bob must read exactly the characters that were typed.
        EXPECT_EQ(irc_strip_all(got.back().text), text);
        const std::string shown = view_text(priv->output_view);
        // The echo shows the typed text as it is, after the indent.
        EXPECT_NE(shown.find(INDENT + text), std::string::npos) << shown;
    }
}
