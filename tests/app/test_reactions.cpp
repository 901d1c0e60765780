#include "events/reactions.h"
#include "qw_test.h"

#include <gtest/gtest.h>

// Start-up gives every kind of event the core can post a reaction, and only the
// connection's own life runs whatever state the connection is in.
TEST(Reactions, EveryKindHasItsReactionAndGate)
{
    TempProgramDir dir;
    start_app_in(dir);
    const EventKind ungated[] = {EventKind::ConnectFailed,       EventKind::SocketClosed,
                                 EventKind::FinalCleanup,        EventKind::LoginTimedOut,
                                 EventKind::CertificateQuestion, EventKind::StsPolicy};
    for (int k = 0; k < static_cast<int>(EventKind::Count); ++k) {
        const auto kind = static_cast<EventKind>(k);
        const ReactionRow *row = reaction_for(kind);
        ASSERT_NE(row, nullptr) << "kind " << k;
        EXPECT_EQ(row->kind, kind);
        bool always = false;
        for (EventKind u : ungated)
            always = always || u == kind;
        EXPECT_EQ(row->gate == ReactionGate::Always, always) << "kind " << k;
    }
}
