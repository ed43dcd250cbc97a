#include "app/DashboardWindow.h"

#include <QCloseEvent>

DashboardWindow::DashboardWindow(QWidget *parent)
    : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Kestrova"));
}

void DashboardWindow::closeEvent(QCloseEvent *event) {
    Q_EMIT windowWillClose();
    // Refused as a close and hidden instead: the window is never destroyed, and a hidden window is
    // no reason for the application to quit.
    event->ignore();
    hide();
}
