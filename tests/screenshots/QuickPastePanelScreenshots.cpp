// Renders the Fast Paste panel in the light and the dark scheme to PNG files under
// build/ui-demo/ (fastpaste-*.png): rows of every kind of item, a search without results, the
// failure banner and the undo header.

#include "fastpaste/QuickPasteHUDRow.h"
#include "fastpaste/QuickPasteHUDState.h"
#include "fastpaste/QuickPasteHUDView.h"
#include "model/Item.h"
#include "support/ShellEnvironment.h"
#include "support/UiDemo.h"
#include "ui/HUDItemThumbnail.h"
#include "ui/ThemeEnvironment.h"

#include <QBuffer>
#include <QLinearGradient>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A small landscape: sky, sun and hills, as a copied screenshot might look.
QByteArray landscape() {
    // The image starts with undefined pixels; the sky is painted over its whole area first, so
    // none of them remain.
    QImage image(480, 300, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 300);
    sky.setColorAt(0, QColor(0x6a, 0xc7, 0xf5));
    sky.setColorAt(1, QColor(0xfb, 0xd5, 0xc0));
    painter.fillRect(image.rect(), sky);
    painter.setBrush(QColor(0xff, 0xcc, 0x01));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(330, 110), 45, 45);
    painter.setBrush(QColor(0x34, 0x9a, 0x59));
    // Both hills are ellipses centred below the lower edge at 300, so only their tops are seen:
    // this one rises to y = 200, the next to y = 240.
    painter.drawEllipse(QPointF(120, 330), 260, 130);
    painter.setBrush(QColor(0x2a, 0x7d, 0x48));
    painter.drawEllipse(QPointF(420, 360), 240, 120);
    // Painting has to be finished before the image is encoded.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class QuickPastePanelScreenshots : public ::testing::TestWithParam<ColorScheme> {
protected:
    // Fills the store with eight items at times 1 to 8, saves them, and only then builds the view
    // over the same context. The tests rely on that number of rows. A fatal failure in here keeps
    // the test body from running.
    void SetUp() override {
        add(QStringLiteral("text"),
            QStringLiteral("Meeting notes: move the release to Thursday\nand tell the team"),
            QStringLiteral("Notes"));
        add(QStringLiteral("link"), QStringLiteral("https://example.org/kestrova/releases"),
            QStringLiteral("Firefox"));
        add(QStringLiteral("color"), QStringLiteral("#ff8800"), QStringLiteral("GIMP"));
        // Built directly because add() makes text items only; it draws from the same counter, so
        // the times stay in one sequence.
        ItemPtr image = Item::create({.id = QUuid::createUuid(),
                                      .contentType = QStringLiteral("image"),
                                      .imageData = landscape(),
                                      .sourceApp = QStringLiteral("Screenshot"),
                                      .timestamp = testTime(++m_time)});
        env.store.context().insert(image);
        add(QStringLiteral("code"), QStringLiteral("for item in history:\n    print(item.title)"),
            QStringLiteral("Terminal"));
        add(QStringLiteral("file"), QStringLiteral("/home/sam/Documents/Quarterly report.pdf"),
            QStringLiteral("Files"));
        // Has no source application, and its text is too wide for one row.
        add(QStringLiteral("text"),
            QStringLiteral(
                "A very long line of copied text that goes on and on, far wider than the panel can "
                "show, so that it ends in an ellipsis at the tail"),
            std::nullopt);
        // Covers the row of an item with neither text nor source.
        add(QStringLiteral("color"), std::nullopt, std::nullopt);
        // save() yields a value that tests true on failure, hence the negated assertion.
        ASSERT_FALSE(env.store.context().save());

        // The rows show their source applications' icons, as the application's panel does.
        QuickPasteHUDView::Services services;
        services.sourceIcons = &env.services.app().sourceIcons();
        view = std::make_unique<QuickPasteHUDView>(QuickPasteHUDView::Actions(), services, state,
                                                   env.deletionUndo, env.store.context(), env.defaults);
        // The scheme is set before the view is first shown, so it never appears in the desktop's
        // own scheme.
        ThemeEnvironment::setForcedColorScheme(view.get(), GetParam());
        view->show();
        view->refresh();
    }

    // makeTextItem() needs a string, so a missing text goes in as an empty one and is then reset.
    // The item ends up with no text at all, which is not the same as an empty text.
    void add(const QString &type, const std::optional<QString> &text, const std::optional<QString> &source) {
        ItemPtr item = makeTextItem(text.value_or(QString()), testTime(++m_time), type);
        if (!text)
            item->setTextContent(std::nullopt);
        item->setSourceApp(source);
        env.store.context().insert(item);
    }

    // Runs pending events first, so that changes a test has just made to the state reach the
    // picture.
    void save(const QString &name) {
        QTest::qWait(0);
        const bool dark = GetParam() == ColorScheme::dark;
        const QColor desktop = dark ? QColor(0x2b, 0x2d, 0x33) : QColor(0xc9, 0xcf, 0xd8);
        // The image is 48 larger than the view in both directions and the view is drawn at (24,
        // 24), which leaves a border of 24 in the desktop colour on every side. Drawing without
        // the window background flag keeps the view from filling its own backdrop over that
        // colour.
        const QImage image = UiDemo::render(*view, view->size() + QSize(48, 48), desktop, QPoint(24, 24),
                                            QWidget::DrawChildren);
        UiDemo::save(image, name, GetParam());
    }

    ShellEnvironment env;
    QuickPasteHUDState state;
    // Declared after the environment and the state it refers to, so it is destroyed before them.
    std::unique_ptr<QuickPasteHUDView> view;
    // Incremented before use, so the first item gets time 1.
    qint64 m_time = 0;
};

