/*
 * Runs one progress dialog through two operations and checks that a request to cancel is passed on
 * once, while only end() closes the dialog.
 */
#include "settings/OperationProgressDialog.h"

#include "settings/StoragePageModel.h"
#include "ui/DashboardToolbarButton.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"

#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(OperationProgressDialogTest, CancelAsksOnceAndTheOperationClosesTheDialog) {
    QWidget window;
    window.resize(600, 400);
    window.show();
    OperationProgressDialog dialog(&window);
    int cancels = 0;
    dialog.begin(StoragePageModel::importProgressTitle(), [&] { ++cancels; });
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.isModal() || dialog.windowModality() == Qt::WindowModal);
    // 250,000,000 of 1,000,000,000 bytes is 0.25, and the text counts in decimal units.
    dialog.update(0.25, StoragePageModel::importProgressDetail(250'000'000, 1'000'000'000));
    EXPECT_EQ(dialog.detailText(), QStringLiteral("250 MB of 1 GB read"));
    EXPECT_DOUBLE_EQ(dialog.fraction(), 0.25);

    // Escape asks to cancel as the button does, once; the dialog stays until the operation ends.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    // Escape has already asked, so this click must not raise the count to two.
    QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.detailText(), StoragePageModel::cancellingText());
    // Late progress may still arrive after cancelling; it must not replace the cancelling text.
    dialog.update(0.3, QStringLiteral("ignored while cancelling"));
    EXPECT_EQ(dialog.detailText(), StoragePageModel::cancellingText());
    dialog.end();
    EXPECT_FALSE(dialog.isVisible());

    // A later operation starts afresh.
    dialog.begin(StoragePageModel::exportProgressTitle(), [&] { ++cancels; });
    EXPECT_TRUE(dialog.cancelButton()->isEnabled());
    // The same dialog is used again, so the old fraction and the disabled button must not carry
    // over.
    EXPECT_DOUBLE_EQ(dialog.fraction(), 0);
    dialog.end();
}

} // namespace
