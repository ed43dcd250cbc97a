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
    QWindow *handle = window->windowHandle();
    const bool onX11 = QGuiApplication::platformName() == QLatin1String("xcb");
    // Qt keeps its request for a window that is not mapped yet and sends it once the window is,
    // whatever was presented meanwhile: the dashboard shown at launch, mapped late by a busy window
    // manager, would take the keyboard back from the Fast Paste panel the user opened since. The
    // request below needs no such wait: it reaches the window manager after the map, in order.
    if (!onX11 || (handle && handle->isExposed()))
        window->activateWindow();
    // Qt's own request carries the last user time this application saw, which is old when the
    // user acted elsewhere (a shortcut, the tray), and window managers that guard against focus
    // stealing refuse it. Asking as a pager does is honoured.
    X11WindowHints::requestActivation(handle);
    // Hidden and shown again before Qt gave up its keyboard focus (a focus-out waits a moment for
    // a focus-in), Qt still names the window its focus window and never reports it activated again.
    if (QGuiApplication::focusWindow() == handle && !window->isActiveWindow())
        QApplication::setActiveWindow(window);
}
