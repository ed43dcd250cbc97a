/*
 * Declares a page that makes its widgets in the constructor, keeps plain pointers to them and
 * hands those out through accessors, so a caller can reach a control but does not own it.
 */
#pragma once

#include "settings/SettingsPage.h"

#include <QList>

class SettingsAppearanceTile;
class SettingsFeedbackView;
class SettingsSwitch;
class SettingsTextButton;
class ThemedLabel;

// The General tab: the appearance, starting at login, the main window at launch, update checks.
class GeneralSettingsPage : public SettingsPage {
    Q_OBJECT
public:
    explicit GeneralSettingsPage(InAppSettingsController &controller, QWidget *parent = nullptr);

    const QList<SettingsAppearanceTile *> &appearanceTiles() const { return m_tiles; }
    SettingsSwitch *launchAtLoginSwitch() const { return m_launchAtLogin; }
    SettingsSwitch *showMainWindowSwitch() const { return m_showMainWindow; }
    SettingsFeedbackView *startupFeedbackView() const { return m_feedback; }
    SettingsTextButton *openAutostartFolderButton() const { return m_openFolder; }
    // Says where the autostart folder is when it could not be opened.
    SettingsFeedbackView *autostartFolderFeedbackView() const { return m_folderFeedback; }
    SettingsSwitch *automaticUpdatesSwitch() const { return m_automaticUpdates; }
    QWidget *updatesCard() const { return m_updatesCard; }
    // Null when updates are configured, because the note is made only for a build without them.
    ThemedLabel *updatesNote() const { return m_updatesNote; }

private:
    // Runs once at the end of the startup block's setup and again on each startupFeedbackChanged.
    void showStartupFeedback();

    // One tile for each mode, in the order of allAppAppearanceModes.
    QList<SettingsAppearanceTile *> m_tiles;
    SettingsSwitch *m_launchAtLogin = nullptr;
    SettingsSwitch *m_showMainWindow = nullptr;
    SettingsFeedbackView *m_feedback = nullptr;
    SettingsTextButton *m_openFolder = nullptr;
    SettingsFeedbackView *m_folderFeedback = nullptr;
    SettingsSwitch *m_automaticUpdates = nullptr;
    QWidget *m_updatesCard = nullptr;
    ThemedLabel *m_updatesNote = nullptr;
};
