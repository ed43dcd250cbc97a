#pragma once

#include "settings/SettingsPage.h"

class SettingsOptionCard;
class SettingsStepper;
class SettingsSwitch;
class ThemedLabel;

// The Fast Paste tab: where the panel opens, how many items it lists, and what a click in it does.
class FastPasteSettingsPage : public SettingsPage {
    Q_OBJECT
public:
    explicit FastPasteSettingsPage(InAppSettingsController &controller, QWidget *parent = nullptr);

    SettingsOptionCard *centerOfScreenCard() const { return m_center; }
    SettingsOptionCard *mousePointerCard() const { return m_mouse; }
    ThemedLabel *maximumResultsValue() const { return m_value; }
    SettingsStepper *maximumResultsStepper() const { return m_stepper; }
    SettingsSwitch *pasteOnSingleClickSwitch() const { return m_singleClick; }
    SettingsSwitch *moveToTopSwitch() const { return m_moveToTop; }

private:
    SettingsOptionCard *m_center = nullptr;
    SettingsOptionCard *m_mouse = nullptr;
    ThemedLabel *m_value = nullptr;
    SettingsStepper *m_stepper = nullptr;
    SettingsSwitch *m_singleClick = nullptr;
    SettingsSwitch *m_moveToTop = nullptr;
};
