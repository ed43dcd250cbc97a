#pragma once

// What the two source files of KestrovaCardView share: the card's shapes and the laid-out text of
// a preview. The interaction lives in KestrovaCardView.cpp, the painting in
// KestrovaCardViewPainting.cpp.

#include "cards/KestrovaCardView.h"

#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QTextLayout>

namespace KestrovaCardShapes {

// A rectangle with the card's corner radius at its two top corners, or at its two bottom ones.
QPainterPath roundedPath(const QRectF &rect, bool top);
// The whole card's rounded shape.
QPainterPath cardPath(const QRectF &rect);

} // namespace KestrovaCardShapes

// The laid-out text of a text or code preview, kept until the text, width or scheme changes.
struct KestrovaCardView::TextBlock {
    QString text;
    qreal width = 0;
    qreal height = 0;
    bool code = false;
    bool roomForBadge = false;
    ColorScheme scheme = ColorScheme::light;
    QTextLayout layout;
    // Lines drawn from the layout; after them, the elided last line when the text goes on.
    int shownLines = 0;
    QString elidedLine;
    qreal elidedTop = 0;
};
