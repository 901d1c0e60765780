// The management panel, the ban viewer and the temporary access dialog, on a connection
// whose socket is one end of a socket pair: the other end reads exactly what was sent.
// ChanServ's replies arrive as received lines and go the whole way to the widgets.
#include "conversation/chat_cont.h"
#include "conversation/nick_list.h"
#include "conversation/temporary_access.h"
#include "dialogs/dialogs.h"
#include "irc/chanserv.h"
#include "irc/connection.h"
#include "management/ban_viewer.h"
#include "management/panel.h"
#include "paired_connection.h"
#include "qw_test.h"
#include "runtime/app_state.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace
{

// ---- The apply algorithm alone ----

struct ApplyCase {
    // Label shown by SCOPED_TRACE when a case fails.
    const char *what;
    // The room's current modes: a letter, with its argument for k, l and L.
    std::list<RoomSetting> settings;
    // Letters, not indexes; choice_of maps them through PANEL_SETTING_TABLE.
    std::vector<char> ticked; // the boxes that are on
    // Texts of the key, limit and join-on-limit entries.
    std::string key, limit, join;
    PanelApply::Outcome outcome;
    // The expected mode line, empty when nothing is sent.
    const char *line;
};

// Turns on each table index whose letter is listed. A letter missing from the table turns on
// nothing.
PanelChoice choice_of(const ApplyCase &c)
{
    PanelChoice choice;
    for (char letter : c.ticked)
        for (int i = 0; i < PANEL_SETTINGS; ++i)
            if (PANEL_SETTING_TABLE[i].letter == letter)
                choice.on[i] = true;
    choice.key = c.key;
    choice.limit = c.limit;
    choice.join = c.join;
    return choice;
}

using O = PanelApply;
using S = std::list<RoomSetting>;

TEST(PanelApply, EveryRuleOfTheModeLine)
{
    // The line is "MODE #<room> -<removed>+<added>" and always has both signs, as in "-+iu" or
    // "-p+". Added letters follow table order, and their arguments follow in the order key, limit,
    // join, with # put before the join room. Removing k repeats the old key. A ticked key or limit
    // box with an empty entry, or a key or join room that differs only in case, changes nothing.
    // Example "everything at once": i is dropped, m is added, k moves a to b, l moves 5 to 6 and L
    // is new, giving "-i+mklL b 6 #x".
    const ApplyCase cases[] = {
        {"tick i and u on a bare room", {}, {'i', 'u'}, "", "", "", O::SEND, "MODE #room -+iu"},
        {"simple letters in table order",
         {},
         {'V', 'G', 'i', 'm', 'p', 's', 'u', 'K', 'N'},
         "",
         "",
         "",
         O::SEND,
         "MODE #room -+impsuGKNV"},
        {"untick p", {{'p', std::nullopt}}, {}, "", "", "", O::SEND, "MODE #room -p+"},
        {"untick i, tick m", {{'i', std::nullopt}}, {'m'}, "", "", "", O::SEND, "MODE #room -i+m"},
        {"no change", {{'i', std::nullopt}, {'k', "pw"}}, {'i', 'k'}, "pw", "", "", O::NOTHING, ""},
        {"untick the key", {{'k', "secret"}}, {}, "", "", "", O::SEND, "MODE #room -k+ secret"},
        {"untick the key, entry edited",
         {{'k', "secret"}},
         {},
         "typed",
         "",
         "",
         O::SEND,
         "MODE #room -k+ secret"},
        {"new key", {}, {'k'}, "pw", "", "", O::SEND, "MODE #room -+k pw"},
        {"key box without a key", {}, {'k'}, "", "", "", O::NOTHING, ""},
        {"key changed", {{'k', "old"}}, {'k'}, "new", "", "", O::SEND, "MODE #room -+k new"},
        {"key differs only in case", {{'k', "Old"}}, {'k'}, "oLD", "", "", O::NOTHING, ""},
        {"key box on, entry emptied", {{'k', "old"}}, {'k'}, "", "", "", O::NOTHING, ""},
        {"limit 10 to 20", {{'l', "10"}}, {'l'}, "", "20", "", O::SEND, "MODE #room -+l 20"},
        {"untick the limit", {{'l', "10"}}, {}, "", "10", "", O::SEND, "MODE #room -l+"},
        {"new limit, not tested for digits",
         {},
         {'l'},
         "",
         "ten",
         "",
         O::SEND,
         "MODE #room -+l ten"},
        {"limit box without a limit", {}, {'l'}, "", "", "", O::NOTHING, ""},
        {"join-on-limit without the limit box", {}, {'L'}, "", "", "other", O::NO_LIMIT, ""},
        {"join-on-limit without the limit box, empty entry",
         {},
         {'L'},
         "",
         "",
         "",
         O::NO_LIMIT,
         ""},
        {"join-on-limit to the own room", {}, {'l', 'L'}, "", "5", "ROOM", O::OWN_ROOM, ""},
        {"new limit and join-on-limit",
         {},
         {'l', 'L'},
         "",
         "5",
         "other",
         O::SEND,
         "MODE #room -+lL 5 #other"},
        {"join-on-limit box, entry empty", {{'l', "5"}}, {'l', 'L'}, "", "5", "", O::NOTHING, ""},
        {"untick join-on-limit",
         {{'l', "5"}, {'L', "other"}},
         {'l'},
         "",
         "5",
         "other",
         O::SEND,
         "MODE #room -L+ #other"},
        {"change join-on-limit",
         {{'l', "5"}, {'L', "other"}},
         {'l', 'L'},
         "",
         "5",
         "third",
         O::SEND,
         "MODE #room -+L #third"},
        {"change join-on-limit to the own room",
         {{'l', "5"}, {'L', "other"}},
         {'l', 'L'},
         "",
         "5",
         "Room",
         O::OWN_ROOM,
         ""},
        {"change join-on-limit while unticking the limit",
         {{'l', "5"}, {'L', "other"}},
         {'L'},
         "",
         "5",
         "third",
         O::SEND,
         "MODE #room -l+"},
        {"join-on-limit differs only in case",
         {{'l', "5"}, {'L', "other"}},
         {'l', 'L'},
         "",
         "5",
         "OTHER",
         O::NOTHING,
         ""},
        {"everything at once",
         {{'i', std::nullopt}, {'k', "a"}, {'l', "5"}},
         {'m', 'k', 'l', 'L'},
         "b",
         "6",
         "x",
         O::SEND,
         "MODE #room -i+mklL b 6 #x"},
    };
    // Join-on-limit without the limit box gives NO_LIMIT, and a join room equal to the own room in
    // any case gives OWN_ROOM. Both send nothing. Unticking the limit while changing L sends only
    // "-l+".
    for (const ApplyCase &c : cases) {
        SCOPED_TRACE(c.what);
        const PanelApply apply = panel_apply_line("room", c.settings, choice_of(c));
        EXPECT_EQ(apply.outcome, c.outcome);
        EXPECT_EQ(apply.line, c.line);
    }
}

TEST(TemporaryAccess, LinesOfEachLevel)
{
    // Levels 0 to 3 give v, h, o and a, and -1 gives v. Giving uses + and removing uses -.
    EXPECT_EQ(temporary_access_line("room", true, 2, "nick"), "MODE #room +o nick");
    EXPECT_EQ(temporary_access_line("room", false, 3, "nick"), "MODE #room -a nick");
    EXPECT_EQ(temporary_access_line("room", true, 0, "bob"), "MODE #room +v bob");
    EXPECT_EQ(temporary_access_line("room", false, 1, "bob"), "MODE #room -h bob");
    EXPECT_EQ(temporary_access_line("room", true, -1, "bob"), "MODE #room +v bob");
}

// ---- The widgets ----

class Management : public PairedConnection
{
  protected:
    void SetUp() override
    {
        PairedConnection::SetUp();
        // ref_ is what process_line needs for every line fed to the connection.
        ref_ = irc_ref_new(&conn_);
    }
    void TearDown() override
    {
        // Queued events run first, then connection dialogs are released and events run again so
        // their handlers finish before ref_ and the connection go.
        run_events();
        release_connection_dialogs(&conn_);
        run_events();
        g_object_unref(ref_);
        PairedConnection::TearDown();
    }
    // The line is processed under ProtectLock, then the event queue is drained so its effects
    // reach the widgets before the caller checks them.
    void feed(const std::string &line)
    {
        {
            ProtectLock protect;
            process_line(line, &conn_, ref_);
        }
        run_events();
    }
    // Wraps text as a NOTICE from ChanServ to "me", the way private service replies arrive.
    void chanserv(const std::string &text)
    {
        feed(":ChanServ!services@services.quillwave NOTICE me :" + text);
    }
    void run_events()
    {
        // Waits up to 5000 for the queue to empty, then handles pending GTK events.
        pump_until([] { return app_state.event_queue.empty(); }, 5000);
        pump_pending();
    }
    ChatCont *room()
    {
        ChatCont *r = chat_cont_new("lobby", &conn_, CHAT_CONT_ROOM);
        // Discards whatever opening the room sent, so later checks see only their own lines.
        sent();
        return r;
    }
    static int rows(GtkListStore *store)
    {
        return gtk_tree_model_iter_n_children(GTK_TREE_MODEL(store), nullptr);
    }
    static std::string cell(GtkListStore *store, int row, int column)
    {
        // Out-of-range rows give "(no row)" so a failing check prints something readable.
        // gtk_tree_model_get returns a copy of string cells, which g_free releases.
        GtkTreeIter it;
        if (!gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(store), &it, nullptr, row))
            return "(no row)";
        gchar *text = nullptr;
        gtk_tree_model_get(GTK_TREE_MODEL(store), &it, column, &text, -1);
        std::string out = text ? text : "";
        g_free(text);
        return out;
    }
    // Letters missing from the table read as unticked.
    static bool ticked(ManagementPanel *p, char letter)
    {
        for (int i = 0; i < PANEL_SETTINGS; ++i)
            if (PANEL_SETTING_TABLE[i].letter == letter)
                return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(p->checks[i]));
        return false;
    }
    static void tick(ManagementPanel *p, char letter, bool on)
    {
        for (int i = 0; i < PANEL_SETTINGS; ++i)
            if (PANEL_SETTING_TABLE[i].letter == letter)
                gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(p->checks[i]), on);
    }
    static std::string entry(ManagementPanel *p, int index)
    {
        return gtk_entry_get_text(GTK_ENTRY(p->entries[index]));
    }
    static void set_entry(GtkWidget *e, const std::string &text)
    {
        gtk_entry_set_text(GTK_ENTRY(e), text.c_str());
    }

    IrcRef *ref_ = nullptr;
};

