#pragma once

#include "platform/settings/SettingsKeys.h"
#include "settings/SettingsPopUpPicker.h"

#include <QList>

class UserDefaults;

// Chooses a number from titled options (a retention period, the storage budget) and stores it
// under the bound key. A stored number that is no option's value shows the first entry and stays
// stored until a choice.
class StorageValuePicker : public SettingsPopUpPicker {
    Q_OBJECT
public:
    static constexpr QSize frameSize{120, 34};

    struct Option {
        QString title;
        double value = 0;
    };

    StorageValuePicker(const QString &title, UserDefaults &settings, const SettingKey<double> &key,
                       QList<Option> options, QWidget *parent = nullptr);

    const QList<Option> &options() const { return m_options; }

private:
    void showStored();

    UserDefaults &m_settings;
    const SettingKey<double> &m_key;
    QList<Option> m_options;
};
