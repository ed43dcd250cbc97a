#include "ui/SourceAppIcon.h"

#include "app/BuildConfig.h"
#include "model/FirstRunExampleCards.h"
#include "platform/desktop/DesktopEntryIndex.h"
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
    return !icon.isNull() && (!icon.availableSizes().isEmpty() || !icon.pixmap(16).isNull());
}

} // namespace

SourceAppIconProvider &SourceAppIconProvider::shared() {
    static SourceAppIconProvider provider(DesktopEntryIndex::shared());
    return provider;
}

SourceAppIconProvider::SourceAppIconProvider(const DesktopEntryIndex &index)
    : m_index(index) {}

QIcon SourceAppIconProvider::icon(const QString &applicationName) {
    if (const auto it = m_cache.constFind(applicationName); it != m_cache.cend())
        return *it;
    const QIcon found = lookUp(applicationName);
    m_cache.insert(applicationName, found);
    return found;
}

void SourceAppIconProvider::clearCache() {
    m_cache.clear();
}

QIcon SourceAppIconProvider::lookUp(const QString &applicationName) const {
    if (applicationName.isEmpty())
        return fallback(applicationName);
    if (applicationName.toLower() == QLatin1String("finder")) {
        const QIcon fileManager = QIcon::fromTheme(fileManagerIconName);
        return isUsable(fileManager) ? fileManager : fallback(applicationName);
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
        if (isUsable(icon))
            return icon;
    }
    return fallback(applicationName);
}

QIcon SourceAppIconProvider::fallback(const QString &applicationName) const {
    if (firstRunExampleSourceApps().contains(applicationName)) {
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
    static const QIcon drawn = drawnWindowIcon();
    return drawn;
}

QIcon sourceAppIcon(const QString &applicationName) {
    return SourceAppIconProvider::shared().icon(applicationName);
}
