#pragma once

#include "settings/SettingsPage.h"

#include <QList>

class SettingsLinkRow;
class ThemedLabel;

// The About tab: the application's icon, name and version, a manual update check, and the links
// this build was given.
class AboutSettingsPage : public SettingsPage {
    Q_OBJECT
public:
    explicit AboutSettingsPage(InAppSettingsController &controller, QWidget *parent = nullptr);

    ThemedLabel *versionValue() const { return m_version; }
    SettingsLinkRow *checkForUpdatesRow() const { return m_checkForUpdates; }
    const QList<SettingsLinkRow *> &linkRows() const { return m_links; }
    // Null when the build has no link to offer.
    QWidget *linksSection() const { return m_linksSection; }

private:
    ThemedLabel *m_version = nullptr;
    SettingsLinkRow *m_checkForUpdates = nullptr;
    QList<SettingsLinkRow *> m_links;
    QWidget *m_linksSection = nullptr;
};
