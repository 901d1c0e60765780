/*
 * Tests how the nick list orders and marks chatters. nick_order compares two entries by rank and
 * then by name without regard to case, and the later tests check that same order in a room's
 * sorted model. Column 1 of that model holds the name and column 0 the rank icon. Ranks are set
 * with the chat_cont_set_* calls or all at once with chat_cont_replace_chatters, and they must
 * survive chat_cont_rename_chatter. Each test starts the app in a temporary directory before
 * making a conversation and destroys the conversation's root widget at the end.
 */
#include "conversation/chat_cont.h"
#include "conversation/nick_list.h"
#include "qw_test.h"
#include "runtime/app_state.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

// The higher rank sorts first (6 over 5 gives 1). Within a rank, "adam" sorts above "Bob", so case
// is ignored, and "Ann" against "ann" gives 0. An absent name sorts below any name, and two absent
// names still give -1.
TEST(NickOrder, RanksFirstThenNamesAToZWhateverTheirCase)
{
    struct Case {
        int rank_a;
        const char *a;
        int rank_b;
        const char *b;
        int expected; // 1: a is listed above b
    } cases[] = {
        {6, "zed", 5, "adam", 1},  {1, "adam", 2, "zed", -1},    {3, "adam", 3, "Bob", 1},
        {3, "bob", 3, "Adam", -1}, {3, "Ann", 3, "ann", 0},      {3, nullptr, 3, "x", -1},
        {3, "x", 3, nullptr, 1},   {3, nullptr, 3, nullptr, -1},
    };
    // The message prints "(none)" for an absent name so that a failing case never streams a null
    // pointer.
    for (const Case &c : cases)
        EXPECT_EQ(nick_order(c.rank_a, c.a, c.rank_b, c.b), c.expected)
            << (c.a ? c.a : "(none)") << " vs " << (c.b ? c.b : "(none)");
}

TEST(NickList, ShowsRanksHighestFirstAndFollowsRenames)
{
    TempProgramDir dir;
    start_app_in(dir);
    ChatCont *cont = chat_cont_new("room", nullptr, CHAT_CONT_ROOM);
    for (const char *n : {"zoe", "Carl", "amy", "Owner", "Admin", "op", "half", "voice", "bea"})
        chat_cont_add_chatter(cont, n);
    // The nick is given as "owner" while the list holds "Owner", and later "ADMIN" is given for
    // "Admin", so rank setters find a chatter whatever the case.
    chat_cont_set_chat_owner(cont, "owner", 1);
    chat_cont_set_great_operator(cont, "ADMIN", 1);
    chat_cont_set_operator(cont, "op", 1);
    chat_cont_set_half_operator(cont, "half", 1);
    chat_cont_set_citizen(cont, "voice", 1);
    chat_cont_set_operator(cont, "nobody", 1); // not listed: nothing happens
    // Setting and then clearing operator on amy must leave her among the plain chatters, while zoe
    // stays a citizen.
    chat_cont_set_citizen(cont, "zoe", 1);
    chat_cont_set_operator(cont, "amy", 1);
    chat_cont_set_operator(cont, "amy", 0);
    auto rows = [&] {
        std::string out;
        GtkTreeIter it;
        for (gboolean ok = gtk_tree_model_get_iter_first(cont->nick_sorted, &it); ok;
             ok = gtk_tree_model_iter_next(cont->nick_sorted, &it)) {
            gchar *name = nullptr;
            // gtk_tree_model_get hands back a new copy of the string in column 1, which is why it
            // is freed after being appended.
            gtk_tree_model_get(cont->nick_sorted, &it, 1, &name, -1);
            out += std::string(name) + " ";
            g_free(name);
        }
        return out;
    };
    // Ranks come first: owner, great operator, operator, half operator, then the citizens voice
    // and zoe in name order. The plain amy, bea and Carl follow, ordered without regard to case.
    EXPECT_EQ(rows(), "Owner Admin op half voice zoe amy bea Carl ");
    chat_cont_rename_chatter(cont, "op", "aaron");
    chat_cont_rename_chatter(cont, "zoe", "Abe");
    // "aaron" keeps op's place because the rank moves with the rename, and "Abe" now sorts ahead
    // of "voice" among the citizens.
    EXPECT_EQ(rows(), "Owner Admin aaron half Abe voice amy bea Carl ");
    Chatter *abe = get_ircr_of_nick_chat_cont(cont, "abe");
    ASSERT_NE(abe, nullptr);
    EXPECT_TRUE(abe->citizen);
    // Rows of one rank share one icon; different ranks have different icons.
    GtkTreeIter it;
    GdkPixbuf *first = nullptr, *second = nullptr;
    ASSERT_TRUE(gtk_tree_model_get_iter_first(cont->nick_sorted, &it));
    // Reading an object column adds a reference to the pixbuf, so both icons are unreferenced at
    // the end.
    gtk_tree_model_get(cont->nick_sorted, &it, 0, &first, -1);
    ASSERT_TRUE(gtk_tree_model_iter_next(cont->nick_sorted, &it));
    gtk_tree_model_get(cont->nick_sorted, &it, 0, &second, -1);
    EXPECT_NE(first, second);
    Chatter regular{"x"};
    // Two plain chatters that differ only in nick get the same icon, so the icon depends on the
    // rank alone.
    EXPECT_EQ(rank_icon(regular), rank_icon(Chatter{"y"}));
    g_object_unref(first);
    g_object_unref(second);
    gtk_widget_destroy(cont->root);
}