TEST_P(QuickPastePanelScreenshots, RowsOfEveryKind) {
    ASSERT_EQ(view->rowTexts().size(), 8);
    // The image row's picture, once decoded.
    HUDItemThumbnail *thumbnail = nullptr;
    // Finds the image row by its visible thumbnail instead of by a fixed index, so the test does
    // not depend on the order of the rows. SetUp() inserts a single image item.
    for (int i = 0; i < 8; ++i) {
        if (!view->row(i)->thumbnail()->isHidden())
            thumbnail = view->row(i)->thumbnail();
    }
    ASSERT_NE(thumbnail, nullptr);
    // The picture is decoded in the background; without the wait the row could be saved while
    // still empty.
    ASSERT_TRUE(QTest::qWaitFor([&] { return thumbnail->showsImage(); }, 5000));
    // The pointer rests on the second row.
    state.setSelectionUsesHoverFeedback(false);
    // Counted from zero, so 1 is the second row.
    state.setSelectedIndex(1);
    save(QStringLiteral("fastpaste-rows"));
}

TEST_P(QuickPastePanelScreenshots, SearchWithoutResults) {
    // None of the eight items contains this phrase.
    state.setSearchText(QStringLiteral("zebra crossing"));
    EXPECT_EQ(view->emptyText(), QStringLiteral("No results found."));
    save(QStringLiteral("fastpaste-no-results"));
}

TEST_P(QuickPastePanelScreenshots, BannerOverTheRowsAndUndoHeader) {
    // Times 100 and 101 are well clear of the 1 to 8 used by SetUp().
    ItemPtr gone = env.addText(QStringLiteral("an old password"), 100);
    ItemPtr other = env.addText(QStringLiteral("another"), 101);
    // Goes through the same undo object that the view was built with, which is how the header
    // learns of the deletion. The eight items from SetUp() remain as rows under the banner.
    ASSERT_TRUE(env.deletionUndo.deleteItems({gone, other}, env.store.context()));
    QTest::qWait(0);
    state.setOperationMessage(QStringLiteral("Couldn't return to the destination app. The item is on your "
                                             "clipboard; you can paste it with Ctrl+V."));
    save(QStringLiteral("fastpaste-banner"));
}

// The third argument names each test after its scheme instead of by its index.
INSTANTIATE_TEST_SUITE_P(Schemes, QuickPastePanelScreenshots,
                         ::testing::Values(ColorScheme::light, ColorScheme::dark),
                         [](const auto &info) { return colorSchemeName(info.param).toStdString(); });

} // namespace
