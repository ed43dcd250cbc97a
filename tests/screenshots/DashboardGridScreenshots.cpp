// Renders the dashboard's card grid in the light and the dark scheme to PNG files under the build
// folder (build/ui-demo/): a history of every card type with a pinned card, the same grid in edit
// mode with two cards selected, and the empty state of a collection.

#include "DashboardDemoHistory.h"
#include "cards/CardPreviewImage.h"
#include "cards/KestrovaCardView.h"
#include "cards/StablePreviewImage.h"
#include "dashboard/DashboardGridArea.h"
#include "dashboard/DashboardGridView.h"
#include "dashboard/EmptyStateView.h"
#include "support/UiDemo.h"
#include "ui/ThemeEnvironment.h"

#include <QBuffer>
#include <QLinearGradient>
#include <QPainter>
#include <QSet>
#include <QTest>

#include "platform/settings/UserDefaults.h"
#include "support/FakeClock.h"
#include "support/TestServices.h"
#include "support/TestStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class DashboardGridScreenshots : public ::testing::TestWithParam<ColorScheme> {
protected:
    QTemporaryDir folder;
    UserDefaults settings{folder.filePath(QStringLiteral("settings.json"))};
    TestStore store;
    FakeClock clock;
    TestServices services{settings, store.context(), clock};
};

TEST_P(DashboardGridScreenshots, GridEditModeAndEmptyCollection) {
    const QList<ItemPtr> items = dashboardDemoHistory();
    QSet<QUuid> selected{items[1]->id(), items[4]->id()};
    DashboardGridView::Sources sources;
    sources.items = [&](qsizetype first, qsizetype count) { return items.mid(first, count); };
    sources.previousTextItems = [&](const QList<ItemPtr> &) { return QHash<QUuid, ItemPtr>(); };
    bool editing = false;
    // Outside edit mode the item open in the details pane is the selected one: none here.
    sources.isSelected = [&](const Item &item) { return editing && selected.contains(item.id()); };

    DashboardGridArea area(sources, {}, services.app().cardServices(), [] {});
    ThemeEnvironment::setForcedColorScheme(&area, GetParam());
    area.resize(1000, 700);
    area.setListing(items.size());
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    waitForDashboardPictures(services.app().cardImages(), items);
    UiDemo::save(UiDemo::render(area), QStringLiteral("dashboard-grid"), GetParam());

    editing = true;
    area.grid()->setEditing(true);
    waitForDashboardPictures(services.app().cardImages(), items);
    UiDemo::save(UiDemo::render(area), QStringLiteral("dashboard-grid-editing"), GetParam());

    area.setEmptyStateInputs(QStringLiteral("col_Work"), QString(), true);
    area.setListing(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return area.emptyState()->isVisible(); }));
    QTest::qWait(300); // the fade in
    UiDemo::save(UiDemo::render(area), QStringLiteral("dashboard-empty-collection"), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Schemes, DashboardGridScreenshots,
                         ::testing::Values(ColorScheme::light, ColorScheme::dark),
                         [](const ::testing::TestParamInfo<ColorScheme> &info) {
                             return colorSchemeName(info.param).toStdString();
                         });

} // namespace