TEST_F(Management, OpeningAsksForBothListsAndShowsTheKnownSettings)
{
    ChatCont *r = room();
    ASSERT_NE(r->panel, nullptr);
    ManagementPanel *p = r->panel;
    // The panel exists, hidden, from the room's creation.
    EXPECT_FALSE(gtk_widget_get_visible(p->window));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(p->window)), "Management panel - lobby");

    // Settings update the controls at once: boxes and the key and limit entries follow them,
    // letters outside the table are ignored, and unsetting clears both box and entry.
    chat_cont_set_setting(r, 'i', std::nullopt);
    chat_cont_set_setting(r, 'k', std::string("pw"));
    chat_cont_set_setting(r, 'l', std::string("10"));
    chat_cont_set_setting(r, 'x', std::nullopt); // not a panel letter
    EXPECT_TRUE(ticked(p, 'i'));
    EXPECT_TRUE(ticked(p, 'k'));
    EXPECT_EQ(entry(p, PANEL_KEY), "pw");
    EXPECT_EQ(entry(p, PANEL_LIMIT), "10");
    chat_cont_unset_setting(r, 'l');
    EXPECT_FALSE(ticked(p, 'l'));
    EXPECT_EQ(entry(p, PANEL_LIMIT), "");

    // What the user changed without OK is forgotten when the panel opens.
    tick(p, 'm', true);
    set_entry(p->entries[PANEL_KEY], "typed");
    set_entry(p->access_entry, "someone");
    gtk_combo_box_set_active(GTK_COMBO_BOX(p->level_combo), 2);
    {
        ProtectLock protect;
        panel_open(r);
    }
    // Opening asks for the ban list and the access list, in that order. Unsaved edits go back to
    // the known settings, the access entry is cleared and the level combo returns to 0.
    EXPECT_EQ(sent(), "CS SMARTBAN LIST #lobby\r\nCS ACCESS #lobby LIST\r\n");
    EXPECT_TRUE(gtk_widget_get_visible(p->window));
    EXPECT_FALSE(ticked(p, 'm'));
    EXPECT_EQ(entry(p, PANEL_KEY), "pw");
    EXPECT_EQ(gtk_entry_get_text(GTK_ENTRY(p->access_entry)), std::string());
    EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(p->level_combo)), 0);
}

