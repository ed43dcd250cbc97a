#pragma once

#include <QHash>
#include <QIcon>
#include <QString>

#include <chrono>

class DesktopEntryIndex;
class MonotonicClock;

// The icon for the name of the application an item was copied from. The name is only looked up
// in the index of installed desktop entries (by Name, StartupWMClass or file id, ignoring letter
// case), never turned into a path: names come from other programs, synced records and imported
// files. A found icon is kept per name; a name that found only a stand-in is looked up again a
// minute later (after reading the entries again if they changed), so an application installed
// while Kestrova runs gets its icon.
class SourceAppIconProvider {
public:
    static constexpr std::chrono::seconds missRetryDelay{60};

    // clock: default the system's.
    explicit SourceAppIconProvider(DesktopEntryIndex &index, MonotonicClock *clock = nullptr);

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
    struct Miss {
        QIcon standIn;
        std::chrono::nanoseconds until;
    };

    // The installed application's icon (or the file manager's for "finder"); null when none.
    QIcon lookUp(const QString &applicationName) const;
    QIcon fallback(const QString &applicationName) const;

    DesktopEntryIndex &m_index;
    MonotonicClock &m_clock;
    QHash<QString, QIcon> m_cache;
    QHash<QString, Miss> m_misses;
};
