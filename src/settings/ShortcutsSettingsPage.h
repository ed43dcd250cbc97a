#pragma once

#include "settings/SettingsPage.h"

class QLabel;
class ShortcutPresetPicker;
class DashboardToolbarButton;

// The Shortcuts tab: the two global shortcuts, a warning when both are the same, whether they work
// in every application, and the way back to the defaults.
class ShortcutsSettingsPage : public SettingsPage {
    Q_OBJECT
public:
    explicit ShortcutsSettingsPage(InAppSettingsController &controller, QWidget *parent = nullptr);

    ShortcutPresetPicker *quickPastePicker() const { return m_quickPaste; }
    ShortcutPresetPicker *mainWindowPicker() const { return m_mainWindow; }
    QWidget *conflictWarning() const { return m_conflict; }
    // The line under a picker while another program holds its shortcut; the picker's accessible
    // description says the same meanwhile.
    QWidget *quickPasteTakenLine() const { return m_quickPasteTaken; }
    QWidget *mainWindowTakenLine() const { return m_mainWindowTaken; }
    QWidget *availableLine() const { return m_available; }
    QWidget *unavailableBlock() const { return m_unavailable; }
    DashboardToolbarButton *retryButton() const { return m_retry; }
    DashboardToolbarButton *restoreDefaultsButton() const { return m_restore; }

private:
    void showAccess();

    ShortcutPresetPicker *m_quickPaste = nullptr;
    ShortcutPresetPicker *m_mainWindow = nullptr;
    QWidget *m_conflict = nullptr;
    QWidget *m_quickPasteTaken = nullptr;
    QWidget *m_mainWindowTaken = nullptr;
    QWidget *m_available = nullptr;
    QWidget *m_unavailable = nullptr;
    DashboardToolbarButton *m_retry = nullptr;
    DashboardToolbarButton *m_restore = nullptr;
};
