/*
 * Finds the entry for a shown name in the shared index, then loads the icon that entry names,
 * either from an absolute path or from the theme. A relative path with a slash is neither, so it
 * yields no icon.
 */
#include "platform/desktop/DesktopAppIconLookup.h"

#include "platform/desktop/DesktopEntryIndex.h"

#include <QDir>
#include <QFileInfo>

namespace {

// An icon can be non-null and still have nothing to draw, as when its file cannot be decoded. Some
// icons list no sizes, so a trial rendering at 16 pixels decides.
bool isDrawable(const QIcon &icon) {
    return !icon.isNull() && (!icon.availableSizes().isEmpty() || !icon.pixmap(16).isNull());
}

} // namespace

DesktopAppIconLookup::DesktopAppIconLookup(DesktopEntryIndex &index, FileProbe isFile, ThemeIcon themeIcon)
    : m_index(index)
    , m_isFile(isFile ? std::move(isFile) : [](const QString &path) { return QFileInfo(path).isFile(); })
    , m_themeIcon(themeIcon ? std::move(themeIcon)
                            : [](const QString &name) { return QIcon::fromTheme(name); }) {}

std::optional<QIcon> DesktopAppIconLookup::icon(const QString &applicationName) const {
    m_index.refreshIfChanged();
    const std::optional<DesktopEntry> entry = m_index.entryForName(applicationName);
    if (!entry || entry->icon.isEmpty())
        return std::nullopt;
    QIcon icon;
    if (QDir::isAbsolutePath(entry->icon)) {
        // The file the installed entry names; the looked-up name takes no part in it.
        if (m_isFile(entry->icon))
            icon = QIcon(entry->icon);
    } else if (!entry->icon.contains(QLatin1Char('/'))) {
        icon = m_themeIcon(entry->icon);
    }
    if (!isDrawable(icon))
        return std::nullopt;
    return icon;
}