TEST_F(Management, OkSendsOneModeLineAndCancelOrClosingOnlyHides)
{
    ChatCont *r = room();
    ManagementPanel *p = r->panel;
    chat_cont_set_setting(r, 'p', std::nullopt);
    {
        ProtectLock protect;
        panel_open(r);
    }
    sent();

    tick(p, 'p', false);
    tick(p, 'i', true);
    gtk_button_clicked(GTK_BUTTON(p->ok));
    // Only the changes are sent: p was on and is now off, i is new.
    EXPECT_EQ(sent(), "MODE #lobby -p+i\r\n");
    EXPECT_FALSE(gtk_widget_get_visible(p->window));
    // After OK the controls show the room's known settings again until the server's reply changes
    // them.
    EXPECT_TRUE(ticked(p, 'p')) << "the controls wait for the server's reply";
    EXPECT_FALSE(ticked(p, 'i'));

    // OK without a change sends nothing and hides.
    gtk_widget_show(p->window);
    gtk_button_clicked(GTK_BUTTON(p->ok));
    EXPECT_EQ(sent(), "");
    EXPECT_FALSE(gtk_widget_get_visible(p->window));

    gtk_widget_show(p->window);
    tick(p, 'u', true);
    gtk_button_clicked(GTK_BUTTON(p->cancel));
    EXPECT_FALSE(gtk_widget_get_visible(p->window));
    EXPECT_FALSE(ticked(p, 'u'));

    // The close button hides; the window lives on.
    gtk_widget_show(p->window);
    tick(p, 'u', true);
    WidgetWatch watch(p->window);
    GdkEvent *ev = gdk_event_new(GDK_DELETE);
    // gdk_event_free releases the event's window, hence the extra reference. The delete event must
    // hide the window, not destroy it.
    ev->any.window = GDK_WINDOW(g_object_ref(p->window->window));
    gtk_main_do_event(ev);
    gdk_event_free(ev);
    pump_pending();
    EXPECT_TRUE(watch.alive());
    EXPECT_FALSE(gtk_widget_get_visible(p->window));
    EXPECT_FALSE(ticked(p, 'u'));
    EXPECT_EQ(sent(), "");
}

