/*
 * Tests the control panel. For each account field, it checks how a panel control shows the field
 * and how the field is written back on commit. It also checks what Cancel, Apply and OK leave in
 * the account and in conf.lnk, and covers the ignore, auto-join and highlight pages. Most tests
 * build the panel with control_panel_new, change controls, call control_panel_commit, read the
 * account, then destroy the dialog. Tests of the running dialog go through run_panel instead,
 * which performs its steps on timers inside the panel's own wait. Those tests use a DialogRecorder
 * that marks the panel's title LEAVE_OPEN so that only the steps answer it.
 */
#include "settings_fixture.h"

#include "conversation/windows.h"
#include "dialogs/dialogs.h"
#include "logging/log_paths.h"
#include "settings/ignores.h"

#include <algorithm>
#include <functional>
#include <memory>

namespace
{

using ControlPanelTest = Settings;

// Opens the panel, runs steps on it inside its wait, one after another, and returns once
// the panel has ended. The last step is to answer it.
void run_panel(Connection *conn, std::vector<std::function<void(ControlPanel *)>> steps)
{
    // The steps go on the heap because the timers reach them through a captured pointer after
    // run_panel's own frame is inside control_panel_open.
    auto *pending = new std::vector<std::function<void(ControlPanel *)>>(std::move(steps));
    // Lives until the panel has ended, which is after the last step ran.
    std::function<void()> step_holder;
    std::function<void()> *step = &step_holder;
    *step = [pending, step] {
        GtkWidget *w = find_window_titled(CONTROL_PANEL_TITLE);
        ASSERT_NE(w, nullptr);
        ControlPanel *cp = control_panel_of(w);
        auto action = pending->front();
        pending->erase(pending->begin());
        const bool last = pending->empty();
        action(cp);
        if (last)
            delete pending;
        else
            after_ms(30, *step);
    };
    // The first step waits until the panel's window exists, because control_panel_open only
    // returns once a step has answered it.
    when_window(CONTROL_PANEL_TITLE, [step](GtkWidget *) { after_ms(10, *step); });
    control_panel_open(conn);
}

void respond(ControlPanel *cp, int response)
{
    gtk_dialog_response(GTK_DIALOG(cp->dialog), response);
}

// Returns the combo's active text, or "" when nothing is active. The returned copy is freed.
std::string active_text(GtkWidget *combo)
{
    gchar *t = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(combo));
    std::string out = t ? t : "";
    g_free(t);
    return out;
}

// Returns "" when no theme row is selected, otherwise column 0 of the selected row.
std::string selected_theme(ControlPanel *cp)
{
    GtkTreeIter it;
    GtkTreeModel *m = nullptr;
    if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(cp->theme_view)),
                                         &m, &it))
        return "";
    gchar *t = nullptr;
    gtk_tree_model_get(m, &it, 0, &t, -1);
    std::string out = t;
    g_free(t);
    return out;
}

// --- the mapping table, both ways -----------------------------------------------------

struct FlagCase {
    const char *what;
    int Account::*field;
    GtkWidget *ControlPanel::*control;
};

// The first entry of each row only labels failures.
const FlagCase FLAG_CASES[] = {
    {"use_tabs", &Account::use_tabs, &ControlPanel::use_tabs},
    {"auto_logging", &Account::auto_logging, &ControlPanel::log_all},
    {"opt_enable_fonts", &Account::opt_enable_fonts, &ControlPanel::enable_fonts},
    {"opt_enable_smiles", &Account::opt_enable_smiles, &ControlPanel::enable_smiles},
    {"opt_enable_ibu", &Account::opt_enable_ibu, &ControlPanel::enable_ibu},
    {"std_codes", &Account::std_codes, &ControlPanel::std_codes},
    {"auto_scroll", &Account::auto_scroll, &ControlPanel::auto_scroll},
    {"sys_notify", &Account::sys_notify, &ControlPanel::sys_notify},
    {"tray_opt", &Account::tray_opt, &ControlPanel::tray},
    {"notify_away", &Account::notify_away, &ControlPanel::notify_away},
    {"highlighting", &Account::highlighting, &ControlPanel::highlighting},
    {"notify", &Account::notify, &ControlPanel::desktop_notify},
    {"timestamps", &Account::timestamps, &ControlPanel::timestamps},
    {"alwaysdisplaysender", &Account::alwaysdisplaysender, &ControlPanel::always_sender},
    {"reconnect", &Account::reconnect, &ControlPanel::reconnect},
};

TEST_F(ControlPanelTest, EveryCheckShowsItsFlagAndStoresTheFlippedState)
{
    // Two passes, all flags 0 and then all flags 1. Each check must show the stored state; it is
    // then flipped, and after commit every field must hold the flipped value. For example, start 1
    // shows the box active, it is unset, and 0 is stored.
    for (int start : {0, 1}) {
        for (const FlagCase &c : FLAG_CASES)
            account_->*(c.field) = start;
        ControlPanel *cp = control_panel_new(&conn_);
        for (const FlagCase &c : FLAG_CASES) {
            EXPECT_EQ(active(cp->*(c.control)), start == 1) << c.what << " shown from " << start;
            set_active(cp->*(c.control), start == 0);
        }
        control_panel_commit(cp);
        for (const FlagCase &c : FLAG_CASES)
            EXPECT_EQ(account_->*(c.field), start == 0 ? 1 : 0) << c.what << " stored";
        // A panel built without running is ended by destroying its dialog.
        gtk_widget_destroy(cp->dialog);
    }
}

