#include "settings/SettingsScrollArea.h"

#include "ui/SlimScrollIndicators.h"

SettingsScrollArea::SettingsScrollArea(QWidget *content, QWidget *parent)
    : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidget(content);
    // setWidget turns the content's own fill on.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    SlimScrollIndicators::apply(this);
}
