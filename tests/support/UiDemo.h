#pragma once

#include "ui/ColorScheme.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>

// Pictures of the interface for people to look at: PNG files under the build folder
// (build/ui-demo/), drawn at twice the widget size as on a high-density screen.
namespace UiDemo {

// The folder the pictures go in, made when missing.
QString folder();

// `<folder>/<name>-<light|dark>.png`.
QString pathFor(const QString &name, ColorScheme scheme);

// The widget with its background and children on a transparent canvas of its own size.
QImage render(QWidget &widget);
// The widget drawn at `at` on a canvas of `canvas` filled with `backdrop`.
QImage render(QWidget &widget, const QSize &canvas, const QColor &backdrop, const QPoint &at,
              QWidget::RenderFlags flags);

// Writes the picture to pathFor(name, scheme), expecting a file with something in it.
void save(const QImage &image, const QString &name, ColorScheme scheme);

} // namespace UiDemo
