/*
 * Raises a made-up store error through the logging macro and checks that one critical message
 * comes out, naming the operation, module and file, line, function and error.
 */
#include "model/PersistenceLog.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

// Stands in for an operation of the history store that logs its failed save.
int setPinnedFailingSave(const StoreError &error) {
    KESTROVA_LOG_PERSISTENCE_FAILURE(error, "save");
    // Must stay directly below the macro call: the subtraction gives that call's line, which the
    // test puts into the expected message.
    return __LINE__ - 1;
}

TEST(PersistenceLogTest, WritesOneErrorLineNamingOperationLocationAndError) {
    LogCapture capture;
    const int line = setPinnedFailingSave(StoreError::sqlite(5, QStringLiteral("database is locked")));

    const auto messages = capture.messages(QStringLiteral("app.kestrova.Kestrova.Persistence"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].type, QtCriticalMsg);
    EXPECT_EQ(messages[0].text,
              QStringLiteral("KestrovaStore save failed at Kestrova/PersistenceLogTest.cpp:%1 "
                             "setPinnedFailingSave: database is locked (SQLite error 5)")
                  .arg(line));
}

TEST(PersistenceLogTest, FileIdentifierIsModuleAndFileName) {
    // Only the last path component is kept, behind the module name.
    EXPECT_EQ(PersistenceLog::fileIdentifier("/build/src/model/DashboardItemActions.cpp"),
              QStringLiteral("Kestrova/DashboardItemActions.cpp"));
}

} // namespace
