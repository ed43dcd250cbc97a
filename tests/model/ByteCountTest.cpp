/*
 * Checks how byte counts become text and how the size of a file is read from disk. A table of
 * counts and expected strings drives one parameterised test that compares the whole string, so
 * unit, rounding and plural are pinned together. A separate test writes a real file into a
 * temporary folder and asks for the size of that file and of paths that have none.
 */
#include "model/ByteCount.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct ByteCountCase {
    qint64 bytes;
    const char *text;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the struct. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const ByteCountCase &c, std::ostream *out) {
    *out << c.bytes;
}

class FormattedByteCountTest : public ::testing::TestWithParam<ByteCountCase> {};

TEST_P(FormattedByteCountTest, MatchesTheFileStyleFormatter) {
    EXPECT_EQ(formattedByteCount(GetParam().bytes).toStdString(), GetParam().text);
}

// Units step by 1000, with no decimals for KB, one for MB and two for GB, and trailing zeros
// dropped: 1'050'000 is 1.05 MB, rounds to 1.0 and reads "1 MB".
INSTANTIATE_TEST_SUITE_P(
    Table, FormattedByteCountTest,
    ::testing::Values(ByteCountCase{0, "Zero KB"}, ByteCountCase{1, "1 byte"}, ByteCountCase{2, "2 bytes"},
                      ByteCountCase{999, "999 bytes"}, ByteCountCase{1000, "1 KB"},
                      ByteCountCase{1499, "1 KB"},
                      // halves round to even, as the platform's number formatting does
                      ByteCountCase{1500, "2 KB"}, ByteCountCase{2500, "2 KB"},
                      ByteCountCase{177, "177 bytes"}, ByteCountCase{999'499, "999 KB"},
                      // rounding up into the next unit moves to that unit
                      ByteCountCase{999'500, "1 MB"}, ByteCountCase{1'000'000, "1 MB"},
                      ByteCountCase{1'500'000, "1.5 MB"}, ByteCountCase{1'050'000, "1 MB"},
                      ByteCountCase{1'150'000, "1.2 MB"}, ByteCountCase{123'456'789, "123.5 MB"},
                      ByteCountCase{999'960'000, "1 GB"}, ByteCountCase{1'234'567'890, "1.23 GB"},
                      ByteCountCase{2'000'000'000, "2 GB"}, ByteCountCase{1'500'000'000'000, "1.5 TB"},
                      ByteCountCase{-1, "-1 byte"}, ByteCountCase{-1500, "-2 KB"},
                      ByteCountCase{std::numeric_limits<qint64>::max(), "9.22 EB"}));

TEST(FileSizeOnDiskTest, AnswersTheSizeOfAFileAndNothingOtherwise) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("file.bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1234, 'x'));
    file.close();

    EXPECT_EQ(fileSizeOnDisk(path), std::optional<qint64>(1234));
    EXPECT_EQ(fileSizeOnDisk(folder.filePath(QStringLiteral("missing"))), std::nullopt);
    // A folder exists on disk but is not a file, so it has no size to answer.
    EXPECT_EQ(fileSizeOnDisk(folder.path()), std::nullopt);
    EXPECT_EQ(fileSizeOnDisk(QString()), std::nullopt);
}

} // namespace
