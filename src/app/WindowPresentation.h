#pragma once

class QDialog;
class QWidget;

// Brings one of the application's own windows to the front with the keyboard, also when the
// request comes from a global shortcut (grabbed on another connection) or a tray click.
class WindowPresentation {
public:
    static void present(QWidget *window);
    // Runs a modal dialog in front of every other window (a question at launch must not open
    // behind what the user is working in) and answers its result.
    static int execInFront(QDialog &dialog);
};
