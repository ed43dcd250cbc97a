/*
 * Checks that a clipboard write can announce a type whose bytes come later through a shared
 * future, and that a reader sees the type before those bytes exist.
 */
#include "platform/clipboard/QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include <future>

namespace {

TEST(QtPasteboardPendingTest, APendingTypeIsOfferedAtOnceAndItsBytesAreTakenWhenAskedFor) {
    QtPasteboard pasteboard;
    std::promise<QByteArray> png;
    const qint64 before = pasteboard.changeCount();
    ASSERT_TRUE(pasteboard.writeWithPending(
        {{QStringLiteral("Kestrova.ignore.copy"), "ignore"}, {Pasteboard::tiffType, "tiff bytes"}},
        {{Pasteboard::pngType, png.get_future().share()}}));
    EXPECT_GT(pasteboard.changeCount(), before);
    const QMimeData *offered = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(offered, nullptr);
    // Offered in order, the pending type last, while its bytes are still being made.
    EXPECT_EQ(offered->formats(), (QStringList{QStringLiteral("Kestrova.ignore.copy"), Pasteboard::tiffType,
                                               Pasteboard::pngType}));
    EXPECT_TRUE(offered->hasFormat(Pasteboard::pngType));

    // The promise is fulfilled before data() asks for the PNG: both happen on this thread, so a
    // read that waited for the future first would have nobody left to complete it.
    png.set_value("png bytes");
    EXPECT_EQ(offered->data(Pasteboard::pngType), QByteArray("png bytes"));
    EXPECT_EQ(offered->data(Pasteboard::tiffType), QByteArray("tiff bytes"));
}

} // namespace