// A names entry with several ranks (multi-prefix) shows the highest; when that one is
// taken the next highest shows, down to none. The account stays through a rename.
TEST(NickList, SeveralRanksShowTheHighestAndKeepTheRest)
{
    TempProgramDir dir;
    start_app_in(dir);
    ChatCont *cont = chat_cont_new("room", nullptr, CHAT_CONT_ROOM);
    std::vector<Chatter> listed;
    listed.push_back(Chatter{"multi"});
    listed.back().chat_owner = 1;
    listed.back().operator_ = 1;
    listed.back().citizen = 1;
    listed.push_back(Chatter{"owner"});
    listed.back().chat_owner = 1;
    listed.push_back(Chatter{"op"});
    listed.back().operator_ = 1;
    listed.push_back(Chatter{"voice"});
    listed.back().citizen = 1;
    listed.push_back(Chatter{"plain"});
    // multi holds three ranks at once, and each of the other entries holds at most one rank to
    // compare against.
    chat_cont_replace_chatters(cont, std::move(listed));
    const auto icon_of = [&](const char *nick) {
        Chatter *c = get_ircr_of_nick_chat_cont(cont, nick);
        return c ? rank_icon(*c) : nullptr;
    };
    struct Step {
        // A null take means the first step changes nothing and only checks the starting icon.
        void (*take)(ChatCont *, const std::string &, int);
        const char *same_as; // whose icon multi shows afterwards
    } steps[] = {
        {nullptr, "owner"},
        {chat_cont_set_chat_owner, "op"},
        {chat_cont_set_operator, "voice"},
        {chat_cont_set_citizen, "plain"},
    };
    // Each step clears multi's highest remaining rank, and multi's icon must then equal that of
    // the chatter holding only the next rank, ending at plain.
    for (const Step &s : steps) {
        if (s.take)
            s.take(cont, "multi", 0);
        EXPECT_EQ(icon_of("multi"), icon_of(s.same_as)) << s.same_as;
    }
    // The account is written straight into the chatter record, and the rename must carry it to the
    // new nick.
    get_ircr_of_nick_chat_cont(cont, "op")->account = "opaccount";
    chat_cont_rename_chatter(cont, "op", "renamed");
    ASSERT_NE(get_ircr_of_nick_chat_cont(cont, "renamed"), nullptr);
    EXPECT_EQ(get_ircr_of_nick_chat_cont(cont, "renamed")->account, "opaccount");
    gtk_widget_destroy(cont->root);
}
