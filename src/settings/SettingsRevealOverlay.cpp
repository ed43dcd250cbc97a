/*
 * Draws rounded outlines around chosen widgets from a transparent child that covers their page.
 * setOutlined stores the targets and shows or hides the overlay; each paint works out the
 * rectangles afresh from where the widgets are then. Targets are held by QPointer, so a deleted
 * one simply drops out.
 */
#include "settings/SettingsRevealOverlay.h"

#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"

#include <QEvent>
#include <QPainter>

SettingsRevealOverlay::SettingsRevealOverlay(QWidget *page)
    : QWidget(page) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(page->rect());
    // A child gets no event of its own when its parent is resized, so the page's events are
    // watched instead.
    page->installEventFilter(this);
    hide();
}

void SettingsRevealOverlay::setOutlined(const QList<QWidget *> &widgets) {
    m_widgets.clear();
    for (QWidget *widget : widgets)
        m_widgets.append(widget);
    setVisible(!m_widgets.isEmpty());
    // Visibility also depends on the page: while that is hidden, this block is skipped and the
    // geometry is left to the event filter. raise() puts the overlay above siblings added after
    // it.
    if (isVisible()) {
        setGeometry(parentWidget()->rect());
        raise();
    }
    update();
}

QList<QWidget *> SettingsRevealOverlay::outlined() const {
    QList<QWidget *> widgets;
    for (const QPointer<QWidget> &widget : m_widgets) {
        if (widget)
            widgets.append(widget);
    }
    return widgets;
}

QList<QRectF> SettingsRevealOverlay::outlineRects() const {
    QList<QRectF> rects;
    for (QWidget *widget : outlined()) {
        if (!widget->isVisible())
            continue;
        // mapTo needs each widget to be a descendant of the page, at any depth. A 100 by 34 widget
        // at (20, 50) gets a rectangle of 108 by 42 at (16, 46).
        const QRect area(widget->mapTo(parentWidget(), QPoint(0, 0)), widget->size());
        rects.append(QRectF(area).adjusted(-outset, -outset, outset, outset));
    }
    return rects;
}

void SettingsRevealOverlay::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(ThemePalette::accent().resolved(ThemeEnvironment::shared().colorScheme(this)), lineWidth);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    for (const QRectF &rect : outlineRects()) {
        // Stroked inside its border.
        const QRectF inner = rect.adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
        // A pen straddles its path, so the path moves in by half the line, here 1, and the radius
        // falls from 8 to 7 to keep the outer edge at 8.
        painter.drawRoundedRect(inner, cornerRadius - lineWidth / 2, cornerRadius - lineWidth / 2);
    }
}

bool SettingsRevealOverlay::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        setGeometry(parentWidget()->rect());
        // A layout request can move widgets without resizing the page. update() only schedules the
        // paint, which therefore comes after the page has handled the event.
        update();
    }
    return QWidget::eventFilter(watched, event);
}
