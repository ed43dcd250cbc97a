#include "platform/clipboard/IncrementalSends.h"

#include <QHash>

#include <gtest/gtest.h>

namespace {

using Clock = IncrementalSends::Clock;
using namespace std::chrono_literals;

// The display as the sends see it: what each requestor's property holds, and the holds taken
// (add) and released.
class FakeWire : public IncrementalSends::Wire {
public:
    void put(quint32 requestor, quint32 property, quint32, QByteArrayView piece) override {
        pieces[{requestor, property}].append(piece.toByteArray());
    }
    void release(quint32 requestor) override { ++released[requestor]; }

    // What the requestor's property was given, piece by piece.
    QList<QByteArray> of(quint32 requestor, quint32 property = 1) const {
        return pieces.value({requestor, property});
    }

    QHash<std::pair<quint32, quint32>, QList<QByteArray>> pieces;
    QHash<quint32, int> released;
};

class IncrementalSendsTest : public ::testing::Test {
protected:
    static IncrementalSends::Bytes answer(qsizetype size) {
        return std::make_shared<const QByteArray>(size, 'x');
    }

    // Adds a send of requestor `r` into property 1 for the answer, as the `sequence`th request.
    bool add(quint32 r, quint64 sequence, const IncrementalSends::Bytes &bytes) {
        return sends.add(r, 1, 31, bytes, sequence, now);
    }

    // The requestor takes everything, as an ordinary paste does: what it got in all.
    QByteArray takeAll(quint32 r) {
        for (int i = 0; i < 1000; ++i) {
            sends.deleted(r, 1, now);
            const QList<QByteArray> got = wire.of(r);
            if (!got.isEmpty() && got.last().isEmpty())
                break;
        }
        QByteArray whole;
        for (const QByteArray &piece : wire.of(r))
            whole += piece;
        return whole;
    }

    FakeWire wire;
    IncrementalSends sends{wire, {4, 2, 16, 10s}};
    Clock::time_point now = Clock::now();
};

TEST_F(IncrementalSendsTest, AnAnswerGoesPieceByPieceAndEndsWithAnEmptyOne) {
    const qsizetype size = IncrementalSends::pieceBytes * 2 + 10;
    ASSERT_TRUE(add(7, 1, answer(size)));
    EXPECT_EQ(takeAll(7).size(), size);
    const QList<QByteArray> pieces = wire.of(7);
    ASSERT_EQ(pieces.size(), 4);
    EXPECT_EQ(pieces[0].size(), IncrementalSends::pieceBytes);
    EXPECT_TRUE(pieces[3].isEmpty());
    EXPECT_EQ(wire.released.value(7), 1);
    EXPECT_EQ(sends.counts().started, 0);
}

// Careless requestors beyond the bound displace the oldest announcements not taken, in the order
// the requests came, never a requestor that takes its own; a displaced one that asks later is told
// the transfer has ended rather than left waiting.
TEST_F(IncrementalSendsTest, AnnouncementsBeyondTheBoundDisplaceTheOldestNotTaken) {
    const IncrementalSends::Bytes bytes = answer(IncrementalSends::pieceBytes * 3);
    ASSERT_TRUE(add(100, 1, bytes));
    ASSERT_TRUE(add(101, 2, bytes));
    ASSERT_TRUE(add(7, 3, bytes)); // the careful one, between careless ones
    sends.deleted(7, 1, now);      // it takes its announcement at once
    // A burst answered at once, each in the order its request came.
    for (quint32 r = 102; r < 110; ++r)
        ASSERT_TRUE(add(r, 4 + r, bytes));
    EXPECT_EQ(sends.counts().announced, 4);
    EXPECT_EQ(sends.counts().peakAnnounced, 4);
    EXPECT_EQ(takeAll(7).size(), bytes->size()) << "a requestor that reads was displaced";

    // The displaced ones, oldest first: 100, 101, 102…; a later one still has its send.
    sends.deleted(100, 1, now);
    EXPECT_EQ(wire.of(100), QList<QByteArray>{QByteArray()});
    sends.deleted(109, 1, now);
    EXPECT_EQ(wire.of(109).value(0).size(), IncrementalSends::pieceBytes);
}

// Sends under way are bounded: one more requestor asking for its first piece waits its turn and
// gets it once a send ends; it is never displaced meanwhile, and when every announcement waits its
// turn a new request gets no room.
TEST_F(IncrementalSendsTest, SendsUnderWayAreBoundedAndAWaitingRequestorGetsItsTurn) {
    const IncrementalSends::Bytes bytes = answer(IncrementalSends::pieceBytes * 2);
    for (quint32 r = 1; r <= 6; ++r) {
        ASSERT_TRUE(add(r, r, bytes));
        sends.deleted(r, 1, now); // each takes its announcement
    }
    EXPECT_EQ(sends.counts().started, 2);
    EXPECT_EQ(sends.counts().peakStarted, 2);
    EXPECT_TRUE(wire.of(3).isEmpty()) << "a third send began while two were under way";
    EXPECT_FALSE(add(7, 7, bytes)) << "room was made by displacing a requestor that reads";

    EXPECT_EQ(takeAll(1).size(), bytes->size());
    EXPECT_EQ(wire.of(3).value(0).size(), IncrementalSends::pieceBytes) << "the next in turn did not start";
    // The second requestor's window goes: the fourth's turn comes.
    sends.requestorGone(2);
    EXPECT_EQ(wire.of(4).value(0).size(), IncrementalSends::pieceBytes);
    for (const quint32 r : {3u, 4u, 5u, 6u})
        EXPECT_EQ(takeAll(r).size(), bytes->size()) << r;
}

// A requestor that stops taking pieces, or never takes its announcement, goes after a while; its
// slot goes to the next, and should it ask again it is told the transfer has ended.
TEST_F(IncrementalSendsTest, ARequestorThatStopsTakingIsEndedWhereItCanSeeIt) {
    const IncrementalSends::Bytes bytes = answer(IncrementalSends::pieceBytes * 4);
    ASSERT_TRUE(add(1, 1, bytes));
    sends.deleted(1, 1, now);      // takes one piece, then stops
    ASSERT_TRUE(add(2, 2, bytes)); // never takes its announcement
    now += 11s;
    sends.dropStale(now);
    EXPECT_EQ(sends.counts().started, 0);
    EXPECT_EQ(sends.counts().announced, 0);
    for (const quint32 r : {1u, 2u}) {
        SCOPED_TRACE(r);
        sends.deleted(r, 1, now);
        ASSERT_FALSE(wire.of(r).isEmpty());
        EXPECT_TRUE(wire.of(r).last().isEmpty()) << "not told the transfer ended";
        EXPECT_EQ(wire.released.value(r), 1);
    }
    EXPECT_FALSE(sends.nextCheck());
}

} // namespace
