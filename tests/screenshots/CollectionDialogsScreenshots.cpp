// Renders the collection dialogs in the light and the dark scheme to PNG files under
// build/ui-demo/ (collections-*.png): creating a collection, editing one whose new name clashes,
// and assigning items to collections.

#include "cards/CollectionCreationModal.h"
#include "cards/CollectionItemPreview.h"
#include "cards/CollectionNameField.h"
#include "cards/ManageCollectionsModal.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"

#include "support/TestStore.h"
#include "support/UiDemo.h"

#include <QBuffer>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A sunset over hills, as a copied picture might look.
QByteArray landscape() {
    QImage image(480, 300, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 300);
    sky.setColorAt(0, QColor(0x6a, 0xc7, 0xf5));
    sky.setColorAt(1, QColor(0xfb, 0xd5, 0xc0));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xff, 0xcc, 0x01));
    painter.drawEllipse(QPointF(330, 110), 45, 45);
    painter.setBrush(QColor(0x34, 0x9a, 0x59));
    painter.drawEllipse(QPointF(120, 330), 260, 130);
    // The painter has to let go of the image before it is encoded below.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class CollectionDialogsScreenshots : public ::testing::TestWithParam<ColorScheme> {
protected:
    // Inserts the collection into the store and also appends it to the list, so tests can pick
    // collections by the order in which they were added, counted from 0.
    CategoryDefinitionPtr addCollection(const QString &name, const QString &hex) {
        CategoryDefinitionPtr collection = CategoryDefinition::create(name, hex, false);
        store.context().insert(collection);
        collections << collection;
        return collection;
    }

    // The dialog over the dimmed dashboard, as it appears in the window.
    void save(CollectionDialogCard &card, const QString &name) {
        ThemeEnvironment::setForcedColorScheme(&card, GetParam());
        card.show();
        QTest::qWait(20);
        // The size hint is read after the card was shown and events were handled, when the layout
        // knows its contents. The zero wait then lets the resize take effect before the rendering.
        card.resize(card.sizeHint());
        QTest::qWait(0);
        const ColorScheme scheme = GetParam();
        QColor dimmed = ThemePalette::windowBackground().resolved(scheme);
        const QColor backdrop = ThemePalette::modalBackdrop().resolved(scheme);
        const qreal a = backdrop.alphaF();
        // Scaling each channel by 1 - a gives the same result as laying black with opacity a over
        // the window colour. With a = 0.4, a channel of 0.9 becomes 0.9 * 0.6 = 0.54.
        dimmed.setRgbF(dimmed.redF() * (1 - a), dimmed.greenF() * (1 - a), dimmed.blueF() * (1 - a));
        // The picture is 64 pixels larger than the card, which sits at (32, 32), so 32 pixels of
        // the dimmed colour remain on each side. DrawChildren leaves out the flag for the window
        // background, which would otherwise be drawn behind the card.
        const QImage image =
            UiDemo::render(card, card.size() + QSize(64, 64), dimmed, QPoint(32, 32), QWidget::DrawChildren);
        UiDemo::save(image, name, scheme);
    }

    // Commits the text as an input method would. The event goes directly to the line edit and is
    // handled before sendEvent() returns, so no keyboard focus and no waiting are needed.
    static void type(CollectionCreationModal &modal, const QString &text) {
        QInputMethodEvent input;
        input.setCommitString(text);
        QCoreApplication::sendEvent(modal.nameField()->lineEdit(), &input);
    }

    TestStore store;
    QList<CategoryDefinitionPtr> collections;
};

TEST_P(CollectionDialogsScreenshots, CreateACollection) {
    CollectionCreationModal modal({QStringLiteral("Work")}, QString(), QStringLiteral("#FF383C"), false, {});
    save(modal, QStringLiteral("collections-create"));
}

TEST_P(CollectionDialogsScreenshots, EditACollectionWhoseNameClashes) {
    CollectionCreationModal modal({QStringLiteral("Recipes")}, QStringLiteral("Cooking"),
                                  QStringLiteral("#34c759"), true, {});
    modal.show();
    // Selects "Cooking" so that the typed text replaces it; without the selection the new name
    // would be added to the old one. The result, "recipes", differs from the taken name "Recipes"
    // in case alone.
    modal.nameField()->lineEdit()->selectAll();
    type(modal, QStringLiteral("recipes"));
    save(modal, QStringLiteral("collections-edit-error"));
}

TEST_P(CollectionDialogsScreenshots, ManageTheCollectionsOfOneItem) {
    CategoryDefinitionPtr travel = addCollection(QStringLiteral("Travel"), QStringLiteral("#0088FF"));
    addCollection(QStringLiteral("Inspiration"), QStringLiteral("#CB30E0"));
    addCollection(QStringLiteral("Work"), QStringLiteral("#FF8D28"));
    ItemPtr picture = Item::create({.id = QUuid::createUuid(),
                                    .contentType = QStringLiteral("image"),
                                    .imageData = landscape(),
                                    .sourceApp = QStringLiteral("Screenshot"),
                                    .timestamp = testTime(1)});
    store.context().insert(picture);
    // The item belongs to one of the three collections, so the dialog has both an assigned row and
    // unassigned ones.
    picture->setCategories({travel});
    ManageCollectionsModal modal({picture}, collections, {});
    // The thumbnail is not there as soon as the dialog is built. Waiting for it keeps the picture
    // from showing an empty preview, and the test stops if it has not arrived after five seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !modal.preview()->thumbnail().isNull(); }, 5000));
    save(modal, QStringLiteral("collections-manage"));
}

TEST_P(CollectionDialogsScreenshots, ManageTheCollectionsOfSeveralItemsAfterAFailedSave) {
    const char *names[][2] = {{"Design references", "#CB30E0"},
                              {"Groceries", "#34C759"},
                              {"Quarterly planning and the very long name of a collection", "#0088FF"},
                              {"Recipes", "#FF8D28"},
                              {"Snippets", "#6155F5"},
                              {"Travel", "#FFCC01"},
                              {"Work", "#FF383C"}};
    for (const auto &[name, hex] : names)
        addCollection(QString::fromUtf8(name), QString::fromLatin1(hex));
    QList<ItemPtr> items;
    for (int i = 0; i < 3; ++i) {
        items << makeTextItem(QStringLiteral("item %1").arg(i), testTime(i + 1));
        store.context().insert(items.last());
    }
    // Groceries (1) is assigned to all three items, Recipes (3) to the first alone, and the
    // remaining collections to none. The dialog thus has to show full, partial and missing
    // assignment side by side.
    items[0]->setCategories({collections[1], collections[3]});
    items[1]->setCategories({collections[1]});
    items[2]->setCategories({collections[1]});
    ManageCollectionsModal modal(items, collections,
                                 {.onSave = [](const QHash<QUuid, bool> &) { return false; }});
    // Toggling Work (6) first gives save() a change to hand to the callback.
    modal.model().toggle(collections[6]->id());
    modal.model().save();
    save(modal, QStringLiteral("collections-manage-many"));
}

// Each dialog test runs once per scheme, and the scheme's name becomes part of the test's name.
INSTANTIATE_TEST_SUITE_P(Schemes, CollectionDialogsScreenshots,
                         ::testing::Values(ColorScheme::light, ColorScheme::dark),
                         [](const auto &info) { return colorSchemeName(info.param).toStdString(); });

} // namespace
