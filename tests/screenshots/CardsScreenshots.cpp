// Renders a sheet of history cards in the light and the dark scheme to PNG files under
// build/ui-demo/ (cards-*.png): every preview type, a pinned card, a hovered one, and cards in
// edit mode, selected and not.

#include "cards/CardPreviewImage.h"
#include "cards/CardRelativeTime.h"
#include "cards/KestrovaCardView.h"
#include "cards/StablePreviewImage.h"
#include "platform/settings/UserDefaults.h"
#include "support/FakeClock.h"
#include "support/TestServices.h"
#include "support/TestStore.h"
#include "support/UiDemo.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"

#include <QApplication>
#include <QBuffer>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Encodes into memory: the buffer writes straight into bytes, so the result is complete once
// save() returns. The format is passed by name because there is no file extension to derive it
// from.
QByteArray encoded(const QImage &image, const char *format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A landscape as a copied screenshot might look: sky, sun and hills.
QByteArray landscape() {
    QImage image(960, 600, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 600);
    sky.setColorAt(0, QColor(0x6a, 0xc7, 0xf5));
    sky.setColorAt(1, QColor(0xfb, 0xd5, 0xc0));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xff, 0xcc, 0x01));
    painter.drawEllipse(QPointF(660, 220), 90, 90);
    painter.setBrush(QColor(0x34, 0x9a, 0x59));
    // The hills are ellipses whose centres lie below the picture, so just their tops show. This
    // one reaches up to y = 660 - 260 = 400 of 600, the next one to 720 - 240 = 480.
    painter.drawEllipse(QPointF(240, 660), 520, 260);
    painter.setBrush(QColor(0x2a, 0x7d, 0x48));
    painter.drawEllipse(QPointF(840, 720), 480, 240);
    // Painting has to end before the image is encoded, as the painter is still active on it until
    // then.
    painter.end();
    return encoded(image, "TIFF");
}

// A page's preview picture: a coloured banner with a title block.
QByteArray socialPreview() {
    QImage image(1200, 630, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 1200, 630);
    fill.setColorAt(0, QColor(0x3b, 0x2f, 0x8f));
    fill.setColorAt(1, QColor(0xd9, 0x4f, 0x8a));
    painter.fillRect(image.rect(), fill);
    // An alpha of 220 lets a little of the gradient shine through the title blocks.
    painter.setBrush(QColor(255, 255, 255, 220));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(90, 200, 620, 70), 20, 20);
    painter.drawRoundedRect(QRectF(90, 300, 420, 50), 20, 20);
    painter.end();
    return encoded(image, "PNG");
}

class CardsScreenshots : public ::testing::TestWithParam<ColorScheme> {
protected:
    // Builds an item that is not put into the store; the cards get it directly through bind(). The
    // age is subtracted from the current time, so 3600 * 3 gives an item from three hours ago. An
    // absent text or source stays std::nullopt rather than becoming an empty string.
    ItemPtr add(const QString &type, const std::optional<QString> &text, const std::optional<QString> &source,
                qint64 secondsAgo) {
        ItemPtr item = Item::create({.id = QUuid::createUuid(),
                                     .contentType = type,
                                     .textContent = text,
                                     .sourceApp = source,
                                     .timestamp = QDateTime::currentDateTimeUtc().addSecs(-secondsAgo)});
        return item;
    }

    // One card of the sheet with the state it is drawn in. The entries are filled by position, so
    // the order of these fields matters: {link, false, false, true} is a hovered card that is
    // neither in edit mode nor selected.
    struct Entry {
        ItemPtr item;
        bool editing = false;
        bool selected = false;
        bool hovered = false;
    };

    // The order of these members matters: settings needs the folder's path, and services is built
    // from settings, store and clock, so it comes last and is destroyed first.
    QTemporaryDir folder;
    UserDefaults settings{folder.filePath(QStringLiteral("settings.json"))};
    TestStore store;
    FakeClock clock;
    TestServices services{settings, store.context(), clock};
};

