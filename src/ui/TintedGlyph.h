#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

// The application's own monochrome glyphs (resources/glyphs/<name>.svg), drawn in one colour.
// Pictures are kept per name, size, colour and pixel ratio, so repainting a row costs no SVG
// rendering.
class TintedGlyph {
public:
    // ":/glyphs/<name>.svg".
    static QString resourcePath(const QString &name);
    // Whether a glyph of that name is compiled in.
    static bool exists(const QString &name);

    // The glyph fitted (aspect kept, centred) into a square of `size` device-independent pixels,
    // in `color`. A missing glyph gives a transparent picture.
    static QPixmap pixmap(const QString &name, int size, const QColor &color, qreal devicePixelRatio);
    // Paints the glyph centred in the rectangle, fitted into its smaller side.
    static void paint(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color);
};
