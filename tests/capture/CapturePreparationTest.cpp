/*
 * Runs a table of clipboard snapshots through CapturePreparation and compares what comes out with
 * the expected decision. For each row a snapshot is built and wrapped in a job;
 * checksTextAlongside is asked first whether the check may run beside classification, then prepare
 * yields the item, the reason for refusing it and the record to store. Rows with the same card
 * number but different surroundings show which condition changes the outcome.
 */
#include "capture/CapturePreparation.h"

#include "platform/clipboard/Pasteboard.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

namespace {

QByteArray pngBytes() {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A text long enough to be checked beside its classification.
QString largeText(const QString &middle) {
    // Two halves of the limit plus three spaces and the middle exceed the limit even when it is
    // odd and the division rounds down. The spaces keep the middle a separate word, and the last
    // one makes the text differ from its trimmed form, which the preview check relies on.
    const QString filler(CapturePreparation::alongsideCheckLength / 2, QLatin1Char('w'));
    return filler + QStringLiteral(" ") + middle + QStringLiteral(" ") + filler + QStringLiteral(" ");
}

// A large text goes through the same decisions whether its sensitive-content check runs beside
// classification or after it: the check still decides, and a copy that a reader takes as a file or
// an image, or whose kind may be switched off, is checked only once its kind is known.
TEST(CapturePreparationTest, ALargeTextIsDecidedAsAnyOther) {
    struct Case {
        const char *name;
        QString text;
        bool withImage;
        QSet<StorageContentType> disabledKinds;
        bool alongside;
        QString type;
        std::optional<QString> reason;
        bool record;
    };
    // A refused copy has no record, but a missing record need not come with a reason: with text
    // switched off the card number is never reported.
    const QList<Case> cases{
        {"plain",
         largeText(QStringLiteral("words")),
         false,
         {},
         true,
         QStringLiteral("Text"),
         std::nullopt,
         true},
        {"card number",
         largeText(QStringLiteral("4111 1111 1111 1111")),
         false,
         {},
         true,
         QStringLiteral("Text"),
         QStringLiteral("credit card number"),
         false},
        {"image offered too",
         largeText(QStringLiteral("4111 1111 1111 1111")),
         true,
         {},
         false,
         QStringLiteral("Image"),
         std::nullopt,
         true},
        {"text switched off",
         largeText(QStringLiteral("4111 1111 1111 1111")),
         false,
         {StorageContentType::text},
         false,
         QStringLiteral("Text"),
         std::nullopt,
         false},
        {"short",
         QStringLiteral("4111 1111 1111 1111 "),
         false,
         {},
         false,
         QStringLiteral("Text"),
         QStringLiteral("credit card number"),
         false},
    };
    for (const Case &c : cases) {
        auto snapshot = std::make_shared<ClipboardSnapshot>();
        snapshot->types << QStringLiteral("UTF8_STRING");
        snapshot->data.insert(QStringLiteral("UTF8_STRING"), c.text.toUtf8());
        snapshot->text = c.text;
        if (c.withImage) {
            snapshot->types << Pasteboard::pngType;
            snapshot->data.insert(Pasteboard::pngType, pngBytes());
        }
        CaptureJob job{1, snapshot, QStringLiteral("App"), {}};
        job.hints.disabledKinds = c.disabledKinds;
        EXPECT_EQ(CapturePreparation::checksTextAlongside(job), c.alongside) << c.name;

        const PreparedCapture prepared = CapturePreparation::prepare(job);
        // The lines below dereference the item, so a missing one ends the test here, leaving later
        // rows unchecked.
        ASSERT_TRUE(prepared.item.has_value()) << c.name;
        EXPECT_EQ(prepared.item->type, c.type) << c.name;
        EXPECT_EQ(prepared.sensitiveReason, c.reason) << c.name;
        EXPECT_EQ(prepared.record != nullptr, c.record) << c.name;
        // The record keeps the text with its trailing space, while the preview is trimmed.
        if (prepared.record && c.type == QLatin1String("Text")) {
            EXPECT_EQ(prepared.record->textContent(), c.text) << c.name;
            EXPECT_EQ(prepared.item->preview, c.text.trimmed()) << c.name;
        }
    }
}

} // namespace
