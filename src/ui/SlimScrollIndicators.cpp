/*
 * Gives both scroll bars of an area style sheets that mirror each other with width and height
 * swapped, so a change to one belongs in the other too.
 */
#include "ui/SlimScrollIndicators.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

namespace SlimScrollIndicators {

void apply(QAbstractScrollArea *area) {
    // The 12-pixel bar less a 2-pixel margin on each side leaves an 8-pixel handle, whose ends a
    // radius of 4 rounds fully. The minimum length keeps the handle easy to grab in long content.
    area->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 12px; margin: 2px 2px 2px 2px; }"
        "QScrollBar::handle:vertical { background: rgba(128, 128, 128, 0.5); border-radius: 4px;"
        " min-height: 32px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    area->horizontalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:horizontal { background: transparent; height: 12px; margin: 2px 2px 2px 2px; }"
        "QScrollBar::handle:horizontal { background: rgba(128, 128, 128, 0.5); border-radius: 4px;"
        " min-width: 32px; }"
        "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }"
        "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: transparent; }"));
}

} // namespace SlimScrollIndicators
