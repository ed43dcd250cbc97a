/*
 * Describes the pictures as data and turns one description at a time into an image of the real
 * setup screen. Each render starts from a new settings file in a temporary folder and from fake
 * answers about permissions, so neither the desktop nor an earlier picture affects it. The fakes
 * are filled in first, then the two status objects are made from them, and the screen is built
 * last on top of both. The caller chooses the scheme and saves the image.
 */
#include "screenshots/PermissionSetupPicture.h"

#include "app/ApplicationAppearance.h"
#include "app/PermissionSetupPage.h"
#include "app/PermissionSetupScreen.h"
#include "platform/settings/UserDefaults.h"
#include "shell/AccessibilityPermission.h"
#include "shell/CaptureNotificationStatus.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"

#include "support/FakeAccessibilityTrust.h"
#include "support/FakeNotificationCenter.h"
#include "support/UiDemo.h"

#include <QCoreApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>

namespace {

// A stand-in application icon: a rounded tile with a clipboard.
QIcon demoIcon() {
    QPixmap pixmap(176, 176);
    // A new pixmap has undefined contents; the clear fill keeps the margin of 8 around the tile
    // transparent.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient tile(0, 0, 0, 176);
    tile.setColorAt(0, QColor(0x5B, 0x8D, 0xEF));
    tile.setColorAt(1, QColor(0x3A, 0x5B, 0xD6));
    painter.setPen(Qt::NoPen);
    painter.setBrush(tile);
    painter.drawRoundedRect(QRectF(8, 8, 160, 160), 36, 36);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(52, 42, 72, 94), 10, 10);
    painter.setBrush(QColor(0x3A, 0x5B, 0xD6));
    painter.drawRoundedRect(QRectF(70, 34, 36, 18), 6, 6);
    painter.setBrush(QColor(0x3A, 0x5B, 0xD6, 110));
    // Text lines at y = 66, 84 and 102, all on the sheet that spans 42 to 136. The last is 30 wide
    // instead of 48, like the end of a paragraph.
    for (int row = 0; row < 3; ++row)
        painter.drawRoundedRect(QRectF(64, 66 + row * 18, row == 2 ? 30 : 48, 7), 3.5, 3.5);
    return QIcon(pixmap);
}

} // namespace

QList<PermissionSetupShot> permissionSetupShots() {
    return {
        {QStringLiteral("permission-setup-accessibility"), PermissionSetupProgress::Step::accessibility, true,
         NotificationServerSupport::none, QSize(1600, 960)},
        {QStringLiteral("permission-setup-notifications"), PermissionSetupProgress::Step::notifications, true,
         NotificationServerSupport::withoutActions, QSize(1600, 960)},
        // A short window scrolls instead of squeezing the card.
        {QStringLiteral("permission-setup-short"), PermissionSetupProgress::Step::accessibility, false,
         NotificationServerSupport::none, QSize(720, 420)},
    };
}

QImage renderPermissionSetup(const PermissionSetupShot &shot, ColorScheme scheme) {
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("settings.json")));
    PermissionSetupProgress progress(defaults);
    // The settings are new, so the progress stands at the first page, and one step leads to the
    // second.
    if (shot.step == PermissionSetupProgress::Step::notifications)
        progress.advance();
    FakeAccessibilityTrust trust(shot.accessibilityGranted);
    FakeNotificationCenter center;
    // Set before the notification status is built from this center, so that its check meets the
    // support the shot asks for.
    center.serverSupport = shot.server;

    QWidget window;
    ThemeEnvironment::setForcedColorScheme(&window, scheme);
    // Qt's own widgets (the scroll bar) follow the application palette of the scheme, as they do
    // when the appearance mode is applied.
    window.setPalette(ApplicationAppearance::palette(scheme));
    window.resize(shot.size);
    AccessibilityPermission accessibility(AccessibilityPermission::defaultCheck(trust), [] {});
    CaptureNotificationStatus notifications(CaptureNotificationStatus::defaultCheck(center),
                                            CaptureNotificationStatus::defaultRequest());
    // Declared last, so the screen is destroyed before the window, the progress and the two status
    // objects it was given.
    PermissionSetupScreen screen(progress, accessibility, notifications, &window, demoIcon());
    window.show();
    // Handles the events that showing the window has queued, so that the layout is settled when
    // the picture is taken.
    QCoreApplication::processEvents();

    return UiDemo::render(window);
}
