#pragma once

#include <QHash>
#include <QIcon>
#include <QString>

class DesktopEntryIndex;

// The icon for the name of the application an item was copied from. The name is only looked up
// in the index of installed desktop entries (by Name, StartupWMClass or file id, ignoring letter
// case), never turned into a path: names come from other programs, synced records and imported
// files. Results are kept per name.
class SourceAppIconProvider {
public:
    static SourceAppIconProvider &shared();

    explicit SourceAppIconProvider(const DesktopEntryIndex &index);

    // Never a null icon: an unknown or empty name gets the generic window icon, and the names of
    // the first-run example cards get this application's own icon.
    QIcon icon(const QString &applicationName);
    // Forgets what was looked up (after the icon theme or the installed applications changed).
    void clearCache();

    // The file manager's icon, for "finder" in any letter case.
    static inline const QString fileManagerIconName = QStringLiteral("system-file-manager");
    // The application's own icon, where one is installed under its identifier.
    static QIcon applicationIcon();
    // The generic window icon: the theme's generic application icon, else a drawn window outline.
    static QIcon genericWindowIcon();

private:
    QIcon lookUp(const QString &applicationName) const;
    QIcon fallback(const QString &applicationName) const;

    const DesktopEntryIndex &m_index;
    QHash<QString, QIcon> m_cache;
};

// The shared provider's icon for the name.
QIcon sourceAppIcon(const QString &applicationName);
