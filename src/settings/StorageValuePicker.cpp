/*
 * Binds a pop-up of titled options to one numeric setting in both directions. A choice writes the
 * option's value, and a change of that key, from here or elsewhere, selects the matching entry
 * again.
 */
#include "settings/StorageValuePicker.h"

#include "platform/settings/UserDefaults.h"

// The settings and the key are held by reference, so both must outlive the picker.
StorageValuePicker::StorageValuePicker(const QString &title, UserDefaults &settings,
                                       const SettingKey<double> &key, QList<StorageValueOption> options,
                                       QWidget *parent)
    : SettingsPopUpPicker(title, parent)
    , m_settings(settings)
    , m_key(key)
    , m_options(std::move(options)) {
    setFixedSize(frameSize);
    QStringList titles;
    for (const StorageValueOption &option : std::as_const(m_options))
        titles.append(option.title);
    setTitles(titles);
    showStored();
    connect(&m_settings, &UserDefaults::changed, this, [this](const QString &changed) {
        if (changed == m_key.name())
            showStored();
    });
    // The titles were added in the order of m_options, so the chosen index fits both lists.
    connect(this, &SettingsPopUpPicker::chosen, this,
            [this](int index) { m_settings.set(m_key, m_options.at(index).value); });
}

void StorageValuePicker::showStored() {
    showIndex(int(StoragePageModel::selectedOptionIndex(m_options, m_settings.value(m_key))));
}
