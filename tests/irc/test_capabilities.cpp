// Capability negotiation and SASL at login: what the client answers to each server line,
// and that registration always gets its "CAP END".
#include "irc/capabilities.h"
#include "irc/connection.h"
#include "socket_pair_connection.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace
{

class CapNegotiation : public SocketPairLines
{
  protected:
    void SetUp() override
    {
        SocketPairLines::SetUp();
        conn_.registered = 0;
    }
    void TearDown() override
    {
        cap_stop_timer(&conn_);
        SocketPairLines::TearDown();
    }
    // Begins a login and plays the server's lines, each with what the client must answer
    // ("" for nothing; several lines joined by "|").
    void play(const std::vector<std::pair<const char *, const char *>> &steps,
              const std::string &name)
    {
        ASSERT_EQ(cap_begin(&conn_), "CAP LS 302");
        for (const auto &step : steps) {
            process_line(step.first, &conn_, ref_);
            EXPECT_EQ(sent(), wire(step.second)) << name << ": after " << step.first;
        }
    }
    static std::string wire(const std::string &lines)
    {
        std::string out;
        size_t start = 0;
        while (start < lines.size()) {
            size_t bar = lines.find('|', start);
            if (bar == std::string::npos)
                bar = lines.size();
            out += lines.substr(start, bar - start) + "\n\r";
            start = bar + 1;
        }
        return out;
    }
};

} // namespace

TEST(Capabilities, OnlyWhatBothSidesKnowIsRequested)
{
    struct Case {
        const char *offered;
        std::vector<std::string> requested;
    } cases[] = {
        {"", {}},
        {"foo bar=1 batch", {}},
        {"sts=port=6697,duration=300", {}}, // a policy to read, never to request
        {"multi-prefix", {"multi-prefix"}},
        {"sasl=PLAIN,EXTERNAL server-time away-notify account-notify extended-join "
         "message-tags multi-prefix cap-notify chghost",
         {"multi-prefix", "server-time", "away-notify", "account-notify", "extended-join", "sasl",
          "message-tags"}},
        {"  server-time   =x  ", {"server-time"}},
        {"Server-Time MULTI-PREFIX", {}}, // names are exact
    };
    for (const Case &c : cases)
        EXPECT_EQ(caps_to_request(parse_cap_list(c.offered)), c.requested) << c.offered;
    const auto values = parse_cap_list("sasl=PLAIN,EXTERNAL sts=port=6697,duration=9 away-notify");
    EXPECT_EQ(values.at("sasl"), "PLAIN,EXTERNAL");
    EXPECT_EQ(values.at("sts"), "port=6697,duration=9");
    EXPECT_EQ(values.at("away-notify"), "");
}

TEST(Capabilities, SaslPayloadIsCutInto400ByteChunks)
{
    EXPECT_EQ(sasl_plain_payload("me", "secret"), std::string("me\0me\0secret", 12));
    EXPECT_EQ(sasl_payload_lines(sasl_plain_payload("me", "secret")),
              std::vector<std::string>{"AUTHENTICATE bWUAbWUAc2VjcmV0"});
    struct Case {
        size_t payload_bytes;
        size_t lines;     // lines sent
        bool plus_at_end; // a closing "+" after a full last chunk
    } cases[] = {
        {0, 1, true},   {1, 1, false},   {297, 1, false}, {299, 2, true},
        {300, 2, true}, {301, 2, false}, {600, 3, true},  {1000, 4, false},
    };
    for (const Case &c : cases) {
        std::string payload(c.payload_bytes, '\0');
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<char>(i * 7);
        const std::vector<std::string> lines = sasl_payload_lines(payload);
        ASSERT_EQ(lines.size(), c.lines) << c.payload_bytes;
        EXPECT_EQ(lines.back() == "AUTHENTICATE +", c.plus_at_end) << c.payload_bytes;
        std::string joined;
        for (const std::string &line : lines) {
            ASSERT_EQ(line.rfind("AUTHENTICATE ", 0), 0u);
            const std::string chunk = line.substr(13);
            EXPECT_LE(chunk.size(), 400u);
            if (chunk != "+")
                joined += chunk;
        }
        for (size_t i = 0; i + 1 < lines.size(); ++i)
            EXPECT_EQ(lines[i].size(), 13u + 400u) << "only the last chunk is short";
        gsize len = 0;
        guchar *decoded = g_base64_decode(joined.c_str(), &len);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(decoded), len), payload);
        g_free(decoded);
    }
}

