// Renders the sidebar with applications and collections, and the details pane for a text, an
// image with recognised text, a link with a preview picture and a colour, light and dark, into
// build/ui-demo/ (sidebar-*.png, details-*.png).

#include "capture/PasteboardWriter.h"
#include "capture/ToastWindowManager.h"
#include "cards/CardPreviewImage.h"
#include "platform/store/ModelContext.h"
#include "sidebar/AppIconCache.h"
#include "sidebar/DetailsNoteDrafts.h"
#include "sidebar/SidebarCollectionActions.h"
#include "sidebar/SidebarDetailsView.h"
#include "sidebar/SidebarMenuView.h"
#include "support/FakeClock.h"
#include "support/FakeNotificationCenter.h"
#include "support/FakePasteboard.h"
#include "support/TestImages.h"
#include "support/TestStore.h"
#include "support/UiDemo.h"
#include "ui/DragDropManager.h"
#include "ui/ThemeEnvironment.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QPainter>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

// What a site's preview picture looks like: a coloured banner with the article's title.
static QByteArray articlePicture() {
    // A new QImage holds undefined pixels. The gradient fill covers the whole rectangle before
    // anything else is drawn, so none of them reach the PNG.
    QImage picture(600, 315, QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 600, 315);
    fill.setColorAt(0, QColor(0xf2, 0x6b, 0x3a));
    fill.setColorAt(1, QColor(0x8e, 0x2d, 0xe2));
    painter.fillRect(picture.rect(), fill);
    painter.setPen(Qt::white);
    QFont title;
    title.setPixelSize(44);
    title.setBold(true);
    painter.setFont(title);
    painter.drawText(QRect(70, 60, 460, 160), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                     QStringLiteral("Keeping a clipboard history"));
    QFont host;
    host.setPixelSize(24);
    painter.setFont(host);
    painter.drawText(QRect(70, 230, 460, 40), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("example.com"));
    // Painting has to be finished before save() reads the image, so the painter is ended here and
    // not left to its destructor at the end of the function.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

// Builds a new store and a new set of services for each test and scheme. The order of the members
// matters: context comes from store, actions takes context and drag, and writer takes pasteboard,
// manager and clock. Members are constructed in the order they are declared and destroyed in
// reverse, so whatever is handed to another member has to stay above it.
class SidebarScreenshots : public ::testing::TestWithParam<ColorScheme> {
protected:
    TestStore store;
    ModelContext &context = store.context();
    FakeClock clock;
    // The function reports that no mouse button is held, so the real mouse state does not come in
    // through it.
    DragDropManager drag{clock, [] { return Qt::MouseButtons(); }};
    SidebarCollectionActions actions{context, drag};
    // The lookup finds nothing and the other function gives a null icon, so the pictures do not
    // pick up icons of applications installed on the machine through these two.
    AppIconCache icons{[](const QString &) { return std::nullopt; }, [] { return QIcon(); }, clock};
    FakeNotificationCenter notifications;
    ToastWindowManager manager{notifications, clock};
    FakePasteboard pasteboard;
    PasteboardWriter writer{pasteboard, manager, clock};
    DetailsNoteDrafts drafts;
    CardPreviewImage images;
    // Raised before each use: the first item gets testTime(1), the next testTime(2), so no two
    // items of a test share a time value.
    qint64 time = 0;

    // Inserts an item and returns the same pointer, so a test can still set categories, a note or
    // image data on it before it calls context.save(). An absent text differs from an empty one:
    // makeTextItem needs a string, so it first gets an empty one, which is then reset to nullopt.
    ItemPtr add(const QString &type, const std::optional<QString> &text, const QString &app) {
        ItemPtr item = makeTextItem(text.value_or(QString()), testTime(++time), type);
        if (!text)
            item->setTextContent(std::nullopt);
        item->setSourceApp(app);
        context.insert(item);
        return item;
    }

    void save(QWidget &widget, const QString &name) {
        // The scheme is forced before the widget is shown, so that its first painting already uses
        // it. The zero wait lets pending events, such as layout requests, run before the picture
        // is taken.
        ThemeEnvironment::setForcedColorScheme(&widget, GetParam());
        widget.show();
        QTest::qWait(0);
        UiDemo::save(UiDemo::render(widget), name, GetParam());
    }

    // Makes a details pane on the fixture's own services. The pane receives plain pointers to
    // them, so it must be gone before the fixture is.
    std::unique_ptr<SidebarDetailsView> pane(const ItemPtr &item) {
        SidebarDetailsView::Services services;
        services.context = &context;
        services.noteDrafts = &drafts;
        services.writer = &writer;
        services.icons = &icons;
        services.images = &images;
        // Recognition never calls back, so text recognised in a picture shows only if the test has
        // stored it on the item with setExtractedText. Cleanup is likewise a function that does
        // nothing.
        services.recognize = [](const QByteArray &, std::function<void(const OCRResult &)>) {};
        services.scheduleCleanup = [](ModelContext &) {};
        auto view = std::make_unique<SidebarDetailsView>(item, services, SidebarDetailsView::Callbacks{});
        view->resize(340, 860);
        return view;
    }
};

TEST_P(SidebarScreenshots, SidebarWithAppsAndCollections) {
    auto work = CategoryDefinition::create(QStringLiteral("Work"), QStringLiteral("#007AFF"), false);
    auto ideas = CategoryDefinition::create(QStringLiteral("Ideas for the long weekend trip"),
                                            QStringLiteral("#FF9500"), false);
    context.insert(work);
    context.insert(ideas);
    // With the loop below this makes 16 items: 13 from Text Editor, two from Firefox and one from
    // Terminal. Work holds two of them and Ideas one; the code item is in both collections.
    add(QStringLiteral("text"), QStringLiteral("Meeting notes"), QStringLiteral("Text Editor"))
        ->setCategories({work});
    add(QStringLiteral("link"), QStringLiteral("https://example.com"), QStringLiteral("Firefox"))
        ->setPinned(true);
    add(QStringLiteral("code"), QStringLiteral("int main() {}"), QStringLiteral("Terminal"))
        ->setCategories({work, ideas});
    add(QStringLiteral("color"), QStringLiteral("#34C759"), QStringLiteral("Firefox"));
    for (int i = 0; i < 12; ++i)
        add(QStringLiteral("text"), QStringLiteral("note %1").arg(i), QStringLiteral("Text Editor"));
    // What save() returns must test false for the test to go on, so the sidebar is not drawn after
    // a save that reported something.
    ASSERT_FALSE(context.save());
    SidebarMenuView sidebar(context, actions, icons, {});
    // The selection is a string key: here col_ followed by the name of the collection inserted
    // above.
    sidebar.setSelectedCategory(QStringLiteral("col_Work"));
    sidebar.resize(240, 860);
    save(sidebar, QStringLiteral("sidebar"));
}

TEST_P(SidebarScreenshots, DetailsOfEveryKind) {
    ItemPtr text = add(QStringLiteral("text"),
                       QStringLiteral("Remember to send the quarterly report to the team before Friday.\n\n"
                                      "Attach the charts and the summary."),
                       QStringLiteral("Text Editor"));
    text->setNote(QStringLiteral("From the planning call"));
    // The picture has no text content at all; the recognised words are kept apart from it, in the
    // extracted text.
    ItemPtr image = add(QStringLiteral("image"), std::nullopt, QStringLiteral("Screenshot"));
    image->setImageData(encodedTestImage(640, 400, QColor(0x6a, 0xc7, 0xf5), "PNG"));
    image->setExtractedText(QStringLiteral("Quarterly report\nRevenue up 12%"));
    ItemPtr link =
        add(QStringLiteral("link"), QStringLiteral("https://example.com/articles/clipboard-history"),
            QStringLiteral("Firefox"));
    link->setSocialPreviewImageData(articlePicture());
    ItemPtr color = add(QStringLiteral("color"), QStringLiteral("#34c759"), QStringLiteral("Color Picker"));
    ASSERT_FALSE(context.save());

    auto strip = std::make_unique<QWidget>();
    auto *layout = new QHBoxLayout(strip.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Plain pointers for the wait below. The widgets belong to the strip and stay valid as long as
    // it lives.
    std::vector<SidebarDetailsView *> panes;
    for (const ItemPtr &item : {text, image, link, color}) {
        // The unique_ptr gives up the pane here because addWidget makes it a child of the strip,
        // which then deletes it. Keeping both owners would delete it twice.
        panes.push_back(pane(item).release());
        layout->addWidget(panes.back());
    }
    // Pictures are decoded off the main thread: the render waits for them.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The wait ends once no pane has a picture pending. Events are processed meanwhile, so
            // results posted to this thread can arrive; after ten seconds the assertion fails and
            // no picture is saved.
            return std::none_of(panes.begin(), panes.end(),
                                [](const SidebarDetailsView *p) { return p->isPreviewPicturePending(); });
        },
        10000));
    // Four panes of 340 pixels need 1360. Margins and spacing were set to zero so that nothing is
    // taken from that width.
    strip->resize(4 * 340, 860);
    save(*strip, QStringLiteral("details"));
}

// Two tests with two schemes make four runs, and GetParam() in save() picks the scheme for both
// the widget and the saved picture.
INSTANTIATE_TEST_SUITE_P(Schemes, SidebarScreenshots,
                         ::testing::Values(ColorScheme::light, ColorScheme::dark));
