/*
 * Builds the page once, in its constructor, as blocks stacked from top to bottom: application
 * details, the update check and, if the controller supplies any, links. Clicks go straight to the
 * controller, so the page holds no logic of its own after construction. The members only keep
 * pointers to widgets that the accessors hand out.
 */
#include "settings/AboutSettingsPage.h"

#include "platform/system/BuildConfig.h"
#include "settings/InAppSettingsController.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsLinkRow.h"
#include "settings/SettingsRows.h"
#include "ui/ThemePalette.h"
#include "ui/ThemedLabel.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>

namespace {

// Prefers the icon set for the whole application and falls back to the bundled resource named
// after the application id, so the page does not depend on a window icon having been set.
QIcon applicationIcon() {
    const QIcon window = QGuiApplication::windowIcon();
    if (!window.isNull())
        return window;
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(QString::fromUtf8(BuildConfig::appId)));
}

} // namespace

AboutSettingsPage::AboutSettingsPage(InAppSettingsController &controller, QWidget *parent)
    : SettingsPage(controller, QStringLiteral("About"), QStringLiteral("Kestrova app details and support."),
                   parent) {
    // Application.
    auto *icon = new QLabel;
    icon->setFixedSize(52, 52);
    // A ratio of 2 asks for up to 104 by 104 pixels for a label of 52 by 52, which keeps the icon
    // sharp on dense screens. Scaled contents then fit whatever size comes back into the label.
    icon->setPixmap(applicationIcon().pixmap(QSize(52, 52), 2.0));
    icon->setScaledContents(true);
    ThemedLabel *name =
        SettingsRows::text(QStringLiteral("Kestrova"), ThemePalette::primaryText(), 16, false);
    QWidget *identity = SettingsRows::row({icon, name});
    // The stretch takes up the spare width, keeping icon and name together at the start of the
    // row.
    SettingsRows::rowLayout(identity)->addStretch(1);
    auto *applicationCard = new SettingsCard;
    applicationCard->addRow(identity);
    applicationCard->addRow(SettingsRows::valueRow(QStringLiteral("Version"), controller.versionText(),
                                                   ThemePalette::secondaryText(), &m_version));
    applicationCard->addRow(SettingsRows::valueRow(QStringLiteral("Copyright"),
                                                   QString::fromUtf8("\u00A9 The Kestrova developers"),
                                                   ThemePalette::secondaryText()));
    addBlock(
        SettingsRows::section(
            {SettingsRows::sectionTitle(QStringLiteral("Application"), true, targets()), applicationCard}),
        32);

    // Updates: the update service tells a build without a feed that it cannot check.
    m_checkForUpdates =
        new SettingsLinkRow(QStringLiteral("Check for Updates"), QStringLiteral("arrow.clockwise"));
    // The row is marked under its own text, so the title is written in one place only.
    targets().mark(m_checkForUpdates, m_checkForUpdates->text());
    connect(m_checkForUpdates, &QAbstractButton::clicked, &controller,
            &InAppSettingsController::checkForUpdates);
    auto *updatesCard = new SettingsCard;
    updatesCard->addRow(m_checkForUpdates);
    const QList<InAppSettingsController::AboutLink> links = controller.aboutLinks();
    // The spacing value depends on what follows: 32 when a links block comes next, 0 when this is
    // the last block. That is why the links are fetched before this block is added.
    addBlock(SettingsRows::section(
                 {SettingsRows::sectionTitle(QStringLiteral("Updates"), true, targets()), updatesCard}),
             links.isEmpty() ? 0 : 32);

    // Links: only those the build has an address for.
    if (links.isEmpty())
        return;
    auto *linksCard = new SettingsCard;
    for (const InAppSettingsController::AboutLink &link : links) {
        auto *row = new SettingsLinkRow(link.title, QStringLiteral("arrow.up.right"));
        row->setToolTip(link.address);
        targets().mark(row, link.title);
        // The address is copied into the handler because the list of links is gone once the
        // constructor ends. With the controller as context, the connection ends when the
        // controller is destroyed.
        connect(row, &QAbstractButton::clicked, &controller,
                [&controller, address = link.address] { controller.openLink(address); });
        linksCard->addRow(row);
        m_links.append(row);
    }
    // Reached only with at least one link; otherwise the pointer keeps its null from the header.
    m_linksSection = SettingsRows::section(
        {SettingsRows::sectionTitle(QStringLiteral("Links"), true, targets()), linksCard});
    addBlock(m_linksSection);
}
