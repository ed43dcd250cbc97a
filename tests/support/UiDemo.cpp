/*
 * Renders widgets into images at double density and writes them as PNG files beside the folder of
 * the test program, with failures reported as test expectations that let the test go on.
 */
#include "support/UiDemo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace UiDemo {

namespace {
// A canvas of 300 by 200 becomes an image of 600 by 400 pixels.
constexpr qreal pixelRatio = 2;
}

QString folder() {
    const QString path =
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../ui-demo"));
    EXPECT_TRUE(QDir().mkpath(path)) << path.toStdString();
    return path;
}

QString pathFor(const QString &name, ColorScheme scheme) {
    return folder() + QStringLiteral("/%1-%2.png").arg(name, colorSchemeName(scheme));
}

QImage render(QWidget &widget) {
    return render(widget, widget.size(), Qt::transparent, QPoint(),
                  QWidget::DrawWindowBackground | QWidget::DrawChildren);
}

QImage render(QWidget &widget, const QSize &canvas, const QColor &backdrop, const QPoint &at,
              QWidget::RenderFlags flags) {
    QImage image(canvas * pixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    // A new QImage holds uninitialised pixels, so the backdrop also clears what the widget leaves
    // unpainted.
    image.fill(backdrop);
    widget.render(&image, at, QRegion(), flags);
    return image;
}

void save(const QImage &image, const QString &name, ColorScheme scheme) {
    // Building the path also creates the folder, which image.save() would not do.
    const QString path = pathFor(name, scheme);
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    EXPECT_GT(QFileInfo(path).size(), 0) << path.toStdString();
}

} // namespace UiDemo
