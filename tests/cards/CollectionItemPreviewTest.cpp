/*
 * Checks the small preview of an item at two levels. The first tests call static functions that
 * derive the title, subtitle, glyph, swatch colour and picture source from an item's type and
 * data. The later ones build the widget itself, which decodes its picture in the background,
 * shares the result through a cache and breaks the title into lines for its current width. Because
 * that cache outlives a single widget, it has to be cleared before a test that expects to see the
 * decoding happen.
 */
#include "cards/CollectionItemPreview.h"
#include "cards/CollectionItemPreviewContent.h"

#include "support/TestStore.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Content = CollectionItemPreviewContent;
using Source = Content::ThumbnailSource;

// Makes real encoded picture bytes in memory, twice as wide as high by default. The buffer writes
// straight into the returned array.
QByteArray png(const QColor &color, const QSize &size = QSize(400, 200)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Keeps a missing text apart from an empty one. The store helper takes a plain string, so for a
// missing text the item is made with an empty one, which is then removed.
ItemPtr item(const QString &type, const std::optional<QString> &text,
             const std::optional<QString> &source = {}) {
    ItemPtr made = makeTextItem(text.value_or(QString()), testTime(1), type);
    if (!text)
        made->setTextContent(std::nullopt);
    made->setSourceApp(source);
    return made;
}

TEST(CollectionItemPreviewContentTest, TitlesAndSubtitlesByType) {
    const QString long300 = QString(300, QLatin1Char('a'));
    // Several rows test fallbacks: a folder path ending in a slash still yields "Projects", a
    // blank text gives way to the type's name, an empty source adds no suffix, and the unknown
    // type "sticker" is treated as text with its content ignored. The types "Code" and "IMAGE"
    // show that letter case does not matter.
    const struct {
        const char *type;
        std::optional<QString> text;
        std::optional<QString> source;
        QString title;
        QString subtitle;
        QString glyph;
    } cases[] = {
        {"file", QStringLiteral("/home/sam/Documents/Quarterly report.pdf"), QStringLiteral("Files"),
         QStringLiteral("Quarterly report.pdf"), QStringLiteral("File \u00B7 Files"), QStringLiteral("File")},
        {"file", QStringLiteral("/home/sam/Projects/"), std::nullopt, QStringLiteral("Projects"),
         QStringLiteral("File"), QStringLiteral("File")},
        {"file", std::nullopt, std::nullopt, QStringLiteral("File"), QStringLiteral("File"),
         QStringLiteral("File")},
        {"text", QStringLiteral("  \n\t "), QString(), QStringLiteral("Text"), QStringLiteral("Text"),
         QStringLiteral("TextSquare")},
        {"text", QStringLiteral("\n\nafter blank lines"), std::nullopt,
         QStringLiteral("\n\nafter blank lines"), QStringLiteral("Text"), QStringLiteral("TextSquare")},
        {"text", long300, std::nullopt, long300.left(240), QStringLiteral("Text"),
         QStringLiteral("TextSquare")},
        {"Code", QStringLiteral("int main()"), QStringLiteral("Terminal"), QStringLiteral("int main()"),
         QStringLiteral("Code \u00B7 Terminal"), QStringLiteral("SourceCodeSquare")},
        {"IMAGE", std::nullopt, QStringLiteral("Screenshot"), QStringLiteral("Image"),
         QStringLiteral("Image \u00B7 Screenshot"), QStringLiteral("Image")},
        {"link", QStringLiteral("https://example.org"), std::nullopt, QStringLiteral("https://example.org"),
         QStringLiteral("Link"), QStringLiteral("Link")},
        {"color", QStringLiteral("#ff0000"), std::nullopt, QStringLiteral("#ff0000"), QStringLiteral("Color"),
         QStringLiteral("Colors")},
        {"sticker", QStringLiteral("odd"), std::nullopt, QStringLiteral("Text"), QStringLiteral("Text"),
         QStringLiteral("TextSquare")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        ItemPtr it = item(QString::fromLatin1(c.type), c.text, c.source);
        EXPECT_EQ(Content::title(*it), c.title);
        EXPECT_EQ(Content::subtitle(*it), c.subtitle);
        EXPECT_EQ(Content::typeInfo(it->contentType()).glyph, c.glyph);
    }
    // Characters as people count them: 240 accented letters, each a letter and a combining mark.
    const QString accented = QString(QStringLiteral("e\u0301")).repeated(250);
    EXPECT_EQ(Content::title(*item(QStringLiteral("text"), accented)), accented.left(480));
}

TEST(CollectionItemPreviewContentTest, ChoosesTheSwatchAndThePicture) {
    EXPECT_EQ(Content::swatchColor(*item(QStringLiteral("color"), QStringLiteral("#FF0000"))),
              QColor(Qt::red));
    // Text that cannot be read as a colour still gives a swatch, in black, whereas a colour item
    // without text gives none.
    EXPECT_EQ(Content::swatchColor(*item(QStringLiteral("color"), QStringLiteral("nonsense"))),
              QColor(Qt::black));
    EXPECT_EQ(Content::swatchColor(*item(QStringLiteral("color"), std::nullopt)), std::nullopt);
    EXPECT_EQ(Content::swatchColor(*item(QStringLiteral("text"), QStringLiteral("#FF0000"))), std::nullopt);

    ItemPtr image = item(QStringLiteral("Image"), std::nullopt);
    EXPECT_EQ(Content::thumbnailSource(*image), Source::none);
    image->setImageData(png(Qt::blue));
    EXPECT_EQ(Content::thumbnailSource(*image), Source::image);
    // The item now has both pictures, and the preview wins over the full image.
    image->setPreviewImageData(png(Qt::green));
    EXPECT_EQ(Content::thumbnailSource(*image), Source::preview);

    ItemPtr link = item(QStringLiteral("link"), QStringLiteral("https://example.org"));
    EXPECT_EQ(Content::thumbnailSource(*link), Source::none);
    link->setPreviewImageData(png(Qt::green));
    EXPECT_EQ(Content::thumbnailSource(*link), Source::preview);
    // For a link the social preview comes first, ahead of the ordinary preview set just before.
    link->setSocialPreviewImageData(png(Qt::blue));
    EXPECT_EQ(Content::thumbnailSource(*link), Source::socialPreview);
}

TEST(CollectionItemPreviewTest, DecodesThePictureOnceOffTheMainThreadAndSmall) {
    // Keeps pictures decoded by earlier tests in the same process from making the first check
    // below fail.
    CollectionItemPreview::clearCache();
    ItemPtr image = item(QStringLiteral("image"), std::nullopt);
    image->setImageData(png(Qt::blue, QSize(1600, 800)));
    CollectionItemPreview first(image);
    // Still empty right after construction, which shows that the constructor does not wait for the
    // decoding.
    EXPECT_TRUE(first.thumbnail().isNull());
    // Runs the event loop while waiting, so the finished picture can be delivered to the widget,
    // and gives up after five seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first.thumbnail().isNull(); }, 5000));
    // The 1600 x 800 source is scaled down with its 2:1 shape kept, so a width of 168 gives a
    // height of 84.
    EXPECT_EQ(first.thumbnail().size(), QSize(168, 84));
    // Another preview of the same item finds it at once.
    CollectionItemPreview second(image);
    // Checked without any waiting in between, so the picture must come from the cache and not from
    // a second decoding.
    EXPECT_EQ(second.thumbnail().size(), QSize(168, 84));

    // Bytes that are no picture keep the glyph.
    ItemPtr broken = item(QStringLiteral("image"), std::nullopt);
    broken->setImageData(QByteArray("not an image"));
    CollectionItemPreview third(broken);
    // Leaves time for a decoding attempt to end; checking at once would pass even if a picture
    // arrived later.
    QTest::qWait(100);
    EXPECT_TRUE(third.thumbnail().isNull());
}

TEST(CollectionItemPreviewTest, ATitleTakesAtMostTwoLinesCutAtTheTail) {
    // 80 repeats make 400 characters, far more than two lines can hold at the width set below.
    CollectionItemPreview preview(
        item(QStringLiteral("text"), QString(QStringLiteral("word ")).repeated(80)));
    // The line breaks depend on the width, so the size has to be set before the lines are read.
    preview.resize(305, 64);
    const QStringList lines = preview.titleLines();
    ASSERT_EQ(lines.size(), 2);
    // The last line ends in the single ellipsis character, not in three dots.
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026)));
    CollectionItemPreview shortOne(item(QStringLiteral("text"), QStringLiteral("one line")));
    shortOne.resize(305, 64);
    // A title that fits stays on one line and gets no ellipsis.
    EXPECT_EQ(shortOne.titleLines(), QStringList{QStringLiteral("one line")});
}

} // namespace
