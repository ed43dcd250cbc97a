#pragma once

#include "platform/settings/SettingsKeys.h"
#include "settings/SettingsPopUpPicker.h"
#include "settings/StoragePageModel.h"

#include <QList>

class UserDefaults;

// Chooses a number from titled options (a retention period, the storage budget) and stores it
// under the bound key. It shows the value that applies: the settings refuse a stored value that is
// no option's, so the default's entry shows then, and the stored value stays until a choice.
class StorageValuePicker : public SettingsPopUpPicker {
    Q_OBJECT
public:
    static constexpr QSize frameSize{120, 34};

    StorageValuePicker(const QString &title, UserDefaults &settings, const SettingKey<double> &key,
                       QList<StorageValueOption> options, QWidget *parent = nullptr);

    const QList<StorageValueOption> &options() const { return m_options; }

private:
    void showStored();

    UserDefaults &m_settings;
    const SettingKey<double> &m_key;
    QList<StorageValueOption> m_options;
};
