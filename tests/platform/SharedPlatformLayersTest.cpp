#include "platform/clipboard/Pasteboard.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/system/ApplicationIdentity.h"
#include "platform/workspace/Workspace.h"

#include "support/FakeNotificationCenter.h"
#include "support/FakePasteboard.h"
#include "support/FakeWorkspace.h"
#include "support/LogCapture.h"

#include <QTest>

#include <gtest/gtest.h>

// Each test installs a different layer, so they hold in one process and in any order.
namespace {

TEST(SharedPlatformLayersTest, WorkspaceIsAnInertStandInUntilOneIsInstalled) {
    Workspace &standIn = Workspace::shared();
    EXPECT_FALSE(standIn.frontmostApplication().has_value());
    EXPECT_EQ(&Workspace::shared(), &standIn);

    auto fake = std::make_unique<FakeWorkspace>(RunningApplication{QStringLiteral("Editor")});
    Workspace *installed = fake.get();
    LogCapture log;
    Workspace::install(std::move(fake));
    EXPECT_EQ(&Workspace::shared(), installed);
    EXPECT_EQ(Workspace::shared().frontmostApplication()->localizedName, QStringLiteral("Editor"));
    // Installing late is a start-up mistake worth a line in the log; what was handed out still works.
    EXPECT_EQ(log.messages().size(), 1);
    EXPECT_FALSE(standIn.frontmostApplication().has_value());

    Workspace::install(nullptr);
    EXPECT_EQ(&Workspace::shared(), installed);
}

TEST(SharedPlatformLayersTest, PasteboardIsAnEmptyUnwritableStandInUntilOneIsInstalled) {
    Pasteboard &standIn = Pasteboard::general();
    EXPECT_FALSE(standIn.write({{Pasteboard::textType, QByteArrayLiteral("x")}}));
    EXPECT_EQ(standIn.changeCount(), 0);
    EXPECT_TRUE(standIn.types().isEmpty());
    EXPECT_FALSE(standIn.data(Pasteboard::textType).has_value());
    EXPECT_FALSE(standIn.string().has_value());
    EXPECT_FALSE(standIn.image().has_value());
    const ClipboardSnapshotPtr snapshot = standIn.currentSnapshot();
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->changeCount, 0);
    EXPECT_TRUE(snapshot->types.isEmpty());

    auto fake = std::make_unique<FakePasteboard>();
    fake->copyText(QStringLiteral("copied"));
    Pasteboard *installed = fake.get();
    Pasteboard::install(std::move(fake));
    EXPECT_EQ(&Pasteboard::general(), installed);
    EXPECT_EQ(Pasteboard::general().string(), QStringLiteral("copied"));
}

TEST(SharedPlatformLayersTest, NotificationCentreStandInFailsEveryAddLaterUntilOneIsInstalled) {
    NotificationCenter &standIn = NotificationCenter::current();
    std::optional<std::optional<QString>> result;
    standIn.add(NotificationRequest{QStringLiteral("id"), {QStringLiteral("Title")}, {}},
                [&](const std::optional<QString> &error) { result = error; });
    EXPECT_FALSE(result.has_value()) << "the completion runs on a later turn";
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
    EXPECT_TRUE(result->has_value());
    standIn.removeNotifications({QStringLiteral("id")});

    auto fake = std::make_unique<FakeNotificationCenter>();
    NotificationCenter *installed = fake.get();
    NotificationCenter::install(std::move(fake));
    EXPECT_EQ(&NotificationCenter::current(), installed);
}

TEST(SharedPlatformLayersTest, IdentityIsEmptyUntilInstalledAndNamesLoggingCategories) {
    EXPECT_TRUE(ApplicationIdentity::current().isEmpty());
    EXPECT_EQ(ApplicationIdentity::current().loggingCategoryName("Store"), QByteArrayLiteral("Store"));

    const ApplicationIdentity identity{QStringLiteral("org.example.Notes"), QStringLiteral("Notes"),
                                       QStringLiteral("1.2")};
    ApplicationIdentity::install(identity);
    EXPECT_EQ(ApplicationIdentity::current(), identity);
    EXPECT_EQ(ApplicationIdentity::current().loggingCategoryName("Store"),
              QByteArrayLiteral("org.example.Notes.Store"));
}

} // namespace
