// Renders the status item's icon (capturing and paused, on a panel) and its menu in the light and
// the dark scheme to PNG files under build/ui-demo/, so that anyone can look at them.

#include "app/ApplicationAppearance.h"
#include "app/ShellCommands.h"
#include "app/StatusIconArtwork.h"
#include "app/StatusItemController.h"
#include "platform/settings/UserDefaults.h"
#include "support/FakeDesktopAppearance.h"
#include "support/UiDemo.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"

#include <QMenu>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr int scale = 2;
constexpr int margin = 16;
constexpr int panelHeight = 28;
constexpr int iconSize = 22;
constexpr int applicationIconSize = 96;

QString applicationIconPath() {
    return QStringLiteral(KESTROVA_SOURCE_DIR "/data/icons/hicolor/scalable/apps/app.kestrova.Kestrova.svg");
}

// A panel strip as a desktop draws it, light or dark whatever the desktop's scheme, holding the
// icon made for that scheme, capturing or paused, with a caption.
void paintPanel(QPainter &painter, const QRect &strip, ColorScheme scheme, ColorScheme panel,
                const QString &caption, qreal opacity) {
    painter.fillRect(strip, panel == ColorScheme::dark ? QColor(0x20, 0x20, 0x20) : QColor(0xF0, 0xF0, 0xF0));
    const QImage icon = StatusIconArtwork::render(iconSize, scale, StatusIconArtwork::glyphColor(scheme),
                                                  opacity, StatusIconArtwork::haloColor(scheme));
    const QPoint iconAt(strip.right() - margin - iconSize, strip.top() + (strip.height() - iconSize) / 2);
    painter.drawImage(iconAt, icon);
    painter.setPen(StatusIconArtwork::glyphColor(panel));
    QFont font = painter.font();
    font.setPixelSize(12);
    painter.setFont(font);
    painter.drawText(strip.adjusted(margin, 0, -(2 * margin + iconSize), 0), Qt::AlignVCenter | Qt::AlignLeft,
                     caption);
}

QImage renderDemo(ColorScheme scheme, QMenu &menu) {
    menu.setPalette(ApplicationAppearance::palette(scheme));
    menu.ensurePolished();
    menu.adjustSize();
    const QSize menuSize = menu.sizeHint();

    const int width = qMax(menuSize.width() + applicationIconSize + 3 * margin, 360);
    constexpr int strips = 4;
    const int panels = strips * panelHeight + (strips - 1) * 8;
    const int height = margin + panels + margin + qMax(menuSize.height(), applicationIconSize) + margin;
    QImage image(width * scale, height * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(ThemePalette::windowBackground().resolved(scheme));

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The panel of the desktop's scheme first, then one of the other tone.
    const ColorScheme other = scheme == ColorScheme::dark ? ColorScheme::light : ColorScheme::dark;
    int top = margin;
    for (const ColorScheme panel : {scheme, other}) {
        const QString tone =
            panel == ColorScheme::dark ? QStringLiteral("dark panel") : QStringLiteral("light panel");
        paintPanel(painter, QRect(0, top, width, panelHeight), scheme, panel,
                   QStringLiteral("Capturing, ") + tone, 1.0);
        top += panelHeight + 8;
        paintPanel(painter, QRect(0, top, width, panelHeight), scheme, panel,
                   QStringLiteral("Paused, ") + tone, StatusMenuModel::iconOpacity(true));
        top += panelHeight + 8;
    }
    const int below = margin + panels + margin;
    // The application icon as a launcher shows it, on this scheme's window.
    QSvgRenderer(applicationIconPath())
        .render(&painter, QRectF(margin, below, applicationIconSize, applicationIconSize));
    menu.render(&painter, QPoint(width - margin - menuSize.width(), below));
    painter.end();
    return image;
}

TEST(StatusItemScreenshots, RendersTheIconAndMenuLightAndDarkToPngFiles) {
    ASSERT_TRUE(QSvgRenderer(applicationIconPath()).isValid());

    QTemporaryDir settings;
    UserDefaults defaults(settings.filePath(QStringLiteral("settings.json")));
    ShellCommands commands(defaults, {[] {}, [] {}, [] {}, [] {}});
    FakeDesktopAppearance desktop;
    ThemeEnvironment theme(&desktop);
    StatusItemController statusItem(commands, theme);

    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const QImage image = renderDemo(scheme, statusItem.menu());
        UiDemo::save(image, QStringLiteral("status-item"), scheme);
    }
}

} // namespace
