// Hostile and broken clients: random bytes, over-long lines, silent readers, too many
// connections. The server must keep serving the well-behaved.
#include "net_test.h"

#include <random>
#include <thread>

namespace testnet_test
{
namespace
{

// Checks that a server with 12 client slots and a 64 KiB send queue per client keeps serving
// registered users while other connections misbehave. Those connections send random bytes,
// over-long lines and shuffled command words, never read their replies, or go past the connection
// limit. random_junk builds one burst of bad input from a seeded generator, so every run sends the
// same bytes. Each test ends by checking that a normal client still gets answers.
class HostileTest : public NetTest
{
    testnet::Options options() override
    {
        testnet::Options o;
        o.max_clients = 12;
        o.send_queue_limit = 64 * 1024;
        return o;
    }
};

std::string random_junk(std::mt19937 &rng)
{
    static const char *const words[] = {"JOIN",     "MODE",  "KICK", "PRIVMSG", "NOTICE", "NS",
                                        "CS",       "WATCH", "NICK", "USER",    "TOPIC",  "LIST",
                                        "SMARTBAN", "#r",    ":",    "+ov",     "-k",     "\001"};
    std::string out;
    // Cases 0 and 1 each take a quarter of the draws; values 2 and 3 both fall to the default, so
    // half the bursts are shuffled words.
    switch (rng() % 4) {
    case 0: // raw bytes, NUL and invalid UTF-8 included
        // Sends 1 to 300 bytes, often with no line end, so they run into whatever the next burst
        // starts with.
        for (int i = 0, n = 1 + rng() % 300; i < n; i++)
            out += static_cast<char>(rng() % 256);
        break;
    case 1: // an over-long line
        // Sends 3000 to 4999 x's, well past the 510-byte line limit.
        out = "PRIVMSG #r :" + std::string(3000 + rng() % 2000, 'x') + "\r\n";
        break;
    default: // plausible words in implausible orders
        // Picks 0 to 11 words from the 18 in the table; 0 words makes an empty line.
        for (int i = 0, n = rng() % 12; i < n; i++)
            out += std::string(words[rng() % (sizeof words / sizeof *words)]) + " ";
        out += (rng() % 2) ? "\r\n" : "\n\r";
    }
    return out;
}

TEST_F(HostileTest, RandomBytesFromSeveralClientsLeaveTheServerServing)
{
    auto alice = user("alice");
    auto bob = user("bob");
    join(*alice, "#r");
    join(*bob, "#r");

    std::vector<std::thread> attackers;
    for (int t = 0; t < 4; t++) {
        attackers.emplace_back([this, t] {
            // Each thread has its own seed, so its junk is the same on every run.
            std::mt19937 rng(1234 + t);
            for (int round = 0; round < 3; round++) {
                RawClient c(port);
                // Odd-numbered threads register and join #r first, so their junk also reaches the
                // room the real users share.
                if (t % 2)
                    c.send("NICK junk" + std::to_string(t) + "\r\nUSER a b c :d\r\nJOIN #r\r\n");
                for (int i = 0; i < 150; i++)
                    c.send(random_junk(rng));
                // Reads whatever the server sent back before this connection is dropped.
                c.drain(20ms, 500ms);
            }
        });
    }
    // Runs while the junk threads are still sending, and each message must reach bob within 5
    // seconds.
    for (int i = 0; i < 20; i++) {
        alice->line("PRIVMSG #r :ping " + std::to_string(i));
        ASSERT_TRUE(bob->wait_prefix(":alice!alice@127.0.0.1 PRIVMSG #r :ping " + std::to_string(i),
                                     5000ms))
            << "round " << i;
    }
    for (std::thread &t : attackers)
        t.join();

    alice->line("PING :still-there");
    EXPECT_TRUE(alice->wait_prefix(":irc.quillwave.test PONG irc.quillwave.test :still-there"));
    // Every logged line of every client stays within the line limit.
    for (testnet::ClientId id = 1; id < 40; id++) {
        for (const std::string &l : net->lines(id))
            EXPECT_LE(l.size(), 510u) << "client " << id;
    }
}

TEST_F(HostileTest, AnOverLongLineIsCutNotSwallowed)
{
    auto alice = user("alice");
    auto bob = user("bob");
    join(*alice, "#r");
    join(*bob, "#r");
    // Both lines go out in one write, so the cut must end only the long line and leave the next
    // one to be parsed.
    alice->send("PRIVMSG #r :" + std::string(3000, 'y') + "\r\nPRIVMSG #r :after\r\n");
    auto cut = bob->wait_prefix(":alice!alice@127.0.0.1 PRIVMSG #r :yyy");
    ASSERT_TRUE(cut);
    auto id = net->client_by_nick("alice");
    ASSERT_TRUE(id);
    auto logged = net->wait_line(*id, testnet::LineMatch::prefix("PRIVMSG #r :yyy"), 3000ms);
    ASSERT_TRUE(logged);
    // 510 bytes is the longest line the server keeps: the 512-byte IRC limit without its CR LF.
    EXPECT_EQ(logged->size(), 510u);
    EXPECT_TRUE(bob->wait_prefix(":alice!alice@127.0.0.1 PRIVMSG #r :after"));
}

TEST_F(HostileTest, AClientThatNeverReadsIsDroppedWhenItsQueueOverflows)
{
    // 3000 rooms make each LIST reply large.
    net->create_rooms(3000, "big", 0);
    RawClient sleeper(port);
    sleeper.send("NICK sleeper\r\nUSER a b c :d\r\n");
    auto id = net->client_by_nick("sleeper");
    // Registration finishes on the server's own time, so this polls up to 100 times, 10 ms apart,
    // for the nick to appear.
    for (int i = 0; !id && i < 100; i++) {
        std::this_thread::sleep_for(10ms);
        id = net->client_by_nick("sleeper");
    }
    ASSERT_TRUE(id);
    // About 200 KB of replies each, never read: more than the kernel's buffers can take.
    for (int i = 0; i < 100 && net->is_connected(*id); i++)
        sleeper.line("LIST");
    EXPECT_TRUE(net->wait_closed(*id, 10000ms));
    auto alice = user("alice");
    alice->line("PING :ok");
    EXPECT_TRUE(alice->wait_prefix(":irc.quillwave.test PONG"));
}

TEST_F(HostileTest, ConnectionsBeyondTheLimitAreTurnedAway)
{
    std::vector<std::unique_ptr<RawClient>> crowd;
    // Fills all 12 slots allowed by max_clients.
    for (int i = 0; i < 12; i++)
        crowd.push_back(login(port, "c" + std::to_string(i)));
    for (auto &c : crowd)
        ASSERT_TRUE(c);
    RawClient extra(port);
    auto error = extra.wait_prefix("ERROR");
    ASSERT_TRUE(error);
    // The turned-away connection has no nick, so the ERROR shows only the bracketed address.
    EXPECT_EQ(*error, "ERROR :Closing Link: [127.0.0.1] (Too many connections)");
    EXPECT_TRUE(extra.wait_closed());
    // Freeing one slot must let a new login through.
    crowd[0]->line("QUIT :make room");
    ASSERT_TRUE(crowd[0]->wait_closed());
    auto late = login(port, "late");
    EXPECT_TRUE(late);
}

} // namespace
} // namespace testnet_test
