/*
 * Writes image records through the export writer into memory, then checks the bytes and reads them
 * back in the same order. The reader gets its input only after the writer has finished and the
 * buffer has been closed and reopened for reading. Both loops walk one list, so a lost or
 * reordered record shows as a mismatch.
 */
#include "transfer/ExportFileWriter.h"
#include "transfer/ExportFileReader.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

TEST(ExportFileWriterTest, ImagesAreStandardBase64WithEscapedSlashesAndReadBackWhole) {
    QRandomGenerator random(7);
    QList<QByteArray> images;
    // Lengths 0 to 7 cover the three base64 endings: 3 bytes need no padding, 2 need one "=" and 1
    // needs two.
    for (int length = 0; length <= 7; ++length)
        images << QByteArray(length, '\xff');     // every sextet 63: the slash
    QByteArray large(300'001, Qt::Uninitialized); // several pieces, and padding at the end
    for (char &byte : large)
        byte = char(random.bounded(256));
    images << large;

    QByteArray file;
    QBuffer device(&file);
    device.open(QIODevice::WriteOnly);
    ExportFileWriter writer(device);
    ASSERT_TRUE(writer.begin());
    for (const QByteArray &image : std::as_const(images)) {
        ExportedClipboardItem record;
        record.id = QUuid::createUuid();
        record.contentType = QStringLiteral("image");
        record.timestamp = QDateTime(QDate(2025, 1, 31), QTime(9, 5), Qt::UTC);
        // A thumbnail's bytes come back as they are; an item's image only when it is a picture.
        record.previewImageData = image;
        ASSERT_TRUE(writer.write(record));
    }
    ASSERT_TRUE(writer.finish());
    device.close();

    for (const QByteArray &image : std::as_const(images)) {
        SCOPED_TRACE(image.size());
        // A one-byte image, "/w==" in base64, must stand in the file as "\/w==", and an empty one
        // as an empty string.
        const QByteArray expected =
            "\"previewImageDataBase64\" : \"" + image.toBase64().replace("/", "\\/") + "\"";
        EXPECT_TRUE(file.contains(expected));
    }
    device.open(QIODevice::ReadOnly);
    ExportFileReader reader(device);
    for (const QByteArray &image : std::as_const(images)) {
        const auto record = reader.next();
        ASSERT_TRUE(record) << reader.error().value_or(QString()).toStdString();
        EXPECT_EQ(record->previewImageData, image);
    }
}

} // namespace
