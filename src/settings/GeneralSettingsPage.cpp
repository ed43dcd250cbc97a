/*
 * Builds the appearance, startup and updates blocks and keeps them in step with the controller.
 * Requests go out as calls on the controller; the answers come back through its change signals or
 * through follow, and the controls are then set from what the controller reports. Startup needs
 * this most, because a request there can fail and the switch must return to the real state.
 * showStartupFeedback redraws the result lines and the folder button together from the
 * controller's current state.
 */
#include "settings/GeneralSettingsPage.h"

#include "platform/settings/UserDefaults.h"
#include "settings/InAppSettingsController.h"
#include "settings/SettingsAppearanceTile.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsFeedbackView.h"
#include "settings/SettingsRows.h"
#include "settings/SettingsSwitch.h"
#include "settings/SettingsTextButton.h"
#include "ui/ThemePalette.h"
#include "ui/ThemedLabel.h"

#include <QHBoxLayout>

GeneralSettingsPage::GeneralSettingsPage(InAppSettingsController &controller, QWidget *parent)
    : SettingsPage(controller, QStringLiteral("General"),
                   QStringLiteral("Manage your overall setup and preferences for Kestrova"), parent) {
    // Appearance: the Auto tile stands for the whole setting.
    auto *tiles = new QWidget;
    auto *tilesLayout = new QHBoxLayout(tiles);
    tilesLayout->setContentsMargins(0, 0, 0, 0);
    tilesLayout->setSpacing(16);
    for (AppAppearanceMode mode : allAppAppearanceModes()) {
        auto *tile = new SettingsAppearanceTile(mode, tiles);
        // The system tile is registered under the section's name, so a search for "Appearance"
        // leads to it, while the other tiles go by their own labels.
        targets().mark(tile, mode == AppAppearanceMode::system ? QStringLiteral("Appearance")
                                                               : SettingsAppearanceTile::label(mode));
        // The mode is captured by value, since the loop variable is gone by the time a tile is
        // clicked.
        connect(tile, &QAbstractButton::clicked, this,
                [&controller, mode] { controller.selectAppearanceMode(mode); });
        tilesLayout->addWidget(tile);
        m_tiles.append(tile);
    }
    tilesLayout->addStretch(1);
    follow({&SettingsKeys::appearanceMode}, [this, &controller] {
        const QString stored = controller.appearanceMode();
        // Stored text that matches no mode leaves every tile unselected. The const view keeps the
        // range loop from detaching the list.
        for (SettingsAppearanceTile *tile : std::as_const(m_tiles))
            tile->setSelected(rawValue(tile->mode()) == stored);
    });
    addBlock(SettingsRows::section(
                 {SettingsRows::sectionTitle(QStringLiteral("Appearance"), false, targets()), tiles}),
             32);

    // Startup: the login item changes first, the setting only once that worked.
    auto *startupCard = new SettingsCard;
    startupCard->addRow(SettingsRows::toggleRow(
        QStringLiteral("Launch at Login"),
        QStringLiteral("Open Kestrova automatically when you sign in to your computer."), targets(),
        &m_launchAtLogin));
    // The switch shows whether Kestrova will start at login, which the setting alone does not say.
    const auto showLaunchAtLogin = [this, &controller] {
        m_launchAtLogin->setOn(controller.launchAtLoginIsOn());
    };
    follow({&SettingsKeys::launchAtLogin}, showLaunchAtLogin);
    // The key alone is not enough: after a failed attempt it keeps its old value and reports no
    // change, yet the switch has to be set back. This signal also covers an entry changed outside
    // the program.
    connect(&controller, &InAppSettingsController::launchAtLoginStateChanged, this, showLaunchAtLogin);
    connect(m_launchAtLogin, &SettingsSwitch::toggleRequested, &controller,
            &InAppSettingsController::setLaunchAtLogin);
    startupCard->addRow(
        SettingsRows::toggleRow(QStringLiteral("Show Main Window on Launch"),
                                QStringLiteral("Show the main window whenever Kestrova starts after login."),
                                targets(), &m_showMainWindow));
    bindSwitch(m_showMainWindow, SettingsKeys::showMainWindowOnLaunch);
    m_feedback = new SettingsFeedbackView(controller.services().announce);
    m_openFolder = new SettingsTextButton(QStringLiteral("Open Autostart Folder"), 14);
    connect(m_openFolder, &QAbstractButton::clicked, &controller,
            &InAppSettingsController::openAutostartFolder);
    m_folderFeedback = new SettingsFeedbackView(controller.services().announce);
    // The path may be copied from the line.
    m_folderFeedback->messageLabel()->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QWidget *startup =
        SettingsRows::section({SettingsRows::sectionTitle(QStringLiteral("Startup"), true, targets()),
                               startupCard, m_feedback, m_openFolder, m_folderFeedback});
    addBlock(startup, 32);
    connect(&controller, &InAppSettingsController::startupFeedbackChanged, this,
            &GeneralSettingsPage::showStartupFeedback);
    // Feedback may already stand when the page is made, and no signal would repeat it. The call
    // comes after the section is built, because setVisible(true) on a widget without a parent
    // would open it as a separate window.
    showStartupFeedback();

    // Updates: only a build with a feed and its key can check by itself.
    auto *updatesCard = new SettingsCard;
    updatesCard->addRow(SettingsRows::toggleRow(
        QStringLiteral("Automatically Check for Updates"),
        QStringLiteral("Automatically check for new versions while Kestrova is running."), targets(),
        &m_automaticUpdates));
    // The signal reports changes only, so the starting state has to be read here.
    m_automaticUpdates->setOn(controller.automaticallyChecksForUpdates());
    connect(&controller, &InAppSettingsController::automaticallyChecksForUpdatesChanged, m_automaticUpdates,
            &SettingsSwitch::setOn);
    connect(m_automaticUpdates, &SettingsSwitch::toggleRequested, &controller,
            &InAppSettingsController::setAutomaticallyChecksForUpdates);
    m_updatesCard = updatesCard;
    const bool configured = controller.updatesConfigured();
    // Disabling the card disables the switch inside it as well, since Qt passes the state down to
    // child widgets. It is decided once, when the page is built.
    updatesCard->setEnabled(configured);
    QList<QWidget *> updateParts{SettingsRows::sectionTitle(QStringLiteral("Updates"), true, targets()),
                                 updatesCard};
    if (!configured) {
        m_updatesNote = SettingsRows::text(
            QStringLiteral("Automatic updates will be available when release signing is configured."),
            ThemePalette::secondaryText(), 12, true);
        updateParts.append(m_updatesNote);
    }
    addBlock(SettingsRows::section(updateParts));
}

// Takes the result line, the retry action and the folder line afresh from the controller, so it
// can run at any time and in any number without leaving an old line behind.
void GeneralSettingsPage::showStartupFeedback() {
    InAppSettingsController &settings = controller();
    const std::optional<SettingsFeedback> feedback = settings.startupFeedback();
    // The function stays empty when there is nothing to retry. Otherwise it holds only the
    // controller; which value to try again is looked up when the action runs.
    std::function<void()> retry;
    if (settings.startupRetryTarget())
        retry = [&settings] { settings.retryLaunchAtLogin(); };
    m_feedback->setFeedback(feedback, std::move(retry));
    // The button is offered only beside a startup result, and the controller drops the folder line
    // when that result goes.
    m_openFolder->setVisible(feedback.has_value());
    m_folderFeedback->setFeedback(settings.autostartFolderFeedback(), {});
}