TEST_F(CapNegotiation, Timelines)
{
    using Steps = std::vector<std::pair<const char *, const char *>>;
    struct Case {
        const char *name;
        const char *password;
        Steps steps;
        std::vector<std::string> enabled;
    } cases[] = {
        {"nothing of ours offered",
         "pw",
         {{":srv CAP * LS :batch chghost", "CAP END"}, {":srv 001 me :Welcome", ""}},
         {}},
        {"several offered, all acknowledged",
         "",
         {{":srv CAP * LS :multi-prefix batch server-time away-notify=x",
           "CAP REQ :multi-prefix server-time away-notify"},
          {":srv CAP * ACK :multi-prefix server-time away-notify", "CAP END"}},
         {"away-notify", "multi-prefix", "server-time"}},
        {"a list over several lines",
         "",
         {{":srv CAP * LS * :multi-prefix account-notify", ""},
          {":srv CAP * LS * :foo", ""},
          {":srv CAP * LS :extended-join", "CAP REQ :multi-prefix account-notify extended-join"},
          {":srv CAP * ACK :multi-prefix account-notify extended-join", "CAP END"}},
         {"account-notify", "extended-join", "multi-prefix"}},
        {"refused request",
         "pw",
         {{":srv CAP * LS :sasl server-time", "CAP REQ :server-time sasl"},
          {":srv CAP * NAK :server-time sasl", "CAP END"},
          {"AUTHENTICATE +", ""}},
         {}},
        {"an acknowledgement over two lines",
         "",
         {{":srv CAP * LS :server-time extended-join", "CAP REQ :server-time extended-join"},
          {":srv CAP * ACK :server-time", ""},
          {":srv CAP * ACK :extended-join", "CAP END"}},
         {"extended-join", "server-time"}},
        {"sasl offered without a password",
         "",
         {{":srv CAP * LS :sasl", "CAP REQ :sasl"}, {":srv CAP * ACK :sasl", "CAP END"}},
         {"sasl"}},
        {"a server without CAP",
         "pw",
         {{":srv 421 * CAP :Unknown command", ""},
          {":srv 001 me :Welcome", ""},
          {":srv CAP * ACK :sasl", ""}},
         {"sasl"}},
        {"another unknown command is no answer to CAP",
         "pw",
         {{":srv 421 me FOO :Unknown command", ""}, {":srv CAP * LS :", "CAP END"}},
         {}},
        {"a server that ignores CAP",
         "pw",
         {{":srv 001 me :Welcome", ""}, {":srv CAP * LS :sasl", ""}},
         {}},
        {"capabilities come and go later",
         "pw",
         {{":srv CAP * LS :server-time", "CAP REQ :server-time"},
          {":srv CAP * ACK :server-time", "CAP END"},
          {":srv 001 me :Welcome", ""},
          {":srv CAP me NEW :away-notify sasl foo", "CAP REQ :away-notify"},
          {":srv CAP me ACK :away-notify", ""},
          {":srv CAP me DEL :server-time", ""},
          {":srv CAP me NEW :away-notify", ""}},
         {"away-notify"}},
    };
    for (Case &c : cases) {
        front_end_.login.password = c.password;
        conn_.caps.reset();
        conn_.identified = 0;
        play(c.steps, c.name);
        ASSERT_TRUE(conn_.caps) << c.name;
        EXPECT_EQ(std::vector<std::string>(conn_.caps->enabled.begin(), conn_.caps->enabled.end()),
                  c.enabled)
            << c.name;
        EXPECT_TRUE(conn_.caps->ended) << c.name;
        EXPECT_FALSE(sasl_logged_in(&conn_)) << c.name;
        EXPECT_EQ(conn_.identified, 0) << c.name;
        cap_stop_timer(&conn_);
    }
}

