/*
 * Holds the settings tabs in one list that all() builds on first use, which find() searches and
 * pageTitle() relies on to replace an unknown selection with General.
 */
#include "settings/SettingsTab.h"

namespace SettingsTabs {

const QList<SettingsTab> &all() {
    // The static list is const and lives until the program ends, so the pointers find() returns
    // into it stay valid.
    static const QList<SettingsTab> tabs = [] {
        QList<SettingsTab> list{
            {SettingsTab::generalTitle(), QStringLiteral("Settings")},
            {QStringLiteral("Clipboard"), QStringLiteral("Clipboard")},
            {QStringLiteral("Fast Paste"), QStringLiteral("Zap")},
            {QStringLiteral("Shortcuts"), QStringLiteral("Keyboard")},
            {SettingsTab::storageTitle(), QStringLiteral("Storage")},
            {QStringLiteral("Privacy"), QStringLiteral("Privacy")},
            {QStringLiteral("About"), QStringLiteral("Info")},
        };
        // Sync sits between Shortcuts and Storage.
        list.insert(4, {SettingsTab::syncTitle(), QStringLiteral("icloud")});
        return list;
    }();
    return tabs;
}

const SettingsTab *find(const QString &title) {
    for (const SettingsTab &tab : all()) {
        if (tab.title == title)
            return &tab;
    }
    return nullptr;
}

QString pageTitle(const QString &selectedTab) {
    return find(selectedTab) ? selectedTab : SettingsTab::generalTitle();
}

} // namespace SettingsTabs