// The choice of codes sits with the other formatting options, on the "Messages" page.
TEST_F(ControlPanelTest, StandardCodesOptionIsOnTheMessagesPage)
{
    ControlPanel *cp = control_panel_new(&conn_);
    GtkNotebook *notebook = GTK_NOTEBOOK(cp->notebook);
    GtkWidget *page = nullptr;
    // Finds the notebook page whose tab reads "Messages". find_button on that page must return the
    // very widget the panel keeps.
    for (int n = 0; n < gtk_notebook_get_n_pages(notebook); ++n) {
        GtkWidget *child = gtk_notebook_get_nth_page(notebook, n);
        if (g_strcmp0(gtk_notebook_get_tab_label_text(notebook, child), "Messages") == 0)
            page = child;
    }
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(find_button(page, "Send formatting that other IRC clients understand"),
              cp->std_codes);
    EXPECT_TRUE(GTK_IS_CHECK_BUTTON(cp->std_codes));
    gtk_widget_destroy(cp->dialog);
}

// The desktop notifications option sits with the other attention options, on the page
// of "Enable highlighting", and a new account has it on.
TEST_F(ControlPanelTest, DesktopNotificationsOptionIsBesideHighlighting)
{
    // A fresh account_new has notifications on.
    EXPECT_EQ(account_new()->notify, 1);
    ControlPanel *cp = control_panel_new(&conn_);
    GtkNotebook *notebook = GTK_NOTEBOOK(cp->notebook);
    GtkWidget *page = nullptr;
    for (int n = 0; n < gtk_notebook_get_n_pages(notebook); ++n) {
        GtkWidget *child = gtk_notebook_get_nth_page(notebook, n);
        // The page is the one that holds the highlighting check anywhere beneath it.
        if (gtk_widget_is_ancestor(cp->highlighting, child))
            page = child;
    }
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(find_button(page, "Show desktop notifications"), cp->desktop_notify);
    EXPECT_TRUE(GTK_IS_CHECK_BUTTON(cp->desktop_notify));
    EXPECT_EQ(gtk_widget_get_parent(cp->desktop_notify), gtk_widget_get_parent(cp->highlighting));
    gtk_widget_destroy(cp->dialog);
}

TEST_F(ControlPanelTest, BlinkOnlyIfMessageShowsAndStoresTheInverseOfBlinkevent)
{
    // The check shows the inverse of blinkevent: 0 shows it active. A commit with the check
    // untouched keeps the value, and flipping it stores 1 - blinkevent.
    for (int blinkevent : {0, 1}) {
        account_->blinkevent = blinkevent;
        ControlPanel *cp = control_panel_new(&conn_);
        EXPECT_EQ(active(cp->blink_only_if_message), blinkevent == 0);
        control_panel_commit(cp);
        EXPECT_EQ(account_->blinkevent, blinkevent) << "untouched check keeps the value";
        set_active(cp->blink_only_if_message, blinkevent == 1);
        control_panel_commit(cp);
        EXPECT_EQ(account_->blinkevent, 1 - blinkevent);
        gtk_widget_destroy(cp->dialog);
    }
}

TEST_F(ControlPanelTest, BlinkTypeRadiosShowTheValueAndKeepAnOddOneUntilTouched)
{
    struct {
        int stored;
        const char *shown;
        int kept;
    } cases[] = {{0, "Both", 0}, {1, "Chat messages", 1}, {2, "IMs", 2},
                 {3, "None", 3}, {7, "Both", 7},          {-1, "Both", -1}};
    for (const auto &c : cases) {
        account_->blinktype = c.stored;
        ControlPanel *cp = control_panel_new(&conn_);
        // Exactly the radio labelled with the expected text is active; the other three are not.
        for (int v = 0; v < 4; ++v) {
            const char *label = gtk_button_get_label(GTK_BUTTON(cp->blink_radio[v]));
            EXPECT_EQ(active(cp->blink_radio[v]), std::string(label) == c.shown)
                << c.stored << " radio " << label;
        }
        control_panel_commit(cp);
        EXPECT_EQ(account_->blinktype, c.kept);
        gtk_widget_destroy(cp->dialog);
    }
    // Once the user picks, the pick is stored, even when it is the radio already shown.
    account_->blinktype = 7;
    ControlPanel *cp = control_panel_new(&conn_);
    // 7 is not a radio's value, so choosing radio 2 must store 2. Choosing radio 0 afterwards
    // stores 0, not the kept 7.
    set_active(cp->blink_radio[2], true);
    control_panel_commit(cp);
    EXPECT_EQ(account_->blinktype, 2);
    set_active(cp->blink_radio[0], true);
    control_panel_commit(cp);
    EXPECT_EQ(account_->blinktype, 0);
    gtk_widget_destroy(cp->dialog);
}

TEST_F(ControlPanelTest, TabSideAndAfterXSendsCombosMapOddValuesToTheirDefaults)
{
    struct {
        int side;
        const char *side_shown;
        int sends;
        const char *sends_shown;
        int sends_stored;
    } cases[] = {
        {0, "Top", 0, "Never", 0},  {1, "Left", 1, "1", 1},      {2, "Bottom", 5, "5", 5},
        {3, "Right", 10, "10", 10}, {4, "Bottom", 20, "20", 20}, {-1, "Bottom", 45, "45", 45},
        {2, "Bottom", 3, "10", 10}, {2, "Bottom", -5, "10", 10},
    };
    for (const auto &c : cases) {
        account_->side_tabs = c.side;
        account_->afterxsends = c.sends;
        ControlPanel *cp = control_panel_new(&conn_);
        EXPECT_EQ(active_text(cp->tab_side), c.side_shown) << c.side;
        EXPECT_EQ(active_text(cp->after_x_sends), c.sends_shown) << c.sends;
        control_panel_commit(cp);
        // The side is stored as the combo's active index. An odd side like 4 or -1 is therefore
        // written back as the index of "Bottom".
        EXPECT_EQ(account_->side_tabs, gtk_combo_box_get_active(GTK_COMBO_BOX(cp->tab_side)));
        EXPECT_EQ(account_->afterxsends, c.sends_stored) << c.sends;
        gtk_widget_destroy(cp->dialog);
    }
}

