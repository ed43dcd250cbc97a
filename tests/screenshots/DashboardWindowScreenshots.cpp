// Renders the whole dashboard window with a small history of every card type, in the light and the
// dark scheme, to PNG files under build/ui-demo/: the grid, edit mode with a selection, the details
// pane, the pills after a deletion and a copy, an empty collection and the new-collection dialog.

#include "DashboardDemoHistory.h"
#include "dashboard/ContentView.h"
#include "dashboard/DashboardController.h"
#include "model/CategoryDefinition.h"
#include "support/ShellEnvironment.h"
#include "support/UiDemo.h"
#include "ui/ThemeEnvironment.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// Holds no state of its own: the test builds its environment locally, so each scheme starts with a
// fresh store.
class DashboardWindowScreenshots : public ::testing::TestWithParam<ColorScheme> {};

TEST_P(DashboardWindowScreenshots, GridEditingDetailsFeedbackEmptyCollectionAndDialog) {
    const ColorScheme scheme = GetParam();
    // Has to outlive the view, which is given its context, settings and services; declared first,
    // it is destroyed last.
    ShellEnvironment env;
    ModelContext &context = env.store.context();
    const QList<ItemPtr> items = dashboardDemoHistory();
    for (const ItemPtr &item : items)
        context.insert(item);
    auto work = CategoryDefinition::create(QStringLiteral("Work"), QStringLiteral("#0A84FF"), false);
    auto recipes = CategoryDefinition::create(QStringLiteral("Recipes"), QStringLiteral("#30D158"), false);
    context.insert(work);
    context.insert(recipes);
    // Two items go to Work and none to Recipes, which is the collection shown as empty further
    // down.
    items[1]->setCategories({work});
    items[3]->setCategories({work});
    // The test goes on when save() returns a value that counts as false, so a true one here means
    // failure.
    ASSERT_FALSE(context.save());

    ContentView::Services services = env.services.dashboard(&env.deletionUndo);
    // Replaced before the services are moved into the view, as they are not to be used here
    // afterwards.
    services.clock = &env.clock;
    ContentView view(env.progress, context, env.defaults, env.notifications, {}, std::move(services));
    ThemeEnvironment::setForcedColorScheme(&view, scheme);
    view.resize(1280, 800);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    DashboardController &controller = view.controller();
    // Brings the window to rest before a picture. The first short wait lets the change reach the
    // cards so that they can ask for their images, then decoding is awaited, and the last wait
    // covers the animations. Checking for pending images at once could find none requested yet.
    auto settle = [&] {
        QTest::qWait(50);
        waitForDashboardPictures(env.services.app().cardImages(), items);
        QTest::qWait(700); // fades, slides and the pills' reveal
    };

    settle();
    UiDemo::save(UiDemo::render(view), QStringLiteral("dashboard-window"), scheme);

    controller.setDashboardEditing(true);
    controller.toggleItemSelection(items[1]->id());
    controller.toggleItemSelection(items[4]->id());
    settle();
    UiDemo::save(UiDemo::render(view), QStringLiteral("dashboard-window-editing"), scheme);
    // Each step undoes its state after the picture, so that the next one does not show it too.
    controller.setDashboardEditing(false);

    controller.setSelectedItem(items[1]);
    settle();
    UiDemo::save(UiDemo::render(view), QStringLiteral("dashboard-window-details"), scheme);
    controller.setSelectedItem(nullptr);

    // Deletes the second colour and reports a copy before settling once, so both pills are in the
    // same picture. The item is restored afterwards.
    controller.deleteItem(items[10]);
    controller.cardCopyCompleted();
    settle();
    UiDemo::save(UiDemo::render(view), QStringLiteral("dashboard-window-feedback"), scheme);
    controller.restoreDeletedItems();

    controller.setSelectedCategory(QStringLiteral("col_Recipes"));
    settle();
    UiDemo::save(UiDemo::render(view), QStringLiteral("dashboard-window-empty-collection"), scheme);

    // Returns to the full list and lets it settle before the dialog opens, so the dialog appears
    // over a filled grid and not over the empty collection.
    controller.setSelectedCategory(QStringLiteral("smart_All"));
    settle();
    controller.setShowingCollectionModal(true);
    settle();
    UiDemo::save(UiDemo::render(view), QStringLiteral("dashboard-window-new-collection"), scheme);
}

INSTANTIATE_TEST_SUITE_P(Schemes, DashboardWindowScreenshots,
                         ::testing::Values(ColorScheme::light, ColorScheme::dark),
                         [](const ::testing::TestParamInfo<ColorScheme> &info) {
                             // Turns the scheme into the test's name suffix, in place of a plain
                             // index.
                             return colorSchemeName(info.param).toStdString();
                         });

} // namespace