TEST_F(Management, AStoppedApplyKeepsThePanelOpenAndSendsNothing)
{
    ChatCont *r = room();
    ManagementPanel *p = r->panel;
    {
        ProtectLock protect;
        panel_open(r);
    }
    sent();
    // Two ways OK is stopped: join-on-limit without the limit box, and join-on-limit to the room
    // itself typed in another case. Each shows one error dialog titled as given, keeps the panel
    // shown with its edits and sends nothing.
    struct Case {
        bool limit;
        const char *join;
        const char *title;
    } cases[] = {
        {false, "other", "(Error) Join-on-limit"},
        {true, "LOBBY", "(Error) Cannot set join-on-limit"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        DialogRecorder dialogs;
        tick(p, 'l', c.limit);
        set_entry(p->entries[PANEL_LIMIT], "5");
        tick(p, 'L', true);
        set_entry(p->entries[PANEL_JOIN], c.join);
        gtk_button_clicked(GTK_BUTTON(p->ok));
        ASSERT_EQ(dialogs.seen().size(), 1u);
        EXPECT_EQ(dialogs.seen()[0].title, c.title);
        EXPECT_TRUE(gtk_widget_get_visible(p->window));
        EXPECT_TRUE(ticked(p, 'L'));
        EXPECT_EQ(entry(p, PANEL_JOIN), c.join);
        EXPECT_EQ(sent(), "");
    }
}

TEST_F(Management, TypedTextNeverSmugglesASecondCommand)
{
    ChatCont *r = room();
    ManagementPanel *p = r->panel;
    tick(p, 'k', true);
    // Line breaks typed into the key and the access entry must not start new IRC commands.
    set_entry(p->entries[PANEL_KEY], "a\r\nQUIT :x");
    gtk_button_clicked(GTK_BUTTON(p->ok));
    set_entry(p->access_entry, "bob\nQUIT :y\r");
    gtk_button_clicked(GTK_BUTTON(p->add_access));
    const std::string out = sent();
    EXPECT_EQ(out.find("\nQUIT"), std::string::npos) << out;
    EXPECT_EQ(out.find("\rQUIT"), std::string::npos) << out;
    size_t lines = 0;
    // Counts CR LF pairs: the mode line, the access ADD and its list refresh make 3.
    for (size_t at = out.find("\r\n"); at != std::string::npos; at = out.find("\r\n", at + 2))
        ++lines;
    EXPECT_EQ(lines, 3u) << out; // MODE, the ADD, the list request
    EXPECT_EQ(out.rfind("MODE #lobby -+k a", 0), 0u) << out;
}

TEST_F(Management, BanAndAccessPagesSendTheirLines)
{
    ChatCont *r = room();
    ManagementPanel *p = r->panel;
    // The Start line ties the following HAS lines to #lobby.
    chanserv("SMARTBAN: LIST: Start of #lobby ban list");
    chanserv("SMARTBAN: HAS: *!*@a.host intended for ann expires: (never) - set by me - on (Sun "
             "Dec 13) - ban reason: one");
    chanserv("SMARTBAN: HAS: *!*@b.host intended for ben expires: (2 hours) - set by me - on "
             "(Mon) - ban reason: two words");
    ASSERT_EQ(rows(p->bans_store), 2);

    // With no row selected, delete sends nothing. Selecting row 1 deletes that row's mask.
    gtk_button_clicked(GTK_BUTTON(p->delete_ban)); // nothing selected
    EXPECT_EQ(sent(), "");
    GtkTreeIter it;
    gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(p->bans_store), &it, nullptr, 1);
    gtk_tree_selection_select_iter(gtk_tree_view_get_selection(GTK_TREE_VIEW(p->bans_view)), &it);
    gtk_button_clicked(GTK_BUTTON(p->delete_ban));
    EXPECT_EQ(sent(), "CS SMARTBAN DEL #lobby *!*@b.host\r\n");
    gtk_button_clicked(GTK_BUTTON(p->remove_all));
    EXPECT_EQ(sent(), "CS SMARTBAN CLEAR #lobby\r\n");

    set_entry(p->access_entry, "carl");
    gtk_combo_box_set_active(GTK_COMBO_BOX(p->level_combo), 2);
    gtk_button_clicked(GTK_BUTTON(p->add_access));
    // Level index 2 adds as HOP, and each change to access asks for the access list again.
    EXPECT_EQ(sent(), "CS HOP #lobby ADD carl\r\nCS ACCESS #lobby LIST\r\n");
    set_entry(p->access_entry, "");
    gtk_button_clicked(GTK_BUTTON(p->remove_access));
    // Removing sends a DEL at every level, SOP to VOP, then a list refresh, even with an empty
    // name.
    EXPECT_EQ(sent(), "CS SOP #lobby DEL \r\nCS AOP #lobby DEL \r\nCS HOP #lobby DEL \r\n"
                      "CS VOP #lobby DEL \r\nCS ACCESS #lobby LIST\r\n");

    // Without a connection no button sends.
    r->conn = nullptr;
    for (GtkWidget *b : {p->delete_ban, p->remove_all, p->add_access, p->remove_access, p->ok})
        gtk_button_clicked(GTK_BUTTON(b));
    r->conn = &conn_;
    EXPECT_EQ(sent(), "");
}

