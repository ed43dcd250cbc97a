/*
 * Binds a pop-up list of shortcut presets to one stored setting. Positions in the list are
 * positions in m_presets, so a chosen index leads straight to the raw value to store. In the other
 * direction, showStored() turns the stored text back into an index, at construction and whenever
 * the key is reported as changed.
 */
#include "settings/ShortcutPresetPicker.h"

#include "platform/settings/UserDefaults.h"

// The settings and the key are kept by reference, so both must outlive the picker.
ShortcutPresetPicker::ShortcutPresetPicker(const QString &title, UserDefaults &settings,
                                           const SettingKey<QString> &key, QList<HotkeyPreset> presets,
                                           QWidget *parent)
    : SettingsPopUpPicker(title, parent)
    , m_settings(settings)
    , m_key(key)
    , m_presets(std::move(presets)) {
    QStringList titles;
    // Reads the member, because the presets parameter has been moved from.
    for (HotkeyPreset preset : std::as_const(m_presets))
        titles.append(presetTitle(preset));
    setTitles(titles);
    // One width for every shortcut picker: the frame, widened where this desktop's names of the
    // keys need more room.
    QStringList everyTitle;
    for (HotkeyPreset preset : HotkeyPresets::allCases())
        everyTitle.append(presetTitle(preset));
    setFixedSize(std::max(frameSize.width(), widthFor(everyTitle)), frameSize.height());
    showStored();
    connect(&m_settings, &UserDefaults::changed, this, [this](const QString &changed) {
        if (changed == m_key.name())
            showStored();
    });
    connect(this, &SettingsPopUpPicker::chosen, this,
            [this](int index) { m_settings.set(m_key, HotkeyPresets::rawValue(m_presets.at(index))); });
}

void ShortcutPresetPicker::showStored() {
    const QString stored = m_settings.value(m_key);
    int index = 0;
    for (int i = 0; i < m_presets.size(); ++i) {
        if (HotkeyPresets::rawValue(m_presets[i]) == stored) {
            index = i;
            break;
        }
    }
    showIndex(index);
}

QString ShortcutPresetPicker::presetTitle(HotkeyPreset preset) {
    return HotkeyPresets::title(preset);
}
