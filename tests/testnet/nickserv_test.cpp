// NickServ: the register, identify and ghost flows with the exact texts the client expects.
#include "net_test.h"

namespace testnet_test
{
namespace
{

// Every NickServ notice starts with this sender and command followed by the target nick, so
// wait_prefix pins down the sender, the addressee and the start of the reply text together.
const std::string NS = ":NickServ!services@services.quillwave NOTICE ";

TEST_F(NetTest, RegisterThenIdentifyOnTheNextLogin)
{
    {
        // The block ends the first session, destroying its client and socket, before the same nick
        // logs in again below.
        auto alice = user("alice");
        alice->line("NS REGISTER sunflower alice@example.org");
        EXPECT_TRUE(alice->wait_prefix(NS + "alice :Nickname alice registered."));
        alice->line("QUIT :later");
        ASSERT_TRUE(alice->wait_closed());
    }
    std::string password, email;
    // Reads the stored record straight from the server, so the saved password and address are
    // checked apart from any reply text.
    ASSERT_TRUE(net->nick_password("alice", &password, &email));
    EXPECT_EQ(password, "sunflower");
    EXPECT_EQ(email, "alice@example.org");

    // login rather than user: user drains the greeting, moving the cursor past the identify
    // request this test waits for.
    auto alice = login(port, "alice");
    ASSERT_TRUE(alice);
    EXPECT_TRUE(alice->wait_prefix(NS + "alice :please choose a different nick."));
    alice->line("NS IDENTIFY tulip");
    EXPECT_TRUE(alice->wait_prefix(NS + "alice :Password incorrect."));
    alice->line("NS IDENTIFY sunflower");
    EXPECT_TRUE(alice->wait_prefix(NS + "alice :Password accepted - you are now recognized."));
    alice->line("WHOIS alice");
    // Once identified, WHOIS on the nick must carry the 307 line.
    EXPECT_TRUE(alice->wait(numeric("307")));
    // REGISTER again, as the client does on every login, changes nothing.
    alice->line("NS REGISTER other1 other@example.org");
    EXPECT_TRUE(alice->wait_prefix(NS + "alice :Nickname alice is already registered!"));
    // Only the password is checked here, so no address pointer is passed.
    ASSERT_TRUE(net->nick_password("alice", &password, nullptr));
    EXPECT_EQ(password, "sunflower");
}

TEST_F(NetTest, GhostKillsTheHolderAndFreesTheNick)
{
    // Seeds the account directly on the server, skipping the REGISTER exchange.
    net->register_nick("alice", "sunflower", "alice@example.org");
    auto ghost = login(port, "alice");
    ASSERT_TRUE(ghost);
    // A bare client rather than login, because login waits for the end of the MOTD, which a taken
    // nick (433) holds back.
    RawClient fresh(port);
    fresh.send("NICK alice\r\nUSER alice Quillwave localhost :x\r\n");
    ASSERT_TRUE(fresh.wait(numeric("433")));
    // Registration finishes only with a free nick, so 376 arrives after this.
    fresh.line("NICK rAnDOM");
    ASSERT_TRUE(fresh.wait(numeric("376")));

    fresh.line("NS GHOST alice wrong1");
    // Replies go to the sender's current nick, rAnDOM, not to the nick being ghosted.
    EXPECT_TRUE(fresh.wait_prefix(NS + "rAnDOM :Password incorrect."));
    fresh.line("NS GHOST alice sunflower");
    EXPECT_TRUE(fresh.wait_prefix(NS + "rAnDOM :Ghost with your nick has been killed."));
    // The killed session gets this ERROR line, naming who used GHOST, before its connection
    // closes.
    auto error = ghost->wait_prefix("ERROR");
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "ERROR :Closing Link: alice[127.0.0.1] (Killed (NickServ (GHOST command "
                      "used by rAnDOM)))");
    EXPECT_TRUE(ghost->wait_closed());

