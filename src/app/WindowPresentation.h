#pragma once

class QWidget;

// Brings one of the application's own windows to the front with the keyboard, also when the
// request comes from a global shortcut (grabbed on another connection) or a tray click.
class WindowPresentation {
public:
    static void present(QWidget *window);
};
