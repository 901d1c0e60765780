/*
 * Holds the fixed table of smiley codes and image files, turns it into heap Smiley records, and
 * frees them. Each record's path is placed under the program directory. smiley_table_build
 * replaces app_state.smileys with a fresh list on each call. Images are loaded lazily by
 * smiley_image and cached in the record until smiley_table_free unrefs them. Views learn the codes
 * through gtk_qwhtml_add_smiley(s), which enter each code into the view's trie together with a
 * pointer to the record.
 */
#include "qwhtml/smiley_table.h"

#include "qwhtml/gtkqwhtml.h"
#include "qwhtml/smiley_trie.h"
#include "runtime/app_state.h"

namespace
{

// Rows that share an image file sit next to each other, and the first row of each group is the
// code the picker inserts. For example, ":D" is inserted for grin.gif, while ":-D" is still
// recognised. Reordering rows changes which code the picker offers. Rows marked true are the rank,
// toolbar, friend and whip icons kept out of the picker.
const SmileyRow ROWS[] = {
    {"~rankchat-owner~", "imgs/chowner2.png", true},
    {"~rankgreat-operator~", "imgs/chadmin.png", true},
    {"~rankoperator~", "imgs/op.png", true},
    {"~rankhalf-operator~", "imgs/hop.png", true},
    {"~rankcitizen~", "imgs/vop.png", true},
    {"~ranknormal-chatter~", "imgs/regular.png", true},
    {":D", "imgs/grin.gif", false},
    {":-D", "imgs/grin.gif", false},
    {">>:P", "imgs/mean.gif", false},
    {";p", "imgs/mean.gif", false},
    {":p", "imgs/mean.gif", false},
    {":P", "imgs/mean.gif", false},
    {";P", "imgs/mean.gif", false},
    {"~rainbow~", "imgs/rainbow.ico", false},
    {"~dogish~", "imgs/arf.gif", false},
    {"~fight~", "imgs/fight.gif", false},
    {"~burning~", "imgs/burnin.gif", false},
    {"~burnin~", "imgs/burnin.gif", false},
    {":)", "imgs/smile.gif", false},
    {":-)", "imgs/smile.gif", false},
    {"~evil~", "imgs/evil.gif", false},
    {"~feellikeaking~", "imgs/king.gif", false},
    {"~likeaking~", "imgs/king.gif", false},
    {"~nonono~", "imgs/nonono.gif", false},
    {"~roses~", "imgs/roses.gif", false},
    {"~great~", "imgs/great.gif", false},
    {"~gossip~", "imgs/gossip.gif", false},
    {"~hotnews~", "imgs/news.gif", false},
    {"~angrymob~", "imgs/angrymob.gif", false},
    {"~angry~", "imgs/angry.gif", false},
    {"~argue~", "imgs/argue.gif", false},
    {"~azn~", "imgs/azn.gif", false},
    {"~ban~", "imgs/ban.gif", false},
    {"~banghead~", "imgs/banghead.gif", false},
    {"~banned~", "imgs/banned.gif", false},
    {"~bdaycake~", "imgs/bdaycake.gif", false},
    {"~beammeup~", "imgs/beammeup.gif", false},
    {"~bigrofl~", "imgs/bigrofl.gif", false},
    {"~blink~", "imgs/blink.gif", false},
    {"O_o", "imgs/blink.gif", false},
    {"o_O", "imgs/blink2.gif", false},
    {"O_O", "imgs/omg.gif", false},
    {"~omg~", "imgs/omg.gif", false},
    {"~chase~", "imgs/chase.gif", false},
    {"~compsmash~", "imgs/compsmash.gif", false},
    {"~coolup~", "imgs/coolthumb.gif", false},
    {"~thumbsup~", "imgs/coolthumb.gif", false},
    {"~cowboy~", "imgs/cowboy.gif", false},
    {"x_x", "imgs/dead.gif", false},
    {"~dead~", "imgs/dead.gif", false},
    {"~devil~", "imgs/devil.gif", false},
    {"~dontknow~", "imgs/dontknow.gif", false},
    {"~dry~", "imgs/dry.gif", false},
    {"~eatingtime~", "imgs/eatingtime.gif", false},
    {"~dinner~", "imgs/eatingtime.gif", false},
    {"o_o", "imgs/eek.gif", false},
    {"~eek~", "imgs/eek.gif", false},
    {"~fanatic~", "imgs/fanatic.gif", false},
    {"~fear~", "imgs/fear.gif", false},
    {"~fontcolor~", "imgs/fontcolorbtn.ico", true},
    {"~fontface~", "imgs/fontface.ico", true},
    {"~fontsize~", "imgs/fontsize.ico", true},
    {"~fool~", "imgs/fool.gif", false},
    {"~friend~", "imgs/friend.ico", true},
    {"~gathering~", "imgs/gathering.gif", false},
    {"~gettingsleepy~", "imgs/gettingsleepy.gif", false},
    {"~yawn~", "imgs/gettingsleepy.gif", false},
    {"~yawning~", "imgs/gettingsleepy.gif", false},
    {"~heart~", "imgs/heart.gif", false},
    {"<3", "imgs/heart.gif", false},
    {"~hug~", "imgs/hug.gif", false},
    {"~idea~", "imgs/idea2.gif", false},
    {"~inlove~", "imgs/inlove.gif", false},
    {"~innocent~", "imgs/innocent.gif", false},
    {"~jacko~", "imgs/jacko.gif", false},
    {"~joker~", "imgs/joker.gif", false},
    {"~jumpy~", "imgs/jumpy.gif", false},
    {"~justwrong~", "imgs/justwrong.gif", false},
    {";\\", "imgs/kinda.gif", false},
    {":\\", "imgs/kinda.gif", false},
    {":/", "imgs/kinda.gif", false},
    {";/", "imgs/kinda.gif", false},
    {"~letmeatem~", "imgs/lemmeatem.gif", false},
    {"~letmeathim~", "imgs/lemmeatem.gif", false},
    {"~linkme~", "imgs/linkme.gif", false},
    {"~nervous~", "imgs/nervous.gif", false},
    {"~no~", "imgs/no.gif", false},
    {"~nono~", "imgs/nono.gif", false},
    {"~rollingeyes~", "imgs/rolleyes.gif", false},
    {"~rolleyes~", "imgs/rolleyes.gif", false},
    {"~rtf~", "imgs/rtf.gif", false},
    {"~sad~", "imgs/sadno.gif", false},
    {"8)", "imgs/shades.gif", false},
    {"~shades~", "imgs/shades.gif", false},
    {"~sleepy~", "imgs/sleepy.gif", false},
    {"~sly~", "imgs/sly.gif", false},
    {"~strong~", "imgs/strong.gif", false},
    {"~swordfight~", "imgs/swordfight.gif", false},
    {"~think~", "imgs/think.gif", false},
    {"-_-", "imgs/umyea.gif", false},
    {":|", "imgs/umyea.gif", false},
    {">:|", "imgs/umyea.gif", false},
    {"~typing~", "imgs/typing.gif", false},
    {"~type~", "imgs/typing.gif", false},
    {"~pirate~", "imgs/warez.gif", false},
    {"~warez~", "imgs/warez.gif", false},
    {"~whip~", "imgs/whip.gif", true},
    {"~whistling~", "imgs/whistles.gif", false},
    {"~whistle~", "imgs/whistles.gif", false},
    {"~whistles~", "imgs/whistles.gif", false},
    {";)", "imgs/wink.gif", false},
    {"~wink~", "imgs/wink.gif", false},
    {";-)", "imgs/wink.gif", false},
    {"~wizard~", "imgs/wizard.gif", false},
    {":O", "imgs/wow.gif", false},
    {":o", "imgs/wow.gif", false},
    {"~wow~", "imgs/wow.gif", false},
    {"~santa~", "imgs/xmas.gif", false},
    {"~zzz~", "imgs/zzz.gif", false},
};

} // namespace

