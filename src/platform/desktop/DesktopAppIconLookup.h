#pragma once

#include <QIcon>
#include <QString>

#include <functional>
#include <optional>

class DesktopEntryIndex;

// An application's icon for the name it is shown under, found through the installed desktop
// entries only (Name, localised Name, StartupWMClass or file id, ignoring letter case; an earlier
// folder wins). The name is compared, never made into a path: names come from other programs'
// windows, from sync and from imported files. The only file looked at is the icon file that an
// installed entry itself names by absolute path.
class DesktopAppIconLookup {
public:
    using FileProbe = std::function<bool(const QString &path)>;
    using ThemeIcon = std::function<QIcon(const QString &iconName)>;

    // Defaults: the file system and the current icon theme.
    explicit DesktopAppIconLookup(DesktopEntryIndex &index, FileProbe isFile = {}, ThemeIcon themeIcon = {});

    // Nothing when no entry matches or its icon cannot be drawn. The installed entries are read
    // again first when they changed, so an application installed meanwhile is found.
    std::optional<QIcon> icon(const QString &applicationName) const;

private:
    DesktopEntryIndex &m_index;
    FileProbe m_isFile;
    ThemeIcon m_themeIcon;
};
