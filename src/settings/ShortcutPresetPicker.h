#pragma once

#include "platform/settings/SettingsKeys.h"
#include "settings/SettingsPopUpPicker.h"
#include "shell/HotkeyPreset.h"

#include <QList>

class UserDefaults;

// Chooses one global shortcut preset and stores its raw value under the bound key. A stored value
// that is none of the offered presets shows the first entry and stays stored until a choice.
class ShortcutPresetPicker : public SettingsPopUpPicker {
    Q_OBJECT
public:
    static constexpr QSize frameSize{124, 34};

    ShortcutPresetPicker(const QString &title, UserDefaults &settings, const SettingKey<QString> &key,
                         QList<HotkeyPreset> presets, QWidget *parent = nullptr);

    const QList<HotkeyPreset> &presets() const { return m_presets; }
    // How a preset is written for the user.
    static QString presetTitle(HotkeyPreset preset);

private:
    void showStored();

    UserDefaults &m_settings;
    const SettingKey<QString> &m_key;
    QList<HotkeyPreset> m_presets;
};