TEST_F(ControlPanelTest, TextsAreShownAndStoredAsTyped)
{
    account_->quitmsg = "bye now";
    account_->timestamp = "%H:%M";
    ControlPanel *cp = control_panel_new(&conn_);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(cp->quit_message)), "bye now");
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(cp->timestamp_format)), "%H:%M");
    // Leading and trailing spaces, markup and "$" must be stored exactly as typed.
    gtk_entry_set_text(GTK_ENTRY(cp->quit_message), "  gone <b>fishing</b> $ ");
    gtk_entry_set_text(GTK_ENTRY(cp->timestamp_format), "[%s] %");
    control_panel_commit(cp);
    EXPECT_EQ(account_->quitmsg, "  gone <b>fishing</b> $ ");
    EXPECT_EQ(account_->timestamp, "[%s] %");
    gtk_widget_destroy(cp->dialog);
}

TEST_F(ControlPanelTest, TheThemeListHoldsTheFoldersAndSelectsTheCurrentOneIgnoringCase)
{
    account_->theme_name = "BETA";
    ControlPanel *cp = control_panel_new(&conn_);
    ASSERT_NE(cp->theme_view, nullptr);
    // The store holds the three folders and not the plain file. The rows are sorted here because
    // folder order is not fixed, and byte order puts capitals first.
    std::vector<std::string> rows = store_rows(cp->theme_store, 1);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{"Alpha", "Gamma", "beta"}));
    // "BETA" selects the folder "beta", and commit stores the folder's own spelling.
    EXPECT_EQ(selected_theme(cp), "beta");
    control_panel_commit(cp);
    EXPECT_EQ(account_->theme_name, "beta");
    // Select "Gamma" by its place in the store, whatever order the folder gave.
    std::vector<std::string> order = store_rows(cp->theme_store, 1);
    // The row index is looked up by name, since the store's order follows the folder listing.
    select_row(cp->theme_view, int(std::find(order.begin(), order.end(), "Gamma") - order.begin()));
    control_panel_commit(cp);
    EXPECT_EQ(account_->theme_name, "Gamma");
    // Commit also applies the theme to GTK's live settings and writes it to conf.lnk, whose lines
    // end in CRLF.
    gchar *live = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-theme-name", &live, nullptr);
    EXPECT_STREQ(live, "Gamma");
    g_free(live);
    EXPECT_NE(conf().find("acc_theme_name/Gamma\r\n"), std::string::npos);
    gtk_widget_destroy(cp->dialog);
}

TEST_F(ControlPanelTest, AnUnknownThemeSelectsNothingAndKeepsTheName)
{
    // A name with no folder selects no row, and commit keeps the name rather than clearing it.
    account_->theme_name = "Vista-Gray";
    ControlPanel *cp = control_panel_new(&conn_);
    EXPECT_EQ(selected_theme(cp), "");
    control_panel_commit(cp);
    EXPECT_EQ(account_->theme_name, "Vista-Gray");
    gtk_widget_destroy(cp->dialog);
}

TEST_F(ControlPanelTest, AMissingThemeFolderIsReportedOnceAndTheRestWorks)
{
    control_panel_set_theme_dir(dir_.file("no-such-folder"));
    // Only the report is answered here; the panel itself is left to the steps.
    DialogRecorder dialogs({{CONTROL_PANEL_TITLE, DialogRecorder::LEAVE_OPEN}});
    // Building alone shows no report and leaves the theme view null.
    ControlPanel *cp = control_panel_new(&conn_);
    EXPECT_EQ(cp->theme_view, nullptr);
    EXPECT_TRUE(dialogs.seen().empty()) << "the panel is built before anything waits";
    gtk_widget_destroy(cp->dialog);

    // Run for real: step one edits the quit message with no theme view, and step two answers OK.
    run_panel(&conn_, {[](ControlPanel *cp) {
                           EXPECT_EQ(cp->theme_view, nullptr);
                           gtk_entry_set_text(GTK_ENTRY(cp->quit_message), "still saved");
                       },
                       [](ControlPanel *cp) { respond(cp, GTK_RESPONSE_OK); }});
    ASSERT_GE(dialogs.seen().size(), 1u);
    EXPECT_EQ(dialogs.seen()[0].title, "Unable to locate themes");
    EXPECT_NE(
        dialogs.seen()[0].text.find("Couldn't find any themes. Try reinstalling Quillwave Beta"),
        std::string::npos);
    // Counts every report seen over the run; there must be exactly one.
    int reports = 0;
    for (const DialogRecorder::Seen &seen : dialogs.seen())
        reports += seen.title == "Unable to locate themes";
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(account_->quitmsg, "still saved");
}

// --- running the dialog ---------------------------------------------------------------

