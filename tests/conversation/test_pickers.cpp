// The toolbar's pickers: what each dialog offers, what it returns, and what the toolbar
// does with it.

#include "conversation/chat_cont.h"
#include "conversation/display.h"
#include "conversation/pickers.h"
#include "paired_connection.h"
#include "qw_test.h"
#include "qwhtml/gtkqwhtml.h"
#include "qwhtml/smiley_limits.h"
#include "qwhtml/smiley_table.h"
#include "runtime/app_state.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

// click_toolbar presses the button inside the nth toolbar item. The tests use item 4 for font
// size, item 7 for foreground colour and item 12 for smileys.
class Pickers : public PairedConnection
{
  protected:
    void click_toolbar(ChatCont *cont, int n)
    {
        GtkToolItem *item = gtk_toolbar_get_nth_item(GTK_TOOLBAR(cont->toolbar), n);
        gtk_button_clicked(GTK_BUTTON(gtk_bin_get_child(GTK_BIN(item))));
    }
};

// The picture buttons in reading order: row by row, left to right, by where they are
// attached in the table (a table lists its children in no useful order).
std::vector<GtkWidget *> buttons_in(GtkWidget *root)
{
    std::vector<GtkWidget *> out;
    // The callback rejects every widget, so find_widget never stops early and visits the whole
    // dialog while the lambda collects matches. tree_in, by contrast, accepts its first match.
    find_widget(root, [&](GtkWidget *w) {
        // Only buttons whose child is an image count, so the dialog's text buttons are left out.
        if (GTK_IS_BUTTON(w) && GTK_IS_IMAGE(gtk_bin_get_child(GTK_BIN(w))))
            out.push_back(w);
        return false;
    });
    auto place = [](GtkWidget *button) {
        guint top = 0, left = 0;
        // top-attach and left-attach are child properties of the parent table, read through
        // gtk_container_child_get.
        gtk_container_child_get(GTK_CONTAINER(gtk_widget_get_parent(button)), button, "top-attach",
                                &top, "left-attach", &left, nullptr);
        return std::make_pair(top, left);
    };
    // Pairs compare row first, then column. For example, (0,4) sorts before (1,0).
    std::sort(out.begin(), out.end(),
              [&](GtkWidget *a, GtkWidget *b) { return place(a) < place(b); });
    return out;
}

GtkWidget *tree_in(GtkWidget *root)
{
    return find_widget(root, [](GtkWidget *w) { return GTK_IS_TREE_VIEW(w); });
}

// Returns the text of column 0 for each row, in model order. Each string is copied into the vector
// before it is freed.
std::vector<std::string> rows_of(GtkWidget *tree)
{
    std::vector<std::string> rows;
    GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(tree));
    GtkTreeIter iter;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
         ok = gtk_tree_model_iter_next(model, &iter)) {
        char *text = nullptr;
        gtk_tree_model_get(model, &iter, 0, &text, -1);
        rows.push_back(text);
        g_free(text);
    }
    return rows;
}

TEST_F(Pickers, SmileyPickerOffersOneButtonPerPictureAndInsertsTheGroupsFirstCode)
{
    ChatCont *room = chat_cont_new("lobby", &conn_, CHAT_CONT_ROOM);
    std::vector<std::string> titles;
    int buttons = -1, per_row = 0;
    // Click the third button: imgs/mean.gif, whose first code is ">>:P".
    after_ms(100, [&] {
        GtkWidget *dialog = find_window_titled("Select a smiley");
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), chat_cont_toplevel(room));
        const std::vector<GtkWidget *> all = buttons_in(dialog);
        buttons = int(all.size());
        // The first picture button's parent is the table that lays out all of them.
        GtkWidget *table = gtk_widget_get_parent(all.at(0));
        guint columns = 0;
        g_object_get(table, "n-columns", &columns, nullptr);
        per_row = int(columns);
        gtk_button_clicked(GTK_BUTTON(all.at(1)));
    });
    click_toolbar(room, 12);
    // 75 pictures at 5 per row make 15 rows.
    EXPECT_EQ(buttons, 75);
    EXPECT_EQ(per_row, 5);
    // Clicking a picture ends the dialog; no separate OK is needed.
    EXPECT_EQ(find_window_titled("Select a smiley"), nullptr);
    // The code went into the box as a picture that writes back as the code.
    char **lines = gtk_qwhtml_get_markup_lines(GTK_QWHTML(room->input_view));
    ASSERT_NE(lines[0], nullptr);
    // The markup escapes '>' as "&gt;", so the code ">>:P" appears as "&gt;&gt;:P".
    EXPECT_NE(std::string(lines[0]).find("&gt;&gt;:P"), std::string::npos) << lines[0];
    g_strfreev(lines);
    EXPECT_TRUE(gtk_widget_is_focus(room->input_view));
}