// Returns the static array itself, so the caller must not free it; count must point to writable
// storage and receives the row count.
const SmileyRow *smiley_rows(std::size_t *count)
{
    *count = G_N_ELEMENTS(ROWS);
    return ROWS;
}

GList *smiley_table_append(GList *list, const char *program_dir)
{
    // Each row becomes one zeroed Smiley, so image starts NULL and is filled only by smiley_image.
    // List order matches table order.
    for (const SmileyRow &row : ROWS) {
        Smiley *smiley = g_new0(Smiley, 1);
        smiley->code = g_strdup(row.code);
        // No separator is inserted, so program_dir must already end with one. For example,
        // "/opt/app/" plus "imgs/grin.gif" gives "/opt/app/imgs/grin.gif".
        smiley->file = g_strconcat(program_dir, row.file, nullptr);
        smiley->hidden = row.hidden;
        // g_list_append walks to the tail on each call, which costs quadratic time in the number
        // of rows, a cost that stays small at this table's size.
        list = g_list_append(list, smiley);
    }
    return list;
}

// Freeing first also works on the first call: a NULL list makes the loop do nothing, and
// g_list_free accepts NULL.
void smiley_table_build(void)
{
    // Once per start-up; a second start-up in one process (the tests start the core
    // again and again, each time in another program directory) replaces the table.
    smiley_table_free(app_state.smileys);
    app_state.smileys = smiley_table_append(nullptr, app_state.program_dir.c_str());
}

