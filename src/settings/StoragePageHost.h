#pragma once

#include "settings/SettingsPage.h"

// The Storage tab's page: its header, and under it the sections the storage page builder makes
// (retention, the storage limit, usage, export, import and clearing). Without a builder it shows
// its header alone.
class StoragePageHost : public SettingsPage {
    Q_OBJECT
public:
    explicit StoragePageHost(InAppSettingsController &controller, QWidget *parent = nullptr);

    // The builder's sections; null without a builder.
    QWidget *sections() const { return m_sections; }

private:
    QWidget *m_sections = nullptr;
};