// The burst limit stops other people's floods; the user's own choice in the picker goes
// into the input box even right after a room showed a line full of smileys.
TEST_F(Pickers, ThePickedSmileyGoesInEvenAfterSomeoneElsesFlood)
{
    ChatCont *room = chat_cont_new("lobby", &conn_, CHAT_CONT_ROOM);
    // Resetting first means the count seen below comes only from bob's line.
    qwhtml_smiley_burst_reset();
    chat_cont_show_message(room, "bob", ":) :) :) :) :) :) :) :) :) :) :) :)");
    // bob's line uses up the whole burst allowance, so any further smiley shown in the room would
    // be over the limit.
    ASSERT_EQ(qwhtml_smiley_burst_count(), SMILEY_BURST_MAX);
    after_ms(100, [&] {
        GtkWidget *dialog = find_window_titled("Select a smiley");
        ASSERT_NE(dialog, nullptr);
        gtk_button_clicked(GTK_BUTTON(buttons_in(dialog).at(1)));
    });
    click_toolbar(room, 12);
    char **lines = gtk_qwhtml_get_markup_lines(GTK_QWHTML(room->input_view));
    ASSERT_NE(lines[0], nullptr);
    EXPECT_NE(std::string(lines[0]).find("&gt;&gt;:P"), std::string::npos) << lines[0];
    g_strfreev(lines);
    // view_text_with_pictures writes each picture as its code in braces, which shows the insert
    // was a picture and not plain text.
    EXPECT_EQ(view_text_with_pictures(room->input_view), "{>>:P}");
    // Nor does it use up what the others may still show.
    EXPECT_EQ(qwhtml_smiley_burst_count(), SMILEY_BURST_MAX);
    // Resetting again keeps the used-up burst from carrying into later tests.
    qwhtml_smiley_burst_reset();
}

TEST_F(Pickers, SmileyButtonsFollowTheTableFirstCodeOfEachVisibleFile)
{
    // Which code each button gives: grin, mean, blink (the 25th visible file), zzz.
    const struct Case {
        int button;
        const char *code;
    } cases[] = {{0, ":D"}, {1, ">>:P"}, {24, "~blink~"}, {74, "~zzz~"}};
    // pick_smiley runs its dialog and returns inside each iteration, so capturing c by reference
    // stays valid for the callback.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        after_ms(50, [&] {
            GtkWidget *dialog = find_window_titled("Select a smiley");
            ASSERT_NE(dialog, nullptr);
            gtk_button_clicked(GTK_BUTTON(buttons_in(dialog).at(c.button)));
        });
        // Called with no parent window. The returned code is a new string, freed after the check.
        char *code = pick_smiley(nullptr);
        EXPECT_STREQ(code, c.code);
        g_free(code);
    }
    after_ms(50, [] {
        gtk_dialog_response(GTK_DIALOG(find_window_titled("Select a smiley")), GTK_RESPONSE_CANCEL);
    });
    // Cancelling gives a null result and no code.
    EXPECT_EQ(pick_smiley(nullptr), nullptr);
}

TEST_F(Pickers, FontSizePickerListsSevenSizes)
{
    std::vector<std::string> rows;
    after_ms(50, [&] {
        GtkWidget *dialog = find_window_titled("Select a font size");
        ASSERT_NE(dialog, nullptr);
        GtkWidget *tree = tree_in(dialog);
        rows = rows_of(tree);
        EXPECT_STREQ(
            gtk_tree_view_column_get_title(gtk_tree_view_get_column(GTK_TREE_VIEW(tree), 0)),
            "Font size");
        // Index 4 is the fifth row, which holds the size "5".
        GtkTreePath *path = gtk_tree_path_new_from_indices(4, -1);
        gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(tree)), path);
        gtk_tree_path_free(path);
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    });
    char *size = pick_font_size(nullptr);
    EXPECT_STREQ(size, "5");
    g_free(size);
    EXPECT_EQ(rows, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"}));
    // OK without a selection gives nothing.
    after_ms(50, [] {
        gtk_dialog_response(GTK_DIALOG(find_window_titled("Select a font size")), GTK_RESPONSE_OK);
    });
    EXPECT_EQ(pick_font_size(nullptr), nullptr);
}