TEST_F(ControlPanelTest, CancelAfterChangingEverythingLeavesAccountAndFileUntouched)
{
    // Gives every page something to change, then saves, so the file and account can be compared
    // after Cancel.
    account_add_chat(*account_, "lobby", false);
    account_add_ignore(*account_, "bob", std::nullopt);
    account_->highlights.push_back(Highlight{"ping", std::nullopt, std::nullopt});
    write_preferences();
    const std::string file_before = conf();
    const std::string account_before = account_text();
    gchar *theme_before = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-theme-name", &theme_before, nullptr);
    const GtkPositionType tabs_before =
        gtk_notebook_get_tab_pos(GTK_NOTEBOOK(app_state.tabs_notebook));
    // The steps pick "Right" below, so it must differ from the start for the check to mean
    // anything.
    ASSERT_NE(tabs_before, GTK_POS_RIGHT);

    DialogRecorder dialogs({{CONTROL_PANEL_TITLE, DialogRecorder::LEAVE_OPEN}});
    // One step changes every flag, radio, combo, entry and list, then cancels.
    run_panel(&conn_, {[](ControlPanel *cp) {
        for (const FlagCase &c : FLAG_CASES)
            set_active(cp->*(c.control), !active(cp->*(c.control)));
        set_active(cp->blink_radio[3], true);
        set_active(cp->blink_only_if_message, false);
        select_row(cp->theme_view, 0);
        set_combo_text(cp->tab_side, "Right");
        set_combo_text(cp->after_x_sends, "45");
        gtk_entry_set_text(GTK_ENTRY(cp->quit_message), "changed");
        gtk_entry_set_text(GTK_ENTRY(cp->timestamp_format), "%S");
        control_panel_add_ignore(cp, "carol");
        select_row(cp->autojoin_view, 0);
        control_panel_toggle_autojoin(cp);
        control_panel_add_highlight(cp, "pong", "a.wav", "hey");
        respond(cp, GTK_RESPONSE_CANCEL);
    }});
    // Cancel must leave no window, an unchanged account and file, and the tab side and GTK theme
    // as before.
    EXPECT_EQ(find_window_titled(CONTROL_PANEL_TITLE), nullptr);
    EXPECT_EQ(account_text(), account_before);
    EXPECT_EQ(conf(), file_before);
    EXPECT_EQ(gtk_notebook_get_tab_pos(GTK_NOTEBOOK(app_state.tabs_notebook)), tabs_before);
    gchar *theme_after = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-theme-name", &theme_after, nullptr);
    EXPECT_STREQ(theme_after, theme_before);
    g_free(theme_before);
    g_free(theme_after);
}

TEST_F(ControlPanelTest, ApplyTwiceSavesEachTimeAndKeepsTheChoices)
{
    // Apply, Apply, then Cancel. Each later step reads conf.lnk first, because the previous Apply
    // saved it and then ran the dialog again.
    DialogRecorder dialogs({{CONTROL_PANEL_TITLE, DialogRecorder::LEAVE_OPEN}});
    std::vector<std::string> files;
    run_panel(&conn_,
              {
                  [](ControlPanel *cp) {
                      gtk_entry_set_text(GTK_ENTRY(cp->quit_message), "first");
                      set_active(cp->blink_radio[2], true);
                      respond(cp, CONTROL_PANEL_APPLY);
                  },
                  [&](ControlPanel *cp) {
                      files.push_back(conf());
                      // The dialog runs again with the user's choices as they were.
                      EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(cp->quit_message)), "first");
                      EXPECT_TRUE(active(cp->blink_radio[2]));
                      // The panel's own blink_type follows the radio that was picked.
                      EXPECT_EQ(cp->blink_type, 2);
                      gtk_entry_set_text(GTK_ENTRY(cp->quit_message), "second");
                      respond(cp, CONTROL_PANEL_APPLY);
                  },
                  [&](ControlPanel *cp) {
                      files.push_back(conf());
                      EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(cp->quit_message)), "second");
                      respond(cp, GTK_RESPONSE_CANCEL);
                  },
              });
    ASSERT_EQ(files.size(), 2u);
    // Each Apply saves what was typed before it: "first" into the first file and "second" into the
    // second.
    EXPECT_NE(files[0].find("acc_quitmsg/first\r\n"), std::string::npos);
    EXPECT_NE(files[0].find("acc_blinktype/2\r\n"), std::string::npos);
    EXPECT_NE(files[1].find("acc_quitmsg/second\r\n"), std::string::npos);
    // Cancel after Apply keeps what Apply committed.
    EXPECT_EQ(account_->quitmsg, "second");
    EXPECT_EQ(find_window_titled(CONTROL_PANEL_TITLE), nullptr);
}

TEST_F(ControlPanelTest, OkCommitsAndClosesTheDialog)
{
    DialogRecorder dialogs({{CONTROL_PANEL_TITLE, DialogRecorder::LEAVE_OPEN}});
    run_panel(&conn_, {[](ControlPanel *cp) {
        // "Never" in the send-count combo stores 0.
        set_combo_text(cp->after_x_sends, "Never");
        respond(cp, GTK_RESPONSE_OK);
    }});
    EXPECT_EQ(account_->afterxsends, 0);
    EXPECT_NE(conf().find("acc_afterxsends/0\r\n"), std::string::npos);
    EXPECT_EQ(find_window_titled(CONTROL_PANEL_TITLE), nullptr);
}

TEST_F(ControlPanelTest, TheRightTabSideMovesTheTabsAtOnce)
{
    // Starts from 2, which shows "Bottom".
    account_->side_tabs = 2;
    ControlPanel *cp = control_panel_new(&conn_);
    const struct {
        const char *label;
        GtkPositionType pos;
    } sides[] = {{"Right", GTK_POS_RIGHT},
                 {"Top", GTK_POS_TOP},
                 {"Left", GTK_POS_LEFT},
                 {"Bottom", GTK_POS_BOTTOM}};
    // Each commit moves the tabs notebook at once while the same panel stays open, visiting all
    // four sides.
    for (const auto &s : sides) {
        set_combo_text(cp->tab_side, s.label);
        control_panel_commit(cp);
        EXPECT_EQ(gtk_notebook_get_tab_pos(GTK_NOTEBOOK(app_state.tabs_notebook)), s.pos)
            << s.label;
    }
    gtk_widget_destroy(cp->dialog);
}

