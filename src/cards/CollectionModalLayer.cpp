/*
 * Keeps at most one dialog stacked over a host widget. present() swaps the dialog in, sizes and
 * centres it; from then on the event filter tracks two widgets: a host resize stretches the layer,
 * whose own resizeEvent() recentres the dialog, and a resize or layout request of the dialog calls
 * place() directly.
 */
#include "cards/CollectionModalLayer.h"

#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

CollectionModalLayer::CollectionModalLayer(QWidget *host)
    : QWidget(host) {
    hide();
    if (host) {
        host->installEventFilter(this);
        setGeometry(host->rect());
    }
}

void CollectionModalLayer::present(QWidget *dialog) {
    if (m_dialog && m_dialog != dialog) {
        m_dialog->hide();
        m_dialog->deleteLater();
    }
    m_dialog = dialog;
    // setParent() hides a widget, so the dialog needs its own show() below even if it was visible
    // before.
    dialog->setParent(this);
    dialog->installEventFilter(this);
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    raise();
    show();
    dialog->show();
    // This has to precede place(), which centres by the dialog's current size.
    dialog->resize(dialog->sizeHint());
    place();
    dialog->setFocus(Qt::OtherFocusReason);
}

void CollectionModalLayer::dismiss() {
    if (m_dialog) {
        m_dialog->hide();
        m_dialog->deleteLater();
        // Cleared at once, not when the deferred deletion runs, so dialog() is null straight away
        // and a second dismiss() only hides.
        m_dialog = nullptr;
    }
    hide();
}

void CollectionModalLayer::place() {
    if (!m_dialog)
        return;
    const QSize size = m_dialog->size();
    // A 400 by 300 dialog in a 1000 by 700 layer lands at (300, 200).
    m_dialog->move((width() - size.width()) / 2, (height() - size.height()) / 2);
}

void CollectionModalLayer::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(),
                     ThemePalette::modalBackdrop().resolved(ThemeEnvironment::shared().colorScheme(this)));
}

void CollectionModalLayer::resizeEvent(QResizeEvent *event) {
    place();
    QWidget::resizeEvent(event);
}

bool CollectionModalLayer::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    if (watched == m_dialog && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        place();
    return QWidget::eventFilter(watched, event);
}

void CollectionModalLayer::mousePressEvent(QMouseEvent *event) {
    // The dimmed content below takes no clicks while a dialog is up; the dialog's own clicks
    // never reach here.
    event->accept();
    Q_EMIT backdropClicked();
}
