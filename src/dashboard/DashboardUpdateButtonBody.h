#pragma once

#include "shell/AvailableAppUpdate.h"

#include <QRectF>
#include <QString>

// The decisions behind the update button's look and texts.
class DashboardUpdateButtonBody {
public:
    static constexpr qreal horizontalPadding = 12;
    static constexpr qreal verticalPadding = 8;
    static constexpr qreal minimumHeight = 34;
    static constexpr qreal cornerRadius = 8;
    static constexpr int titlePixelSize = 14;
    // The highlight's width as a share of the title's.
    static constexpr qreal highlightWidthShare = 0.65;

    static QString title() { return QStringLiteral("Update"); }
    // "Kestrova 2.4 (build 310) is available"; also the accessibility value.
    static QString helpText(const AvailableAppUpdate &update);
    static QString accessibilityLabel() { return QStringLiteral("Update Kestrova"); }
    static QString accessibilityHint() {
        return QStringLiteral("Opens the update window to review and install the new version");
    }

    // The pill's opacity: 0.94 while pressed, else 0.97 while hovered, else 1.
    static qreal backgroundOpacity(bool isPressed, bool isHovered);

    // Where the highlight lies over a title in titleRect: progress 0 is its start, left of the
    // word, 1 its end, right of it.
    static QRectF highlightRect(const QRectF &titleRect, qreal progress);
};
