/*
 * Tests the mode-letter table, the walk that pairs mode letters with their parameters, and the
 * display lines built from single changes. written() turns each walk into one string so that every
 * case compares a single value. The table test asks mode_letter about every ASCII code and checks
 * which letters take a parameter, have display texts or carry a rank. The dispatch test looks
 * through the server command table to check that MODE and the 324 reply reach the mode handlers.
 */
#include "irc/dispatch.h"
#include "irc/modes.h"

#include <gtest/gtest.h>
#include <string>

namespace
{

// A walk written as "+o bob|-l|+k <none>": sign, letter, parameter; "!" at the end when
// a parameter was missing.
std::string written(const ModeWalk &walk)
{
    // The "|" goes only between changes. So an empty walk gives "", and a walk that stops before
    // its first change gives just "!".
    std::string out;
    for (const ModeChange &c : walk.changes) {
        if (!out.empty())
            out += "|";
        out += std::string(c.adding ? "+" : "-") + c.row->letter;
        // A change without a parameter gets no space. That keeps "-l" apart from "+o ", which is a
        // parameter that is present but empty, as the "+o :" case expects.
        if (c.param)
            out += " " + *c.param;
    }
    // The "!" follows whatever changes were recorded before the walk stopped. For example, "+vo
    // bob" gives "+v bob!".
    if (walk.param_missing)
        out += "!";
    return out;
}

} // namespace

TEST(ModeTable, ParametersAndDisplaysFollowTheLetters)
{
    std::string with_param, with_display, ranks;
    // Starting at 1 skips NUL, and the loop covers every other ASCII code in order. That is why
    // the collected strings below list capitals before lowercase letters.
    for (int c = 1; c < 128; ++c) {
        const ModeLetter *row = mode_letter(static_cast<char>(c));
        if (!row)
            continue;
        // A row found for a code must describe that same letter, not a neighbour.
        EXPECT_EQ(row->letter, c);
        // Display texts come in pairs: a letter shown when added is also shown when removed, and
        // the reverse.
        EXPECT_EQ(row->adding_text == nullptr, row->removing_text == nullptr) << row->letter;
        if (row->takes_param)
            with_param += row->letter;
        if (row->adding_text)
            with_display += row->letter;
        if (row->rank != ModeRank::None)
            ranks += row->letter;
    }
    EXPECT_EQ(with_param, "ILabefhjkloqv" /* ASCII order */);
    EXPECT_EQ(with_display, "GKLNVahiklmopqsuv");
    EXPECT_EQ(ranks, "ahoqv");
    // These characters have no row: unknown letters, the signs, the colon and the space. The walk
    // must not read any of them as a mode.
    for (char c : std::string("tdgrwxyBDEFHJPUW+-: "))
        EXPECT_EQ(mode_letter(c), nullptr) << c;
}

TEST(ModeWalk, LettersTakeTheirParametersInOrder)
{
    // reply selects the form of the 324 reply. The cases show that in it every letter counts as
    // set and signs are ignored, so "-l" still wants its limit.
    struct Case {
        const char *desc;
        const char *text;
        bool reply;
        const char *walk;
    } cases[] = {
        {"two ranks, two lines", "+ov bob carl", false, "+o bob|+v carl"},
        {"ngircd's several ranks", "+vho n1 n2 n3", false, "+v n1|+h n2|+o n3"},
        {"signs switch the direction", "+o-v+h a b c", false, "+o a|-v b|+h c"},
        {"no sign means adding", "o bob", false, "+o bob"},
        {"a ban consumes its mask", "+bo *!*@spam.example bob", false,
         "+b *!*@spam.example|+o bob"},
        {"exceptions and invite exceptions too", "+eIv m1 m2 carl", false, "+e m1|+I m2|+v carl"},
        {"l removed takes none", "-lo bob", false, "-l|-o bob"},
        {"j removed takes none", "-jv bob", false, "-j|-v bob"},
        {"l added takes one", "+lk 20 pw", false, "+l 20|+k pw"},
        {"k removed consumes the password", "-kv pw carl", false, "-k pw|-v carl"},
        {"flags take none", "+imnpsGKNV", false, "+i|+m|+n|+p|+s|+G|+K|+N|+V"},
        {"unknown letters take none", "+tx-r bob", false, ""},
        {"unknown letters between known ones", "+txo bob", false, "+o bob"},
        {"a missing parameter stops the walk", "+o", false, "!"},
        {"earlier changes stay", "+vo bob", false, "+v bob!"},
        {"nothing after the missing one", "+kim", false, "!"},
        {"empty text", "", false, ""},
        {"extra parameters are left over", "+i bob", false, "+i"},
        {"an empty word is a parameter", "+o  bob", false, "+o "},
        // The trailing form of standard servers.
        {"InspIRCd's single rank", "+h :alice", false, "+h alice"},
        {"InspIRCd's several ranks", "+qaohv n1 n2 n3 n4 :n5", false,
         "+q n1|+a n2|+o n3|+h n4|+v n5"},
        {"trailing mode string", ":+nt", false, "+n"},
        {"trailing mode string removing", ":-i", false, "-i"},
        {"only one colon goes", "+k ::pw", false, "+k :pw"},
        {"a trailing empty parameter", "+o :", false, "+o "},
        {"a colon inside a word stays", "+j 3:5", false, "+j 3:5"},
        {"a colon in the mode string is skipped", "+o:v a b", false, "+o a|+v b"},
        // The channel-mode reply: every letter is set.
        {"reply flags and parameters", "iklL pw 10 #other", true, "+i|+k pw|+l 10|+L #other"},
        {"reply ignores signs", "+i-l 5", true, "+i|+l 5"},
        {"reply l needs its parameter", "-l", true, "!"},
        {"reply in the trailing form", "kl pw :10", true, "+k pw|+l 10"},
        {"reply mode string in the trailing form", ":+nt", true, "+n"},
        {"reply of a room without modes", "", true, ""},
    };
    // Each walk is compared as written(), so a wrong parameter, a wrong sign and a stop that comes
    // too early or too late all show in one string.
    for (const Case &c : cases)
        EXPECT_EQ(written(mode_walk(c.text, c.reply)), c.walk) << c.desc << ": " << c.text;
}

