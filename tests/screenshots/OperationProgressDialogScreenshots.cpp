// The progress dialog of an export, light and dark: build/ui-demo/storage-progress-*.png.

#include "settings/OperationProgressDialog.h"
#include "settings/StoragePageModel.h"
#include "support/UiDemo.h"
#include "ui/ThemeEnvironment.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

class OperationProgressDialogScreenshots : public ::testing::TestWithParam<ColorScheme> {};

TEST_P(OperationProgressDialogScreenshots, Renders) {
    OperationProgressDialog dialog;
    ThemeEnvironment::setForcedColorScheme(&dialog, GetParam());
    dialog.begin(StoragePageModel::exportProgressTitle(), [] {});
    // The fraction and the detail text are passed separately and must agree: 42'000 of 100'000 is
    // 0.42.
    dialog.update(0.42, StoragePageModel::exportProgressDetail(42'000, 100'000));
    // The size hint is read after the title and the detail are set, so that it accounts for both
    // texts.
    dialog.resize(dialog.sizeHint());
    // Lets pending layout and paint events run before the dialog is rendered.
    QTest::qWait(0);
    UiDemo::save(UiDemo::render(dialog), QStringLiteral("storage-progress"), GetParam());
    dialog.end();
}

INSTANTIATE_TEST_SUITE_P(Schemes, OperationProgressDialogScreenshots,
                         ::testing::Values(ColorScheme::light, ColorScheme::dark));

} // namespace
