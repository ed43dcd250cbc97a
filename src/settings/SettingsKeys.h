/*
 * Holds one shared string constant for each stored setting, so that code reading and code writing
 * a setting can use the same spelling. Each string equals the name of its constant. The string is
 * what identifies a stored value: changing one leaves values saved under the old string unread,
 * whereas renaming only the constant does not affect stored data.
 */
#pragma once

#include <QString>

// The keys of the application's settings, exactly as they are stored.
namespace SettingsKeys {
// Being inline, each constant is a single object for the whole program however many sources
// include the header. A namespace-level object defined after the include in a source file is
// initialised later, so it may use these constants.
inline const QString launchAtLogin = QStringLiteral("launchAtLogin");
inline const QString appearanceMode = QStringLiteral("appearanceMode");
inline const QString showMainWindowOnLaunch = QStringLiteral("showMainWindowOnLaunch");
inline const QString autoSaveClipboard = QStringLiteral("autoSaveClipboard");
inline const QString avoidDuplicateItems = QStringLiteral("avoidDuplicateItems");
// The six capture keys cover text, link, code, image, file and color; the retention keys further
// down use the same six words in the same order.
inline const QString captureTextItems = QStringLiteral("captureTextItems");
inline const QString captureLinkItems = QStringLiteral("captureLinkItems");
inline const QString captureCodeItems = QStringLiteral("captureCodeItems");
inline const QString captureImageItems = QStringLiteral("captureImageItems");
inline const QString captureFileItems = QStringLiteral("captureFileItems");
inline const QString captureColorItems = QStringLiteral("captureColorItems");
inline const QString skipSensitiveContent = QStringLiteral("skipSensitiveContent");
inline const QString notifyWhenSensitiveContentSkipped = QStringLiteral("notifyWhenSensitiveContentSkipped");
inline const QString ignoredApps = QStringLiteral("ignoredApps");
inline const QString quickPasteMaxItems = QStringLiteral("quickPasteMaxItems");
inline const QString hudPosition = QStringLiteral("hudPosition");
inline const QString pasteOnSingleClick = QStringLiteral("pasteOnSingleClick");
inline const QString moveToTopAfterPaste = QStringLiteral("moveToTopAfterPaste");
inline const QString quickPasteShortcut = QStringLiteral("quickPasteShortcut");
inline const QString mainWindowShortcut = QStringLiteral("mainWindowShortcut");
// QString comparison is case-sensitive by default, so the small first letter and the capital C are
// part of the key.
inline const QString iCloudSyncEnabled = QStringLiteral("iCloudSyncEnabled");
// The sync record store: a folder (empty: the default one), or a WebDAV server when its address
// and user are set.
inline const QString syncFolder = QStringLiteral("syncFolder");
inline const QString syncServerURL = QStringLiteral("syncServerURL");
inline const QString syncServerUser = QStringLiteral("syncServerUser");
// Pairs with captureTextItems, and so on down to colorRetentionValue with captureColorItems.
inline const QString textRetentionValue = QStringLiteral("textRetentionValue");
inline const QString linkRetentionValue = QStringLiteral("linkRetentionValue");
inline const QString codeRetentionValue = QStringLiteral("codeRetentionValue");
inline const QString imageRetentionValue = QStringLiteral("imageRetentionValue");
inline const QString fileRetentionValue = QStringLiteral("fileRetentionValue");
inline const QString colorRetentionValue = QStringLiteral("colorRetentionValue");
inline const QString storageBudgetMB = QStringLiteral("storageBudgetMB");
inline const QString isTrackingPaused = QStringLiteral("isTrackingPaused");
// Begins with the whole of another key, launchAtLogin, so keys have to be compared in full and not
// by prefix.
inline const QString launchAtLoginSetupCompleted = QStringLiteral("launchAtLoginSetupCompleted");
inline const QString firstRunExampleCardsState = QStringLiteral("firstRunExampleCardsState");
inline const QString permissionSetupStep = QStringLiteral("permissionSetupStep");
inline const QString selectedSettingsTab = QStringLiteral("selectedSettingsTab");
} // namespace SettingsKeys