TEST_F(ControlPanelTest, AConnectionEndingUnderThePanelClosesItWithoutCommitting)
{
    DialogRecorder dialogs({{CONTROL_PANEL_TITLE, DialogRecorder::LEAVE_OPEN}});
    const std::string before = account_text();
    // Ending the connection's dialogs from inside the panel's wait ends the panel, and the typed
    // quit message must not reach the account.
    run_panel(&conn_, {[this](ControlPanel *cp) {
        gtk_entry_set_text(GTK_ENTRY(cp->quit_message), "never stored");
        release_connection_dialogs(&conn_);
    }});
    EXPECT_EQ(find_window_titled(CONTROL_PANEL_TITLE), nullptr);
    EXPECT_EQ(account_text(), before);
}

TEST_F(ControlPanelTest, ClearAllYourLogsEmptiesTheAccountsLogsOnlyWhenConfirmed)
{
    const char *question = "Are you /SURE/ you want to clear all the logs this account owns?";
    log_folders_create("me");
    // Log files of this account, one per folder, and one of the account "other".
    const std::string room_log = dir_.file("logs/me/chats/lobby.13.12.26.html");
    const std::string im_log = dir_.file("logs/me/ims/bob.13.12.26.html");
    const std::string other = dir_.file("logs/other/chats/lobby.13.12.26.html");
    log_folders_create("other");
    for (const std::string &f : {room_log, im_log, other})
        write_file(f, "<br>x");
    // Cancel runs first, so the files still exist when OK is tried. After Cancel the files remain;
    // after OK they are gone.
    for (int answer : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_OK}) {
        DialogRecorder dialogs(
            {{CONTROL_PANEL_TITLE, DialogRecorder::LEAVE_OPEN}, {question, answer}});
        run_panel(&conn_, {[](ControlPanel *cp) { gtk_button_clicked(GTK_BUTTON(cp->clear_logs)); },
                           [](ControlPanel *cp) { respond(cp, GTK_RESPONSE_CANCEL); }});
        EXPECT_TRUE(dialogs.saw(question));
        const bool kept = answer == GTK_RESPONSE_CANCEL;
        EXPECT_EQ(g_file_test(room_log.c_str(), G_FILE_TEST_EXISTS), kept);
        EXPECT_EQ(g_file_test(im_log.c_str(), G_FILE_TEST_EXISTS), kept);
        // The folders stay, and another account's logs are not this account's to clear.
        EXPECT_TRUE(g_file_test(dir_.file("logs/me/chats").c_str(), G_FILE_TEST_IS_DIR));
        EXPECT_TRUE(g_file_test(other.c_str(), G_FILE_TEST_EXISTS));
    }
}

// --- the ignore page ------------------------------------------------------------------

