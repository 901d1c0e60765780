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

// Fixture for the login tests: it reuses conn_, ref_, front_end_ and sent() from SocketPairLines.
// Tests feed server lines through process_line and compare what sent() returns. Judging by how the
// tests use it, sent() returns what the client wrote since the previous call.
class CapNegotiation : public SocketPairLines
{
  protected:
    void SetUp() override
    {
        SocketPairLines::SetUp();
        // Each test starts with the connection not yet registered, which is the state where
        // capability negotiation runs and a "CAP END" is expected.
        conn_.registered = 0;
    }
    void TearDown() override
    {
        // The negotiation timer is stopped before the base teardown, so a timeout left over from a
        // test cannot outlive the fixture.
        cap_stop_timer(&conn_);
        SocketPairLines::TearDown();
    }
    // Begins a login and plays the server's lines, each with what the client must answer
    // ("" for nothing; several lines joined by "|").
    void play(const std::vector<std::pair<const char *, const char *>> &steps,
              const std::string &name)
    {
        // A failed ASSERT here returns only from play, not from the calling test. The test then
        // goes on and fails on its own checks.
        ASSERT_EQ(cap_begin(&conn_), "CAP LS 302");
        for (const auto &step : steps) {
            // After each server line, the client's whole output is compared. An expectation of ""
            // becomes an empty wire string, so the check also proves the client stayed silent.
            process_line(step.first, &conn_, ref_);
            EXPECT_EQ(sent(), wire(step.second)) << name << ": after " << step.first;
        }
    }
    // Splits on '|' and ends each piece with CRLF. For example, "AUTHENTICATE *|CAP END" becomes
    // "AUTHENTICATE *\r\nCAP END\r\n". An empty input skips the loop and gives "". A trailing bar
    // adds no empty line, but "A||B" yields an empty "\r\n" between the two.
    static std::string wire(const std::string &lines)
    {
        std::string out;
        size_t start = 0;
        while (start < lines.size()) {
            size_t bar = lines.find('|', start);
            if (bar == std::string::npos)
                bar = lines.size();
            out += lines.substr(start, bar - start) + "\r\n";
            start = bar + 1;
        }
        return out;
    }
};

} // namespace

// The requested list is the intersection of the offer with the names the client knows, in the
// client's own order. In the long case, "sasl" is offered first but requested sixth. Unknown
// names, "sts" and names in the wrong case are never requested. Extra spaces around a name still
// yield that name.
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
    // A value is everything after the first '=', so the sts value keeps its own '=' and ','. A
    // name without '=' maps to "".
    const auto values = parse_cap_list("sasl=PLAIN,EXTERNAL sts=port=6697,duration=9 away-notify");
    EXPECT_EQ(values.at("sasl"), "PLAIN,EXTERNAL");
    EXPECT_EQ(values.at("sts"), "port=6697,duration=9");
    EXPECT_EQ(values.at("away-notify"), "");
}

