// Which words of a line to services or of a raw line are passwords.
#include "irc/secrets.h"

#include <gtest/gtest.h>

TEST(Secrets, MaskedLines)
{
    // Only the secret is replaced, with a fixed eight asterisks, from that word to the end of the
    // line, so in the SASET row the name goes too. A leading colon is masked with the word. A line
    // with nothing where the secret would be, or one sent to a channel, stays as it was.
    const struct Case {
        const char *line;
        const char *shown;
    } cases[] = {
        {"PASS hunter2", "PASS ********"},
        {"pass :hunter2", "pass ********"},
        {"PASS", "PASS"},
        {"AUTHENTICATE +", "AUTHENTICATE ********"},
        {"OPER alice hunter2", "OPER alice ********"},
        {"OPER alice", "OPER alice"},
        {"CS IDENTIFY #garden hunter2", "CS IDENTIFY #garden ********"},
        {"CS REGISTER #garden", "CS REGISTER #garden"},
        {"NS SASET PASSWORD alice hunter2", "NS SASET PASSWORD ********"},
        {"NS SET PASS hunter2", "NS SET PASS ********"},
        {"NS DROP alice hunter2", "NS DROP alice ********"},
        {"NS IDENTIFY", "NS IDENTIFY"},
        {"NOTICE X :LOGIN alice hunter2", "NOTICE X :LOGIN alice ********"},
        {"PRIVMSG Q@CServe.quakenet.org :AUTH alice hunter2",
         "PRIVMSG Q@CServe.quakenet.org :AUTH alice ********"},
        {"PRIVMSG #NickServ :IDENTIFY hunter2", "PRIVMSG #NickServ :IDENTIFY hunter2"},
        {"PRIVMSG NickServ", "PRIVMSG NickServ"},
        {"", ""},
        {"   ", "   "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // Empty and blank lines come back unchanged.
        EXPECT_EQ(irc_mask_line(c.line), c.shown);
    }
}
