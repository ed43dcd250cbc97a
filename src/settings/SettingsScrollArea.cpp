#include "settings/SettingsScrollArea.h"

#include "ui/SlimScrollIndicators.h"

SettingsScrollArea::SettingsScrollArea(QWidget *content, QWidget *parent)
    : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes from control to control, never to the page itself; the keys a control leaves
    // (Page Up, Page Down, the arrows) still reach the page and scroll it.
    setFocusPolicy(Qt::NoFocus);
    setWidget(content);
    // setWidget turns the content's own fill on.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    SlimScrollIndicators::apply(this);
}
