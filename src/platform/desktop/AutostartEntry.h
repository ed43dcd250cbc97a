#pragma once

#include "platform/desktop/LoginItemService.h"

#include <QString>
#include <QStringList>

// The login item as an XDG autostart entry: <autostart folder>/<identifier>.desktop, which the
// desktop reads at login and starts the executable it names. An entry the user turned off in the
// desktop's startup settings (Hidden=true or X-GNOME-Autostart-enabled=false) stays in place and
// reads as requiring approval, so the application never turns it back on by itself.
class AutostartEntry : public LoginItemService {
public:
    AutostartEntry(QString autostartFolder, QString identifier, QString applicationName,
                   QString executablePath);

    // The entry of the running application: $XDG_CONFIG_HOME/autostart, the installed identity.
    static AutostartEntry forCurrentApplication(const QString &executablePath);
    // $XDG_CONFIG_HOME/autostart; empty when there is no configuration folder.
    static QString standardAutostartFolder();

    // Empty when the folder or the identifier is unknown.
    QString filePath() const;

    LoginItemStatus status() const override;
    // Written atomically, readable by all (0644), whatever the umask.
    bool registerItem(QString *errorDescription = nullptr) override;
    bool unregisterItem(QString *errorDescription = nullptr) override;

    // The entry's text for the executable.
    QString contents() const;

    // One argument of an Exec line: quoted when it holds a reserved character, with percent signs
    // doubled so that none reads as a field code.
    static QString quotedExecArgument(const QString &argument);
    // The command line, before the escapes of a string value.
    static QString execCommandLine(const QStringList &arguments);
    // A string value as it is written in a desktop entry (backslash, newline, tab, return escaped).
    static QString escapedStringValue(const QString &value);

private:
    QString m_folder;
    QString m_identifier;
    QString m_applicationName;
    QString m_executablePath;
};
