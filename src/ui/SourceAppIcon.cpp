#include "ui/SourceAppIcon.h"

#include "model/FirstRunExampleCards.h"
#include "platform/desktop/DesktopEntryIndex.h"
#include "platform/system/BuildConfig.h"
#include "platform/system/MonotonicClock.h"
#include "ui/HexColor.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>

namespace {

// A window outline with a title bar, drawn when the icon theme has no generic application icon.
QIcon drawnWindowIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // The drawing is laid out on a grid of 16 units: at 32 pixels a unit is 2, so the frame
        // starts at (3, 5) and measures 26 by 22.
        const qreal unit = size / 16.0;
        const QRectF frame(1.5 * unit, 2.5 * unit, 13 * unit, 11 * unit);
        QPen pen(colorFromHex(QStringLiteral("#7E7E7E")), 1.25 * unit);
        painter.setPen(pen);
        painter.drawRoundedRect(frame, 2 * unit, 2 * unit);
        painter.drawLine(QPointF(frame.left(), frame.top() + 3 * unit),
                         QPointF(frame.right(), frame.top() + 3 * unit));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// An icon that actually has something to draw (a theme may not know the name it was asked for).
bool isUsable(const QIcon &icon) {
    // A scalable icon may list no sizes, so a trial rendering at 16 pixels decides in that case.
    return !icon.isNull() && (!icon.availableSizes().isEmpty() || !icon.pixmap(16).isNull());
}

} // namespace

SourceAppIconProvider::SourceAppIconProvider(DesktopEntryIndex &index, MonotonicClock *clock)
    : m_index(index)
    , m_clock(clock ? *clock : MonotonicClock::system()) {}

QIcon SourceAppIconProvider::icon(const QString &applicationName) {
    // A hit costs one lookup in memory: no clock, no index.
    if (const auto it = m_cache.constFind(applicationName); it != m_cache.cend())
        return *it;
    const auto now = m_clock.now();
    if (const auto it = m_misses.constFind(applicationName); it != m_misses.cend() && now < it->until)
        return it->standIn;
    // lookUp() finds nothing for an empty name, so checking the entries for changes would be
    // wasted.
    if (!applicationName.isEmpty())
        m_index.refreshIfChanged();
    const QIcon found = lookUp(applicationName);
    if (!found.isNull()) {
        m_cache.insert(applicationName, found);
        m_misses.remove(applicationName);
        return found;
    }
    const QIcon standIn = fallback(applicationName);
    m_misses.insert(applicationName, Miss{standIn, now + missRetryDelay});
    return standIn;
}

void SourceAppIconProvider::clearCache() {
    m_cache.clear();
    m_misses.clear();
}

QIcon SourceAppIconProvider::lookUp(const QString &applicationName) const {
    if (applicationName.isEmpty())
        return QIcon();
    // This name never reaches the index; if the theme lacks the icon, the null result sends icon()
    // on to the fallback.
    if (applicationName.toLower() == QLatin1String("finder")) {
        const QIcon fileManager = QIcon::fromTheme(fileManagerIconName);
        return isUsable(fileManager) ? fileManager : QIcon();
    }
    if (const auto entry = m_index.entryForName(applicationName)) {
        const QString &iconValue = entry->icon;
        QIcon icon;
        if (QDir::isAbsolutePath(iconValue)) {
            // An installed entry may name its icon file; that file is what the entry installs.
            if (QFileInfo(iconValue).isFile())
                icon = QIcon(iconValue);
        } else if (!iconValue.isEmpty() && !iconValue.contains(QLatin1Char('/'))) {
            // Theme icon names never contain a '/'; a relative path is no icon name.
            icon = QIcon::fromTheme(iconValue);
        }
        // An entry whose icon cannot be drawn counts as not found, so the name is tried again
        // later like an unknown one.
        if (isUsable(icon))
            return icon;
    }
    return QIcon();
}

QIcon SourceAppIconProvider::fallback(const QString &applicationName) const {
    if (firstRunExampleSourceApps().contains(applicationName)) {
        // The application's own icon may be null, in which case these names share the generic one.
        const QIcon own = applicationIcon();
        if (!own.isNull())
            return own;
    }
    return genericWindowIcon();
}

QIcon SourceAppIconProvider::applicationIcon() {
    const QIcon windowIcon = QGuiApplication::windowIcon();
    if (isUsable(windowIcon))
        return windowIcon;
    const QIcon installed = QIcon::fromTheme(QString::fromUtf8(BuildConfig::appId));
    return isUsable(installed) ? installed : QIcon();
}

QIcon SourceAppIconProvider::genericWindowIcon() {
    const QIcon themed = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    if (isUsable(themed))
        return themed;
    // Drawn once, on the first call that finds no themed icon, and shared from then on.
    static const QIcon drawn = drawnWindowIcon();
    return drawn;
}