TEST(Capabilities, SaslPayloadIsCutInto400ByteChunks)
{
    // The PLAIN payload is three NUL-separated fields, the name twice and then the password:
    // 2+1+2+1+6 = 12 bytes. The explicit length keeps the embedded NULs in the std::string.
    EXPECT_EQ(sasl_plain_payload("me", "secret"), std::string("me\0me\0secret", 12));
    EXPECT_EQ(sasl_payload_lines(sasl_plain_payload("me", "secret")),
              std::vector<std::string>{"AUTHENTICATE bWUAbWUAc2VjcmV0"});
    // Each 400-character base64 chunk carries 300 bytes. Worked cases: 297 bytes give 396
    // characters, one line. 299 and 300 bytes give exactly 400, so a closing "+" follows. 301
    // bytes give 404, two lines with no "+". 600 bytes give two full chunks plus "+". 1000 bytes
    // give 1336 characters, which is 3 full chunks and 136 left over, four lines. An empty payload
    // is sent as a lone "+".
    struct Case {
        size_t payload_bytes;
        size_t lines;     // lines sent
        bool plus_at_end; // a closing "+" after a full last chunk
    } cases[] = {
        {0, 1, true},   {1, 1, false},   {297, 1, false}, {299, 2, true},
        {300, 2, true}, {301, 2, false}, {600, 3, true},  {1000, 4, false},
    };
    for (const Case &c : cases) {
        // Bytes i*7 wrap modulo 256. Since 7 and 256 share no factor, longer payloads cover every
        // byte value, including NUL and high bytes.
        std::string payload(c.payload_bytes, '\0');
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<char>(i * 7);
        const std::vector<std::string> lines = sasl_payload_lines(payload);
        ASSERT_EQ(lines.size(), c.lines) << c.payload_bytes;
        EXPECT_EQ(lines.back() == "AUTHENTICATE +", c.plus_at_end) << c.payload_bytes;
        std::string joined;
        for (const std::string &line : lines) {
            // rfind with position 0 is a prefix test. 13 is the length of "AUTHENTICATE ".
            ASSERT_EQ(line.rfind("AUTHENTICATE ", 0), 0u);
            const std::string chunk = line.substr(13);
            EXPECT_LE(chunk.size(), 400u);
            // The "+" terminator carries no data and is left out of the rebuilt base64.
            if (chunk != "+")
                joined += chunk;
        }
        // Every line before the last must carry exactly 400 characters, so the server can tell a
        // continuation from the end.
        for (size_t i = 0; i + 1 < lines.size(); ++i)
            EXPECT_EQ(lines[i].size(), 13u + 400u) << "only the last chunk is short";
        // Decoding the joined chunks and comparing them with the payload proves the split neither
        // drops nor reorders bytes.
        gsize len = 0;
        guchar *decoded = g_base64_decode(joined.c_str(), &len);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(decoded), len), payload);
        g_free(decoded);
    }
}

// Logins that end without a SASL login. "Refused request": after a NAK, a stray AUTHENTICATE draws
// nothing. "A server without CAP": a 421 for CAP ends the negotiation silently, and a later ACK is
// ignored. "Sasl offered without a password": sasl is still requested and enabled, but no
// AUTHENTICATE follows. An ACK of unrequested names enables none of them, and one after the end is
// ignored. The same goes for a 421 about another command.
TEST_F(CapNegotiation, Timelines)
{
    using Steps = std::vector<std::pair<const char *, const char *>>;
    // The expected enabled lists are alphabetical, matching how conn_.caps->enabled iterates. The
    // REQ lines follow the client's preference order instead.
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
         {}},
        {"an acknowledgement of what was never requested",
         "",
         {{":srv CAP * LS :server-time", "CAP REQ :server-time"},
          {":srv CAP * ACK :server-time sasl away-notify", "CAP END"},
          {":srv CAP me ACK :multi-prefix", ""}},
         {"server-time"}},
        {"answers in the middle of a listing do not end it",
         "",
         {{":srv CAP * LS * :server-time", ""},
          {":srv CAP * ACK :server-time", ""},
          {":srv CAP * NAK :foo", ""},
          {":srv CAP * DEL :bar", ""},
          {":srv CAP * LS :away-notify", "CAP REQ :server-time away-notify"},
          {":srv CAP * ACK :server-time away-notify", "CAP END"}},
         {"away-notify", "server-time"}},
        {"lines without a prefix",
         "",
         {{"CAP * LS * :multi-prefix", ""},
          {"CAP * LS :server-time", "CAP REQ :multi-prefix server-time"},
          {"CAP * ACK :multi-prefix server-time", "CAP END"}},
         {"multi-prefix", "server-time"}},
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
    // conn_ is shared by all cases, so caps is reset to empty and identified is cleared each time.
    // Each case then starts a fresh negotiation from cap_begin.
    for (Case &c : cases) {
        front_end_.login.password = c.password;
        conn_.caps.reset();
        conn_.identified = 0;
        play(c.steps, c.name);
        // caps must exist after every timeline, even when the server never answered CAP, because
        // the checks below read it.
        ASSERT_TRUE(conn_.caps) << c.name;
        EXPECT_EQ(std::vector<std::string>(conn_.caps->enabled.begin(), conn_.caps->enabled.end()),
                  c.enabled)
            << c.name;
        // ended must be set in every case, including those that never sent "CAP END" because the
        // server skipped CAP or registered first.
        EXPECT_TRUE(conn_.caps->ended) << c.name;
        EXPECT_FALSE(sasl_logged_in(&conn_)) << c.name;
        EXPECT_EQ(conn_.identified, 0) << c.name;
        // The timer is stopped between cases, since the next case replaces caps.
        cap_stop_timer(&conn_);
    }
}

