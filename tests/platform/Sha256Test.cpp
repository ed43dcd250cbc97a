/*
 * Checks Sha256 against two known digests and against Qt's SHA-256, hashing in one call and
 * piecewise.
 */
#include "platform/system/Sha256.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

// Stored digests were made with Qt's SHA-256: the same bytes must give the same digest.
TEST(Sha256Test, GivesTheStandardDigestWholeOrInPieces) {
    EXPECT_EQ(Sha256::hash("abc").toHex(),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256::hash(QByteArray()).toHex(),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    QByteArray bytes(1'000'003, Qt::Uninitialized);
    // The fixed seed gives the same bytes on every run, so a mismatch can be reproduced.
    QRandomGenerator random(3);
    for (char &byte : bytes)
        byte = char(random.bounded(256));
    const QByteArray expected = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    EXPECT_EQ(Sha256::hash(bytes), expected);
    Sha256 pieces;
    // 65,537 is 1024 blocks of 64 bytes plus one, so each full piece ends one byte further into a
    // block; the sixteenth takes the remaining 16,948 bytes.
    for (qsizetype begin = 0; begin < bytes.size(); begin += 65'537)
        pieces.addData(
            QByteArrayView(bytes).sliced(begin, std::min<qsizetype>(65'537, bytes.size() - begin)));
    EXPECT_EQ(pieces.result(), expected);
}

} // namespace
