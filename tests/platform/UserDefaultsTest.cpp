#include "platform/settings/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSize>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("Kestrova/settings.json"));
};

TEST_F(UserDefaultsTest, ValuesKeepTheirTypesAcrossAReload) {
    {
        UserDefaults defaults(path);
        defaults.setValue(QStringLiteral("bool"), true);
        defaults.setValue(QStringLiteral("integer"), 9);
        defaults.setValue(QStringLiteral("big"),
                          qint64(9'007'199'254'740'993)); // beyond a double's precision
        defaults.setValue(QStringLiteral("double"), 4.0);
        defaults.setValue(QStringLiteral("nan"), std::nan(""));
        defaults.setValue(QStringLiteral("infinity"), -INFINITY);
        defaults.setValue(QStringLiteral("string"), QStringLiteral("2"));
        defaults.setValue(QStringLiteral("list"), QStringList{"Terminal", "1Password"});
    }
    UserDefaults reloaded(path);
    EXPECT_EQ(reloaded.object(QStringLiteral("bool")).metaType().id(), QMetaType::Bool);
    EXPECT_EQ(reloaded.object(QStringLiteral("integer")).metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(reloaded.integerValue(QStringLiteral("big")), 9'007'199'254'740'993);
    EXPECT_EQ(reloaded.object(QStringLiteral("double")).metaType().id(), QMetaType::Double);
    EXPECT_TRUE(std::isnan(reloaded.doubleValue(QStringLiteral("nan"))));
    EXPECT_EQ(reloaded.doubleValue(QStringLiteral("infinity")), -INFINITY);
    EXPECT_EQ(reloaded.object(QStringLiteral("string")).metaType().id(), QMetaType::QString);
    EXPECT_EQ(reloaded.stringList(QStringLiteral("list")), (QStringList{"Terminal", "1Password"}));
    EXPECT_EQ(reloaded.persistentKeys().size(), 8);
}

TEST_F(UserDefaultsTest, StoredValueWinsOverRegisteredUntilRemoved) {
    UserDefaults defaults(path);
    defaults.registerDefaults({{QStringLiteral("textRetentionValue"), 4.0}});
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("textRetentionValue")), 4.0);
    EXPECT_FALSE(defaults.hasPersistentValue(QStringLiteral("textRetentionValue")));
    EXPECT_FALSE(QFile::exists(path)); // registering writes nothing

    defaults.setValue(QStringLiteral("textRetentionValue"), 1.0);
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("textRetentionValue")), 1.0);
    defaults.remove(QStringLiteral("textRetentionValue"));
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("textRetentionValue")), 4.0);
    EXPECT_FALSE(defaults.object(QStringLiteral("unknown")).isValid());
}

TEST_F(UserDefaultsTest, TypedReadsFollowThePlatformConversions) {
    UserDefaults defaults(path);
    defaults.setValue(QStringLiteral("text2"), QStringLiteral("2"));
    defaults.setValue(QStringLiteral("textYes"), QStringLiteral("YES"));
    defaults.setValue(QStringLiteral("textNo"), QStringLiteral("no"));
    defaults.setValue(QStringLiteral("int2"), 2);
    defaults.setValue(QStringLiteral("double"), 2.75);
    defaults.setValue(QStringLiteral("true"), true);
    defaults.setValue(QStringLiteral("list"), QStringList{"a"});

    // Text is never a number, whatever it says.
    EXPECT_EQ(defaults.number(QStringLiteral("text2")), std::nullopt);
    EXPECT_EQ(defaults.number(QStringLiteral("int2")), 2.0);
    EXPECT_EQ(defaults.number(QStringLiteral("true")), 1.0);
    EXPECT_EQ(defaults.number(QStringLiteral("list")), std::nullopt);
    EXPECT_EQ(defaults.number(QStringLiteral("missing")), std::nullopt);

    EXPECT_EQ(defaults.integerValue(QStringLiteral("text2")), 2);
    EXPECT_EQ(defaults.integerValue(QStringLiteral("double")), 2);
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("text2")), 2.0);
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("textYes")));
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("textNo")));
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("int2")));
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("list")));
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("missing")));
    EXPECT_EQ(defaults.string(QStringLiteral("int2")), QStringLiteral("2"));
    EXPECT_EQ(defaults.string(QStringLiteral("list")), std::nullopt);
    EXPECT_EQ(defaults.stringList(QStringLiteral("text2")), std::nullopt);
}

TEST_F(UserDefaultsTest, EveryChangeIsSignalledAndWrittenAtomically) {
    UserDefaults defaults(path);
    QSignalSpy changed(&defaults, &UserDefaults::valueChanged);
    defaults.setValue(QStringLiteral("a"), 1);
    defaults.setValue(QStringLiteral("a"), 1);
    defaults.remove(QStringLiteral("a"));
    defaults.remove(QStringLiteral("a")); // nothing to remove: no signal
    ASSERT_EQ(changed.count(), 3);
    EXPECT_EQ(changed.first().first().toString(), QStringLiteral("a"));
    // Only the settings file itself is left behind, no temporary files.
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), (QStringList{"settings.json"}));
    EXPECT_FALSE(defaults.setValue(QStringLiteral("refused"), QVariant::fromValue(QSize(1, 2))));
}

TEST_F(UserDefaultsTest, DamagedFileReadsAsEmptyAndIsKeptUntilTheNextWrite) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray damaged = "{\"format\": 1, \"values\": {\"a\": ";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }
    UserDefaults defaults(path);
    EXPECT_TRUE(defaults.persistentKeys().isEmpty());
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), damaged);
    }
    defaults.setValue(QStringLiteral("b"), true);
    UserDefaults reloaded(path);
    EXPECT_EQ(reloaded.persistentKeys(), (QStringList{"b"}));
}

} // namespace
