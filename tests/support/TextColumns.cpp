/*
 * Lays out each sample as a single line in the given font and returns the widest natural width
 * minus the narrowest: widths of 24 and 80 give 56.
 */
#include "TextColumns.h"

#include <QTextLayout>

#include <algorithm>

qreal lineWidthSpread(const QFont &font) {
    // Eight characters each: narrow, wide, punctuation and spaces, which a proportional face
    // gives widths of their own.
    const QString lines[] = {QStringLiteral("iiiiiiii"), QStringLiteral("MMMMMMMM"),
                             QStringLiteral("  x = 1;"), QStringLiteral("{[(<>)]}"),
                             QStringLiteral("W_m.,:;|"), QStringLiteral("if (a){}")};
    qreal narrowest = 0;
    qreal widest = 0;
    for (const QString &text : lines) {
        QTextLayout layout(text, font);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        // Wide enough to keep eight characters on one line at ordinary sizes.
        line.setLineWidth(1000);
        const qreal width = line.naturalTextWidth();
        layout.endLayout();
        // The first sample sets both bounds; starting from 0 would leave the narrowest at 0.
        narrowest = text == lines[0] ? width : std::min(narrowest, width);
        widest = text == lines[0] ? width : std::max(widest, width);
    }
    return widest - narrowest;
}
