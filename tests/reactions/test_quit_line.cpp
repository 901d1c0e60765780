#include "app/session.h"
#include "irc/connection.h"
#include "paired_connection.h"

#include <gtest/gtest.h>

namespace
{

class QuitLine : public PairedConnection
{
};

} // namespace

// The quit message is the user's own text: a pasted second line stays inside the QUIT.
TEST_F(QuitLine, TypedTextsCannotSmuggleACommand)
{
    conn_.user_quit = 1;
    disconnect_with_quit(&conn_, "bye\r\nPRIVMSG NickServ :DROP");
    EXPECT_EQ(sent(), "QUIT :bye  PRIVMSG NickServ :DROP\r\n");
}
