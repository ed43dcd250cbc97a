#include <QSvgRenderer>

#include <gtest/gtest.h>

// The icon installed for launchers and drawn beside the tray menu.
TEST(ApplicationIconTest, IsAnSvgQtCanDraw) {
    EXPECT_TRUE(QSvgRenderer(QStringLiteral(KESTROVA_SOURCE_DIR
                                            "/data/icons/hicolor/scalable/apps/app.kestrova.Kestrova.svg"))
                    .isValid());
}
