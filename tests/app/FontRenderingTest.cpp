#include <QFont>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

QImage render(QChar glyph) {
    QImage image(48, 48, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font;
    font.setPixelSize(32);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, QString(glyph));
    return image;
}

// Without fonts Qt draws every glyph as the same box, and every rendering test would pass blind.
TEST(FontRenderingTest, DifferentGlyphsRenderDifferently) {
    const QImage a = render(QLatin1Char('A'));
    const QImage o = render(QLatin1Char('o'));
    EXPECT_NE(a, o);
    EXPECT_NE(a, render(QLatin1Char(' ')));
}

} // namespace
