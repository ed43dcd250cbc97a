// The window a long "Save as PNG..." shows while it writes, light and dark:
// build/ui-demo/fastpaste-save-progress-*.png.

#include "app/ApplicationAppearance.h"
#include "fastpaste/QuickPasteItemActions.h"
#include "support/UiDemo.h"
#include "ui/ThemeEnvironment.h"

#include <QProgressDialog>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class SaveProgressWindowScreenshots : public ::testing::TestWithParam<ColorScheme> {};

TEST_P(SaveProgressWindowScreenshots, Renders) {
    const std::unique_ptr<QProgressDialog> window =
        QuickPasteItemActions::makeSaveProgressWindow(QStringLiteral("Screenshot 2026-12-18 at 09.14.png"));
    // A stock dialog: it takes the application's palette, which follows the chosen appearance.
    ThemeEnvironment::setForcedColorScheme(window.get(), GetParam());
    window->setPalette(ApplicationAppearance::palette(GetParam()));
    window->resize(window->sizeHint());
    QTest::qWait(0);
    UiDemo::save(UiDemo::render(*window), QStringLiteral("fastpaste-save-progress"), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Schemes, SaveProgressWindowScreenshots,
                         ::testing::Values(ColorScheme::light, ColorScheme::dark));

} // namespace
