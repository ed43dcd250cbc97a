#pragma once

#include "platform/paste/X11PastePlatform.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class XTestInput;

// The real application in the test's session, with a home of its own: its settings, its history
// and its other folders live in a temporary folder that goes with the test.
class ApplicationSession : public ::testing::Test {
protected:
    QString folder(const char *name) const { return root.filePath(QString::fromLatin1(name)); }
    // The history store the application opens.
    QString storePath() const;

    // A home whose setup is done, so that the shortcut opens the panel rather than the setup.
    void prepareHome(const QString &quickPasteShortcut = QString());

    // The process of the window in front; 0 when none.
    qint64 frontProcess();

    // Starts the application and waits for its tray icon; its output gathers in `output`.
    void startApplication(QProcess &app, QByteArray &output);
    QProcessEnvironment environment() const;

    // Another application copies the text, and lets the history take it.
    void copy(const QString &text);

    // Presses the Fast Paste shortcut until the panel is in front and stays there: a loaded window
    // manager may hand the keyboard back to the application in front at first; a user would press
    // again. False when it never came.
    bool openPanel(XTestInput &input, const QProcess &app);

    QTemporaryDir root;
    X11PastePlatform m_desktop;
};
