/*
 * Checks how the permission setup position is restored from settings, moved and announced. Each
 * table row builds its own store in a temporary folder, puts a raw value under the permission step
 * key, constructs a progress object over that store and then compares three views of it: the step
 * reported, the text stored and the signals counted. The store has to hold its value before the
 * progress object is built, because the constructor is what reads it and may write a replacement.
 */
#include "shell/PermissionSetupProgress.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Step = PermissionSetupProgress::Step;

class PermissionSetupProgressTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    // Needs the folder declared above it: the path is computed from that folder during
    // construction, and the reverse order of destruction removes the folder after the store has
    // gone.
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
};

TEST_F(PermissionSetupProgressTest, StartStepComesFromTheStoredRawValue) {
    const struct {
        QVariant stored;
        Step step;
        // True where the constructor has to replace what it found: nothing stored, unknown text,
        // wrong letter case or a number. In those rows the step falls back to accessibility and
        // that raw value is saved, which gives one change signal.
        bool rewritten;
    } cases[] = {
        {QVariant(), Step::accessibility, true},
        {QStringLiteral("notifications"), Step::notifications, false},
        {QStringLiteral("completed"), Step::completed, false},
        {QStringLiteral("Completed"), Step::accessibility, true},
        {QStringLiteral("done"), Step::accessibility, true},
        {QVariant::fromValue(qlonglong(2)), Step::accessibility, true},
    };
    for (const auto &c : cases) {
        QTemporaryDir local;
        UserDefaults store(local.filePath(QStringLiteral("s.json")));
        if (c.stored.isValid())
            store.setValue(SettingsKeys::permissionSetupStep, c.stored);
        // Attached after the row's own setValue and before construction, so the count holds just
        // the constructor's writes.
        QSignalSpy writes(&store, &UserDefaults::changed);
        PermissionSetupProgress progress(store);
        EXPECT_EQ(progress.step(), c.step) << c.stored.toString().toStdString();
        EXPECT_EQ(writes.count(), c.rewritten ? 1 : 0) << c.stored.toString().toStdString();
        EXPECT_EQ(store.string(SettingsKeys::permissionSetupStep), PermissionSetupProgress::rawValue(c.step));
    }
}

TEST_F(PermissionSetupProgressTest, TransitionsFollowTheTable) {
    enum Operation { Advance, Back, Complete };
    const struct {
        Step from;
        Operation operation;
        std::optional<Step> to; // nothing: no write, no notice
    } cases[] = {
        {Step::accessibility, Advance, Step::notifications},
        {Step::accessibility, Back, std::nullopt},
        {Step::accessibility, Complete, Step::completed},
        {Step::notifications, Advance, Step::completed},
        {Step::notifications, Back, Step::accessibility},
        {Step::notifications, Complete, Step::completed},
        {Step::completed, Advance, std::nullopt},
        {Step::completed, Back, std::nullopt},
        {Step::completed, Complete, Step::completed},
    };
    for (const auto &c : cases) {
        QTemporaryDir local;
        UserDefaults store(local.filePath(QStringLiteral("s.json")));
        store.setValue(SettingsKeys::permissionSetupStep, PermissionSetupProgress::rawValue(c.from));
        PermissionSetupProgress progress(store);
        QSignalSpy writes(&store, &UserDefaults::changed);
        QSignalSpy notices(&progress, &PermissionSetupProgress::stepChanged);
        switch (c.operation) {
        case Advance:
            progress.advance();
            break;
        case Back:
            progress.back();
            break;
        case Complete:
            progress.complete();
            break;
        }
        // Completing from completed shows why writes and notices are counted apart: the target
        // equals the start, so the store reports 0 changes while the observer still gets 1 notice.
        EXPECT_EQ(progress.step(), c.to.value_or(c.from));
        // Storing the step the setting already holds announces nothing.
        EXPECT_EQ(writes.count(), c.to && *c.to != c.from ? 1 : 0);
        EXPECT_EQ(notices.count(), c.to ? 1 : 0);
    }
}

TEST_F(PermissionSetupProgressTest, StoredValueIsWrittenBeforeObserversHear) {
    defaults.setValue(SettingsKeys::permissionSetupStep, QStringLiteral("notifications"));
    PermissionSetupProgress progress(defaults);
    QString seen;
    // Reads the store from inside the signal. A notice sent ahead of the write would record the
    // old "notifications" instead of "completed".
    QObject::connect(&progress, &PermissionSetupProgress::stepChanged,
                     [&] { seen = defaults.string(SettingsKeys::permissionSetupStep).value_or(QString()); });
    progress.advance();
    EXPECT_EQ(seen, QStringLiteral("completed"));
}

TEST_F(PermissionSetupProgressTest, RawValuesAreMatchedExactly) {
    EXPECT_EQ(PermissionSetupProgress::stepFromRawValue(QStringLiteral("accessibility")),
              Step::accessibility);
    EXPECT_EQ(PermissionSetupProgress::stepFromRawValue(QStringLiteral(" accessibility")), std::nullopt);
    EXPECT_EQ(PermissionSetupProgress::stepFromRawValue(QStringLiteral("NOTIFICATIONS")), std::nullopt);
}

} // namespace
