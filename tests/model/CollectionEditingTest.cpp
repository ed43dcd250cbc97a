/*
 * Checks how an edited collection's name and colour are saved, refused or undone. The fixture
 * holds three saved collections, and each test passes the first of them to CollectionEditing::save
 * with new values and the list to compare names against. Success shows in the collection's own
 * values, in a context without pending changes and in one change notice reaching sync. A refused
 * name must stop the call before the context saves, while a failing save must give both old values
 * back without undoing unrelated edits.
 */
#include "model/CollectionEditing.h"

#include "support/AttachedSync.h"
#include "support/FailureScript.h"
#include "support/PersistenceFailures.h"
#include "support/TestStore.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class CollectionEditingTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto *name : {"Work", "Home", "Été"}) {
            collections << CategoryDefinition::create(QString::fromUtf8(name), QStringLiteral("#111111"),
                                                      false);
            context.insert(collections.last());
        }
        ASSERT_FALSE(context.save());
        // The save above writes three new collections, so its notice is dropped here and a test
        // counts from zero.
        notices.clear();
    }
    CategoryDefinitionPtr work() const { return collections[0]; }

    TestStore store;
    ModelContext &context = store.context();
    QList<CategoryDefinitionPtr> collections;
    // Sync as the application has it: it hears the context's saves (never allowed to run a pass).
    CloudSyncService sync{[] { return false; }, [] { return false; }};
    // Declared after store, context and sync because members are initialised in declaration order
    // and this one uses them.
    QSignalSpy notices{attachedTo(sync, context), &CloudSyncService::changeNoticeReceived};
};

TEST_F(CollectionEditingTest, SavesTheTrimmedNameAndTheColourExactlyAsGiven) {
    ASSERT_TRUE(CollectionEditing::save(work(), QStringLiteral("  WORK \n"), QStringLiteral(" not a colour"),
                                        collections, context));
    EXPECT_EQ(work()->name(), QStringLiteral("WORK"));
    EXPECT_EQ(work()->colorHex(), QStringLiteral(" not a colour"));
    EXPECT_FALSE(context.hasChanges());
    EXPECT_EQ(notices.count(), 1);
}

TEST_F(CollectionEditingTest, RefusesEmptyNamesAndNamesOfOtherCollections) {
    const char *refused[] = {
        "", "  \n\t", "home", " HOME ", "Home\n", "ÉTÉ",
    };
    // No failure is scripted; the script is installed for its count of saves.
    FailureScript script;
    script.install(context);
    LogCapture log;
    for (const char *name : refused) {
        EXPECT_FALSE(CollectionEditing::save(work(), QString::fromUtf8(name), QStringLiteral("#222222"),
                                             collections, context))
            << name;
    }
    EXPECT_EQ(work()->name(), QStringLiteral("Work"));
    EXPECT_EQ(work()->colorHex(), QStringLiteral("#111111"));
    EXPECT_EQ(script.saves(), 0);
    EXPECT_TRUE(persistenceFailures(log).isEmpty());
    EXPECT_EQ(notices.count(), 0);

    // Accents are not letter case: "Ete" is another name than "Été".
    EXPECT_TRUE(CollectionEditing::save(work(), QStringLiteral("Ete"), QStringLiteral("#222222"), collections,
                                        context));
}

TEST_F(CollectionEditingTest, ACollectionSharingTheEditedIdDoesNotBlockTheName) {
    CategoryDefinitionPtr twin =
        CategoryDefinition::create(QStringLiteral("Work Twin"), QStringLiteral("#000000"), false);
    // The list now holds two collections with one id. A name clash is decided by id and not by
    // object: "work twin" equals this name but for case and is still accepted.
    twin->setId(work()->id());
    context.insert(twin);
    collections << twin;
    EXPECT_TRUE(CollectionEditing::save(work(), QStringLiteral("work twin"), QStringLiteral("#222222"),
                                        collections, context));
    EXPECT_EQ(work()->name(), QStringLiteral("work twin"));
}

TEST_F(CollectionEditingTest, AFailedSavePutsTheOldNameAndColourBackAndKeepsOtherChanges) {
    // Stays unsaved, so undoing the failed edit with a rollback of the whole context would lose
    // it.
    collections[1]->setName(QStringLiteral("Home, renamed elsewhere"));
    FailureScript script;
    script.failSave(1).install(context);
    LogCapture log;
    EXPECT_FALSE(CollectionEditing::save(work(), QStringLiteral("Office"), QStringLiteral("#ABCDEF"),
                                         collections, context));
    EXPECT_EQ(persistenceFailures(log), (QStringList{"save CollectionEditing.cpp save"}));
    EXPECT_EQ(work()->name(), QStringLiteral("Work"));
    EXPECT_EQ(work()->colorHex(), QStringLiteral("#111111"));
    EXPECT_EQ(collections[1]->name(), QStringLiteral("Home, renamed elsewhere"));
    // The rename of Home is still pending; no changes here would mean it had been saved or
    // dropped.
    EXPECT_TRUE(context.hasChanges());
    EXPECT_EQ(notices.count(), 0);
}

} // namespace
