#pragma once

#include <QList>
#include <QString>

// One tab of the settings screen. A tab has no identifier besides its title: the selection, the
// page switch, the sidebar and the search index all name tabs by these exact titles.
struct SettingsTab {
    QString title;
    QString icon;
    // The Sync tab's icon is drawn like a system symbol; every other tab's is one of the
    // application's own images.
    bool iconIsSystemSymbol() const { return title == syncTitle(); }

    static QString generalTitle() { return QStringLiteral("General"); }
    static QString syncTitle() { return QStringLiteral("Sync"); }
    static QString storageTitle() { return QStringLiteral("Storage"); }

    bool operator==(const SettingsTab &) const = default;
};

namespace SettingsTabs {

// The eight tabs in sidebar order: General, Clipboard, Fast Paste, Shortcuts, Sync, Storage,
// Privacy, About.
const QList<SettingsTab> &all();
// The tab with this exact title; nullptr for a title that names no tab.
const SettingsTab *find(const QString &title);
// The title of the page shown for a selection: the selection when it names a tab, else General.
QString pageTitle(const QString &selectedTab);

} // namespace SettingsTabs