void smiley_table_free(GList *list)
{
    // The strings, the cached image and the record are released for each cell, and the cells
    // themselves afterwards.
    for (GList *l = list; l; l = l->next) {
        Smiley *smiley = static_cast<Smiley *>(l->data);
        g_free(smiley->code);
        g_free(smiley->file);
        // The image is still NULL for a smiley that was never displayed or whose file failed to
        // load.
        if (smiley->image)
            g_object_unref(smiley->image);
        g_free(smiley);
    }
    g_list_free(list);
}

GdkPixbufAnimation *smiley_image(Smiley *smiley)
{
    if (!smiley->image) {
        // A failed load is tried again next time: the file may come back, and a missing
        // smiley costs one failed open per display.
        smiley->image = gdk_pixbuf_animation_new_from_file(smiley->file, nullptr);
    }
    // The result is a borrowed reference owned by the record, released only by smiley_table_free;
    // the load error is discarded by passing a NULL GError.
    return smiley->image;
}

void gtk_qwhtml_add_smiley(GtkQWHtml *qwhtml, Smiley *smiley)
{
    g_return_if_fail(GTK_IS_QWHTML(qwhtml));
    // A smiley without a code is refused with a critical warning and never reaches the trie.
    g_return_if_fail(smiley != nullptr && smiley->code != nullptr);
    // The trie receives the record pointer rather than a copy, so the view and app_state.smileys
    // share one record and its cached image.
    smiley_trie_enter(qwhtml->smiley_root, smiley->code, smiley);
}

void gtk_qwhtml_add_smileys(GtkQWHtml *qwhtml, GList *smileys)
{
    // Each element goes through the same checks as a single add, so one bad entry is skipped and
    // the rest still get entered.
    for (GList *l = smileys; l; l = l->next)
        gtk_qwhtml_add_smiley(qwhtml, static_cast<Smiley *>(l->data));
}

Smiley *gtk_qwhtml_find_smiley(GtkQWHtml *qwhtml, const char *code)
{
    g_return_val_if_fail(GTK_IS_QWHTML(qwhtml), nullptr);
    // Returns NULL without searching when the widget is not a GtkQWHtml.
    return smiley_trie_find(qwhtml->smiley_root, code);
}
