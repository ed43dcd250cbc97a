// Renders the dashboard's top bar in the light and the dark scheme to PNG files under the build
// folder (build/ui-demo/): the normal row without and with the update button, and the edit row
// with a selection.

#include "dashboard/DashboardTopbar.h"
#include "support/FakeClock.h"
#include "support/FakeDesktopAppearance.h"
#include "support/ManualAnimationDriver.h"
#include "support/UiDemo.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"

#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// The window behind the bars. It looks up its colour at each paint from the scheme in force for
// this widget, so it follows the forced scheme.
class Backdrop : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override {
        QPainter(this).fillRect(
            rect(), ThemePalette::windowBackground().resolved(ThemeEnvironment::shared().colorScheme(this)));
    }
};

QImage renderDemo(ColorScheme scheme) {
    // Declared before the window, so the clock that the bars point to is destroyed after them.
    FakeClock clock;
    ManualAnimationDriver animations;
    Backdrop window;
    ThemeEnvironment::setForcedColorScheme(&window, scheme);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 12, 0, 12);
    layout->setSpacing(12);

    DashboardTopbar::Values normal{.title = QStringLiteral("All"), .itemCount = 1284};
    auto *plain = new DashboardTopbar({}, nullptr, &clock);
    plain->setValues(normal);
    // The same values are changed for the second bar once the plain one has been given its own.
    // Fields that are not named keep what they had.
    normal.title = QStringLiteral("Work");
    normal.itemCount = 1;
    normal.sortOption = DashboardSortOption::largest;
    normal.availableUpdate = AvailableAppUpdate{QStringLiteral("2.4"), QStringLiteral("310")};
    auto *withUpdate = new DashboardTopbar({}, nullptr, &clock);
    withUpdate->setValues(normal);
    auto *editing = new DashboardTopbar({}, nullptr, &clock);
    editing->setValues({.title = QStringLiteral("Links"),
                        .itemCount = 12,
                        .isEditing = true,
                        .selectedCount = 3,
                        .selectedPinnedCount = 1});
    auto *editingEmpty = new DashboardTopbar({}, nullptr, &clock);
    // Edit mode with no items and nothing selected, next to the bar above with 3 of 12 selected.
    editingEmpty->setValues({.title = QStringLiteral("Links"), .itemCount = 0, .isEditing = true});
    for (QWidget *bar : {static_cast<QWidget *>(plain), static_cast<QWidget *>(withUpdate),
                         static_cast<QWidget *>(editing), static_cast<QWidget *>(editingEmpty)})
        layout->addWidget(bar);
    // Top margin, four bars of 56 pixels, three gaps of 12 and the bottom margin: 12 + 224 + 36 +
    // 12 = 284.
    window.resize(760, 12 + 4 * 56 + 3 * 12 + 12);
    window.show();
    return UiDemo::render(window);
}

TEST(DashboardTopbarScreenshots, RendersTheLightAndDarkLooksToPngFiles) {
    // Stays in place for both schemes, as it lives until the end of the test.
    SharedDesktopAppearanceGuard appearance;
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark})
        UiDemo::save(renderDemo(scheme), QStringLiteral("dashboard-topbar"), scheme);
}

} // namespace
