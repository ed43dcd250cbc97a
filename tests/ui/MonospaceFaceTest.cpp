#include "ui/MonospaceFace.h"
#include "support/TextColumns.h"

#include <QFontDatabase>
#include <QFontInfo>

#include <gtest/gtest.h>

namespace {

TEST(MonospaceFaceTest, ColumnsLineUpWhateverTheDesktopsMonospaceFace) {
    // The proportional face stands in for a desktop whose "monospace" is none.
    const QFont desktopMonospace = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFont proportional = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    ASSERT_GT(lineWidthSpread(proportional), 0.5) << "the desktop's general face should be proportional";
    for (const QFont &desktop : {desktopMonospace, proportional}) {
        SCOPED_TRACE(QFontInfo(desktop).family().toStdString());
        const QFont chosen = MonospaceFace::chosen(desktop, 13);
        EXPECT_EQ(chosen.pixelSize(), 13);
        EXPECT_LT(lineWidthSpread(chosen), 0.01) << QFontInfo(chosen).family().toStdString();
    }
    // A desktop face whose columns line up is kept, fixed-pitch flag or not.
    if (lineWidthSpread(desktopMonospace) < 0.01) {
        EXPECT_EQ(QFontInfo(MonospaceFace::chosen(desktopMonospace, 13)).family(),
                  QFontInfo(desktopMonospace).family());
    }
}

} // namespace