TEST_F(Management, ChanservListsFillOnlyTheRoomNamedAtTheirStart)
{
    ChatCont *lobby = room();
    ChatCont *den = chat_cont_new("den", &conn_, CHAT_CONT_ROOM);
    const std::string has = "SMARTBAN: HAS: *!*@h intended for troll expires: (1 day 2 hours) - "
                            "set by op - on (Sun Dec 13 20:03:06 2026) - ban reason: go <b>away";
    // Ban rows go only to the room named in the Start line, and a HAS after the END line belongs
    // to no room.
    chanserv("SMARTBAN: LIST: Start of #den ban list");
    chanserv(has);
    chanserv("SMARTBAN: LIST: END of #den ban list");
    chanserv(has); // after the end: no room
    EXPECT_EQ(rows(lobby->panel->bans_store), 0);
    ASSERT_EQ(rows(den->panel->bans_store), 1);
    // Column order is nick, expiry, setter, reason, date, mask. The reason keeps its tags as
    // typed.
    const char *expected[] = {
        "troll", "1 day 2 hours", "op", "go <b>away", "Sun Dec 13 20:03:06 2026", "*!*@h"};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(cell(den->panel->bans_store, 0, c), expected[c]) << c;
    EXPECT_TRUE(gtk_widget_get_sensitive(den->panel->bans_view));
    // Access denied clears the room's ban rows and makes the view insensitive.
    chanserv("SMARTBAN: LIST: Access denied in #den");
    EXPECT_EQ(rows(den->panel->bans_store), 0);
    EXPECT_FALSE(gtk_widget_get_sensitive(den->panel->bans_view));

    // Access rows are taken between "Access list for #lobby:" and "End of access list."; the AOP
    // line after the end is ignored.
    chanserv("Access list for #lobby:");
    chanserv("ACCESS_LIST: 1 SOP ann");
    chanserv("ACCESS_LIST: 2 VOP ben");
    chanserv("ACCESS_LIST: 3 FOUNDER me");
    chanserv("End of access list.");
    chanserv("ACCESS_LIST: 4 AOP late");
    ManagementPanel *p = lobby->panel;
    ASSERT_EQ(rows(p->access_store), 3);
    EXPECT_EQ(cell(p->access_store, 1, 1), "ben");
    EXPECT_EQ(rows(den->panel->access_store), 0);
    GdkPixbuf *icons[3] = {};
    for (int i = 0; i < 3; ++i) {
        GtkTreeIter it;
        gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(p->access_store), &it, nullptr, i);
        // gtk_tree_model_get adds a reference to each icon, released in the loop below.
        gtk_tree_model_get(GTK_TREE_MODEL(p->access_store), &it, 0, &icons[i], -1);
        EXPECT_NE(icons[i], nullptr);
    }
    Chatter citizen, normal;
    citizen.citizen = 1;
    // VOP shows the citizen icon and FOUNDER the plain chatter icon. SOP's icon differs from
    // VOP's.
    EXPECT_EQ(icons[1], rank_icon(citizen));
    EXPECT_EQ(icons[2], rank_icon(normal));
    EXPECT_NE(icons[0], icons[1]);
    for (GdkPixbuf *icon : icons)
        if (icon)
            g_object_unref(icon);
    // Selecting a row offers its name for the buttons.
    GtkTreeIter it;
    gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(p->access_store), &it, nullptr, 0);
    gtk_tree_selection_select_iter(gtk_tree_view_get_selection(GTK_TREE_VIEW(p->access_view)), &it);
    EXPECT_EQ(gtk_entry_get_text(GTK_ENTRY(p->access_entry)), std::string("ann"));

    // Denied access empties and disables the access page. The next list start enables it again.
    chanserv("ACCESS: Access denied for #lobby");
    EXPECT_EQ(rows(p->access_store), 0);
    for (GtkWidget *w : {p->access_view, p->add_access, p->remove_access})
        EXPECT_FALSE(gtk_widget_get_sensitive(w));
    chanserv("Access list for #lobby:");
    for (GtkWidget *w : {p->access_view, p->add_access, p->remove_access})
        EXPECT_TRUE(gtk_widget_get_sensitive(w));
}

TEST_F(Management, RepliesForAClosedRoomAreDropped)
{
    // No conversation exists for #gone, so its lists and its announcement are dropped and create
    // no conversation.
    chanserv("SMARTBAN: LIST: Start of #gone ban list");
    chanserv(
        "SMARTBAN: HAS: m intended for n expires: (never) - set by a - on (d) - ban reason: r");
    chanserv("Access list for #gone:");
    chanserv("ACCESS_LIST: 1 SOP ann");
    feed(":ChanServ!s@services NOTICE #gone :SMARTBAN: ADD: a added ban m intended for n - "
         "expires: (never) - ban reason: r");
    EXPECT_EQ(sent(), "") << "an announcement for a closed room asks for no list";
    EXPECT_TRUE(app_state.conversations.empty());
}

TEST_F(Management, AnnouncementsShowTheirTextAsTyped)
{
    ChatCont *r = room();
    // The announcement is shown with its markup as plain text, and a hidden panel triggers no list
    // request.
    feed(":ChanServ!s@services NOTICE #lobby :SMARTBAN: ADD: <i>op</i> added ban *!*@h intended "
         "for troll - expires: (never) - ban reason: <b>x");
    EXPECT_EQ(sent(), "") << "the panel is hidden: nobody needs the list";
    const std::string shown = view_text(r->output_view);
    EXPECT_NE(shown.find("-- Ban added: <i>op</i> added chatroom ban intended for troll, expires "
                         "in never - ban reason: <b>x"),
              std::string::npos)
        << shown;
    feed(":ChanServ!s@services NOTICE #lobby :SMARTBAN: CLEARED: op cleared all bans");
    EXPECT_NE(view_text(r->output_view).find("-- All bans removed: op removed all chatroom bans"),
              std::string::npos);
}