TEST_F(Pickers, FontFacePickerSelectsTheCurrentFaceWhateverItsCaseAndPreviewsIt)
{
    std::string preview;
    after_ms(100, [&] {
        GtkWidget *dialog = find_window_titled("Select a font");
        ASSERT_NE(dialog, nullptr);
        std::vector<std::string> rows = rows_of(tree_in(dialog));
        EXPECT_GT(rows.size(), 1u);
        // Neighbouring rows must never go backwards under g_utf8_collate, so the face list is in
        // collation order.
        for (std::size_t i = 1; i < rows.size(); i++)
            EXPECT_LE(g_utf8_collate(rows[i - 1].c_str(), rows[i].c_str()), 0);
        GtkWidget *view = find_widget(dialog, [](GtkWidget *w) { return GTK_IS_QWHTML(w); });
        ASSERT_NE(view, nullptr);
        char **lines = gtk_qwhtml_get_markup_lines(GTK_QWHTML(view));
        preview = lines[0] ? lines[0] : "";
        g_strfreev(lines);
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    });
    // The face is passed in as "dejavu SANS". OK with no change returns the list's own spelling,
    // so the current face was matched without regard to case and left selected.
    char *face = pick_font_face(nullptr, g_strdup("dejavu SANS"));
    EXPECT_STREQ(face, "DejaVu Sans");
    g_free(face);
    EXPECT_NE(preview.find("DejaVu Sans"), std::string::npos) << preview;
    // The preview's markup names the face, so the sample text is drawn in the selected font.
    EXPECT_NE(preview.find("face"), std::string::npos) << preview;
}

TEST_F(Pickers, ColourPickerParseRuleAndPureRed)
{
    const struct Case {
        const char *value;
        bool parses;
    } cases[] = {{"ff0000", true},     {"#00ff00", true}, {"red", true},
                 {"0000ffjunk", true}, {"hello", false},  {"", false}};
    for (const Case &c : cases) {
        GdkColor color;
        // Hex with or without '#' parses, as does a colour name. Trailing text after six hex
        // digits is still accepted, while a word that is no colour, or an empty string, fails.
        EXPECT_EQ(pick_color_parse(c.value, &color), c.parses) << c.value;
    }
    // Not a colour: nothing, and no dialog.
    const std::size_t dialogs = app_state.open_dialogs.size();
    EXPECT_EQ(pick_color("hello", nullptr, "Select a foreground color"), nullptr);
    EXPECT_EQ(app_state.open_dialogs.size(), dialogs);

    after_ms(50, [] {
        GtkWidget *dialog = find_window_titled("Select a foreground color");
        ASSERT_NE(dialog, nullptr);
        GtkWidget *chooser =
            find_widget(dialog, [](GtkWidget *w) { return GTK_IS_COLOR_SELECTION(w); });
        EXPECT_FALSE(gtk_color_selection_get_has_opacity_control(GTK_COLOR_SELECTION(chooser)));
        EXPECT_TRUE(gtk_color_selection_get_has_palette(GTK_COLOR_SELECTION(chooser)));
        // The fields are pixel, red, green and blue, each a 16-bit channel. Full red 0xffff keeps
        // its high byte ff, giving "ff0000".
        GdkColor red = {0, 0xffff, 0, 0};
        gtk_color_selection_set_current_color(GTK_COLOR_SELECTION(chooser), &red);
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    });
    // The start colour is given in upper case, but the result is lower-case hex with no '#'.
    char *picked = pick_color("0000FF", nullptr, "Select a foreground color");
    EXPECT_STREQ(picked, "ff0000");
    g_free(picked);
    // The current colour is what the dialog starts with.
    after_ms(50, [] {
        gtk_dialog_response(GTK_DIALOG(find_window_titled("Select a background color")),
                            GTK_RESPONSE_OK);
    });
    // OK without changing anything returns the starting colour, with its '#' dropped.
    picked = pick_color("#1a2b3c", nullptr, "Select a background color");
    EXPECT_STREQ(picked, "1a2b3c");
    g_free(picked);
}

TEST_F(Pickers, ToolbarAppliesThePickedColourAndClosingTheConversationEndsAPicker)
{
    ChatCont *room = chat_cont_new("lobby", &conn_, CHAT_CONT_ROOM);
    after_ms(50, [] {
        GtkWidget *dialog = find_window_titled("Select a foreground color");
        ASSERT_NE(dialog, nullptr);
        GtkWidget *chooser =
            find_widget(dialog, [](GtkWidget *w) { return GTK_IS_COLOR_SELECTION(w); });
        GdkColor red = {0, 0xffff, 0, 0};
        gtk_color_selection_set_current_color(GTK_COLOR_SELECTION(chooser), &red);
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    });
    click_toolbar(room, 7);
    // The picked colour is kept both as the conversation's compose colour and as the input view's
    // cursor format.
    EXPECT_EQ(room->compose_forecolor.value_or(""), "ff0000");
    EXPECT_STREQ(GTK_QWHTML(room->input_view)->cursor_format.fore_color, "ff0000");

    // The conversation goes while the size picker is open: no result, no crash.
    bool seen = false;
    // The conversation is destroyed from inside the picker's run, so click_toolbar must return
    // without using the result, and room must not be touched afterwards.
    after_ms(50, [&] {
        seen = find_window_titled("Select a font size") != nullptr;
        gtk_widget_destroy(room->root);
    });
    click_toolbar(room, 4);
    EXPECT_TRUE(seen);
    EXPECT_EQ(find_window_titled("Select a font size"), nullptr);
}

} // namespace
