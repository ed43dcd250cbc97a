#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <optional>
#include <type_traits>

// One setting of the key table: the name it is stored under, its type, and what it reads as while
// nothing is stored. Readers carry no defaults of their own: they read through the table.
class Setting {
public:
    enum class Type { boolean, integer, number, text, textList };

    const QString &name() const { return m_name; }
    Type type() const { return m_type; }
    // What the setting reads as while nothing is stored; invalid for a setting that starts unset
    // (a one-shot request, a decision not made yet).
    const QVariant &defaultValue() const { return m_default; }
    // The untyped settings calls take a setting where they take its name.
    operator const QString &() const { return m_name; }

protected:
    Setting(const char *name, Type type, QVariant defaultValue)
        : m_name(QString::fromLatin1(name))
        , m_type(type)
        , m_default(std::move(defaultValue)) {}

private:
    QString m_name;
    Type m_type;
    QVariant m_default;
};

// A setting whose value is a T: bool, int, double, QString, QStringList, or std::optional<QString>
// for a text that starts unset. Integers may carry the range their readers clamp to.
template <typename T> class SettingKey : public Setting {
public:
    SettingKey(const char *name, T defaultValue)
        : Setting(name, typeOf(), variantOf(defaultValue))
        , m_fallback(std::move(defaultValue)) {}
    SettingKey(const char *name, T defaultValue, T minimum, T maximum) requires std::is_same_v<T, int>
        : SettingKey(name, defaultValue) {
        m_minimum = minimum;
        m_maximum = maximum;
    }
    // A number that only takes the values its control offers, its default among them.
    SettingKey(const char *name, T defaultValue, QList<T> choices) requires std::is_same_v<T, double>
        : SettingKey(name, defaultValue) {
        m_choices = std::move(choices);
    }

    const T &fallback() const { return m_fallback; }
    std::optional<T> minimum() const { return m_minimum; }
    std::optional<T> maximum() const { return m_maximum; }
    // The only values the setting takes, in the order its control offers them; empty when any value
    // of its type will do.
    const QList<T> &choices() const { return m_choices; }
    bool accepts(const T &value) const { return m_choices.isEmpty() || m_choices.contains(value); }
    T clamped(T value) const {
        if constexpr (std::is_same_v<T, int>) {
            if (m_minimum && m_maximum)
                return std::clamp(value, *m_minimum, *m_maximum);
        }
        return value;
    }

    static QVariant variantOf(const T &value) {
        if constexpr (std::is_same_v<T, int>)
            return QVariant::fromValue(qlonglong(value));
        else if constexpr (std::is_same_v<T, std::optional<QString>>)
            return value ? QVariant(*value) : QVariant();
        else
            return QVariant::fromValue(value);
    }

private:
    static constexpr Type typeOf() {
        if constexpr (std::is_same_v<T, bool>)
            return Type::boolean;
        else if constexpr (std::is_same_v<T, int>)
            return Type::integer;
        else if constexpr (std::is_same_v<T, double>)
            return Type::number;
        else if constexpr (std::is_same_v<T, QStringList>)
            return Type::textList;
        else
            return Type::text;
    }

    T m_fallback;
    std::optional<T> m_minimum;
    std::optional<T> m_maximum;
    QList<T> m_choices;
};