// A busy room announces ban changes all day: the list is asked for again only while the
// panel shows it, and never while an earlier request is unanswered.
TEST_F(Management, AnnouncementsAskForTheListOnlyWhileThePanelIsShown)
{
    // Each step may act on the panel, feed ChanServ's reply to the pending request, then feed
    // several announcements and compare what was sent.
    ChatCont *r = room();
    const std::string announcement =
        ":ChanServ!s@services NOTICE #lobby :SMARTBAN: CLEARED: op cleared all bans";
    const std::string list = "CS SMARTBAN LIST #lobby\r\n";
    void (*const open)(ChatCont *) = [](ChatCont *c) { panel_open(c); };
    void (*const hide)(ChatCont *) = [](ChatCont *c) { panel_hide(c->panel); };
    const struct Step {
        const char *what;
        void (*act)(ChatCont *);
        const char *reply; // ChanServ's answer to the request, before the announcements
        int announcements;
        // Hidden: nothing. Opened: both lists are asked for and that request is still open, so the
        // announcements ask nothing more. A Start line answers it: the first announcement asks
        // once, and the next ones wait. A refusal also counts as an answer. Once hidden, nothing
        // is asked even after a reply.
        std::string expected;
    } steps[] = {
        {"hidden", nullptr, nullptr, 3, ""},
        {"opened: its own request stays unanswered", open, nullptr, 3,
         list + "CS ACCESS #lobby LIST\r\n"},
        {"the list started", nullptr, "SMARTBAN: LIST: Start of #lobby ban list", 3, list},
        {"that request unanswered", nullptr, nullptr, 3, ""},
        {"refused", nullptr, "SMARTBAN: LIST: Access denied in #lobby", 2, list},
        {"hidden again", hide, "SMARTBAN: LIST: Start of #lobby ban list", 3, ""},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        if (step.act) {
            ProtectLock protect;
            step.act(r);
        }
        if (step.reply)
            chanserv(step.reply);
        for (int i = 0; i < step.announcements; ++i)
            feed(announcement);
        EXPECT_EQ(sent(), step.expected);
    }
}

// A list that never ends fills the panel only as far as the self-check's cap.
TEST_F(Management, PanelListsAreCapped)
{
    ChatCont *r = room();
    chanserv("SMARTBAN: LIST: Start of #lobby ban list");
    chanserv("Access list for #lobby:");
    // The cap plus 20 lines of each kind, fed 250 at a time under one lock, with the queue drained
    // after each batch.
    const size_t lines = CHECKME_ENTRIES_MAX + 20;
    for (size_t batch = 0; batch < lines; batch += 250) {
        {
            ProtectLock protect;
            for (size_t i = batch; i < std::min(lines, batch + 250); ++i) {
                const std::string n = std::to_string(i);
                process_line(":ChanServ!s@services NOTICE me :SMARTBAN: HAS: m" + n +
                                 " intended for n expires: (never) - set by a - on (d) - ban "
                                 "reason: r",
                             &conn_, ref_);
                process_line(":ChanServ!s@services NOTICE me :ACCESS_LIST: " + n + " VOP u" + n,
                             &conn_, ref_);
            }
        }
        run_events();
    }
    EXPECT_EQ(size_t(rows(r->panel->bans_store)), CHECKME_ENTRIES_MAX);
    EXPECT_EQ(size_t(rows(r->panel->access_store)), CHECKME_ENTRIES_MAX);
    // The first row is still m0 and u0, so lines past the cap are dropped rather than replacing
    // earlier rows.
    EXPECT_EQ(cell(r->panel->bans_store, 0, 5), "m0");
    EXPECT_EQ(cell(r->panel->access_store, 0, 1), "u0");
}