TEST_F(CapNegotiation, SaslPlainLogsInBeforeTheEnd)
{
    front_end_.login.password = "secret";
    play({{":srv CAP * LS :sasl=PLAIN server-time", "CAP REQ :server-time sasl"},
          {":srv CAP * ACK :server-time sasl", "AUTHENTICATE PLAIN"},
          {"AUTHENTICATE +", "AUTHENTICATE bWUAbWUAc2VjcmV0"},
          {":srv 900 me me!u@h me :You are now logged in as me", ""},
          {":srv 903 me :SASL authentication successful", "CAP END"},
          // Late or repeated answers change nothing.
          {"AUTHENTICATE +", ""},
          {":srv 904 me :SASL authentication failed", ""}},
         "plain");
    EXPECT_TRUE(sasl_logged_in(&conn_));
    EXPECT_EQ(conn_.identified, 1);
    // The note of a refusal is only for a refused login.
    sasl_post_failure_note(&conn_, ref_);
    EXPECT_TRUE(front_end_.of_kind(EventKind::SaslRefused).empty());
}

TEST_F(CapNegotiation, SaslExternalWithAClientCertificate)
{
    front_end_.login.password = "secret";
    front_end_.login.client_cert = "/home/me/.quillwave/me.pem";
    play({{":srv CAP * LS :sasl", "CAP REQ :sasl"},
          {":srv CAP * ACK :sasl", "AUTHENTICATE EXTERNAL"},
          {":srv AUTHENTICATE +", "AUTHENTICATE +"},
          {":srv 903 me :SASL authentication successful", "CAP END"}},
         "external");
    EXPECT_TRUE(sasl_logged_in(&conn_));
}

TEST_F(CapNegotiation, EachSaslFailureEndsOnceAndNeverRetries)
{
    for (const char *numeric : {"902", "904", "905", "906", "908"}) {
        conn_.caps.reset();
        conn_.identified = 0;
        front_end_.clear();
        front_end_.login.password = "secret";
        const std::string failure = std::string(":srv ") + numeric + " me :It went wrong";
        play({{":srv CAP * LS :sasl", "CAP REQ :sasl"},
              {":srv CAP * ACK :sasl", "AUTHENTICATE PLAIN"},
              {"AUTHENTICATE +", "AUTHENTICATE bWUAbWUAc2VjcmV0"},
              {failure.c_str(), "CAP END"},
              {failure.c_str(), ""},
              {"AUTHENTICATE +", ""},
              {":srv CAP me NEW :sasl", ""},
              {":srv 001 me :Welcome", ""}},
             numeric);
        EXPECT_FALSE(sasl_logged_in(&conn_)) << numeric;
        EXPECT_EQ(conn_.identified, 0) << numeric;
        sasl_post_failure_note(&conn_, ref_);
        sasl_post_failure_note(&conn_, ref_);
        const auto notes = front_end_.of_kind(EventKind::SaslRefused);
        if (std::string(numeric) == "904") {
            ASSERT_EQ(notes.size(), 1u) << "one note, however often it is asked for";
            EXPECT_EQ(notes[0]->text.value_or(""), "It went wrong");
        } else {
            EXPECT_TRUE(notes.empty()) << numeric;
        }
        cap_stop_timer(&conn_);
    }
}

TEST_F(CapNegotiation, TheWelcomeEndsAWaitingSasl)
{
    front_end_.login.password = "secret";
    play({{":srv CAP * LS :sasl", "CAP REQ :sasl"},
          {":srv CAP * ACK :sasl", "AUTHENTICATE PLAIN"},
          {":srv 001 me :Welcome", ""},
          {"AUTHENTICATE +", ""}},
         "welcome");
    EXPECT_FALSE(sasl_logged_in(&conn_));
    EXPECT_EQ(conn_.caps->timer, 0u);
}

