/*
 * Packs byte strings into search text blocks and checks two promises: the bytes come back exactly
 * as given, and mayHold answers true for the pieces really present. One test packs compressible,
 * random and tiny inputs at both efforts; the other grows an uncompressed block by appending and
 * then shows that a compressed one refuses to grow. Both read a block back through bytesOf.
 */
#include "model/ItemSearchTextBlock.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

QByteArray bytesOf(const ItemSearchTextBlock &block) {
    QByteArray buffer;
    const char *text = block.text(buffer);
    // The bytes are copied while buffer is still alive, since the pointer may lead into it, and
    // with an explicit length, since random bytes can include zeros.
    return text ? QByteArray(text, block.rawSize()) : QByteArray("<unreadable>");
}

// Prose compresses, random bytes do not, a few bytes are not worth trying: each comes back as it
// went in, and every piece of it is one the block may hold.
TEST(ItemSearchTextBlockTest, GivesBackItsBytesAndMayHoldEachOfTheirPieces) {
    QRandomGenerator random(3);
    QByteArray prose;
    while (prose.size() < 60000)
        prose += "the meeting about invoice " + QByteArray::number(random.bounded(1000)) + " moved\xff";
    QByteArray noise(20000, Qt::Uninitialized);
    for (char &byte : noise)
        byte = char(random.bounded(256));
    struct Case {
        const char *name;
        QByteArray raw;
        bool compressed;
    };
    const Case cases[] = {{"prose", prose, true}, {"noise", noise, false}, {"short", "ab\xff", false}};
    for (const Case &c : cases) {
        for (auto effort : {ItemSearchTextBlock::Effort::fast, ItemSearchTextBlock::Effort::compact}) {
            SCOPED_TRACE(c.name);
            const ItemSearchTextBlock block = ItemSearchTextBlock::pack(c.raw, effort);
            EXPECT_EQ(block.isCompressed(), c.compressed);
            EXPECT_EQ(block.rawSize(), c.raw.size());
            EXPECT_EQ(bytesOf(block), c.raw);
            for (int i = 0; i < 200; ++i) {
                const qsizetype start = random.bounded(int(c.raw.size()));
                // Pieces are 1 to 8 bytes long and mid() cuts them at the end: in the three-byte
                // case a start of 2 yields just the last byte.
                const QByteArray piece = c.raw.mid(start, 1 + random.bounded(8));
                EXPECT_TRUE(block.mayHold(piece)) << piece.toHex().constData();
            }
        }
    }
    const ItemSearchTextBlock block = ItemSearchTextBlock::pack(prose, ItemSearchTextBlock::Effort::compact);
    // None of the bytes #, z, q and s occurs in the prose, so each probe has at least one absent
    // byte, even "meetings", whose first seven letters are all there.
    for (const char *absent : {"#", "zq", "meetings"})
        EXPECT_FALSE(block.mayHold(absent)) << absent;
}

// Small runs appended one after another: the bytes and the pair across each join are held.
TEST(ItemSearchTextBlockTest, AppendedRunsAreHeldWholeAcrossTheirJoins) {
    ItemSearchTextBlock block = ItemSearchTextBlock::pack("first\xff", ItemSearchTextBlock::Effort::fast);
    ASSERT_TRUE(block.append("second\xff"));
    ASSERT_TRUE(block.append("x"));
    EXPECT_EQ(bytesOf(block), QByteArray("first\xffsecond\xffx"));
    for (const char *piece : {"st\xff"
                              "s",
                              "second", "\xffx", "x"})
        EXPECT_TRUE(block.mayHold(piece)) << piece;
    EXPECT_FALSE(block.mayHold("q"));

    QByteArray prose;
    while (prose.size() < 4000)
        prose += "one more line of prose ";
    ItemSearchTextBlock packed = ItemSearchTextBlock::pack(prose, ItemSearchTextBlock::Effort::fast);
    ASSERT_TRUE(packed.isCompressed());
    // A compressed block turns the append down and keeps its bytes, so the result has to be looked
    // at.
    EXPECT_FALSE(packed.append("more"));
    EXPECT_EQ(bytesOf(packed), prose);
}

} // namespace