// Order of a PLAIN login: the sasl ACK draws "AUTHENTICATE PLAIN", the server's "+" draws the
// payload, 900 alone sends nothing, and only 903 lets "CAP END" go out. The late "+" and 904 after
// success must neither resend anything nor undo the login.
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
    // A successful SASL login sets identified to 1.
    EXPECT_EQ(conn_.identified, 1);
    // The note of a refusal is only for a refused login.
    sasl_post_failure_note(&conn_, ref_);
    // After a success, sasl_post_failure_note posts no SaslRefused event.
    EXPECT_TRUE(front_end_.of_kind(EventKind::SaslRefused).empty());
}

TEST_F(CapNegotiation, SaslExternalWithAClientCertificate)
{
    front_end_.login.password = "secret";
    // With a client certificate set, EXTERNAL is chosen even though a password is also set. Its
    // empty response goes out as "+".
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
    // Every listed failure numeric behaves the same on the wire. The first failure ends
    // negotiation with one "CAP END". A repeated failure, a late "+", a new sasl offer and the
    // welcome send nothing, so SASL is not retried.
    for (const char *numeric : {"902", "904", "905", "906", "908"}) {
        conn_.caps.reset();
        conn_.identified = 0;
        // Events are cleared each round, so notes from an earlier numeric are not counted.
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
        // Asked twice on purpose: the note must be posted at most once.
        sasl_post_failure_note(&conn_, ref_);
        sasl_post_failure_note(&conn_, ref_);
        const auto notes = front_end_.of_kind(EventKind::SaslRefused);
        // Only 904 yields a SaslRefused note, and its text is the numeric's trailing parameter.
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
    // A 001 while SASL waits for the server's "+" ends the exchange. No "CAP END" follows since
    // registration is already done, and the late "+" starts nothing.
    play({{":srv CAP * LS :sasl", "CAP REQ :sasl"},
          {":srv CAP * ACK :sasl", "AUTHENTICATE PLAIN"},
          {":srv 001 me :Welcome", ""},
          {"AUTHENTICATE +", ""}},
         "welcome");
    EXPECT_FALSE(sasl_logged_in(&conn_));
    // Ending on the welcome also clears the timer.
    EXPECT_EQ(conn_.caps->timer, 0u);
}

namespace
{

// Runs the default main loop until the client has sent something, for at most ten
// seconds; what it sent.
std::string wait_for_output(const std::function<std::string()> &read)
{
    std::string out;
    // The deadline uses the monotonic clock, so a change to wall time cannot stretch or cut the
    // wait. If nothing arrives in ten seconds, "" is returned.
    const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (out.empty() && g_get_monotonic_time() < deadline) {
        // A non-blocking iteration of the default context dispatches a due negotiation timeout.
        // The 10 ms sleep keeps the loop from spinning between polls.
        g_main_context_iteration(nullptr, FALSE);
        out = read();
        g_usleep(10000);
    }
    return out;
}

} // namespace

TEST_F(CapNegotiation, SilenceEndsTheNegotiation)
{
    // A short negotiation timeout keeps each case within the ten-second wait. The default is put
    // back at the end so later tests see it.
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
        // Whatever the client answered to the lines is read and dropped, so the wait below sees
        // only what the timeout sends.
        sent();
        // In every stage, silence ends with "CAP END". Only silence during AUTHENTICATE also marks
        // SASL as failed.
        EXPECT_EQ(wait_for_output([this] { return sent(); }), wire(c.expected)) << c.name;
        // A fired timeout leaves no timer behind.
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
// Shared state for the STS tests: every value handed to the handler, and the answer the handler
// gives.
std::vector<std::string> sts_seen;
bool sts_upgrade = false;
// The return value is the client's answer to the policy. When it is true, the tests expect no "CAP
// REQ" once the list is complete.
bool record_sts(Connection *, IrcRef *, const std::string &value)
{
    sts_seen.push_back(value);
    return sts_upgrade;
}
} // namespace

TEST_F(CapNegotiation, TheStsHandlerSeesTheOfferOnceTheListIsWhole)
{
    // The handler is installed globally and removed at the end of the test, so it cannot leak into
    // other tests.
    cap_set_sts_handler(record_sts);
    struct Case {
        bool upgrade;
        const char *after_list; // what the client sends once the list is whole
    } cases[] = {{false, "CAP REQ :server-time"}, {true, ""}};
    for (const Case &c : cases) {
        sts_seen.clear();
        sts_upgrade = c.upgrade;
        conn_.caps.reset();
        // The sts offer arrives in the continued part of the list. The handler must be called once
        // for the whole listing, with the value as offered.
        play({{":srv CAP * LS * :sts=port=6697,duration=300", ""},
              {":srv CAP * LS :server-time", c.after_list}},
             c.upgrade ? "upgrade" : "keep");
        EXPECT_EQ(sts_seen, std::vector<std::string>{"port=6697,duration=300"});
        cap_stop_timer(&conn_);
    }
    sts_seen.clear();
    conn_.caps.reset();
    // A listing without sts must never reach the handler.
    play({{":srv CAP * LS :server-time", "CAP REQ :server-time"}}, "no sts");
    EXPECT_TRUE(sts_seen.empty());
    cap_set_sts_handler(nullptr);
}

TEST_F(CapNegotiation, TheStsOfferIsKeptForThePolicy)
{
    // sts and batch are both offered, but neither is requested, so the client sends "CAP END". The
    // sts value is kept even though no handler is set.
    play({{":srv CAP * LS * :sts=port=6697,duration=300", ""}, {":srv CAP * LS :batch", "CAP END"}},
         "sts");
    EXPECT_EQ(cap_sts_value(&conn_), "port=6697,duration=300");
    conn_.caps.reset();
    // Once caps is reset, there is no stored offer and the value is "".
    EXPECT_EQ(cap_sts_value(&conn_), "");
}

// Rules shown by the cases. Automatic choice prefers EXTERNAL when a certificate exists, then
// SCRAM-SHA-256, then PLAIN when a password exists, using only mechanisms offered. Offered names
// match regardless of case. With no list, the choice is EXTERNAL with a certificate, else PLAIN
// with a password. A fixed choice is used only if offered, or if there is no list, and the account
// has what it needs. "" means no mechanism.
TEST(Capabilities, TheSaslMechanismFitsTheServerAndTheAccount)
{
    struct Case {
        const char *wanted;
        const char *offered; // the value of the server's "sasl" offer
        bool cert, password;
        const char *chosen;
    } cases[] = {
        // Automatic, with the server's list.
        {"", "PLAIN,EXTERNAL,SCRAM-SHA-256", true, true, "EXTERNAL"},
        {"", "PLAIN,EXTERNAL,SCRAM-SHA-256", false, true, "SCRAM-SHA-256"},
        {"", "PLAIN,EXTERNAL", false, true, "PLAIN"},
        {"", "plain", false, true, "PLAIN"},
        {"", "EXTERNAL", false, true, ""},
        {"", "EXTERNAL", true, false, "EXTERNAL"},
        {"", "SCRAM-SHA-256", false, true, "SCRAM-SHA-256"},
        {"", "SCRAM-SHA-256", true, false, ""},
        {"", "GSSAPI,SCRAM-SHA-1", false, true, ""},
        // Automatic, without a list.
        {"", "", false, true, "PLAIN"},
        {"", "", true, true, "EXTERNAL"},
        {"", "", false, false, ""},
        // A fixed choice.
        {"PLAIN", "PLAIN,SCRAM-SHA-256", false, true, "PLAIN"},
        {"SCRAM-SHA-256", "", false, true, "SCRAM-SHA-256"},
        {"SCRAM-SHA-256", "PLAIN", false, true, ""},
        {"EXTERNAL", "PLAIN,EXTERNAL", false, true, ""},
        {"EXTERNAL", "PLAIN,EXTERNAL", true, true, "EXTERNAL"},
        {"PLAIN", "PLAIN", false, false, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sasl_choose_mechanism(c.wanted, c.offered, c.cert, c.password), c.chosen)
            << "wanted '" << c.wanted << "', offered '" << c.offered << "', cert " << c.cert
            << ", password " << c.password;
}

namespace
{

std::string b64(const std::string &text)
{
    // The glib buffer is copied into the std::string before it is freed.
    gchar *encoded = g_base64_encode(reinterpret_cast<const guchar *>(text.data()), text.size());
    std::string out = encoded;
    g_free(encoded);
    return out;
}

// RFC 7677's example exchange: user "user", password "pencil".
std::string rfc7677_nonce()
{
    // A fixed client nonce replaces the random one, so the client's messages can be compared with
    // the RFC example exchange.
    return "rOprNGfwEbeRWgbNEkqO";
}
// The server nonce starts with the client's nonce and extends it. The message then gives a salt
// and an iteration count of 4096.
const char RFC7677_SERVER_FIRST[] = "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
                                    "s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096";
// The client's final message is the channel-binding field, the combined nonce and the proof, in
// that order.
const char RFC7677_CLIENT_FINAL[] = "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
                                    "p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=";
// The server's final message carries the server signature the client must verify.
const char RFC7677_SERVER_FINAL[] = "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=";

class ScramLogin : public CapNegotiation
{
  protected:
    void SetUp() override
    {
        CapNegotiation::SetUp();
        // The nonce source and the "user"/"pencil" credentials match the RFC example. TearDown
        // removes the nonce source before the base teardown.
        sasl_set_nonce_source(rfc7677_nonce);
        front_end_.login.nick = "user";
        front_end_.login.password = "pencil";
    }
    void TearDown() override
    {
        sasl_set_nonce_source(nullptr);
        CapNegotiation::TearDown();
    }
    // The exchange up to the client's final message.
    std::vector<std::pair<std::string, std::string>> opening() const
    {
        // No certificate, a password, and SCRAM-SHA-256 offered, so SCRAM is picked over PLAIN.
        // "n,," in the client's first message says no channel binding and no authorization
        // identity.
        return {{":srv CAP * LS :sasl=PLAIN,SCRAM-SHA-256", "CAP REQ :sasl"},
                {":srv CAP * ACK :sasl", "AUTHENTICATE SCRAM-SHA-256"},
                {"AUTHENTICATE +", "AUTHENTICATE " + b64("n,,n=user,r=rOprNGfwEbeRWgbNEkqO")},
                {"AUTHENTICATE " + b64(RFC7677_SERVER_FIRST),
                 "AUTHENTICATE " + b64(RFC7677_CLIENT_FINAL)}};
    }
    // The const char pointers point into the strings of steps, which the caller keeps alive for
    // the whole play call.
    void run(const std::vector<std::pair<std::string, std::string>> &steps, const std::string &name)
    {
        std::vector<std::pair<const char *, const char *>> raw;
        for (const auto &step : steps)
            raw.emplace_back(step.first.c_str(), step.second.c_str());
        play(raw, name);
    }
};

} // namespace

TEST_F(ScramLogin, TheRfc7677ExchangeLogsIn)
{
    auto steps = opening();
    // After a matching server signature, the client answers "+", and 903 then lets "CAP END" out.
    steps.push_back({"AUTHENTICATE " + b64(RFC7677_SERVER_FINAL), "AUTHENTICATE +"});
    steps.push_back({":srv 903 user :SASL authentication successful", "CAP END"});
    run(steps, "rfc 7677");
    EXPECT_TRUE(sasl_logged_in(&conn_));
    EXPECT_EQ(conn_.identified, 1);
}

// Each case follows the shared opening. A signature that does not match, or an e= error, makes the
// client abort with "AUTHENTICATE *" and end negotiation; a 903 after that abort still logs
// nothing in. A 903 with no server final message at all ends negotiation without a login.
TEST_F(ScramLogin, AServerThatCannotProveItselfIsRefused)
{
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, std::string>> steps;
    } cases[] = {
        {"a wrong server signature",
         {{"AUTHENTICATE " + b64("v=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="),
           "AUTHENTICATE *|CAP END"},
          {":srv 903 user :SASL authentication successful", ""}}},
        {"an error instead of a signature",
         {{"AUTHENTICATE " + b64("e=invalid-proof"), "AUTHENTICATE *|CAP END"}}},
        {"success without the signature", {{":srv 903 user :You are logged in", "CAP END"}}},
    };
    for (const Case &c : cases) {
        conn_.caps.reset();
        conn_.identified = 0;
        auto steps = opening();
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        run(steps, c.name);
        EXPECT_FALSE(sasl_logged_in(&conn_)) << c.name;
        EXPECT_EQ(conn_.identified, 0) << c.name;
        cap_stop_timer(&conn_);
    }
}

TEST_F(ScramLogin, AServerFirstMessageThatDoesNotFitAborts)
{
    const std::string ours = "rOprNGfwEbeRWgbNEkqO";
    // Each server first message here must be rejected: a nonce that does not start with ours, one
    // that adds nothing to ours, an empty salt, zero iterations, an excessive iteration count, a
    // mandatory extension, or an error. Each aborts with "AUTHENTICATE *" and then "CAP END".
    for (const std::string &server_first :
         {std::string("r=someoneElsesNonce123,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096"), // not ours
          "r=" + ours + ",s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096",          // adds nothing to it
          "r=" + ours + "xyz,s=,i=4096",                               // no salt
          "r=" + ours + "xyz,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=0",          // no iterations
          "r=" + ours + "xyz,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=999999999",  // far too many
          "m=ext,r=" + ours + "xyz,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096", // a mandatory extension
          std::string("e=unknown-user")}) {
        conn_.caps.reset();
        run({{":srv CAP * LS :sasl=SCRAM-SHA-256", "CAP REQ :sasl"},
             {":srv CAP * ACK :sasl", "AUTHENTICATE SCRAM-SHA-256"},
             {"AUTHENTICATE +", "AUTHENTICATE " + b64("n,,n=user,r=" + ours)},
             {"AUTHENTICATE " + b64(server_first), "AUTHENTICATE *|CAP END"}},
            server_first);
        EXPECT_FALSE(sasl_logged_in(&conn_)) << server_first;
        cap_stop_timer(&conn_);
    }
}

// The server's own messages may come in 400-byte chunks too.
TEST_F(ScramLogin, AChunkedServerMessageIsJoinedFirst)
{
    const std::string first = b64(RFC7677_SERVER_FIRST);
    // The extra 400-byte extension pushes the encoding past 400 characters, so the message has to
    // arrive as more than one chunk.
    const std::string padded = std::string(RFC7677_SERVER_FIRST) + ",x=" + std::string(400, 'p');
    const std::string encoded = b64(padded);
    ASSERT_GT(encoded.size(), 400u);
    auto steps = opening();
    // The opening's last step, the server's whole first message, is replaced by only its first 400
    // characters. The client must stay silent until the rest arrives.
    steps.pop_back();
    steps.push_back({"AUTHENTICATE " + encoded.substr(0, 400), ""});
    // The proof covers the server's whole message, extension and all: it differs from
    // RFC 7677's, so only its shape is known here.
    run(steps, "chunked");
    process_line("AUTHENTICATE " + encoded.substr(400), &conn_, ref_);
    const std::string answer = sent();
    ASSERT_EQ(answer.rfind("AUTHENTICATE ", 0), 0u) << answer;
    gsize len = 0;
    // The offsets drop the 13-character "AUTHENTICATE " and the trailing CRLF. This assumes the
    // answer is a single line.
    guchar *decoded = g_base64_decode(answer.substr(13, answer.size() - 15).c_str(), &len);
    const std::string final_message(reinterpret_cast<char *>(decoded), len);
    g_free(decoded);
    EXPECT_EQ(
        final_message.rfind("c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,p=", 0),
        0u)
        << final_message;
    // The proof covers the padded message, so the final message must differ from the RFC one while
    // keeping the same prefix.
    EXPECT_NE(final_message, RFC7677_CLIENT_FINAL);
}

// PLAIN credentials of every size reach the server whole, in 400-byte chunks.
TEST_F(CapNegotiation, PlainCredentialsOfAnySizeGoOutWhole)
{
    // The payload is 6 bytes plus the password. 399, 400 and 401 bytes encode to 540, 544 and 544
    // characters, which is two lines. 1000 bytes give 1344 characters: three full chunks and a
    // fourth of 144.
    for (size_t password_bytes : {0u, 399u, 400u, 401u, 1000u}) {
        conn_.caps.reset();
        front_end_.login.password = std::string(password_bytes, 'k');
        ASSERT_EQ(cap_begin(&conn_), "CAP LS 302");
        process_line(":srv CAP * LS :sasl", &conn_, ref_);
        process_line(":srv CAP * ACK :sasl", &conn_, ref_);
        const std::string start = sent();
        if (password_bytes == 0) {
            // With an empty password, sasl is still requested, but after the ACK the client ends
            // without AUTHENTICATE.
            EXPECT_EQ(start, "CAP REQ :sasl\r\nCAP END\r\n") << "nothing to log in with";
            cap_stop_timer(&conn_);
            continue;
        }
        EXPECT_EQ(start, "CAP REQ :sasl\r\nAUTHENTICATE PLAIN\r\n");
        process_line("AUTHENTICATE +", &conn_, ref_);
        const std::string out = sent();
        std::string joined;
        size_t lines = 0;
        bool last_full = false, plus = false;
        for (size_t at = 0; at < out.size();) {
            const size_t end = out.find("\r\n", at);
            ASSERT_NE(end, std::string::npos);
            const std::string line = out.substr(at, end - at);
            ASSERT_EQ(line.rfind("AUTHENTICATE ", 0), 0u);
            const std::string chunk = line.substr(13);
            plus = chunk == "+";
            if (!plus) {
                EXPECT_LE(chunk.size(), 400u);
                last_full = chunk.size() == 400;
                joined += chunk;
            }
            ++lines;
            at = end + 2;
        }
        // A "+" must end the output exactly when the last data chunk is full. A short chunk
        // already marks the end.
        EXPECT_EQ(plus, last_full) << password_bytes << ": a '+' only after a full chunk";
        // One line per 400 characters, plus one for a short last chunk or for the "+". For
        // example, 1344/400 = 3, plus 1, gives 4.
        EXPECT_EQ(lines, joined.size() / 400 + 1) << password_bytes;
        gsize len = 0;
        guchar *decoded = g_base64_decode(joined.c_str(), &len);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(decoded), len),
                  sasl_plain_payload("me", front_end_.login.password))
            << password_bytes;
        g_free(decoded);
        cap_stop_timer(&conn_);
    }
}