TEST(IgnoreRows, EntriesOfOneNickShareARowThatMovesToTheEnd)
{
    // Entries whose nicks match regardless of case share the first entry's row, with addresses
    // joined by ", " and no address shown as "*". A row that gains an address moves to the end, as
    // ann does here.
    const struct {
        const char *what;
        std::list<IgnoreEntry> entries;
        std::vector<std::string> rows; // nick|addresses
    } cases[] = {
        {"empty", {}, {}},
        {"bob without address and Bob with h",
         {{"bob", std::nullopt}, {"Bob", std::string("h")}},
         {"bob|*, h"}},
        {"a row moves to the end when extended",
         {{"ann", std::string("a1")}, {"bob", std::nullopt}, {"ANN", std::string("a2")}},
         {"bob|*", "ann|a1, a2"}},
        {"separate nicks keep their order",
         {{"x", std::nullopt}, {"y", std::string("h")}, {"z", std::nullopt}},
         {"x|*", "y|h", "z|*"}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> got;
        for (const IgnoreRow &r : ignore_rows_from(c.entries))
            got.push_back(r.nick + "|" + r.addresses);
        EXPECT_EQ(got, c.rows) << c.what;
    }
}

TEST(IgnoreRows, RowsSplitBackIntoOneEntryPerAddress)
{
    const struct {
        const char *what;
        std::vector<IgnoreRow> rows;
        std::vector<std::string> entries; // nick!address, "-" for none
    } cases[] = {
        {"star and host", {{"bob", "*, h"}}, {"bob!-", "bob!h"}},
        {"star in any case is none", {{"bob", "*"}}, {"bob!-"}},
        {"cut at the first comma", {{"ann", "a1,x, a2"}}, {"ann!a1", "ann!a2"}},
        {"two rows", {{"x", "*"}, {"y", "h1, h2"}}, {"x!-", "y!h1", "y!h2"}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> got;
        for (const IgnoreEntry &e : ignores_from_rows(c.rows))
            got.push_back(e.nick + "!" + e.address.value_or("-"));
        EXPECT_EQ(got, c.entries) << c.what;
    }
}

TEST_F(ControlPanelTest, TheIgnorePageShowsOneRowPerNickAndStoresEveryEntry)
{
    account_add_ignore(*account_, "bob", std::nullopt);
    account_add_ignore(*account_, "Bob", std::string("h"));
    ControlPanel *cp = control_panel_new(&conn_);
    // "bob" and "Bob" share one row under the first spelling. Commit stores two entries, both
    // spelled "bob".
    EXPECT_EQ(store_rows(cp->ignore_store, 2), (std::vector<std::string>{"bob|*, h"}));
    control_panel_commit(cp);
    ASSERT_EQ(account_->ignores.size(), 2u);
    EXPECT_EQ(account_->ignores.front().nick, "bob");
    EXPECT_FALSE(account_->ignores.front().address);
    EXPECT_EQ(account_->ignores.back().nick, "bob");
    EXPECT_EQ(account_->ignores.back().address.value_or(""), "h");
    const std::string text = conf();
    // An entry with no address is saved with nothing after "!".
    EXPECT_NE(text.find("acc_ignore_add/bob!\r\nacc_ignore_add/bob!h\r\n"), std::string::npos);
    gtk_widget_destroy(cp->dialog);
}

TEST_F(ControlPanelTest, AddingIgnoresRefusesDuplicatesAndInvalidNicks)
{
    account_add_ignore(*account_, "Bob", std::string("h"));
    ControlPanel *cp = control_panel_new(&conn_);
    const struct {
        const char *nick;
        bool added;
        const char *error; // the refusal's title, or ""
    } cases[] = {
        {"bob", false, "(Error) Ignore already exists"},
        {"BOB", false, "(Error) Ignore already exists"},
        {"9lives", false, "(Error) Invalid nickname"},
        {"-dash", false, "(Error) Invalid nickname"},
        {"has space", false, "(Error) Invalid nickname"},
        {"carol", true, ""},
        {"Carol", false, "(Error) Ignore already exists"},
        {"[dan]_", true, ""},
    };
    for (const auto &c : cases) {
        // A recorder per case, so seen() holds only that case's refusal.
        DialogRecorder dialogs;
        EXPECT_EQ(control_panel_add_ignore(cp, c.nick), c.added) << c.nick;
        if (*c.error) {
            ASSERT_EQ(dialogs.seen().size(), 1u) << c.nick;
            EXPECT_EQ(dialogs.seen()[0].title, c.error) << c.nick;
        } else {
            EXPECT_TRUE(dialogs.seen().empty()) << c.nick;
        }
    }
    // The existing "Bob|h" comes first, then the accepted nicks in the order added.
    EXPECT_EQ(store_rows(cp->ignore_store, 2),
              (std::vector<std::string>{"Bob|h", "carol|*", "[dan]_|*"}));
    gtk_widget_destroy(cp->dialog);
}

TEST_F(ControlPanelTest, TheAddIgnoreDialogAddsWhatIsTyped)
{
    ControlPanel *cp = control_panel_new(&conn_);
    gtk_widget_show_all(cp->dialog);
    DialogRecorder dialogs({{"Add ignore", DialogRecorder::LEAVE_OPEN}});
    // Fills in "eve" and answers OK when the Add ignore dialog appears, which the click below
    // causes.
    when_window("Add ignore", [](GtkWidget *d) {
        gtk_entry_set_text(GTK_ENTRY(first_visible_entry(d)), "eve");
        gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
    });
    gtk_button_clicked(GTK_BUTTON(find_button(cp->dialog, "Add ignore")));
    EXPECT_EQ(store_rows(cp->ignore_store, 2), (std::vector<std::string>{"eve|*"}));
    EXPECT_EQ(find_window_titled("Add ignore"), nullptr);
    // The account waits for OK or Apply.
    EXPECT_TRUE(account_->ignores.empty());
    gtk_widget_destroy(cp->dialog);
}

TEST_F(ControlPanelTest, DeleteIgnoreRemovesEveryRowOfTheSelectedNick)
{
    ControlPanel *cp = control_panel_new(&conn_);
    // With no selection, nothing is deleted and false comes back.
    EXPECT_FALSE(control_panel_delete_ignore(cp)) << "nothing selected";
    control_panel_add_ignore(cp, "ann");
    control_panel_add_ignore(cp, "bob");
    control_panel_add_ignore(cp, "cid");
    // Rows typed into the store directly can share a nick in another case.
    GtkTreeIter it;
    // A row put straight into the store, spelled "BOB", with address "h".
    gtk_list_store_append(cp->ignore_store, &it);
    gtk_list_store_set(cp->ignore_store, &it, 0, "BOB", 1, "h", -1);
    // Row 1 is "bob". Deleting it also takes the "BOB" row, leaving ann and cid.
    select_row(cp->ignore_view, 1);
    EXPECT_TRUE(control_panel_delete_ignore(cp));
    EXPECT_EQ(store_rows(cp->ignore_store, 2), (std::vector<std::string>{"ann|*", "cid|*"}));
    control_panel_commit(cp);
    ASSERT_EQ(account_->ignores.size(), 2u);
    EXPECT_EQ(account_->ignores.back().nick, "cid");
    gtk_widget_destroy(cp->dialog);
}

// --- the auto-join page ---------------------------------------------------------------

TEST_F(ControlPanelTest, TogglingAutoJoinChangesOnlyThatChat)
{
    account_add_chat(*account_, "c", false);
    account_add_chat(*account_, "b", false);
    // The account lists its chats as a, b, c, so row 1 below is "b".
    account_add_chat(*account_, "a", true); // list order: a, b, c
    ControlPanel *cp = control_panel_new(&conn_);
    EXPECT_EQ(store_rows(cp->autojoin_store, 0).size(), 3u);
    EXPECT_FALSE(control_panel_toggle_autojoin(cp)) << "nothing selected";
    select_row(cp->autojoin_view, 1);
    EXPECT_TRUE(control_panel_toggle_autojoin(cp));
    // A chat removed while the dialog is open is skipped.
    account_remove_chat(*account_, "c");
    control_panel_commit(cp);
    std::string flags;
    for (const FavouriteChat &c : account_->chats)
        flags += c.name + "=" + std::to_string(c.autojoin) + " ";
    // a kept its 1, b became 1, and c is gone.
    EXPECT_EQ(flags, "a=1 b=1 ");
    EXPECT_NE(conf().find("acc_chat_add/b 1\r\n"), std::string::npos);
    // Toggled twice is back where it was.
    select_row(cp->autojoin_view, 0);
    control_panel_toggle_autojoin(cp);
    control_panel_toggle_autojoin(cp);
    control_panel_commit(cp);
    // Two toggles of "a" cancel out, leaving 1.
    EXPECT_EQ(account_->chats.front().autojoin, 1);
    gtk_widget_destroy(cp->dialog);
}

// --- the highlight page ---------------------------------------------------------------

TEST_F(ControlPanelTest, HighlightsWithADollarAreRefusedAndEmptyTextAddsNothing)
{
    ControlPanel *cp = control_panel_new(&conn_);
    const struct {
        const char *text, *sound, *message;
        bool added;
        bool refused;
    } cases[] = {
        {"pi$ng", "", "", false, true},       {"ping", "a$.wav", "", false, true},
        {"ping", "", "cost $5", false, true}, {"", "a.wav", "m", false, false},
        {"ping", "", "", true, false},        {"pong", "/s/p.wav", "Pong!", true, false},
    };
    for (const auto &c : cases) {
        // A fresh recorder per case, so saw() reflects only that case.
        DialogRecorder dialogs;
        EXPECT_EQ(control_panel_add_highlight(cp, c.text, c.sound, c.message), c.added) << c.text;
        EXPECT_EQ(dialogs.saw("(Error) Highlights may not contain the $ character."), c.refused)
            << c.text << c.sound << c.message;
    }
    EXPECT_EQ(store_rows(cp->highlight_store, 3),
              (std::vector<std::string>{"ping||", "pong|/s/p.wav|Pong!"}));
    control_panel_commit(cp);
    ASSERT_EQ(account_->highlights.size(), 2u);
    // The empty sound and message of "ping" are stored as no value.
    EXPECT_FALSE(account_->highlights.front().sound);
    EXPECT_FALSE(account_->highlights.front().message);
    EXPECT_EQ(account_->highlights.back().sound.value_or(""), "/s/p.wav");
    // The saved line joins text, sound and message with "$".
    EXPECT_NE(conf().find("acc_highlight_add/pong$/s/p.wav$Pong!\r\n"), std::string::npos);
    gtk_widget_destroy(cp->dialog);
}

TEST_F(ControlPanelTest, EditingAHighlightChangesSoundAndMessageButNotTheText)
{
    account_->highlights.push_back(Highlight{"ping", std::string("a.wav"), std::nullopt});
    ControlPanel *cp = control_panel_new(&conn_);
    // With no row selected, the edit is refused.
    EXPECT_FALSE(control_panel_edit_highlight(cp, "b.wav", "")) << "nothing selected";
    select_row(cp->highlight_view, 0);
    {
        DialogRecorder dialogs;
        // A refused edit leaves the row as it was, sound "a.wav" included.
        EXPECT_FALSE(control_panel_edit_highlight(cp, "b$.wav", ""));
        EXPECT_TRUE(dialogs.saw("(Error) Highlights may not contain the $ character."));
    }
    EXPECT_EQ(store_rows(cp->highlight_store, 3), (std::vector<std::string>{"ping|a.wav|"}));
    // An empty sound clears it, and "Hey" becomes the message.
    EXPECT_TRUE(control_panel_edit_highlight(cp, "", "Hey"));
    EXPECT_EQ(store_rows(cp->highlight_store, 3), (std::vector<std::string>{"ping||Hey"}));

    // The dialog's text entry cannot be changed.
    gtk_widget_show_all(cp->dialog);
    DialogRecorder dialogs({{"Edit highlight", DialogRecorder::LEAVE_OPEN}});
    bool text_editable = true;
    // Reads the text entry of the Edit highlight dialog, then answers OK without changing
    // anything.
    when_window("Edit highlight", [&](GtkWidget *d) {
        GtkWidget *text = first_visible_entry(d);
        text_editable = gtk_editable_get_editable(GTK_EDITABLE(text));
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(text)), "ping");
        gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
    });
    gtk_button_clicked(GTK_BUTTON(find_button(cp->dialog, "Edit")));
    EXPECT_FALSE(text_editable);
    // The OK'd edit dialog kept the earlier edit: still no sound and "Hey" as the message.
    control_panel_commit(cp);
    EXPECT_EQ(account_->highlights.front().text, "ping");
    EXPECT_FALSE(account_->highlights.front().sound);
    EXPECT_EQ(account_->highlights.front().message.value_or(""), "Hey");
    gtk_widget_destroy(cp->dialog);
}

