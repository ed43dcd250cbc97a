#include "ui/PointingCursorModifier.h"

#include <QEvent>
#include <QWidget>

namespace {

const char modifierName[] = "kestrova-pointing-cursor";

} // namespace

Qt::CursorShape PointingCursorModifier::cursorShape(bool isEnabled) {
    return isEnabled ? Qt::PointingHandCursor : Qt::ArrowCursor;
}

void PointingCursorModifier::apply(QWidget *widget) {
    if (!widget ||
        widget->findChild<PointingCursorModifier *>(QLatin1String(modifierName), Qt::FindDirectChildrenOnly))
        return;
    new PointingCursorModifier(widget);
}

PointingCursorModifier::PointingCursorModifier(QWidget *widget)
    : QObject(widget)
    , m_widget(widget) {
    setObjectName(QLatin1String(modifierName));
    widget->installEventFilter(this);
    refresh();
}

bool PointingCursorModifier::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_widget && event->type() == QEvent::EnabledChange)
        refresh();
    return QObject::eventFilter(watched, event);
}

void PointingCursorModifier::refresh() {
    // Setting the cursor on the widget makes Qt replace the one on screen at once when the
    // pointer is over it.
    m_widget->setCursor(cursorShape(m_widget->isEnabled()));
}