TEST(ModeDisplay, SetterIsTheServerForServicesAndServers)
{
    struct Case {
        const char *sender, *shown;
    } cases[] = {
        {"ChanServ", "The server"},
        {"chanserv", "The server"},
        {"irc.localhost", "The server"},
        {"services.quillwave.test", "The server"},
        {"bob", "bob"},
        {"ChanServ2", "ChanServ2"},
    };
    // The cases expect the ChanServ nick in any case, and names with a dot, to be shown as "The
    // server". A near miss such as "ChanServ2" stays as it is.
    for (const Case &c : cases)
        EXPECT_EQ(mode_setter_shown(c.sender), c.shown) << c.sender;
}

TEST(ModeDisplay, LinesNameSetterAndParameterEscaped)
{
    struct Case {
        const char *desc;
        char letter;
        bool adding;
        const char *param;
        const char *setter;
        const char *line;
    } cases[] = {
        {"rank given", 'o', true, "bob", "boss",
         "<br><b><i>-- Setting:</i> boss</b> gave <b>bob</b> Operator status"},
        {"rank taken", 'q', false, "bob", "The server",
         "<br><b><i>-- Setting:</i> The server</b> removed Chat-owner status from <b>bob</b>"},
        {"password escaped", 'k', true, "<b>&x", "boss",
         "<br><b><i>-- Setting:</i> boss</b> set chatroom password to be: &lt;b&gt;&amp;x"},
        {"password removed", 'k', false, "pw", "boss",
         "<br><b><i>-- Setting:</i> boss</b> removed chatroom password"},
        {"limit removed", 'l', false, nullptr, "boss",
         "<br><b><i>-- Setting:</i> boss</b> removed chatroom user limit"},
        {"alternate room without #", 'L', true, "#<i>", "boss",
         "<br><b><i>-- Setting:</i> boss</b> set alternate chatroom to: &lt;i&gt;"},
        {"setter escaped", 'i', true, nullptr, "<u>",
         "<br><b><i>-- Setting:</i> &lt;u&gt;</b> set chatroom to be invite only"},
        {"nick escaped", 'v', true, "a<b", "boss",
         "<br><b><i>-- Setting:</i> boss</b> gave <b>a&lt;b</b> Citizen status"},
    };
    for (const Case &c : cases) {
        // The change is built as the walk would build it: the row for the letter, the direction,
        // and no parameter when the case has none.
        const ModeChange change{mode_letter(c.letter), c.adding,
                                c.param ? std::optional<std::string>(c.param) : std::nullopt};
        // The expected lines escape <, > and & in the setter, the nick and the parameter alike.
        // The 'L' parameter loses its leading '#'.
        EXPECT_EQ(mode_display_line(change, c.setter), c.line) << c.desc;
    }
}

TEST(ModeDispatch, ModeAndTheChannelModeReplyHaveTheirHandlers)
{
    ServerLineHandler mode = nullptr, reply = nullptr;
    // The table ends at the entry whose name is null. If a name appears twice, the later entry is
    // the one kept.
    for (const ServerCommand *row = server_commands; row->name; ++row) {
        if (std::string(row->name) == "MODE")
            mode = row->handler;
        if (std::string(row->name) == "324")
            reply = row->handler;
    }
    // Handlers are compared by address, so a wrapper around modes_mode would not pass.
    EXPECT_EQ(mode, &modes_mode);
    EXPECT_EQ(reply, &modes_channel_modes);
}