TEST_F(CapNegotiation, NoMechanismThatFitsEndsWithoutAuthenticate)
{
    struct Case {
        const char *offer;
        const char *client_cert;
        // These cases show that an offered mechanism the account cannot use gets no AUTHENTICATE.
        // EXTERNAL without a certificate and GSSAPI both end right after the ACK. sasl is still
        // requested in every case.
        const char *after_ack;
    } cases[] = {
        {"sasl=EXTERNAL", "", "CAP END"},
        {"sasl=GSSAPI", "", "CAP END"},
        {"sasl=SCRAM-SHA-256", "", "AUTHENTICATE SCRAM-SHA-256"},
        {"sasl=EXTERNAL", "/home/me/me.pem", "AUTHENTICATE EXTERNAL"},
    };
    front_end_.login.password = "secret";
    for (const Case &c : cases) {
        conn_.caps.reset();
        front_end_.login.client_cert = c.client_cert;
        // The temporary string lives until the end of the full expression, so its c_str pointer is
        // valid for the whole play call.
        play({{(std::string(":srv CAP * LS :") + c.offer).c_str(), "CAP REQ :sasl"},
              {":srv CAP * ACK :sasl", c.after_ack}},
             c.offer);
        cap_stop_timer(&conn_);
    }
}

// However long or often a server lists capabilities, what the client keeps is bounded.
TEST_F(CapNegotiation, OffersAreBounded)
{
    ASSERT_EQ(cap_begin(&conn_), "CAP LS 302");
    // server-time is offered before the flood, so it stays within the bound.
    process_line(":srv CAP * LS * :server-time", &conn_, ref_);
    // About 20 MB of listing.
    for (int line = 0; line < 50000; ++line) {
        std::string names;
        for (int i = 0; i < 20; ++i)
            names += " junk" + std::to_string(line * 20 + i) + "=" + std::string(10, 'v');
        process_line(":srv CAP * LS * :" + names.substr(1), &conn_, ref_);
    }
    // away-notify arrives after the bound is reached and is dropped, so only server-time is
    // requested.
    process_line(":srv CAP * LS :away-notify", &conn_, ref_);
    EXPECT_LE(conn_.caps->offered.size(), CAP_OFFERS_MAX);
    // The first offers stay; those past the bound are dropped.
    EXPECT_EQ(sent(), "CAP REQ :server-time\r\n");
    // Later CAP NEW lines with distinct names and 300-byte values must also stay within both the
    // count and the byte bound.
    for (int line = 0; line < 20000; ++line)
        process_line(":srv CAP me NEW :new" + std::to_string(line) + "=" + std::string(300, 'w'),
                     &conn_, ref_);
    size_t bytes = 0;
    for (const auto &offer : conn_.caps->offered)
        bytes += offer.first.size() + offer.second.size();
    EXPECT_LE(conn_.caps->offered.size(), CAP_OFFERS_MAX);
    EXPECT_LE(bytes, CAP_OFFER_BYTES_MAX);
    // No ACK was ever sent, so nothing is enabled. The new names are unknown, so none draws a
    // request.
    EXPECT_TRUE(conn_.caps->enabled.empty());
}

TEST_F(CapNegotiation, AStsOfferInCapNewIsHonoured)
{
    cap_set_sts_handler(record_sts);
    sts_seen.clear();
    sts_upgrade = false;
    // The sts offer arrives in CAP NEW after negotiation has ended.
    play({{":srv CAP * LS :server-time", "CAP REQ :server-time"},
          {":srv CAP * ACK :server-time", "CAP END"},
          {":srv CAP me NEW :sts=port=6697", ""}},
         "new sts");
    // An sts offer in CAP NEW reaches the handler with its value. With the handler answering
    // false, the client sends nothing.
    EXPECT_EQ(sts_seen, std::vector<std::string>{"port=6697"});
    cap_set_sts_handler(nullptr);
}