TEST_F(ControlPanelTest, TheOwnNickHighlightShowsTheNickAndStaysOwnThroughAnEdit)
{
    account_->nick = "alice";
    // The own-nick highlight holds stale text, and the store must show the account's nick in its
    // place.
    Highlight own{"stale", std::nullopt, std::nullopt};
    own.own_nick = true;
    account_->highlights.push_back(Highlight{"alice", std::nullopt, std::nullopt});
    account_->highlights.push_back(own);
    ControlPanel *cp = control_panel_new(&conn_);
    EXPECT_EQ(store_rows(cp->highlight_store, 3), (std::vector<std::string>{"alice||", "alice||"}));
    select_row(cp->highlight_view, 1);
    // Row 1 is the own-nick one, and after the edit it stays own_nick with text "alice".
    EXPECT_TRUE(control_panel_edit_highlight(cp, "ding.wav", ""));
    control_panel_commit(cp);
    ASSERT_EQ(account_->highlights.size(), 2u);
    EXPECT_FALSE(account_->highlights.front().own_nick);
    EXPECT_TRUE(account_->highlights.back().own_nick);
    EXPECT_EQ(account_->highlights.back().text, "alice");
    EXPECT_EQ(account_->highlights.back().sound.value_or(""), "ding.wav");
    // The plain highlight is saved as acc_highlight_add, and the own-nick one as
    // acc_highlight_nick with its sound and message.
    EXPECT_NE(conf().find("acc_highlight_add/alice$$\r\nacc_highlight_nick/ding.wav$\r\n"),
              std::string::npos)
        << conf();

    // Deleting it is how the user turns it off, and it stays off.
    select_row(cp->highlight_view, 1);
    // Once it is deleted, no acc_highlight_nick line is written.
    EXPECT_TRUE(control_panel_delete_highlight(cp));
    control_panel_commit(cp);
    ASSERT_EQ(account_->highlights.size(), 1u);
    EXPECT_FALSE(account_->highlights.front().own_nick);
    EXPECT_EQ(conf().find("acc_highlight_nick/"), std::string::npos);
    gtk_widget_destroy(cp->dialog);
}

