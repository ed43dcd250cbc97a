/*
 * Builds the Sync page once, as three titled sections from top to bottom, and afterwards only
 * refreshes the values in the second. The switch hands the user's choice to the controller and the
 * button asks it for a sync; neither writes an outcome into the page. showState pulls the status,
 * the location and the availability of the button from the controller, prompted by a followed
 * setting or by the controller's state signal.
 */
#include "settings/SyncSettingsPage.h"

#include "platform/settings/UserDefaults.h"
#include "settings/InAppSettingsController.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsRows.h"
#include "settings/SettingsSwitch.h"
#include "ui/DashboardToolbarButton.h"
#include "ui/ThemePalette.h"
#include "ui/ThemedLabel.h"

SyncSettingsPage::SyncSettingsPage(InAppSettingsController &controller, QWidget *parent)
    : SettingsPage(controller, QStringLiteral("Sync"),
                   QStringLiteral("Sync clipboard history, notes, and collections across your computers."),
                   parent) {
    // Cloud Sync: the switch row is the setting's target, not the section title of the same name.
    auto *switchCard = new SettingsCard;
    // toggleRow hands the switch back through m_switch, so the row must exist before bindSwitch
    // uses it.
    QWidget *switchRow = SettingsRows::toggleRow(
        QStringLiteral("Cloud Sync"),
        QStringLiteral("Keep eligible clipboard items up to date through your sync folder or WebDAV server."),
        targets(), &m_switch);
    switchRow->setObjectName(QStringLiteral("sync-enabled"));
    switchCard->addRow(switchRow);
    // The lambda holds the controller by reference, so the controller must outlive the switch.
    bindSwitch(m_switch, SettingsKeys::syncEnabled,
               [&controller](bool on) { controller.setSyncEnabled(on); });
    addBlock(SettingsRows::section(
                 {SettingsRows::sectionTitle(QStringLiteral("Cloud Sync"), false, targets()), switchCard}),
             32);

    // Sync Status.
    auto *statusCard = new SettingsCard;
    // The value starts empty; m_status receives the label so that showState can fill it later.
    statusCard->addRow(SettingsRows::valueRow(QStringLiteral("Status"), QString(),
                                              ThemePalette::secondaryText(), &m_status));
    statusCard->addRow(SettingsRows::valueRow(QStringLiteral("Location"), QString(),
                                              ThemePalette::secondaryText(), &m_location));
    DashboardToolbarButtonSpec spec;
    spec.title = QStringLiteral("Sync Now");
    m_syncNow = new DashboardToolbarButton(spec);
    m_syncNow->setAccessibleName(spec.title);
    // Strong focus makes the button reachable with Tab as well as by a click.
    m_syncNow->setFocusPolicy(Qt::StrongFocus);
    targets().mark(m_syncNow, spec.title);
    connect(m_syncNow, &QAbstractButton::clicked, &controller, &InAppSettingsController::requestSyncNow);
    m_syncNowRow = SettingsRows::row(
        {SettingsRows::rowLabel(QStringLiteral("Sync Now"),
                                QStringLiteral("Check for changes and sync this computer.")),
         m_syncNow});
    // The label, item 0 of the row, takes the spare width, so the button keeps its own size at the
    // end.
    SettingsRows::rowLayout(m_syncNowRow)->setStretch(0, 1);
    m_syncNowRow->setObjectName(QStringLiteral("sync-now"));
    statusCard->addRow(m_syncNowRow);
    addBlock(SettingsRows::section(
                 {SettingsRows::sectionTitle(QStringLiteral("Sync Status"), true, targets()), statusCard}),
             32);

    // Included Data: fixed texts describing what the sync service selects.
    auto *includedCard = new SettingsCard;
    // Nothing here is read from the sync service, so a change in what it selects has to be
    // repeated in this list by hand.
    const QList<std::pair<QString, QString>> included{
        {QStringLiteral("Text, Links, Code & Colors"), QStringLiteral("Included")},
        {QStringLiteral("Notes & Collections"), QStringLiteral("Included")},
        {QStringLiteral("Detected Sensitive Content"), QStringLiteral("Excluded")},
        {QStringLiteral("Images & Files"), QStringLiteral("Local only")},
    };
    for (const auto &[title, value] : included)
        includedCard->addRow(SettingsRows::valueRow(title, value, ThemePalette::secondaryText()));
    addBlock(SettingsRows::section(
        {SettingsRows::sectionTitle(QStringLiteral("Included Data"), true, targets()), includedCard,
         SettingsRows::text(
             QStringLiteral(
                 "Detected sensitive content in text and notes is excluded, regardless of capture settings."),
             ThemePalette::secondaryText(), 14, true)}));

    // Followed besides the state signal, so that an edit of the folder or the server refreshes the
    // page even if the sync state stays the same. The labels and the row must exist by now,
    // because showState uses them without a null test.
    follow({&SettingsKeys::syncEnabled, &SettingsKeys::syncFolder, &SettingsKeys::syncServerURL,
            &SettingsKeys::syncServerUser},
           [this] { showState(); });
    connect(&controller, &InAppSettingsController::syncStateChanged, this, &SyncSettingsPage::showState);
}

// Reads everything anew instead of using what prompted the call, so both sources can share it and
// a repeated call gives the same page.
void SyncSettingsPage::showState() {
    m_status->setText(controller().syncState().statusText());
    m_location->setText(controller().syncLocation());
    // Qt passes the disabled state on to child widgets, so this turns off the button together with
    // its label.
    m_syncNowRow->setEnabled(controller().isSyncNowEnabled());
}
