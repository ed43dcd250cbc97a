/*
 * Supplies the dashboard pictures with a fixed set of items and a way to wait for their images.
 * The history is built in memory with encoded pictures already attached, and nothing here puts it
 * into a store. A caller shows the items first and then calls the waiting function with the same
 * list, since that function watches decoding but does not start it. Callers also pick items by
 * index, so the order of the list matters to them.
 */
#include "DashboardDemoHistory.h"

#include "cards/CardPreviewImage.h"
#include "cards/StablePreviewImage.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Returns the encoded bytes rather than the image, because items hold their pictures as data that
// the cards decode later.
QByteArray encoded(const QImage &image, const char *format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A screenshot-like picture: a gradient sky over two hills.
QByteArray picture(const QColor &top, const QColor &bottom, const QColor &hill) {
    // The ellipses are centred below the lower edge: the first hill rises to y = 640 - 240 = 400
    // of 560, the second to 680 - 220 = 460.
    QImage image(900, 560, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 560);
    sky.setColorAt(0, top);
    sky.setColorAt(1, bottom);
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(hill);
    painter.drawEllipse(QPointF(220, 640), 480, 240);
    // A factor of 130 darkens the same colour, which sets the second hill off from the first.
    painter.setBrush(hill.darker(130));
    painter.drawEllipse(QPointF(760, 680), 420, 220);
    painter.end();
    return encoded(image, "PNG");
}

} // namespace

QList<ItemPtr> dashboardDemoHistory() {
    // Read once, so that the distances between the items are exact however long the encoding of
    // the pictures takes.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    int age = 0;
    auto add = [&](const QString &type, const std::optional<QString> &text, const QString &app) {
        // Each call makes the next item 317 seconds older, which keeps the list newest first
        // without equal times. The first item is 317 seconds old, the second 634, and the twelfth
        // 12 * 317 = 3804, a little over an hour.
        age += 317;
        return Item::create({.id = QUuid::createUuid(),
                             .contentType = type,
                             .textContent = text,
                             .sourceApp = app,
                             .timestamp = now.addSecs(-age)});
    };
    QList<ItemPtr> items;
    ItemPtr pinned = add(QStringLiteral("text"),
                         QStringLiteral("Wi-Fi for the studio: kestrel-guest / tall-grass-47"), "Notes");
    pinned->setPinned(true);
    items << pinned;
    items << add(QStringLiteral("text"),
                 QStringLiteral("Meeting notes: move the release to Thursday. Tell the team and update the "
                                "calendar invite so nobody shows up on Tuesday by mistake."),
                 "Notes");
    ItemPtr link =
        add(QStringLiteral("link"), QStringLiteral("https://example.org/kestrova/releases"), "Firefox");
    link->setSocialPreviewImageData(picture(QColor("#3b2f8f"), QColor("#d94f8a"), QColor("#f0b35a")));
    items << link;
    items << add(QStringLiteral("code"),
                 QStringLiteral("for (const Item &item : items) {\n    if (item.isPinned())\n        "
                                "pinned.append(item);\n}\nreturn pinned;"),
                 "Terminal");
    ItemPtr image = add(QStringLiteral("image"), std::nullopt, "Screenshot");
    image->setImageData(picture(QColor("#6ac7f5"), QColor("#fbd5c0"), QColor("#349a59")));
    items << image;
    items << add(QStringLiteral("file"), QStringLiteral("/home/sam/Documents/Quarterly report.pdf"), "Files");
    items << add(QStringLiteral("color"), QStringLiteral("#FF8800"), "GIMP");
    items << add(QStringLiteral("link"), QStringLiteral("https://example.org/docs/getting-started"),
                 "Firefox");
    ItemPtr second = add(QStringLiteral("image"), std::nullopt, "Screenshot");
    second->setImageData(picture(QColor("#1d3557"), QColor("#457b9d"), QColor("#a8dadc")));
    items << second;
    items << add(QStringLiteral("text"), QStringLiteral("Thanks, that works for me!"), "Chat");
    items << add(QStringLiteral("color"), QStringLiteral("#34C759"), "Inkscape");
    items << add(QStringLiteral("code"), QStringLiteral("git rebase -i HEAD~3"), "Terminal");
    // Callers rely on positions here: 1 is the meeting note, 3 the code, 4 the first image and 10
    // the second colour. An item inserted further up shifts them.
    return items;
}

// Uses ASSERT_TRUE, which needs a void function. On a timeout it records the failure and leaves
// this function alone, so the calling test goes on.
void waitForDashboardPictures(CardPreviewImage &images, const QList<ItemPtr> &items) {
    images.waitForDone();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const ItemPtr &item : items) {
                for (auto source : {StablePreviewImage::Source::thumbnailOrImage,
                                    StablePreviewImage::Source::socialPreview}) {
                    const QString key = StablePreviewImage::key(*item, source);
                    // An empty key means there is no picture of this kind to wait for, so it is
                    // skipped. One picture still pending is enough to keep waiting.
                    if (!key.isEmpty() && images.isPending(key))
                        return false;
                }
            }
            return true;
        },
        5000));
    // Handles events still queued after the last picture, so the cards can update before they are
    // rendered.
    QCoreApplication::processEvents();
}
