/*
 * Fills its area with the theme's backdrop colour and runs the given callback when a press lands
 * on no child widget.
 */
#include "dashboard/DetailsDimmer.h"

#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"

#include <QMouseEvent>
#include <QPainter>

DetailsDimmer::DetailsDimmer(std::function<void()> onClick, QWidget *parent)
    : QWidget(parent)
    , m_onClick(std::move(onClick)) {}

void DetailsDimmer::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(
        rect(), ThemePalette::modalBackdrop().resolved(ThemeEnvironment::shared().colorScheme(this)));
}

void DetailsDimmer::mousePressEvent(QMouseEvent *event) {
    // Accepted in either case, so the press does not travel on to the parent widget.
    event->accept();
    // The pane swallows its own clicks; only the dimmed part closes it.
    if (m_onClick && !childAt(event->position().toPoint()))
        m_onClick();
}