    // The echoed NICK still carries the old nick as its source.
    fresh.line("NICK :alice");
    EXPECT_TRUE(fresh.wait_prefix(":rAnDOM!alice@127.0.0.1 NICK :alice"));
    // The ghost owner is recognised already: no request to identify.
    fresh.line("PING :after");
    ASSERT_TRUE(fresh.wait_prefix(":irc.quillwave.test PONG"));
    // received() holds every line since connect, not only those after the cursor, so this scans
    // the whole session.
    for (const std::string &l : fresh.received())
        EXPECT_EQ(l.find("please choose a different nick."), std::string::npos) << l;
}

TEST_F(NetTest, BadPasswordsAndAddressesAreRefusedWithTheirTexts)
{
    // Each row pairs a refused command with a text its reply must contain; the full reply line is
    // not pinned down.
    struct Row {
        const char *line;
        const char *contains;
    } const rows[] = {
        {"NS REGISTER abc alice@example.org", "Please try again with a more obscure password."},
        {"NS REGISTER Alice alice@example.org", "Please try again with a more obscure password."},
        {"NS REGISTER sunflower nowhere", "nowhere is not a valid e-mail address."},
        {"NS REGISTER sunflower a@b@c.org", "a@b@c.org is not a valid e-mail address."},
        {"NS SET EMAIL x@y.org", "Password authentication required for that command."},
    };
    auto alice = user("alice");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.line);
        alice->line(row.line);
        EXPECT_TRUE(alice->wait_contains(row.contains));
    }
    std::string unused;
    // None of the refused REGISTER lines may have stored a record.
    EXPECT_FALSE(net->nick_password("alice", &unused, nullptr));

    // After this REGISTER, the same session's SET commands below succeed with no separate
    // IDENTIFY.
    alice->line("NS REGISTER sunflower alice@example.org");
    ASSERT_TRUE(alice->wait_contains("registered."));
    alice->line("NS SET EMAIL broken");
    EXPECT_TRUE(alice->wait_prefix(NS + "alice :broken is not a valid e-mail address."));
    alice->line("NS SET PASSWORD abc");
    EXPECT_TRUE(alice->wait_contains("Please try again with a more obscure password."));
    alice->line("NS SET PASSWORD marigold");
    EXPECT_TRUE(alice->wait_contains("Password changed to marigold."));
    alice->line("NS SET EMAIL new@example.org");
    EXPECT_TRUE(alice->wait_contains("E-mail address changed to new@example.org."));
    std::string password, email;
    ASSERT_TRUE(net->nick_password("alice", &password, &email));
    EXPECT_EQ(password, "marigold");
    EXPECT_EQ(email, "new@example.org");
}

TEST_F(NetTest, InfoShowsTheAddressOnlyToItsOwner)
{
    net->register_nick("alice", "sunflower", "alice@example.org");
    auto bob = user("bob");
    // bob is not the owner, so INFO must leave out alice's address.
    bob->line("NS INFO alice ALL");
    ASSERT_TRUE(bob->wait_contains("*** End of Info ***"));
    for (const std::string &l : bob->received())
        EXPECT_EQ(l.find("alice@example.org"), std::string::npos) << l;

    auto alice = login(port, "alice");
    ASSERT_TRUE(alice);
    alice->line("NS IDENTIFY sunflower");
    ASSERT_TRUE(alice->wait_contains("Password accepted"));
    alice->line("NS INFO alice ALL");
    auto mail = alice->wait_contains("E-mail address:");
    ASSERT_TRUE(mail);
    // The client trims the text and splits it into at most three words.
    std::string text = mail->substr(mail->find(" :") + 2);
    gchar *trimmed = g_strstrip(g_strdup(text.c_str()));
    gchar **parts = g_strsplit(trimmed, " ", 3);
    // Splitting into at most three parts leaves the address as the whole third part; doubled
    // spaces between the words would yield an empty part instead.
    ASSERT_EQ(g_strv_length(parts), 3u);
    EXPECT_STREQ(parts[0], "E-mail");
    EXPECT_STREQ(parts[1], "address:");
    EXPECT_STREQ(parts[2], "alice@example.org");
    g_strfreev(parts);
    g_free(trimmed);
}

} // namespace
} // namespace testnet_test
