#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <utility>

#include <optional>

// One application's desktop entry (the [Desktop Entry] group of a .desktop file).
struct DesktopEntry {
    QString fileId;         // e.g. "org.gnome.Terminal.desktop"
    QString name;           // the untranslated Name
    QString localizedName;  // Name[<language>] for the current locale, empty when absent
    QString startupWMClass; // StartupWMClass, empty when absent
    QString icon;           // Icon: a theme icon name or an absolute path
    bool noDisplay = false; // NoDisplay=true: not meant to be listed in menus
};

// The applications installed for this user, read from the "applications" folders of the XDG data
// directories. This is the one place that turns a window's class into an application name, and an
// application name into its entry (for its icon). Names come from other programs, synced records
// and imported files: they are only ever compared, never used to build a path.
class DesktopEntryIndex {
public:
    static QStringList standardApplicationFolders();

    explicit DesktopEntryIndex(const QStringList &applicationFolders);

    // Reads the folders again (entries installed or removed meanwhile).
    void reload();
    // Reads the folders again when one of them (or a folder in them) changed since the last read:
    // an application installed or removed while Kestrova runs. Costs one stat per folder when
    // nothing changed. True when the entries were read again.
    bool refreshIfChanged();

    // Every application entry, an earlier folder's before a later one's with the same file id.
    const QVector<DesktopEntry> &entries() const { return m_entries; }

    // The entry whose StartupWMClass, else whose file id (without ".desktop"), equals one of the
    // window's class names, ignoring letter case. The class is tried before the instance.
    std::optional<DesktopEntry> entryForWindowClass(const QString &instance,
                                                    const QString &windowClass) const;
    // The entry whose Name, localised Name, StartupWMClass or file id equals the name, ignoring
    // letter case; an earlier folder wins over a later one.
    std::optional<DesktopEntry> entryForName(const QString &applicationName) const;

    // The name of the application a window belongs to: its desktop entry's Name, else its window
    // class, else its process name, else "Unknown App".
    QString applicationName(const QString &instance, const QString &windowClass,
                            const QString &processName) const;

    static QString unknownApplicationName() { return QStringLiteral("Unknown App"); }

private:
    // The modification time of every folder read, in nanoseconds (-1 for one that is missing).
    QList<std::pair<QString, qint64>> folderStamps() const;

    QStringList m_folders;
    QList<std::pair<QString, qint64>> m_stamps;
    QVector<DesktopEntry> m_entries;
    QHash<QString, int> m_byWMClass; // lower-cased StartupWMClass -> entry
    QHash<QString, int> m_byFileId;  // lower-cased file id without ".desktop" -> entry
    QHash<QString, int> m_byName;    // lower-cased Name -> entry
};
