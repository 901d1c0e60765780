// The SCRAM-SHA-256 client against RFC 7677's published exchange, and what it refuses.
#include "irc/scram.h"

#include <gtest/gtest.h>

namespace
{

// The server's first message, used for every exchange below: its r= value starts with the client's
// nonce, followed by the salt and the iteration count.
const char SERVER_FIRST[] = "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
                            "s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096";

} // namespace

TEST(Scram, Rfc7677Exchange)
{
    ScramClient client("user", "pencil", "rOprNGfwEbeRWgbNEkqO");
    // "n,," is the header for no channel binding and no authorization name, then the escaped user
    // and the client nonce.
    EXPECT_EQ(client.client_first(), "n,,n=user,r=rOprNGfwEbeRWgbNEkqO");
    EXPECT_FALSE(client.server_final_ok("v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4="))
        << "no signature is right before the proof went out";
    EXPECT_EQ(client.client_final(SERVER_FIRST).value_or("(none)"),
              "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
              "p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=");
    EXPECT_TRUE(client.server_final_ok("v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4="));
    // The whole server-final text must match for it to be accepted: one changed character, a
    // missing padding sign or an e= error all fail.
    EXPECT_FALSE(client.server_final_ok("v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95H4="));
    EXPECT_FALSE(client.server_final_ok("v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4"));
    EXPECT_FALSE(client.server_final_ok("e=other-error"));
    // A second client_final on the same object gives no answer, because the exchange has already
    // moved past that step.
    EXPECT_FALSE(client.client_final(SERVER_FIRST)) << "one proof per exchange";
}

TEST(Scram, TheWrongPasswordGivesAnotherProofAndSignature)
{
    ScramClient client("user", "pencil2", "rOprNGfwEbeRWgbNEkqO");
    const auto answer = client.client_final(SERVER_FIRST);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->find("p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ="), std::string::npos);
    EXPECT_FALSE(client.server_final_ok("v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4="));
}

TEST(Scram, UserNamesAreEscaped)
{
    // Each "=" in the user name becomes "=3D" and each "," becomes "=2C", since both characters
    // act as separators in these messages.
    EXPECT_EQ(ScramClient("a=b,c", "pw", "N0nce").client_first(), "n,,n=a=3Db=2Cc,r=N0nce");
}

// SASLprep's compatibility form: a password typed with a composed or a decomposed "é"
// (or a full-width letter) derives the same key.
TEST(Scram, EquivalentPasswordsGiveTheSameProof)
{
    const std::string composed = "caf\xc3\xa9", decomposed = "cafe\xcc\x81";
    ScramClient a("user", composed, "rOprNGfwEbeRWgbNEkqO");
    ScramClient b("user", decomposed, "rOprNGfwEbeRWgbNEkqO");
    EXPECT_EQ(a.client_final(SERVER_FIRST), b.client_final(SERVER_FIRST));
    ScramClient wide("user", "\xef\xbd\x90\x65\x6e\x63\x69\x6c",
                     "rOprNGfwEbeRWgbNEkqO"); // "ｐencil"
    // The expected text is the same as in the plain exchange above, so this password prepares to
    // the same key.
    EXPECT_EQ(wide.client_final(SERVER_FIRST).value_or(""),
              "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
              "p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=");
}

TEST(Scram, NoncesAreFreshAndPrintable)
{
    const std::string a = scram_new_nonce(), b = scram_new_nonce();
    EXPECT_NE(a, b);
    // Twenty-four characters with no comma, since a comma would break the attribute list the nonce
    // sits in.
    EXPECT_EQ(a.size(), 24u);
    EXPECT_EQ(a.find(','), std::string::npos);
}
