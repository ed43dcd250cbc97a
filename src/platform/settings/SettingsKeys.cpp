/*
 * Gathers the addresses of the header's setting objects into one list and derives from it the map
 * of names to defaults that is meant for registration.
 */
#include "platform/settings/SettingsKeys.h"

namespace SettingsKeys {

const QList<const Setting *> &all() {
    // Built on the first call and kept until the process ends. It holds pointers to the header's
    // inline constants, so nothing here owns or frees a setting.
    static const QList<const Setting *> settings{
        &launchAtLogin,
        &appearanceMode,
        &showMainWindowOnLaunch,
        &autoSaveClipboard,
        &avoidDuplicateItems,
        &captureTextItems,
        &captureLinkItems,
        &captureCodeItems,
        &captureImageItems,
        &captureFileItems,
        &captureColorItems,
        &skipSensitiveContent,
        &notifyWhenSensitiveContentSkipped,
        &ignoredApps,
        &quickPasteMaxItems,
        &hudPosition,
        &pasteOnSingleClick,
        &moveToTopAfterPaste,
        &quickPasteShortcut,
        &mainWindowShortcut,
        &syncEnabled,
        &syncFolder,
        &syncServerURL,
        &syncServerUser,
        &textRetentionValue,
        &linkRetentionValue,
        &codeRetentionValue,
        &imageRetentionValue,
        &fileRetentionValue,
        &colorRetentionValue,
        &storageBudgetMB,
        &automaticallyChecksForUpdates,
        &isTrackingPaused,
        &launchAtLoginSetupCompleted,
        &firstRunExampleCardsState,
        &permissionSetupStep,
        &selectedSettingsTab,
    };
    return settings;
}

QVariantMap registeredDefaults() {
    QVariantMap defaults;
    for (const Setting *setting : all()) {
        // A setting built with std::nullopt, such as selectedSettingsTab, has an invalid default
        // and gets no entry, so a reader can tell "unset" from an empty text.
        if (setting->defaultValue().isValid())
            defaults.insert(setting->name(), setting->defaultValue());
    }
    return defaults;
}

} // namespace SettingsKeys
