#pragma once

#include "platform/paste/X11PastePlatform.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/types.h>

struct xcb_connection_t;
class XTestInput;

// The real application in the test's session, with a home of its own: its settings, its history
// and its other folders live in a temporary folder that goes with the test.
class ApplicationSession : public ::testing::Test {
protected:
    ApplicationSession();
    ~ApplicationSession() override;

    QString folder(const char *name) const { return root.filePath(QString::fromLatin1(name)); }
    // The history store the application opens.
    QString storePath() const;

    // A home whose setup is done, so that the shortcut opens the panel rather than the setup.
    void prepareHome(const QString &quickPasteShortcut = QString());
    // The prepared home opens the dashboard at launch, as it does on a desktop without a tray.
    void showDashboardAtLaunch();

    // The process of the window in front; 0 when none.
    qint64 frontProcess();
    // Whether the window in front is the application's Fast Paste panel (not another of its
    // windows, such as the dashboard).
    bool panelInFront(const QProcess &app);

    // Starts the application and waits for its tray icon; its output gathers in `output`.
    void startApplication(QProcess &app, QByteArray &output);
    // Waits for the application to write the text; false when it ends first or never does.
    static bool waitForOutput(QProcess &app, QByteArray &output, const QByteArray &text);
    QProcessEnvironment environment() const;

    // Another application copies the text, and lets the history take it.
    void copy(const QString &text);

    // Presses the Fast Paste shortcut until the panel is the window in front: the application
    // takes the shortcut once it has launched, and the first press may come before that; pressing
    // again while the panel opens changes nothing. False when it never came.
    bool openPanel(XTestInput &input, const QProcess &app);

    QTemporaryDir root;
    X11PastePlatform m_desktop;

private:
    xcb_connection_t *m_display = nullptr;
};

// The session's window manager stopped, as a busy one that reads nothing for a while: the windows
// shown meanwhile wait to be mapped and focused until it is let go, at the latest with this object.
class HeldWindowManager {
public:
    HeldWindowManager();
    ~HeldWindowManager();
    HeldWindowManager(const HeldWindowManager &) = delete;
    HeldWindowManager &operator=(const HeldWindowManager &) = delete;

    // False when the session names no window manager, or it could not be stopped.
    bool held() const { return m_pid > 0; }
    void release();

private:
    pid_t m_pid = 0;
};
