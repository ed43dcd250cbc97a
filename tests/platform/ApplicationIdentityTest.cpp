/*
 * Checks the identity that static calls install and read back for the process: the empty checks
 * must run before install(), and once installed its identifier prefixes a category name, so
 * "Store" becomes "org.example.Notes.Store".
 */
#include "platform/system/ApplicationIdentity.h"

#include <gtest/gtest.h>

namespace {

TEST(ApplicationIdentityTest, IdentityIsEmptyUntilInstalledAndNamesLoggingCategories) {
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
