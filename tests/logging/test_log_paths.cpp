/*
 * Checks how room and nick names map to single file name components under the logs folder. Each
 * hostile name must encode to a component that is non-empty, has no separator, leading dot or NUL
 * and fits LOG_NAME_MAX, and must decode back. Distinct names must stay distinct, plain names must
 * pass unchanged, and components the encoder never writes must be refused when decoded. The last
 * test checks that log_folders_create leaves the account, ims and chats folders at mode 0700,
 * tightening one that already exists, and keeps a hostile account name inside logs/.
 */
#include "logging/log_paths.h"
#include "qw_test.h"
#include "runtime/app_state.h"

#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>

namespace
{

// Names a server may send as a room or a nick, each of them hostile to a file system.
const std::string HOSTILE_NAMES[] = {
    "..",
    ".",
    "",
    "../../x",
    "a/b",
    "/etc/passwd",
    "a\\b",
    "..\\..\\x",
    std::string("nul\0byte", 8),
    "tab\there",
    "new\nline",
    "del\x7f",
    "%2F",
    "100%",
    ".hidden",
    "a.b",
    "~tilde",
    std::string(300, 'x'),
    std::string(150, '/'),
    "\xc3\xa9t\xc3\xa9" + std::string(250, 'e'),
};

// These are the rules a single path component must keep here; c[0] is read only after the empty
// check has passed.
bool is_one_safe_component(const std::string &c)
{
    return !c.empty() && c != "." && c != ".." && c.find('/') == std::string::npos &&
           c.find('\\') == std::string::npos && c.find('\0') == std::string::npos && c[0] != '.' &&
           c.size() <= LOG_NAME_MAX;
}

} // namespace

TEST(LogNames, EveryHostileNameBecomesOneSafeComponentThatReadsBack)
{
    for (const std::string &name : HOSTILE_NAMES) {
        SCOPED_TRACE(testing::PrintToString(name));
        const std::string component = log_name_component(name);
        EXPECT_TRUE(is_one_safe_component(component)) << component;
        // Every component the encoder makes must decode.
        const std::optional<std::string> back = log_name_from_component(component);
        ASSERT_TRUE(back.has_value()) << component;
        // A shortened name reads back as its shorter form, which names the same file.
        EXPECT_EQ(log_name_component(*back), component);
        // An exact round trip is required only where even tripling every byte, as a
        // three-character escape such as %2F does, still fits LOG_NAME_MAX; longer names may have
        // been shortened.
        if (name.size() * 3 <= LOG_NAME_MAX) {
            EXPECT_EQ(*back, name);
        }
    }
}

TEST(LogNames, DistinctNamesGetDistinctComponents)
{
    std::set<std::string> seen;
    for (const std::string &name : HOSTILE_NAMES)
        EXPECT_TRUE(seen.insert(log_name_component(name)).second) << testing::PrintToString(name);
    // Two long names that differ only past the kept start.
    EXPECT_NE(log_name_component(std::string(300, 'x') + "1"),
              log_name_component(std::string(300, 'x') + "2"));
}

TEST(LogNames, PlainNamesStayAsTheyAre)
{
    // Dots inside a name, brackets and other punctuation need no escape.
    for (const char *name : {"lobby", "a.b", "Kim", "[x]^_`{}-", "caf\xc3\xa9"})
        EXPECT_EQ(log_name_component(name), name);
}

TEST(LogNames, ComponentsTheWriterDoesNotMakeAreRefused)
{
    // Each is empty, a dot name, starts with a dot, holds a separator, has a percent sign without
    // two hex digits after it, or is a percent escape the encoder would not write.
    for (const char *component :
         {"", ".", "..", ".x", "a/b", "%41", "%2f", "%2", "%zz", "a%", "%%", "a\\b"}) {
        EXPECT_FALSE(log_name_from_component(component).has_value()) << component;
    }
}

TEST(LogFolders, AreCreatedOwnerOnlyAndTightenedWhenTheyExist)
{
    TempProgramDir dir;
    app_state.user_dir = dir.path();
    // The account folder is made first with a wider mode, so the test covers tightening an
    // existing folder as well as making new ones.
    ASSERT_EQ(mkdir(dir.file("logs/Kim").c_str(), 0755), 0);
    log_folders_create("Kim");
    for (const char *sub : {"logs/Kim", "logs/Kim/ims", "logs/Kim/chats"}) {
        struct stat st;
        ASSERT_EQ(stat(dir.file(sub).c_str(), &st), 0) << sub;
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u) << sub;
    }
    // A hostile account name stays one folder inside logs/.
    log_folders_create("../..");
    struct stat st;
    // The leading dot and the slash are escaped, so "../.." becomes the single folder "%2E.%2F.."
    // with its chats folder inside.
    EXPECT_EQ(stat(dir.file("logs/%2E.%2F../chats").c_str(), &st), 0);
}
