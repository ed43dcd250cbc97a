#include "app/WindowPresentation.h"

#include "platform/desktop/X11WindowHints.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

void WindowPresentation::present(QWidget *window) {
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
    // Qt's own request carries the last user time this application saw, which is old when the
    // user acted elsewhere (a shortcut, the tray), and window managers that guard against focus
    // stealing refuse it. Asking as a pager does is honoured.
    X11WindowHints::requestActivation(window->windowHandle());
    // Hidden and shown again before Qt gave up its keyboard focus (a focus-out waits a moment for
    // a focus-in), Qt still names the window its focus window and never reports it activated again.
    if (QGuiApplication::focusWindow() == window->windowHandle() && !window->isActiveWindow())
        QApplication::setActiveWindow(window);
}