TEST_F(Management, PrivateRepliesExplainThemselvesInDialogs)
{
    struct Case {
        const char *text;
        const char *title;
        const char *line; // one line of the dialog's text
    } cases[] = {
        {"DO_XOP: ADD: Access denied", "(Error) Couldn't add/change access level",
         "or change that access level."},
        {"SMARTBAN: ADD: Cannot add ban to #den - chatter is offline.", "(Error) Cannot add ban",
         "Cannot add ban to chatroom den -"},
        {"SMARTBAN: Mask m already banned in #den", "(Error) Chatter already banned",
         "Try kicking him/her from chatroom den"},
        {"SMARTBAN: CHECKME: Channel #tmp is not registered",
         "Cannot list bans - temporary chatroom", "Cannot list your bans from chatroom tmp"},
        {"SMARTBAN: CLEARME: Some bans in #den matching you could not be removed",
         "Couldn't clear all of your bans", "Couldn't clear all of your bans from chatroom den"},
        {"SMARTBAN: CLEARME: Access denied in #den", "(Error) Cannot clear bans - lacking access",
         "Cannot clear your bans from chatroom den"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        DialogRecorder dialogs;
        chanserv(c.text);
        ASSERT_TRUE(dialogs.wait_for(c.title));
        EXPECT_NE(dialogs.seen()[0].text.find(c.line), std::string::npos) << dialogs.seen()[0].text;
    }
    // Yes to "All of your bans removed" joins; no does not.
    {
        // The recorder answers this dialog with OK, and yes sends JOIN for the room. The plain
        // recorder below sends nothing.
        DialogRecorder dialogs({{"All of your bans removed", GTK_RESPONSE_OK}});
        chanserv("SMARTBAN: CLEARME: All bans in #den matching you were removed");
        ASSERT_TRUE(dialogs.wait_for("All of your bans removed"));
        EXPECT_EQ(sent(), "JOIN #den\r\n");
    }
    DialogRecorder dialogs;
    chanserv("SMARTBAN: CLEARME: All bans in #den matching you were removed");
    ASSERT_TRUE(dialogs.wait_for("All of your bans removed"));
    EXPECT_EQ(sent(), "");
}

TEST_F(Management, BanViewerShowsTheRoomsEntriesAndAsksToUnban)
{
    // A ban for another room and a match for "DEN" are queued on the connection.
    conn_.checkme_bans.push_back({"op", "*!*@a", "ann", "Sun", "spam", "never", "den"});
    conn_.checkme_bans.push_back({"op", "*!*@b", "ben", "Mon", "x", "1 day", "other"});
    conn_.checkme_matches.push_back({"*!*@c", "DEN"});
    // Take gathers den's bans and matches whose room equals den in any case. Matches become rows
    // with "Unknown" details. Both queues end up empty, including the other room's ban.
    const auto rows_of_den = ban_viewer_take_rows("den", &conn_);
    ASSERT_EQ(rows_of_den.size(), 2u);
    EXPECT_EQ(rows_of_den[0], (BanViewerRow{"ann", "never", "op", "spam", "Sun", "*!*@a", "den"}));
    EXPECT_EQ(rows_of_den[1], (BanViewerRow{"Unknown", "Unknown", "Unknown", "Unknown", "Unknown",
                                            "*!*@c", "DEN"}));
    EXPECT_TRUE(conn_.checkme_bans.empty());
    EXPECT_TRUE(conn_.checkme_matches.empty());

    struct Case {
        int response;
        const char *sends;
    } cases[] = {{GTK_RESPONSE_CLOSE, ""},
                 {GTK_RESPONSE_OK, "CS SMARTBAN CLEARME #den\r\n"},
                 {GTK_RESPONSE_DELETE_EVENT, ""}};
    for (const Case &c : cases) {
        DialogRecorder dialogs({{"Viewing your bans from chatroom den", c.response}});
        chanserv("SMARTBAN: CHECKME: Start of bans in #den matching you");
        chanserv("SMARTBAN: MATCH: *!*@a intended for ann expires in (never) - set by op on "
                 "(Sun) - ban reason: spam");
        chanserv("SMARTBAN: CHECKME: End of bans in #den matching you");
        ASSERT_TRUE(dialogs.wait_for("Viewing your bans from chatroom den"));
        EXPECT_EQ(sent(), c.sends);
    }
}

TEST_F(Management, LostConnectionUnderTheBanViewerSendsNothing)
{
    bool seen = false;
    // Releasing the connection's dialogs from inside the viewer's callback closes the viewer
    // without sending.
    when_window("Viewing your bans from chatroom den", [&](GtkWidget *) {
        seen = true;
        release_connection_dialogs(&conn_);
    });
    chanserv("SMARTBAN: CHECKME: Start of bans in #den matching you");
    chanserv("SMARTBAN: REGMATCH: Registered ban *!*@c matches you");
    chanserv("SMARTBAN: CHECKME: End of bans in #den matching you");
    EXPECT_TRUE(pump_until([&] { return seen; }));
    run_events();
    EXPECT_EQ(find_window_titled("Viewing your bans from chatroom den"), nullptr);
    EXPECT_EQ(sent(), "");
}

TEST_F(Management, ClosedConversationOrLostConnectionUnderThePanelsDialogsSendsNothing)
{
    // The conversation closes while the panel's error dialog waits: the panel and its
    // dialog go, the OK handler touches neither afterwards.
    ChatCont *r = room();
    ManagementPanel *p = r->panel;
    tick(p, 'L', true);
    set_entry(p->entries[PANEL_JOIN], "other");
    bool seen = false;
    when_window("(Error) Join-on-limit", [&](GtkWidget *) {
        seen = true;
        gtk_widget_destroy(r->root);
    });
    gtk_button_clicked(GTK_BUTTON(p->ok));
    EXPECT_TRUE(seen);
    EXPECT_TRUE(app_state.conversations.empty());
    EXPECT_EQ(sent(), "PART #lobby\r\n") << "only the leave of the closed room";

    // The connection ends while it waits: the panel is hidden and reset, nothing is sent.
    r = room();
    p = r->panel;
    chat_cont_set_setting(r, 'i', std::nullopt);
    {
        ProtectLock protect;
        panel_open(r);
    }
    sent();
    tick(p, 'L', true);
    tick(p, 'm', true);
    seen = false;
    when_window("(Error) Join-on-limit", [&](GtkWidget *d) {
        seen = true;
        ProtectLock protect;
        // Going offline under the dialog hides the panel, unticks everything and forgets the
        // room's settings, so a later OK sends nothing.
        mark_conversation_offline(r, &conn_);
        gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
    });
    gtk_button_clicked(GTK_BUTTON(p->ok));
    EXPECT_TRUE(seen);
    EXPECT_FALSE(gtk_widget_get_visible(p->window));
    EXPECT_FALSE(ticked(p, 'm'));
    EXPECT_FALSE(ticked(p, 'i')) << "the settings are forgotten with the connection";
    gtk_button_clicked(GTK_BUTTON(p->ok));
    EXPECT_EQ(sent(), "");

    // The question after all bans were lifted goes with the connection: no JOIN.
    seen = false;
    // The question after bans are lifted is released with the connection, so no JOIN follows.
    when_window("All of your bans removed", [&](GtkWidget *) {
        seen = true;
        release_connection_dialogs(&conn_);
    });
    chanserv("SMARTBAN: CLEARME: All bans in #den matching you were removed");
    EXPECT_TRUE(pump_until([&] { return seen; }));
    run_events();
    EXPECT_EQ(sent(), "");
}

class TemporaryAccessDialog : public Management
{
  protected:
    // Adds bob to the room's chatters before the dialog targets him.
    ChatCont *room_with_bob()
    {
        ChatCont *r = room();
        chat_cont_add_chatter(r, "bob");
        return r;
    }
    // Runs the dialog; act answers it once it shows.
    void run(ChatCont *r, bool give, std::function<void(GtkWidget *)> act)
    {
        const char *title = give ? "Give temporary access" : "Remove temporary access";
        bool seen = false;
        when_window(title, [&](GtkWidget *dialog) {
            seen = true;
            act(dialog);
        });
        ProtectLock protect;
        temporary_access_dialog(r, "bob", give);
        EXPECT_TRUE(seen);
    }
    // Picks the first combo box in the dialog and sets its index as the level.
    static void choose_level(GtkWidget *dialog, int level)
    {
        GtkWidget *combo =
            find_widget(dialog, [](GtkWidget *w) { return GTK_IS_COMBO_BOX(w) != 0; });
        ASSERT_NE(combo, nullptr);
        gtk_combo_box_set_active(GTK_COMBO_BOX(combo), level);
    }
};

TEST_F(TemporaryAccessDialog, OkSendsTheChosenRankCancelNothing)
{
    ChatCont *r = room_with_bob();
    std::string label;
    run(r, true, [&](GtkWidget *d) {
        label = label_texts(d);
        // Index 2 gives +o, and index 3 on removal gives -a, as in temporary_access_line.
        choose_level(d, 2);
        gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
    });
    EXPECT_NE(label.find("Giving temporary access to bob on chatroom lobby"), std::string::npos)
        << label;
    EXPECT_EQ(sent(), "MODE #lobby +o bob\r\n");
    run(r, false, [&](GtkWidget *d) {
        label = label_texts(d);
        choose_level(d, 3);
        gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
    });
    EXPECT_NE(label.find("Removing temporary access from bob on chatroom lobby"),
              std::string::npos);
    EXPECT_EQ(sent(), "MODE #lobby -a bob\r\n");
    run(r, true, [&](GtkWidget *d) { gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL); });
    EXPECT_EQ(sent(), "");
}