TEST_F(ControlPanelTest, TheAddHighlightDialogTakesItsThreeEntriesAndRemoveSoundEmptiesOne)
{
    ControlPanel *cp = control_panel_new(&conn_);
    gtk_widget_show_all(cp->dialog);
    DialogRecorder dialogs({{"Add highlight", DialogRecorder::LEAVE_OPEN}});
    // The dialog's three entries are text, sound and message, in that order. "Remove sound"
    // empties the sound entry before OK.
    auto fill = [](GtkWidget *d, bool remove_sound) {
        std::vector<GtkWidget *> entries;
        find_widget(d, [&](GtkWidget *w) {
            if (GTK_IS_ENTRY(w))
                entries.push_back(w);
            return false;
        });
        ASSERT_EQ(entries.size(), 3u);
        gtk_entry_set_text(GTK_ENTRY(entries[0]), "alarm");
        gtk_entry_set_text(GTK_ENTRY(entries[1]), "/x/ring.wav");
        gtk_entry_set_text(GTK_ENTRY(entries[2]), "Wake up");
        if (remove_sound)
            gtk_button_clicked(GTK_BUTTON(find_button(d, "Remove sound")));
        gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
    };
    when_window("Add highlight", [&](GtkWidget *d) { fill(d, false); });
    gtk_button_clicked(GTK_BUTTON(find_button(cp->dialog, "Add")));
    when_window("Add highlight", [&](GtkWidget *d) { fill(d, true); });
    gtk_button_clicked(GTK_BUTTON(find_button(cp->dialog, "Add")));
    EXPECT_EQ(store_rows(cp->highlight_store, 3),
              (std::vector<std::string>{"alarm|/x/ring.wav|Wake up", "alarm||Wake up"}));
    select_row(cp->highlight_view, 0);
    EXPECT_TRUE(control_panel_delete_highlight(cp));
    EXPECT_EQ(store_rows(cp->highlight_store, 3), (std::vector<std::string>{"alarm||Wake up"}));
    // No row is selected after the delete, so a second delete is refused.
    EXPECT_FALSE(control_panel_delete_highlight(cp)) << "the selection went with the row";
    gtk_widget_destroy(cp->dialog);
}

TEST_F(ControlPanelTest, ChooseSoundPutsTheChosenFileIntoTheSoundEntry)
{
    const std::string wav = dir_.file("ring.wav");
    write_file(wav, "RIFF");
    ControlPanel *cp = control_panel_new(&conn_);
    gtk_widget_show_all(cp->dialog);
    DialogRecorder dialogs({{"Add highlight", DialogRecorder::LEAVE_OPEN},
                            {"Select sound file", DialogRecorder::LEAVE_OPEN}});
    std::string sound;
    when_window("Add highlight", [&](GtkWidget *d) {
        // The file-chooser handler is set before "Choose sound..." is clicked, since the chooser
        // opens inside that click.
        when_window("Select sound file", [&](GtkWidget *chooser) {
            gtk_file_selection_set_filename(GTK_FILE_SELECTION(chooser), wav.c_str());
            gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_OK);
        });
        gtk_button_clicked(GTK_BUTTON(find_button(d, "Choose sound...")));
        std::vector<GtkWidget *> entries;
        find_widget(d, [&](GtkWidget *w) {
            if (GTK_IS_ENTRY(w))
                entries.push_back(w);
            return false;
        });
        // entries[1] is the sound entry, now holding the chosen path.
        sound = gtk_entry_get_text(GTK_ENTRY(entries[1]));
        gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
    });
    gtk_button_clicked(GTK_BUTTON(find_button(cp->dialog, "Add")));
    EXPECT_EQ(sound, wav);
    EXPECT_EQ(find_window_titled("Select sound file"), nullptr);
    EXPECT_TRUE(store_rows(cp->highlight_store, 3).empty()) << "Cancel adds nothing";
    gtk_widget_destroy(cp->dialog);
}

} // namespace

// The report of a missing theme folder waits for the user; a connection that ends
// meanwhile must leave no panel behind that still refers to it.
TEST_F(ControlPanelTest, AConnectionEndingWhileTheThemesReportWaitsLeavesNoPanel)
{
    control_panel_set_theme_dir(dir_.file("no-such-themes/"));
    auto *conn = new Connection();
    conn->account = account_;
    conn->nick = "me";
    conn->registered = 1;
    // The flags are static so the handlers can reach them without capturing, and they are reset
    // for each run.
    static bool reported = false, panel_shown = false;
    reported = panel_shown = false;
    when_window("Unable to locate themes", [conn](GtkWidget *report) {
        reported = true;
        // The connection ends as its final clean-up ends it, the report still open.
        release_connection_dialogs(conn);
        // The connection is freed while the report is still open, before it is answered.
        delete conn;
        gtk_dialog_response(GTK_DIALOG(report), GTK_RESPONSE_CANCEL);
    });
    // The panel handler waits at most 1500 ms. The 1600 ms pump below outlasts it, so a panel
    // appearing late would still be caught.
    when_window(
        CONTROL_PANEL_TITLE,
        [](GtkWidget *panel) {
            panel_shown = true;
            gtk_dialog_response(GTK_DIALOG(panel), GTK_RESPONSE_CANCEL);
        },
        1500);
    control_panel_open(conn);
    EXPECT_TRUE(reported);
    pump_for(1600);
    EXPECT_FALSE(panel_shown);
    EXPECT_EQ(find_window_titled(CONTROL_PANEL_TITLE), nullptr);
}