namespace
{

// Runs the default main loop until the client has sent something, for at most ten
// seconds; what it sent.
std::string wait_for_output(const std::function<std::string()> &read)
{
    std::string out;
    const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (out.empty() && g_get_monotonic_time() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
        out = read();
        g_usleep(10000);
    }
    return out;
}

} // namespace

TEST_F(CapNegotiation, SilenceEndsTheNegotiation)
{
    cap_set_timeout(1);
    struct Case {
        const char *name;
        std::vector<const char *> lines; // the server's, before it goes quiet
        const char *expected;
        bool sasl_failed;
    } cases[] = {
        {"no answer to LS", {}, "CAP END", false},
        {"half a list", {":srv CAP * LS * :sasl"}, "CAP END", false},
        {"no answer to REQ", {":srv CAP * LS :sasl"}, "CAP END", false},
        {"no answer to AUTHENTICATE",
         {":srv CAP * LS :sasl", ":srv CAP * ACK :sasl", "AUTHENTICATE +"},
         "CAP END",
         true},
    };
    front_end_.login.password = "secret";
    for (const Case &c : cases) {
        conn_.caps.reset();
        ASSERT_EQ(cap_begin(&conn_), "CAP LS 302");
        for (const char *line : c.lines)
            process_line(line, &conn_, ref_);
        sent();
        EXPECT_EQ(wait_for_output([this] { return sent(); }), wire(c.expected)) << c.name;
        EXPECT_EQ(conn_.caps->timer, 0u) << c.name;
        EXPECT_EQ(conn_.caps->sasl == SaslStep::Failed, c.sasl_failed) << c.name;
        // Once ended, a late answer starts nothing.
        process_line("AUTHENTICATE +", &conn_, ref_);
        process_line(":srv 903 me :SASL authentication successful", &conn_, ref_);
        EXPECT_EQ(sent(), "") << c.name;
    }
    cap_set_timeout(CAP_TIMEOUT_S);
}

namespace
{
std::vector<std::string> sts_seen;
bool sts_upgrade = false;
bool record_sts(Connection *, IrcRef *, const std::string &value)
{
    sts_seen.push_back(value);
    return sts_upgrade;
}
} // namespace

TEST_F(CapNegotiation, TheStsHandlerSeesTheOfferOnceTheListIsWhole)
{
    cap_set_sts_handler(record_sts);
    struct Case {
        bool upgrade;
        const char *after_list; // what the client sends once the list is whole
    } cases[] = {{false, "CAP REQ :server-time"}, {true, ""}};
    for (const Case &c : cases) {
        sts_seen.clear();
        sts_upgrade = c.upgrade;
        conn_.caps.reset();
        play({{":srv CAP * LS * :sts=port=6697,duration=300", ""},
              {":srv CAP * LS :server-time", c.after_list}},
             c.upgrade ? "upgrade" : "keep");
        EXPECT_EQ(sts_seen, std::vector<std::string>{"port=6697,duration=300"});
        cap_stop_timer(&conn_);
    }
    sts_seen.clear();
    conn_.caps.reset();
    play({{":srv CAP * LS :server-time", "CAP REQ :server-time"}}, "no sts");
    EXPECT_TRUE(sts_seen.empty());
    cap_set_sts_handler(nullptr);
}

TEST_F(CapNegotiation, TheStsOfferIsKeptForThePolicy)
{
    play({{":srv CAP * LS * :sts=port=6697,duration=300", ""}, {":srv CAP * LS :batch", "CAP END"}},
         "sts");
    EXPECT_EQ(cap_sts_value(&conn_), "port=6697,duration=300");
    conn_.caps.reset();
    EXPECT_EQ(cap_sts_value(&conn_), "");
}