TEST_F(TemporaryAccessDialog, LostConnectionOrClosedConversationSendsNothing)
{
    ChatCont *r = room_with_bob();
    // Releasing dialogs sends nothing. Destroying the room sends only its PART.
    run(r, true, [&](GtkWidget *) { release_connection_dialogs(&conn_); });
    EXPECT_EQ(sent(), "");
    run(r, true, [&](GtkWidget *) { gtk_widget_destroy(r->root); });
    EXPECT_TRUE(app_state.conversations.empty());
    EXPECT_EQ(sent(), "PART #lobby\r\n") << "only the leave of the closed room";
}

TEST_F(Management, ChatManagementOpensThePanelOfRoomsOnly)
{
    // Private conversations get no panel, but their menu item is still sensitive and shows an
    // error dialog instead.
    ChatCont *priv = chat_cont_new("bob", &conn_, CHAT_CONT_PRIVATE);
    EXPECT_EQ(priv->panel, nullptr);
    ChatCont *r = room();
    auto activate = [](ChatCont *c) {
        GtkWidget *top = GTK_WIDGET(chat_cont_toplevel(c));
        GtkWidget *conversation = find_widget(top, [](GtkWidget *w) {
            return GTK_IS_MENU_ITEM(w) &&
                   g_strcmp0(gtk_menu_item_get_label(GTK_MENU_ITEM(w)), "Conversation") == 0;
        });
        ASSERT_NE(conversation, nullptr);
        GtkWidget *item =
            find_widget(gtk_menu_item_get_submenu(GTK_MENU_ITEM(conversation)), [](GtkWidget *w) {
                return GTK_IS_MENU_ITEM(w) &&
                       g_strcmp0(gtk_menu_item_get_label(GTK_MENU_ITEM(w)), "Chat management") == 0;
            });
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(gtk_widget_get_sensitive(item));
        gtk_menu_item_activate(GTK_MENU_ITEM(item));
    };
    DialogRecorder dialogs;
    activate(priv);
    ASSERT_TRUE(dialogs.wait_for("(Error) Not a chat room"));
    EXPECT_NE(dialogs.seen()[0].text.find("You can only manage chat rooms."), std::string::npos);
    EXPECT_EQ(sent(), "");
    // For a room the same item shows the panel and asks for both lists.
    activate(r);
    EXPECT_TRUE(gtk_widget_get_visible(r->panel->window));
    EXPECT_EQ(sent(), "CS SMARTBAN LIST #lobby\r\nCS ACCESS #lobby LIST\r\n");
}

} // namespace