// The application's settings, exactly as they are stored (files in the field rely on the names),
// with their types and defaults: the one place either is written.
namespace SettingsKeys {

// General
inline const SettingKey<bool> launchAtLogin{"launchAtLogin", true};
inline const SettingKey<QString> appearanceMode{"appearanceMode", QStringLiteral("system")};
inline const SettingKey<bool> showMainWindowOnLaunch{"showMainWindowOnLaunch", false};
// Clipboard: what capture keeps
inline const SettingKey<bool> autoSaveClipboard{"autoSaveClipboard", true};
inline const SettingKey<bool> avoidDuplicateItems{"avoidDuplicateItems", true};
inline const SettingKey<bool> captureTextItems{"captureTextItems", true};
inline const SettingKey<bool> captureLinkItems{"captureLinkItems", true};
inline const SettingKey<bool> captureCodeItems{"captureCodeItems", true};
inline const SettingKey<bool> captureImageItems{"captureImageItems", true};
inline const SettingKey<bool> captureFileItems{"captureFileItems", true};
inline const SettingKey<bool> captureColorItems{"captureColorItems", true};
// Privacy
inline const SettingKey<bool> skipSensitiveContent{"skipSensitiveContent", true};
inline const SettingKey<bool> notifyWhenSensitiveContentSkipped{"notifyWhenSensitiveContentSkipped", false};
// Application names whose copies are not kept, compared without case.
inline const SettingKey<QStringList> ignoredApps{"ignoredApps", QStringList()};
// Fast Paste
inline const SettingKey<int> quickPasteMaxItems{"quickPasteMaxItems", 9, 3, 9};
inline const SettingKey<QString> hudPosition{"hudPosition", QStringLiteral("Center of Screen")};
inline const SettingKey<bool> pasteOnSingleClick{"pasteOnSingleClick", false};
inline const SettingKey<bool> moveToTopAfterPaste{"moveToTopAfterPaste", true};
// Shortcuts: raw values of the shortcut presets (stored names kept from the first settings files:
// "commandShiftV" is Super+Shift+V, "optionCommandP" Super+Alt+P); an unknown one reads as the default.
inline const SettingKey<QString> quickPasteShortcut{"quickPasteShortcut", QStringLiteral("commandShiftV")};
inline const SettingKey<QString> mainWindowShortcut{"mainWindowShortcut", QStringLiteral("optionCommandP")};
// Sync, and where its records live: a folder (empty: the default one), or a WebDAV server when
// its address and user are set.
// Stored under the name the first settings files gave it, which they still hold.
inline const SettingKey<bool> syncEnabled{"iCloudSyncEnabled", false};
inline const SettingKey<QString> syncFolder{"syncFolder", QString()};
inline const SettingKey<QString> syncServerURL{"syncServerURL", QString()};
inline const SettingKey<QString> syncServerUser{"syncServerUser", QString()};
// Storage: retention periods (0 to 4: a day, a week, a month, a year, forever) and the budget in
// megabytes of 1024 * 1024 bytes (0: none), each taking only the values the Storage page offers,
// in its order. Any other stored value (a hand-edited 5 or -0.4, a text, a Boolean) is refused
// with a log line and the default applies, so that a stray edit never deletes anything.
inline const QList<double> retentionChoices{0.0, 1.0, 2.0, 3.0, 4.0};
inline const QList<double> storageBudgetChoices{512.0, 1024.0, 2048.0, 5120.0, 0.0};
inline const SettingKey<double> textRetentionValue{"textRetentionValue", 4.0, retentionChoices};
inline const SettingKey<double> linkRetentionValue{"linkRetentionValue", 4.0, retentionChoices};
inline const SettingKey<double> codeRetentionValue{"codeRetentionValue", 4.0, retentionChoices};
inline const SettingKey<double> imageRetentionValue{"imageRetentionValue", 4.0, retentionChoices};
inline const SettingKey<double> fileRetentionValue{"fileRetentionValue", 4.0, retentionChoices};
inline const SettingKey<double> colorRetentionValue{"colorRetentionValue", 4.0, retentionChoices};
inline const SettingKey<double> storageBudgetMB{"storageBudgetMB", 0.0, storageBudgetChoices};
// Updates: whether the updater checks by itself while a feed is configured.
inline const SettingKey<bool> automaticallyChecksForUpdates{"automaticallyChecksForUpdates", true};
// State the application keeps for itself.
inline const SettingKey<bool> isTrackingPaused{"isTrackingPaused", false};
inline const SettingKey<bool> launchAtLoginSetupCompleted{"launchAtLoginSetupCompleted", false};
inline const SettingKey<std::optional<QString>> firstRunExampleCardsState{"firstRunExampleCardsState",
                                                                          std::nullopt};
inline const SettingKey<std::optional<QString>> permissionSetupStep{"permissionSetupStep", std::nullopt};
// A one-shot request for the settings tab to open; removed once honoured.
inline const SettingKey<std::optional<QString>> selectedSettingsTab{"selectedSettingsTab", std::nullopt};

// Every setting above, in this order.
const QList<const Setting *> &all();
// The defaults of every setting that has one, for registration.
QVariantMap registeredDefaults();

} // namespace SettingsKeys
