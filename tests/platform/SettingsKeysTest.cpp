#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"

#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QMetaType::Type metaTypeOf(Setting::Type type) {
    switch (type) {
    case Setting::Type::boolean:
        return QMetaType::Bool;
    case Setting::Type::integer:
        return QMetaType::LongLong;
    case Setting::Type::number:
        return QMetaType::Double;
    case Setting::Type::text:
        return QMetaType::QString;
    case Setting::Type::textList:
        return QMetaType::QStringList;
    }
    return QMetaType::UnknownType;
}

// A value of the setting's type that differs from its default.
QVariant otherValue(const Setting &setting) {
    switch (setting.type()) {
    case Setting::Type::boolean:
        return !setting.defaultValue().toBool();
    case Setting::Type::integer:
        return QVariant::fromValue(qlonglong(setting.defaultValue().toLongLong() - 1));
    case Setting::Type::number:
        return setting.defaultValue().toDouble() + 1.5;
    case Setting::Type::text:
        return QStringLiteral("other ") + setting.name();
    case Setting::Type::textList:
        return QStringList{QStringLiteral("Terminal"), QStringLiteral("Vault")};
    }
    return QVariant();
}

TEST(SettingsKeysTest, EveryKeyHasOneNameADefaultOfItsTypeAndRoundTripsThroughTheFile) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("settings.json"));
    QSet<QString> names;
    {
        UserDefaults defaults(path);
        for (const Setting *setting : SettingsKeys::all()) {
            SCOPED_TRACE(setting->name().toStdString());
            EXPECT_FALSE(names.contains(setting->name()));
            names.insert(setting->name());
            if (setting->defaultValue().isValid())
                EXPECT_EQ(setting->defaultValue().metaType().id(), metaTypeOf(setting->type()));
            else // only texts start unset: a decision not made yet, a one-shot request
                EXPECT_EQ(setting->type(), Setting::Type::text);
            ASSERT_TRUE(defaults.setValue(setting->name(), otherValue(*setting)));
        }
    }
    UserDefaults reread(path);
    for (const Setting *setting : SettingsKeys::all())
        EXPECT_EQ(reread.persistentObject(setting->name()), otherValue(*setting))
            << setting->name().toStdString();
    // The names files in the field rely on (the settings screen binds these and the shell's own).
    EXPECT_EQ(names.size(), 37);
}

TEST(SettingsKeysTest, TypedReadsAreTheStoredValueElseTheTableDefault) {
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("settings.json")));
    // Nothing registered, nothing stored: the table answers.
    EXPECT_TRUE(defaults.value(SettingsKeys::captureImageItems));
    EXPECT_FALSE(defaults.value(SettingsKeys::pasteOnSingleClick));
    EXPECT_EQ(defaults.value(SettingsKeys::quickPasteMaxItems), 9);
    EXPECT_EQ(defaults.value(SettingsKeys::textRetentionValue), 4.0);
    EXPECT_EQ(defaults.value(SettingsKeys::hudPosition), QStringLiteral("Center of Screen"));
    EXPECT_EQ(defaults.value(SettingsKeys::ignoredApps), QStringList());
    EXPECT_EQ(defaults.value(SettingsKeys::permissionSetupStep), std::nullopt);

    // The Fast Paste panel shows 3 to 9 rows, whatever is stored.
    const std::pair<QVariant, int> rows[] = {
        {QVariant::fromValue(qlonglong(-4)), 3},
        {QVariant::fromValue(qlonglong(0)), 3},
        {QVariant::fromValue(qlonglong(1)), 3},
        {QVariant::fromValue(qlonglong(3)), 3},
        {QVariant::fromValue(qlonglong(5)), 5},
        {QVariant::fromValue(qlonglong(9)), 9},
        {QVariant::fromValue(qlonglong(12)), 9},
        {QStringLiteral("7 rows"), 7},
        {true, 3},
        {6.9, 6},
    };
    for (const auto &[stored, limit] : rows) {
        defaults.setValue(SettingsKeys::quickPasteMaxItems, stored);
        EXPECT_EQ(defaults.value(SettingsKeys::quickPasteMaxItems), limit) << stored.toString().toStdString();
    }
    // Numbers are read from numbers only: text reads as the default, not as its leading digits.
    defaults.setValue(SettingsKeys::textRetentionValue, QStringLiteral("0"));
    EXPECT_EQ(defaults.value(SettingsKeys::textRetentionValue), 4.0);
    defaults.set(SettingsKeys::textRetentionValue, 1.0);
    EXPECT_EQ(defaults.value(SettingsKeys::textRetentionValue), 1.0);
    // Switches follow the platform's reading of other types.
    defaults.setValue(SettingsKeys::captureImageItems, QStringLiteral("NO"));
    EXPECT_FALSE(defaults.value(SettingsKeys::captureImageItems));
    defaults.remove(SettingsKeys::captureImageItems);
    EXPECT_TRUE(defaults.value(SettingsKeys::captureImageItems));
    // A list of anything but texts reads as none.
    defaults.setValue(SettingsKeys::ignoredApps, QStringLiteral("Terminal"));
    EXPECT_EQ(defaults.value(SettingsKeys::ignoredApps), QStringList());
}

} // namespace