TEST_P(CardsScreenshots, SheetOfEveryKind) {
    QList<Entry> entries;
    // Kept in a variable because the code card is later bound with this note as its second item.
    // The blank lines and spaces at the start of the text exercise how a card begins its preview.
    const ItemPtr note =
        add(QStringLiteral("text"),
            QStringLiteral("\n\n  Meeting notes: move the release to Thursday.\n\nTell the team "
                           "and update the calendar invite so nobody shows up on Tuesday by "
                           "mistake. Bring the slides, the numbers from last quarter and the "
                           "list of open questions for the design review."),
            QStringLiteral("Notes"), 40);
    entries.append({note});
    entries.append(
        {add(QStringLiteral("code"),
             QStringLiteral("// Greets everyone\nfunc greet(_ name: String) -> Int {\n    let count = 42\n"
                            "    print(\"Hello, \\(name)!\")\n    return count\n}\n# trailing"),
             QStringLiteral("Terminal"), 200)});
    ItemPtr link = add(QStringLiteral("link"), QStringLiteral("https://example.org/kestrova/releases"),
                       QStringLiteral("Firefox"), 3600 * 3);
    // Set before the card is bound, as is the picture of the image item below. Both items stay in
    // variables because the wait for decoded pictures needs their keys.
    link->setSocialPreviewImageData(socialPreview());
    entries.append({link, false, false, true});
    entries.append(
        {add(QStringLiteral("link"), QStringLiteral("https://example.org/a/page/without/a/picture"),
             std::nullopt, 60 * 12)});

    ItemPtr image = add(QStringLiteral("image"), std::nullopt, QStringLiteral("Screenshot"), 86400 * 2);
    image->setImageData(landscape());
    image->setPinned(true);
    entries.append({image});
    // An image item without any image data, so the sheet also shows the card that has no picture
    // to draw.
    entries.append({add(QStringLiteral("image"), std::nullopt, std::nullopt, 86400 * 9)});
    entries.append(
        {add(QStringLiteral("file"), QStringLiteral("/home/sam/Documents/Quarterly report 2025.pdf"),
             QStringLiteral("Files"), 86400 * 40)});
    ItemPtr color = add(QStringLiteral("color"), QStringLiteral("#ff8800"), QStringLiteral("GIMP"), 5);
    entries.append({color});

    entries.append({add(QStringLiteral("color"), QStringLiteral("#f5e663"), std::nullopt, 30), true, false});
    entries.append(
        {add(QStringLiteral("text"), QStringLiteral("Selected while editing"), QStringLiteral("Notes"), 400),
         true, true});
    // A colour item without a text has no colour value to show.
    entries.append({add(QStringLiteral("color"), std::nullopt, std::nullopt, 86400 * 400)});
    // The type is in capitals here, unlike the lower-case "text" of the other text items.
    ItemPtr pinned = add(QStringLiteral("TEXT"), QStringLiteral("A pinned note in capitals as its type"),
                         QStringLiteral("Notes"), 7200);
    pinned->setPinned(true);
    entries.append({pinned});

    QWidget sheet;
    // Forced on the parent before the cards are created as its children, so that the whole sheet
    // is drawn in the scheme under test and not in that of the desktop.
    ThemeEnvironment::setForcedColorScheme(&sheet, GetParam());
    constexpr int columns = 4;
    constexpr int spacing = 16;
    constexpr int margin = 24;
    QList<KestrovaCardView *> cards;
    QSize cell;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // The sheet is the parent and deletes the cards; the list holds plain pointers for the
        // hover step.
        auto *card = new KestrovaCardView(KestrovaCardCallbacks(), services.app().cardServices(), &sheet);
        // Just the second card, the code one, gets the note as a further item; the others get
        // nullptr.
        card->bind(entries[i].item, i == 1 ? note : nullptr, entries[i].editing, entries[i].selected);
        cell = card->size();
        // Fills the grid row by row: with four columns, index 5 lands in column 5 % 4 = 1 and row
        // 5 / 4 = 1. The step is the card's own size plus the spacing, so the grid is even as long
        // as the cards share one size.
        card->move(margin + int(i % columns) * (cell.width() + spacing),
                   margin + int(i / columns) * (cell.height() + spacing));
        cards.append(card);
    }
    // Rounds up so that a last row that is not full still counts: the 12 entries give (12 + 3) / 4
    // = 3 rows, and a 13th would give 4.
    const int rows = int((entries.size() + columns - 1) / columns);
    // Uses the size of the last card for all cells. Four columns need 2 * 24 + 3 * 16 = 96 pixels
    // besides the cards' widths.
    sheet.resize(2 * margin + columns * cell.width() + (columns - 1) * spacing,
                 2 * margin + rows * cell.height() + (rows - 1) * spacing);
    sheet.setAutoFillBackground(true);
    QPalette palette = sheet.palette();
    palette.setColor(QPalette::Window, ThemePalette::windowBackground().resolved(GetParam()));
    sheet.setPalette(palette);
    sheet.show();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!entries[i].hovered)
            continue;
        const QPointF inside = cards[i]->cardRect().center();
        // Sent straight to the card, so hovering does not depend on where the real pointer is. The
        // assertion below stops the test if the point did not count as inside the card.
        QMouseEvent move(QEvent::MouseMove, inside, cards[i]->mapToGlobal(inside), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(cards[i], &move);
        ASSERT_TRUE(cards[i]->isHovered());
    }
    // The pictures, once decoded.
    services.app().cardImages().waitForDone();
    // The wait keeps handling events while it polls, up to five seconds, until neither the
    // thumbnail nor the link's preview is pending. Rendering earlier could catch a card without
    // its picture.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !services.app().cardImages().isPending(
                       StablePreviewImage::key(*image, StablePreviewImage::Source::thumbnailOrImage)) &&
                   !services.app().cardImages().isPending(
                       StablePreviewImage::key(*link, StablePreviewImage::Source::socialPreview));
        },
        5000));
    // The hover has eased in.
    QTest::qWait(KestrovaCardView::hoverMilliseconds + 60);
    UiDemo::save(UiDemo::render(sheet), QStringLiteral("cards"), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Schemes, CardsScreenshots, ::testing::Values(ColorScheme::light, ColorScheme::dark),
                         [](const ::testing::TestParamInfo<ColorScheme> &info) {
                             // Names each test after its scheme instead of an index, so a failure
                             // tells which look it concerns.
                             return colorSchemeName(info.param).toStdString();
                         });

} // namespace
